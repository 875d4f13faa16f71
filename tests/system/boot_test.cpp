// Whole boots: images built by make-image from generated kernels and
// streams, booted in board-sim from the boot monitor's jump to the kernel
// (or to the halt), checked on what the board saw.
#include <gtest/gtest.h>

#include <functional>

#include "tests/system/boot_run.hpp"

namespace boot_test {
namespace {

const std::string banner = "\n\nQuenvar kernel loader for AR7XXX/AR9XXX\n";
const std::string notice = "Copyright (C) 2026 The Quenvar authors\n";
const std::string halted = "\nSystem halted!\n";
const std::string decoded_transcript =
    "Decompressing kernel... done!\nStarting kernel at 80060000...\n\n";

std::uint32_t kernel_lines(std::uint32_t size) {
  return size == 0 ? 0 : ((size - 1) / cache_line) + 1;
}

// The start-up's pass over the copied image, with its SYNC.
void expect_startup_pass(const json &pass, const Image &image) {
  const std::uint32_t static_start = image.symbol("static_start");
  EXPECT_EQ(pass["first"], link_address);
  EXPECT_EQ(pass["last"], static_start - cache_line);
  EXPECT_EQ(pass["lines"], (static_start - link_address) / cache_line);
  EXPECT_EQ(pass["sync_after"], true);
}

// The boot stage's pass over the kernel: from the load address, no SYNC.
void expect_kernel_pass(const json &pass, std::uint32_t size) {
  EXPECT_EQ(pass["first"], load_address);
  EXPECT_EQ(pass["last"], load_address + (size - 1) / cache_line * cache_line);
  EXPECT_EQ(pass["lines"], kernel_lines(size));
  EXPECT_EQ(pass["sync_after"], false);
}

const std::uint32_t entry_args[4] = {0x01234567, 0x89ABCDEF, 0xFFFFFFFF, 0x00000000};

// The boot monitor's four arguments, as board-sim options.
std::vector<std::string> with_entry_args(std::vector<std::string> options = {}) {
  for (int i = 0; i < 4; ++i) {
    options.push_back("--a" + std::to_string(i));
    options.push_back(hex(entry_args[i]));
  }
  return options;
}

// a0..a3 as with_entry_args set them; s0..s7, gp and fp as board-sim
// started them: nothing on the way may touch them.
void expect_entry_registers_kept(const json &regs) {
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(regs["a" + std::to_string(i)], entry_args[i]) << "a" << i;
  for (unsigned s = 0; s < 8; ++s)
    EXPECT_EQ(regs["s" + std::to_string(s)], entry_register(16 + s)) << "s" << s;
  EXPECT_EQ(regs["gp"], entry_register(28));
  EXPECT_EQ(regs["fp"], entry_register(30));
}

// ---- console transcripts ---------------------------------------------------

struct TranscriptCase {
  std::string name;
  std::function<Image(const fs::path &)> make;
  std::string after_notice;
  std::string outcome;
};

const Bytes small_kernel = pattern_kernel(5000);

Image packed_and_patched(const fs::path &dir, std::uint32_t offset, const Bytes &bytes) {
  Image image = image_from_kernel(dir, small_kernel);
  image.patch_stream(offset, bytes);
  return image;
}

Bytes declared_size_bytes(std::uint64_t size) {
  const Bytes header = stream_header(size);
  return Bytes(header.begin() + 5, header.end());
}

Bytes packed_stream() {
  const fs::path dir = test_directory() / "pack";
  fs::create_directories(dir);
  const Image image = image_from_kernel(dir, small_kernel);
  const Bytes raw = read_file(image.bin());
  return Bytes(raw.begin() + (image.symbol("stream_start") - link_address), raw.end());
}

const TranscriptCase transcript_cases[] = {
    {"decoded", [](const fs::path &dir) { return image_from_kernel(dir, small_kernel); },
     decoded_transcript, "kernel"},
    {"properties_225", [](const fs::path &dir) { return packed_and_patched(dir, 0, {0xE1}); },
     "Incorrect LZMA stream properties!\n" + halted, "halt"},
    {"properties_255", [](const fs::path &dir) { return packed_and_patched(dir, 0, {0xFF}); },
     "Incorrect LZMA stream properties!\n" + halted, "halt"},
    {"size_one_beyond_room",
     [](const fs::path &dir) { return packed_and_patched(dir, 5, declared_size_bytes(kernel_room + 1)); },
     "Kernel too large!\n" + halted, "halt"},
    {"size_in_high_half",
     [](const fs::path &dir) { return packed_and_patched(dir, 5, declared_size_bytes(1ull << 32)); },
     "Kernel too large!\n" + halted, "halt"},
    {"stream_cut_short",
     [](const fs::path &dir) {
       Bytes stream = packed_stream();
       stream.resize(stream.size() / 2);
       return image_from_stream(dir, stream);
     },
     "Decompressing kernel... failed, data error!\n" + halted, "halt"},
    {"header_alone",
     [](const fs::path &dir) { return image_from_stream(dir, stream_header(small_kernel.size())); },
     "Decompressing kernel... failed, data error!\n" + halted, "halt"},
};

void PrintTo(const TranscriptCase &c, std::ostream *os) { *os << c.name; }

class Transcript : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(Transcript, ReachesTheUartByteForByte) {
  const TranscriptCase &c = GetParam();
  const Image image = c.make(test_directory());
  ASSERT_FALSE(image.symbols.empty());
  const Boot run = boot(image);

