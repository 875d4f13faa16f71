// make bench's helpers, run from their command lines: the phase split from
// board-sim's reports, the host comparison with liblzma, the generated
// payloads, and what each says about input it cannot use.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/image/tool_run.hpp"

namespace {

using image_test::Bytes;
using image_test::ToolTest;

constexpr int unusable = 2;

Bytes text_bytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

// A board-sim report with only the fields boot-phases reads. The startup's
// pass over the link range comes first, as in a real boot; only the pass
// that starts at the load address (2147876864) is the kernel's.
std::string report(const std::string &outcome, std::uint64_t total, std::uint64_t to_link,
                   std::uint64_t at_stop, std::uint64_t pass_first_at, std::uint64_t pass_last_at) {
  std::ostringstream json;
  json << R"({"outcome": ")" << outcome << R"(", "instructions": {"total": )" << total
       << R"(, "to_link": )" << to_link << R"(, "at_kernel_entry": )" << at_stop
       << R"(}, "cache": {"passes": [)"
       << R"({"first": 2172649472, "first_at": 10, "last_at": 400}, )"
       << R"({"first": 2147876864, "first_at": )" << pass_first_at
       << R"(, "last_at": )" << pass_last_at << "}]}}";
  return json.str();
}

class BootPhases : public ToolTest {
 protected:
  // A boot of 10,000 instructions over a 1,000-byte kernel: 500 before the
  // link address, decode_kernel entered at 1,000 and returned to at 8,000,
  // the kernel's cache pass 9,000..9,499.
  void put_boot() {
    put("full.json", text_bytes(report("kernel", 10000, 500, 10000, 9000, 9499)));
    put("entry.json", text_bytes(report("kernel", 1000, 500, 1000, 0, 0)));
    put("return.json", text_bytes(report("kernel", 8000, 500, 8000, 0, 0)));
  }
  image_test::Outcome phases(const std::string &kernel_bytes = "1000") const {
    return run(BOOT_PHASES, {kernel_bytes, file("full.json").string(), file("entry.json").string(),
                             file("return.json").string()});
  }
};

TEST_F(BootPhases, SplitsTheBootExactlyPerKernelByte) {
  put_boot();
  const auto r = phases();
  ASSERT_EQ(r.status, 0) << r.err;
  // relocation, decoding (8000 - 1000), the kernel's pass, the rest, total
  EXPECT_EQ(r.out, "0.500 7.000 0.500 2.000 10.000\n");
}

struct PhasesRefusal {
  const char *name;
  const char *file;      // the report to replace ("" for none)
  const char *contents;  // what to put there instead (nullptr: remove it)
  const char *kernel_bytes;
  const char *says;  // expected in stderr, beside the file's name
};

class BootPhasesRefuses : public BootPhases, public ::testing::WithParamInterface<PhasesRefusal> {};

TEST_P(BootPhasesRefuses, NamingTheFileAndWhatIsWrong) {
  const PhasesRefusal &c = GetParam();
  put_boot();
  if (*c.file != '\0') {
    if (c.contents == nullptr)
      std::filesystem::remove(file(c.file));
    else
      put(c.file, text_bytes(c.contents));
  }
  const auto r = phases(c.kernel_bytes);
  EXPECT_EQ(r.status, unusable);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(*c.file != '\0' ? c.file : c.kernel_bytes), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
}

const std::string faulted = report("fault", 900, 500, 0, 0, 0);
const std::string no_total =
    R"({"outcome": "kernel", "instructions": {"to_link": 1, "at_kernel_entry": 2}, "cache": {"passes": []}})";
// Stopped later than the run that should have stopped after it.
const std::string late_entry = report("kernel", 9000, 500, 9000, 0, 0);

INSTANTIATE_TEST_SUITE_P(
    Reports, BootPhasesRefuses,
    ::testing::Values(
        PhasesRefusal{"missing_report", "entry.json", nullptr, "1000", "entry.json"},
        PhasesRefusal{"not_json", "full.json", "{\"outcome\": ", "1000", "not a JSON report"},
        PhasesRefusal{"run_that_faulted", "return.json", faulted.c_str(), "1000",
                      "did not reach its stop"},
        PhasesRefusal{"field_missing", "full.json", no_total.c_str(), "1000", "total"},
        PhasesRefusal{"counts_that_do_not_nest", "entry.json", late_entry.c_str(), "1000",
                      "do not nest"},
        PhasesRefusal{"kernel_of_no_bytes", "", "", "0", "not a kernel size"},
        PhasesRefusal{"kernel_bytes_not_a_number", "", "", "5MiB", "not a kernel size"}),
    [](const auto &info) { return std::string(info.param.name); });

class DecodeVsLiblzma : public ToolTest {
 protected:
  // A kernel and kernel-pack's stream of it, as make bench makes them.
  void pack(const Bytes &kernel) {
    put("kernel.bin", kernel);
    const auto r = run(KERNEL_PACK, {file("kernel.bin").string(), file("kernel.lzma").string()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  image_test::Outcome compare(const std::string &kernel = "kernel.bin") const {
    return run(DECODE_VS_LIBLZMA, {file("kernel.lzma").string(), file(kernel).string()});
  }
};

TEST_F(DecodeVsLiblzma, PrintsBothRatesAndTheirRatio) {
  pack(image_test::pattern_bytes(64 * 1024));
  const auto r = compare();
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream line(r.out);
  double core = 0, liblzma = 0, ratio = 0;
  ASSERT_TRUE(line >> core >> liblzma >> ratio) << r.out;
  EXPECT_GT(core, 0);
  EXPECT_GT(liblzma, 0);
  EXPECT_NEAR(ratio, core / liblzma, 0.01 * ratio + 0.002);
}

struct CompareRefusal {
  const char *name;
  const char *says;
  // Spoils the stream or the kernel that pack() left.
  void (*spoil)(const std::filesystem::path &stream, const std::filesystem::path &kernel);
};

class DecodeVsLiblzmaRefuses : public DecodeVsLiblzma,
                               public ::testing::WithParamInterface<CompareRefusal> {};

TEST_P(DecodeVsLiblzmaRefuses, NamingTheStream) {
  pack(image_test::pattern_bytes(16 * 1024));
  GetParam().spoil(file("kernel.lzma"), file("kernel.bin"));
  const auto r = compare();
  EXPECT_EQ(r.status, unusable);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
}

void truncate_to(const std::filesystem::path &path, std::size_t size) {
  Bytes bytes = image_test::read_file(path);
  bytes.resize(size);
  image_test::write_file(path, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DecodeVsLiblzmaRefuses,
    ::testing::Values(
        CompareRefusal{"other_kernel_of_the_same_size", "decoded it to other bytes",
                       [](const auto &, const auto &kernel) {
                         image_test::write_file(kernel, image_test::pattern_bytes(16 * 1024, 7));
                       }},
        CompareRefusal{"kernel_of_another_size", "records 16384 decoded bytes",
                       [](const auto &, const auto &kernel) {
                         truncate_to(kernel, 1000);
                       }},
        CompareRefusal{"stream_cut_short", "could not decode it whole",
                       [](const auto &stream, const auto &) {
                         truncate_to(stream, 100);
                       }},
        CompareRefusal{"header_cut_short", "shorter than the 13-byte header",
                       [](const auto &stream, const auto &) {
                         truncate_to(stream, 12);
                       }},
        CompareRefusal{"kernel_missing", "kernel.bin",
                       [](const auto &, const auto &kernel) {
                         std::filesystem::remove(kernel);
                       }}),
    [](const auto &info) { return std::string(info.param.name); });

class BenchPayload : public ToolTest {
 protected:
  Bytes make(const std::string &kind, const std::string &size, const std::string &name) const {
    const auto r = run(BENCH_PAYLOAD, {kind, size, file(name).string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return image_test::read_file(file(name));
  }
};

// The figures of one machine are comparable with another's only if both
// benchmark the same bytes: the generators' first output is fixed here.
TEST_F(BenchPayload, WritesTheSameBytesOnEveryRun) {
  const Bytes log = make("log", "100000", "a.log");
  ASSERT_EQ(log.size(), 100000u);
  EXPECT_EQ(make("log", "100000", "b.log"), log);
  const std::string first_line = "[    0.002041] ath9k: nf_conntrack version 0.5.0 (5 buckets, 16384 max)\n";
  EXPECT_EQ(std::string(log.begin(), log.begin() + first_line.size()), first_line);
  for (std::uint8_t c : log) ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int{c};

  const Bytes noise = make("noise", "100003", "a.noise");
  ASSERT_EQ(noise.size(), 100003u);
  EXPECT_EQ(make("noise", "100003", "b.noise"), noise);
  EXPECT_EQ(Bytes(noise.begin(), noise.begin() + 8),
            (Bytes{0xb8, 0xb8, 0x85, 0x34, 0xde, 0xff, 0xc5, 0xe4}));
}

TEST_F(BenchPayload, RefusesWhatItCannotMakeAndWritesNothing) {
  struct Case {
    std::vector<std::string> arguments;
    const char *says;
  };
  const std::string out = file("out").string();
  const std::vector<Case> cases = {
      {{"text", "100", out}, "not a payload kind"},
      {{"log", "0", out}, "not a payload size"},
      {{"noise", "24772609", out}, "not a payload size"},
      {{"noise", "-5", out}, "not a payload size"},
      {{"log", "100"}, "usage"},
  };
  for (const Case &c : cases) {
    const auto r = run(BENCH_PAYLOAD, c.arguments);
    EXPECT_EQ(r.status, unusable) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(work_entries().empty());
  }
}

}  // namespace
