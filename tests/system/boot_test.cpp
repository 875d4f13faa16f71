// Whole boots: images built by make-image from generated kernels and
// streams, booted in board-sim from the boot monitor's jump to the kernel
// (or to the halt), checked on what the board saw.
#include <gtest/gtest.h>

#include <functional>

#include "tests/system/boot_run.hpp"

namespace boot_test {
namespace {

const std::string halted = "\nSystem halted!\n";
const std::string decoded_transcript =
    "Decompressing kernel... done!\nStarting kernel at 80060000...\n\n";

std::uint32_t kernel_lines(std::uint32_t size) {
  return size == 0 ? 0 : ((size - 1) / cache_line) + 1;
}

// An instruction index from the report (instructions executed before the
// one meant); a missing one fails the test.
std::uint64_t index_of(const json &value, const char *what) {
  EXPECT_TRUE(value.is_number_unsigned()) << what << " is " << value;
  return value.is_number_unsigned() ? value.get<std::uint64_t>() : 0;
}

// The start-up's pass over the copied image, the run's first, with its
// SYNC, the run's only one; both still at the load address.
void expect_startup_pass(const json &report, const Image &image) {
  const json &pass = report["cache"]["passes"][0];
  const std::uint32_t static_start = image.symbol("static_start");
  EXPECT_EQ(pass["first"], link_address);
  EXPECT_EQ(pass["last"], static_start - cache_line);
  EXPECT_EQ(pass["lines"], (static_start - link_address) / cache_line);
  EXPECT_EQ(pass["sync_after"], true);
  const std::uint64_t sync_at = index_of(pass["sync_at"], "sync_at");
  EXPECT_LT(index_of(pass["first_at"], "first_at"), index_of(pass["last_at"], "last_at"));
  EXPECT_LT(index_of(pass["last_at"], "last_at"), sync_at);
  EXPECT_LT(sync_at, index_of(report["instructions"]["to_link"], "to_link"));
  EXPECT_EQ(report["cache"]["sync_log"], json::array({sync_at}));
}

// The boot stage's pass over the kernel, the run's last: from the load
// address, run at the link address before the jump, no SYNC.
void expect_kernel_pass(const json &report, std::uint32_t size) {
  const json &pass = report["cache"]["passes"].back();
  EXPECT_EQ(pass["first"], load_address);
  EXPECT_EQ(pass["last"], load_address + (size - 1) / cache_line * cache_line);
  EXPECT_EQ(pass["lines"], kernel_lines(size));
  EXPECT_EQ(pass["sync_after"], false);
  EXPECT_EQ(pass["sync_at"], nullptr);
  const json &instructions = report["instructions"];
  EXPECT_LE(index_of(instructions["to_link"], "to_link"), index_of(pass["first_at"], "first_at"));
  EXPECT_LT(index_of(pass["last_at"], "last_at"),
            index_of(instructions["at_kernel_entry"], "at_kernel_entry"));
}

// RAM as board-sim fills it before anything is loaded, from any word
// boundary on.
const Bytes ram_fill = {0xDE, 0xAD, 0xBE, 0xEF};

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

// For the boot stage's own refusals: an image built around a stream that
// make-image's decoding would refuse, header and RAM still checked.
const ImageOptions unchecked{default_ram_mib, true};

// A board with room for the largest probability table (lc 8, lp 4: 12 MiB
// from the stack's top), which a patched property byte may ask for.
const ImageOptions room_for_any_table{64, false};

Image packed_and_patched(const fs::path &dir, std::uint32_t offset, const Bytes &bytes,
                         const ImageOptions &options = {}) {
  Image image = image_from_kernel(dir, small_kernel, options);
  image.patch_stream(offset, bytes);
  return image;
}

Bytes declared_size_bytes(std::uint64_t size) {
  const Bytes header = stream_header(size);
  return Bytes(header.begin() + 5, header.end());
}

// The payload stream as it lies in the image's tail.
Bytes stream_of(const Image &image) {
  const Bytes raw = read_file(image.bin());
  return Bytes(raw.begin() + (image.symbol("stream_start") - link_address), raw.end());
}

// An image of the small kernel built in `dir`.
Image packed_image(const fs::path &dir) {
  fs::create_directories(dir);
  return image_from_kernel(dir, small_kernel);
}

Bytes packed_stream() { return stream_of(packed_image(test_directory() / "pack")); }

const TranscriptCase transcript_cases[] = {
    {"decoded", [](const fs::path &dir) { return image_from_kernel(dir, small_kernel); },
     decoded_transcript, "kernel"},
    {"properties_225", [](const fs::path &dir) { return packed_and_patched(dir, 0, {0xE1}); },
     "Incorrect LZMA stream properties!\n" + halted, "halt"},
    {"properties_255", [](const fs::path &dir) { return packed_and_patched(dir, 0, {0xFF}); },
     "Incorrect LZMA stream properties!\n" + halted, "halt"},
    // The largest property byte passes the header step (lc 8, lp 4, pb 4:
    // a 12 MB probability table); the data, packed with other properties,
    // then breaks the decoding.
    {"properties_224_accepted_then_data_error",
     [](const fs::path &dir) { return packed_and_patched(dir, 0, {0xE0}, room_for_any_table); },
     "Decompressing kernel... failed, data error!\n" + halted, "halt"},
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
       return image_from_stream(dir, stream, unchecked);
     },
     "Decompressing kernel... failed, data error!\n" + halted, "halt"},
    {"header_alone",
     [](const fs::path &dir) { return image_from_stream(dir, stream_header(small_kernel.size()), unchecked); },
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
  if (c.outcome == "halt") {
    // The halt is the one spin loop; nothing reached the caches after the
    // start-up's pass.
    EXPECT_EQ(run.report["halt_pc"], image.symbol("_ZN2hw12spin_foreverEv"));
    ASSERT_EQ(run.report["cache"]["passes"].size(), 1u);
    expect_startup_pass(run.report, image);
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

// How the kernel reaches the image.
enum class Payload {
  packed,                     // kernel-pack: the true size, no end marker
  xz_size_unknown,            // xz --format=lzma: no size, an end marker
  xz_end_marker_before_size,  // the same, its header claiming more bytes
};

// How many bytes more than the end marker delivers.
constexpr std::uint32_t size_claimed_beyond_marker = 100;

struct CacheCase {
  std::string name;
  std::uint32_t kernel_size;
  Payload payload;
  // The bytes the kernel's pass must cover.
  std::uint32_t covered;
};

const CacheCase cache_cases[] = {
    {"size_0", 0, Payload::packed, 0},
    {"size_1", 1, Payload::packed, 1},
    {"size_32", 32, Payload::packed, 32},
    {"size_33", 33, Payload::packed, 33},
    {"size_64", 64, Payload::packed, 64},
    {"size_65", 65, Payload::packed, 65},
    {"unknown_size_33", 33, Payload::xz_size_unknown, 33},
    {"unknown_size_5000", 5000, Payload::xz_size_unknown, 5000},
    // The declared size, not what the decoding produced, bounds the pass.
    {"end_marker_before_declared_size", 5000, Payload::xz_end_marker_before_size,
     5000 + size_claimed_beyond_marker},
};

void PrintTo(const CacheCase &c, std::ostream *os) { *os << c.name; }

class CachePasses : public ::testing::TestWithParam<CacheCase> {};

Bytes with_declared_size(Bytes stream, std::uint64_t size) {
  const Bytes size_bytes = declared_size_bytes(size);
  std::copy(size_bytes.begin(), size_bytes.end(), stream.begin() + 5);
  return stream;
}

Image image_for(const fs::path &dir, const CacheCase &c, const Bytes &kernel) {
  if (c.payload == Payload::xz_size_unknown) return image_from_stream(dir, xz_lzma_stream(kernel));
  if (c.payload == Payload::xz_end_marker_before_size) {
    return image_from_stream(
        dir, with_declared_size(xz_lzma_stream(kernel), kernel.size() + size_claimed_beyond_marker),
        unchecked);
  }
  if (c.kernel_size == 0) {
    // kernel-pack and make-image's decoding refuse an empty kernel; this is
    // the stream kernel-pack would make (the header and the range coder's
    // five flushed bytes), built unchecked to see what the boot stage does.
    Bytes stream = stream_header(0);
    stream.insert(stream.end(), 5, 0x00);
    return image_from_stream(dir, stream, unchecked);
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
  ASSERT_EQ(cache["passes"].size(), c.covered == 0 ? 1u : 2u) << cache;
  expect_startup_pass(run.report, image);
  if (c.covered != 0) expect_kernel_pass(run.report, c.covered);
  EXPECT_EQ(run.report["syncs"], 1);
  EXPECT_EQ(cache["irregular"], 0);
  const std::uint32_t copy_lines = (image.symbol("static_start") - link_address) / cache_line;
  EXPECT_EQ(cache["ops"], 2 * (copy_lines + kernel_lines(c.covered)));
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
  expect_kernel_pass(r, static_cast<std::uint32_t>(kernel.size()));
  EXPECT_EQ(r["cache"]["ops"], 2 * kernel_lines(static_cast<std::uint32_t>(kernel.size())));
  EXPECT_EQ(r["regs"]["sp"], image.symbol("stack_top") - 16);
  expect_entry_registers_kept(r["regs"]);
}

// ---- the copy and the gap behind the image ---------------------------------

struct GapCase {
  std::string name;
  std::uint32_t end_past_line;  // stream_end modulo the cache line
  std::uint32_t gap;            // static_start - stream_end
};

const GapCase gap_cases[] = {
    {"end_on_a_line", 0, 0},
    {"end_one_past_a_line", 1, 31},
    {"end_a_word_past_a_line", 4, 28},
};

void PrintTo(const GapCase &c, std::ostream *os) { *os << c.name; }

// The small kernel's stream with bytes behind it, which the decoding leaves
// unread, so that the image ends `end_past_line` bytes past a cache line.
Image image_ending_past_line(const fs::path &dir, std::uint32_t end_past_line) {
  const Image plain = packed_image(dir / "plain");
  Bytes stream = stream_of(plain);
  // Unsigned wrap-around keeps the remainder right: 2^32 is a multiple of 32.
  const std::uint32_t padding = (end_past_line - plain.symbol("stream_end")) % cache_line;
  stream.insert(stream.end(), padding, 0xA5);
  return image_from_stream(dir, stream);
}

class CopyToLinkAddress : public ::testing::TestWithParam<GapCase> {};

TEST_P(CopyToLinkAddress, CarriesTheImageAndTheBytesBehindItUpToTheStaticArea) {
  const GapCase &c = GetParam();
  const fs::path dir = test_directory();
  const Image image = image_ending_past_line(dir, c.end_past_line);
  ASSERT_FALSE(image.symbols.empty());
  const std::uint32_t stream_end = image.symbol("stream_end");
  ASSERT_EQ(stream_end % cache_line, c.end_past_line);
  EXPECT_EQ(image.symbol("static_start") - stream_end, c.gap);

  // The same image, loaded with bytes behind it that RAM holds nowhere else,
  // so that only the copy can bring them to the link range.
  const Image loaded{dir / "loaded", image.symbols};
  fs::create_directories(loaded.dir);
  Bytes behind_image;
  for (std::uint32_t i = 0; i < cache_line; ++i)
    behind_image.push_back(static_cast<std::uint8_t>(0x40 + i));
  Bytes load_area = read_file(image.bin());
  load_area.insert(load_area.end(), behind_image.begin(), behind_image.end());
  write_file(loaded.bin(), load_area);

  const std::string gap_dump =
      hex(stream_end) + ":" + std::to_string(c.gap) + ":" + (dir / "gap.bin").string();
  const Boot run = boot_raw(
      loaded, load_address,
      {"--expect", hex(link_address) + ":" + image.bin().string(), "--dump", gap_dump});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.report["outcome"], "kernel");
  EXPECT_EQ(run.report["console"].get<std::string>(), on_the_wire(banner + notice + decoded_transcript));
  EXPECT_EQ(run.report["expect"]["ok"], true) << run.report["expect"];
  ASSERT_GE(run.report["cache"]["passes"].size(), 1u);
  expect_startup_pass(run.report, image);
  EXPECT_EQ(read_file(dir / "gap.bin"), Bytes(behind_image.begin(), behind_image.begin() + c.gap));
}

INSTANTIATE_TEST_SUITE_P(Boot, CopyToLinkAddress, ::testing::ValuesIn(gap_cases),
                         [](const auto &info) { return info.param.name; });

// ---- a slow UART -----------------------------------------------------------

class SlowUart : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SlowUart, KeepsTheTranscriptAndIsPolledAroundEveryCharacter) {
  const std::uint32_t busy = GetParam();
  const Image image = image_from_kernel(test_directory(), small_kernel);
  ASSERT_FALSE(image.symbols.empty());
  const Boot run = boot(image, {"--uart-busy", std::to_string(busy)});
  const std::string wire = on_the_wire(banner + notice + decoded_transcript);

  EXPECT_EQ(run.report["outcome"], "kernel");
  EXPECT_EQ(run.report["console"].get<std::string>(), wire);
  EXPECT_EQ(run.report["uart"]["chars"], wire.size());
  // Each character waits for an empty holding register before and after its
  // store. board-sim shows the register busy for `busy` reads after every
  // store and from power-up: the wait behind each store and the very first
  // wait take busy + 1 reads, every other wait one.
  EXPECT_EQ(run.report["uart"]["lsr_reads"], wire.size() * (busy + 2) + busy);
}

INSTANTIATE_TEST_SUITE_P(Boot, SlowUart, ::testing::Values(0u, 3u),
                         [](const auto &info) { return "busy_" + std::to_string(info.param); });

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
  EXPECT_EQ(Bytes(area.begin() + 32, area.end()), ram_fill);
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
  expect_kernel_pass(run.report, static_cast<std::uint32_t>(kernel.size()));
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
  expect_kernel_pass(run.report, kernel_room);
  EXPECT_EQ(run.report["cache"]["passes"][1]["last"], link_address - cache_line);
}

}  // namespace
}  // namespace boot_test