  EXPECT_EQ(run.report["outcome"], c.outcome);
  EXPECT_EQ(run.report["console"].get<std::string>(), on_the_wire(banner + notice + c.after_notice));
  EXPECT_EQ(run.report["uart"]["illegal"], 0);
  if (c.outcome == "halt") {
    // The halt is the one spin loop; nothing reached the caches after the
    // start-up's pass.
    EXPECT_EQ(run.report["halt_pc"], image.symbol("_ZN2hw12spin_foreverEv"));
    ASSERT_EQ(run.report["cache"]["passes"].size(), 1u);
    expect_startup_pass(run.report["cache"]["passes"][0], image);
    EXPECT_EQ(run.report["syncs"], 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Boot, Transcript, ::testing::ValuesIn(transcript_cases),
                         [](const auto &info) { return info.param.name; });

// ---- the hand-off ----------------------------------------------------------

struct Cp0Case {
  std::uint32_t status_in, status_out, config_in, config_out;
};

const Cp0Case cp0_cases[] = {
    {0x0040FF03, 0x1040FF00, 0x80000082, 0x80000083},
    {0xFFFFFFFF, 0xFFFFFFE0, 0xFFFFFFFF, 0xFFFFFFFB},
    {0x00000000, 0x10000000, 0x00000000, 0x00000003},
};

void PrintTo(const Cp0Case &c, std::ostream *os) {
  *os << "status " << hex(c.status_in) << ", config " << hex(c.config_in);
}

class HandOff : public ::testing::TestWithParam<Cp0Case> {};

TEST_P(HandOff, KernelFindsTheBootMonitorsArgumentsAndACleanCore) {
  const Cp0Case &c = GetParam();
  const fs::path dir = test_directory();
  const Bytes kernel = pattern_kernel(70000);
  const Image image = image_from_kernel(dir, kernel);
  ASSERT_FALSE(image.symbols.empty());
  const Boot run = boot(image, with_entry_args({"--status", hex(c.status_in), "--config",
                                                 hex(c.config_in), "--expect",
                                                 hex(load_address) + ":" +
                                                     (dir / "kernel.bin").string()}));
  const json &r = run.report;

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(r["outcome"], "kernel");
  EXPECT_EQ(r["pc"], load_address);
  EXPECT_EQ(r["expect"]["ok"], true) << r["expect"];
  expect_entry_registers_kept(r["regs"]);
  EXPECT_EQ(r["regs"]["sp"], image.symbol("stack_top") - 16);

  // The start-up's seven writes, in order, and none by anything after it.
  const json expected_writes = json::array({
      {{"reg", 18}, {"sel", 0}, {"value", 0}},
      {{"reg", 19}, {"sel", 0}, {"value", 0}},
      {{"reg", 13}, {"sel", 0}, {"value", 0}},
      {{"reg", 12}, {"sel", 0}, {"value", c.status_out}},
      {{"reg", 16}, {"sel", 0}, {"value", c.config_out}},
      {{"reg", 9}, {"sel", 0}, {"value", 0}},
      {{"reg", 11}, {"sel", 0}, {"value", 0}},
  });
  EXPECT_EQ(r["cp0"]["writes"], expected_writes);
}

INSTANTIATE_TEST_SUITE_P(Boot, HandOff, ::testing::ValuesIn(cp0_cases), [](const auto &info) {
  return "status_" + hex(info.param.status_in).substr(2) + "_config_" +
         hex(info.param.config_in).substr(2);
});

// ---- cache passes ----------------------------------------------------------

struct CacheCase {
  std::string name;
  std::uint32_t kernel_size;
  bool size_recorded;
};

const CacheCase cache_cases[] = {
    {"size_0", 0, true},    {"size_1", 1, true},    {"size_32", 32, true},
    {"size_33", 33, true},  {"size_64", 64, true},  {"size_65", 65, true},
    {"unknown_size_33", 33, false}, {"unknown_size_5000", 5000, false},
};

void PrintTo(const CacheCase &c, std::ostream *os) { *os << c.name; }

class CachePasses : public ::testing::TestWithParam<CacheCase> {};

Image image_for(const fs::path &dir, const CacheCase &c, const Bytes &kernel) {
  if (!c.size_recorded) return image_from_stream(dir, xz_lzma_stream(kernel));
  if (c.kernel_size == 0) {
    // kernel-pack refuses an empty kernel; this is the stream it would make:
    // the header and the range coder's five flushed bytes.
    Bytes stream = stream_header(0);
    stream.insert(stream.end(), 5, 0x00);
    return image_from_stream(dir, stream);
  }
  return image_from_kernel(dir, kernel);
}

TEST_P(CachePasses, CoverTheCopyWithSyncAndTheKernelWithout) {
  const CacheCase &c = GetParam();
  const fs::path dir = test_directory();
  const Bytes kernel = pattern_kernel(c.kernel_size);
  const Image image = image_for(dir, c, kernel);
  ASSERT_FALSE(image.symbols.empty());
  std::vector<std::string> options;
  if (!kernel.empty()) {
    write_file(dir / "kernel.expected", kernel);
    options = {"--expect", hex(load_address) + ":" + (dir / "kernel.expected").string()};
  }
  const Boot run = boot(image, options);
  const json &cache = run.report["cache"];

  EXPECT_EQ(run.report["outcome"], "kernel");
  EXPECT_EQ(run.report["console"].get<std::string>(),
            on_the_wire(banner + notice + decoded_transcript));
  if (!kernel.empty()) {
    EXPECT_EQ(run.report["expect"]["ok"], true);
  }
  ASSERT_EQ(cache["passes"].size(), c.kernel_size == 0 ? 1u : 2u) << cache;
  expect_startup_pass(cache["passes"][0], image);
  if (c.kernel_size != 0) expect_kernel_pass(cache["passes"][1], c.kernel_size);
  EXPECT_EQ(run.report["syncs"], 1);
  EXPECT_EQ(cache["irregular"], 0);
  const std::uint32_t copy_lines = (image.symbol("static_start") - link_address) / cache_line;
  EXPECT_EQ(cache["ops"], 2 * (copy_lines + kernel_lines(c.kernel_size)));
}

INSTANTIATE_TEST_SUITE_P(Boot, CachePasses, ::testing::ValuesIn(cache_cases),
                         [](const auto &info) { return info.param.name; });

// ---- entry at the link address ---------------------------------------------

TEST(EntryAtLinkAddress, SkipsCopyAndItsCachePassButStillBootsTheKernel) {
  const fs::path dir = test_directory();
  const Bytes kernel = pattern_kernel(3000);
  const Image image = image_from_kernel(dir, kernel);
  ASSERT_FALSE(image.symbols.empty());
  const Boot run = boot_raw(image, link_address, with_entry_args({"--expect", hex(load_address) + ":" +
                                                                   (dir / "kernel.bin").string()}));
  const json &r = run.report;

  EXPECT_EQ(r["outcome"], "kernel");
  EXPECT_EQ(r["expect"]["ok"], true);
  EXPECT_EQ(r["console"].get<std::string>(), on_the_wire(banner + notice + decoded_transcript));
  EXPECT_EQ(r["syncs"], 0);
  ASSERT_EQ(r["cache"]["passes"].size(), 1u) << r["cache"];
  expect_kernel_pass(r["cache"]["passes"][0], static_cast<std::uint32_t>(kernel.size()));
  EXPECT_EQ(r["cache"]["ops"], 2 * kernel_lines(static_cast<std::uint32_t>(kernel.size())));
  EXPECT_EQ(r["regs"]["sp"], image.symbol("stack_top") - 16);
  expect_entry_registers_kept(r["regs"]);
}

// ---- the static area -------------------------------------------------------

struct Entry {
  std::string name;
  bool raw;
};

void PrintTo(const Entry &e, std::ostream *os) { *os << e.name; }

class StaticArea : public ::testing::TestWithParam<Entry> {};

TEST_P(StaticArea, IsZeroAtBootMainAndTheStackBottomUntouched) {
  const fs::path dir = test_directory();
  const Image image = image_from_kernel(dir, pattern_kernel(2000));
  ASSERT_FALSE(image.symbols.empty());
  const std::uint32_t static_start = image.symbol("static_start");
  ASSERT_EQ(image.symbol("static_end"), static_start + 32);
  // Stop where boot_main begins and look at the area and the word behind it.
  const std::vector<std::string> options = with_entry_args(
      {"--kernel-entry", hex(image.symbol("boot_main")), "--dump",
       hex(static_start) + ":36:" + (dir / "static.bin").string()});
  const Boot run = GetParam().raw ? boot_raw(image, link_address, options) : boot(image, options);

  ASSERT_EQ(run.report["outcome"], "kernel") << run.report;
  EXPECT_EQ(run.report["console"].get<std::string>(), "");
  EXPECT_EQ(run.report["regs"]["sp"], image.symbol("stack_top") - 16);
  expect_entry_registers_kept(run.report["regs"]);
  const Bytes area = read_file(dir / "static.bin");
  ASSERT_EQ(area.size(), 36u);
  EXPECT_EQ(Bytes(area.begin(), area.begin() + 32), Bytes(32, 0));
  // RAM's fill, as board-sim left it: the stack's bottom is not cleared.
  EXPECT_EQ(Bytes(area.begin() + 32, area.end()), Bytes({0xDE, 0xAD, 0xBE, 0xEF}));
}

INSTANTIATE_TEST_SUITE_P(Boot, StaticArea,
                         ::testing::Values(Entry{"loaded", false}, Entry{"at_link_address", true}),
                         [](const auto &info) { return info.param.name; });

std::uint32_t word_at(const Bytes &bytes, std::uint32_t offset) {
  return std::uint32_t{bytes[offset]} << 24 | std::uint32_t{bytes[offset + 1]} << 16 |
         std::uint32_t{bytes[offset + 2]} << 8 | bytes[offset + 3];
}

TEST(StaticWords, HoldTheStreamAndHeaderAsTheBootLeftThem) {
  const fs::path dir = test_directory();
  const Bytes kernel = pattern_kernel(4321);
  const Image image = image_from_kernel(dir, kernel);
  ASSERT_FALSE(image.symbols.empty());
  const std::uint32_t static_start = image.symbol("static_start");
  const Boot run = boot(image, {"--dump", hex(static_start) + ":32:" + (dir / "static.bin").string()});
  ASSERT_EQ(run.report["outcome"], "kernel");
  const Bytes area = read_file(dir / "static.bin");
  ASSERT_EQ(area.size(), 32u);
  auto word = [&](const std::string &name, std::uint32_t field = 0) {
    return word_at(area, image.symbol(name) - static_start + 4 * field);
  };

  // The header step lowered the stream's whole length by its 13 bytes.
  EXPECT_EQ(word("stream_remaining"), image.stream_length() - stream_header_bytes);
  EXPECT_EQ(word("stream_pos"), image.symbol("stream_start") + stream_header_bytes);
  EXPECT_EQ(word("kernel_size"), kernel.size());
  EXPECT_EQ(word("kernel_load_addr"), load_address);
  EXPECT_EQ(word("decoder_state", 0), 1u);  // lc
  EXPECT_EQ(word("decoder_state", 1), 2u);  // lp
  EXPECT_EQ(word("decoder_state", 2), 2u);  // pb
  EXPECT_EQ(word("decoder_state", 3), image.symbol("decoder_workspace"));
}

// ---- real kernels ----------------------------------------------------------

TEST(RealKernels, DemoKernelBootsAndReportsOnTheConsole) {
  const fs::path dir = test_directory();
  const fs::path demo = fs::path(QUENVAR_BUILD_DIR) / "target/sim/demo_kernel/demo_kernel.bin";
  ASSERT_TRUE(fs::exists(demo)) << demo;
  const ProcessResult made = make_image("--kernel", demo, dir);
  ASSERT_EQ(made.status, 0) << made.err;
  const Image image{dir, {}};
  const Boot run = boot(image, {"--run-kernel"});

  EXPECT_EQ(run.status, 0);
  const std::string console = run.report["console"];
  const std::string boot_stage = on_the_wire(banner + notice + decoded_transcript);
  ASSERT_GT(console.size(), boot_stage.size()) << console;
  EXPECT_EQ(console.substr(0, boot_stage.size()), boot_stage);
  EXPECT_EQ(run.report["kernel_entered"], true);
}

TEST(RealKernels, FewMebibytesOfMixedDataDecodeExactly) {
  const fs::path dir = test_directory();
  const Bytes kernel = mixed_kernel(3 * 1024 * 1024 + 123);
  const Image image = image_from_kernel(dir, kernel);
  ASSERT_FALSE(image.symbols.empty());
  const Boot run = boot(image, {"--expect", hex(load_address) + ":" + (dir / "kernel.bin").string()});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.report["outcome"], "kernel");
  EXPECT_EQ(run.report["expect"]["ok"], true) << run.report["expect"];
  EXPECT_EQ(run.report["console"].get<std::string>(), on_the_wire(banner + notice + decoded_transcript));
  ASSERT_EQ(run.report["cache"]["passes"].size(), 2u);
  expect_kernel_pass(run.report["cache"]["passes"][1], static_cast<std::uint32_t>(kernel.size()));
}

TEST(RealKernels, KernelFillingTheWholeRoomIsAccepted) {
  const fs::path dir = test_directory();
  const Bytes kernel(kernel_room, 0x00);
  const Image image = image_from_kernel(dir, kernel);
  ASSERT_FALSE(image.symbols.empty());
  const Boot run = boot(image);

  EXPECT_EQ(run.report["outcome"], "kernel");
  EXPECT_EQ(run.report["console"].get<std::string>(), on_the_wire(banner + notice + decoded_transcript));
  ASSERT_EQ(run.report["cache"]["passes"].size(), 2u);
  expect_kernel_pass(run.report["cache"]["passes"][1], kernel_room);
  EXPECT_EQ(run.report["cache"]["passes"][1]["last"], link_address - cache_line);
}

}  // namespace
}  // namespace boot_test