namespace boot_test {
namespace {

// A stream without a recorded size (xz --format=lzma) is decoded up to the
// kernel's room and must end in its end marker there: a kernel that fills
// the room exactly boots, one byte more is a data error that leaves the
// running image at the link address as it was.
struct UnknownSizeCase {
  const char *name;
  std::uint32_t kernel_bytes;
  bool boots;
};

void PrintTo(const UnknownSizeCase &c, std::ostream *os) { *os << c.name; }

class UnknownSizeAtTheRoom : public ::testing::TestWithParam<UnknownSizeCase> {};

TEST_P(UnknownSizeAtTheRoom, EndsAtTheMarkerOrFailsWithoutWritingPastTheRoom) {
  const UnknownSizeCase &c = GetParam();
  const fs::path dir = test_directory();
  // The one beyond would be refused by make-image's own decoding.
  const Image image = image_from_stream(dir, xz_lzma_stream(Bytes(c.kernel_bytes, 0x00)),
                                        c.boots ? ImageOptions{} : unchecked);
  ASSERT_FALSE(image.symbols.empty());
  const Boot run = boot(image, {"--expect", hex(link_address) + ":" + (dir / "loader.bin").string()});

  EXPECT_EQ(run.report["expect"]["ok"], true) << run.report["expect"];
  const std::string console = run.report["console"];
  if (c.boots) {
    EXPECT_EQ(run.report["outcome"], "kernel");
    EXPECT_EQ(console, on_the_wire(banner + notice + decoded_transcript));
    ASSERT_EQ(run.report["cache"]["passes"].size(), 2u);
    expect_kernel_pass(run.report, c.kernel_bytes);
  } else {
    EXPECT_EQ(run.report["outcome"], "halt");
    EXPECT_EQ(console, on_the_wire(banner + notice + "Decompressing kernel... failed, data error!\n" + halted));
    EXPECT_EQ(run.report["cache"]["passes"].size(), 1u);  // the start-up's only
  }
}

INSTANTIATE_TEST_SUITE_P(Boot, UnknownSizeAtTheRoom,
                         ::testing::Values(UnknownSizeCase{"fills_the_room", kernel_room, true},
                                           UnknownSizeCase{"one_byte_beyond", kernel_room + 1, false}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boot_test
