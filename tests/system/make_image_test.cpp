// make-image as the Makefile runs it: the raw image's layout, the same bytes
// for the same inputs, and refusals that name the file and leave nothing
// behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "tests/system/boot_run.hpp"
#include "tests/decode/decode_support.hpp"

namespace boot_test {
namespace {

// Runs make-image on generated kernels and streams and judges it by its exit status, its output
// text and the files it writes. The layout tests turn symbol addresses into offsets in the raw
// image by subtracting the link address, then compare whole byte ranges. The refusal cases are a
// table of small functions that prepare an input only once the test's own directory exists; one
// parameterized test runs them all.
bool holds(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Feeds in a ready-made stream instead of a kernel, so the exact bytes expected in the image's
// tail are known.
TEST(MakeImage, LaysOutTheRawImageAroundTheStream) {
  const fs::path dir = test_directory();
  const Bytes stream = xz_lzma_stream(pattern_kernel(10000));
  write_file(dir / "payload.lzma", stream);
  const ProcessResult made = make_image("--stream", dir / "payload.lzma", dir);
  ASSERT_EQ(made.status, 0) << made.err;
  const Image image = image_in(dir);
  const Image &linked = image;  // symbols come from the linked ELF
  const Bytes raw = read_file(image.bin());

  const std::uint32_t stream_start = linked.symbol("stream_start");
  const std::uint32_t stream_end = linked.symbol("stream_end");
  const std::uint32_t static_start = linked.symbol("static_start");
  EXPECT_EQ(linked.symbol("startup"), link_address);
  // The raw image stops at the stream's end: the static area, the stack and the decoder workspace
  // have addresses but take no bytes in it.
  EXPECT_EQ(raw.size(), stream_end - link_address);
  // The stream is the image's tail, byte for byte, right behind the string
  // block, whose last text is the size refusal.
  ASSERT_EQ(stream_end - stream_start, stream.size());
  EXPECT_EQ(Bytes(raw.begin() + (stream_start - link_address), raw.end()), stream);
  // The text has 18 characters; its NUL makes 19 and padding to a multiple of 4 gives 20.
  EXPECT_EQ(linked.symbol("msg_kernel_too_large") + 20, stream_start);
  EXPECT_EQ(stream_start % 4, 0u);
  EXPECT_EQ(static_start % 32, 0u);
  EXPECT_GE(static_start, stream_end);
  // Together with the two checks above, this pins static_start to stream_end rounded up to 32: an
  // end one byte past a line leaves a gap of 31, an end on a line none.
  EXPECT_LT(static_start - stream_end, 32u);
  EXPECT_EQ(linked.symbol("static_end"), static_start + 32);
  EXPECT_EQ(linked.symbol("stack_top"), static_start + 32 + 8192);
  // The stack grows down from stack_top and the workspace lies upwards from it, so the two share
  // only the boundary.
  EXPECT_EQ(linked.symbol("decoder_workspace"), linked.symbol("stack_top"));
  // The wrapper carries the raw image unchanged at its text offset.
  const Bytes elf = read_file(image.elf());
  ASSERT_GE(elf.size(), elf_text_offset + raw.size());
  EXPECT_EQ(Bytes(elf.begin() + elf_text_offset, elf.begin() + elf_text_offset + raw.size()), raw);

  // The stream from xz records no decoded size, hence "unknown" among the expected words.
  for (const std::string &line : std::vector<std::string>{"stream:", hex(stream_start), hex(stream_end), "static_start:",
                                  hex(static_start), "stack_top:", "decoder_workspace:",
                                  "kernel end:", "unknown"})
    EXPECT_TRUE(holds(made.out, line)) << line << " not in:\n" << made.out;
}

TEST(MakeImage, StringBlockHoldsEveryTextOnceInOrderRightBeforeTheStream) {
  const fs::path dir = test_directory();
  const Image image = image_from_kernel(dir, pattern_kernel(3000));
  ASSERT_FALSE(image.symbols.empty());
  const std::vector<std::string> texts = {
      "",
      "fatal error in lp_Print!",
      banner,
      notice,
      "Incorrect LZMA stream properties!\n",
      "\nSystem halted!\n",
      "Decompressing kernel... ",
      "done!\n",
      "failed, ",
      "data error!\n",
      "Starting kernel at %08x...\n\n",
      "Kernel too large!\n",
  };
  // Each text, its NUL, and NULs up to the next multiple of 4.
  Bytes block;
  for (const std::string &text : texts) {
    block.insert(block.end(), text.begin(), text.end());
    // The body runs before the test, so a text whose length is already a multiple of 4 still gets
    // its NUL: "failed, " has 8 characters and takes 12 bytes, "done!\n" has 6 and takes 8.
    do block.push_back(0); while (block.size() % 4 != 0);
  }
  const std::uint32_t first = image.symbol("lp_empty_string");
  const std::uint32_t stream_start = image.symbol("stream_start");
  ASSERT_LT(first, stream_start);
  const Bytes raw = read_file(image.bin());
  ASSERT_LE(stream_start - link_address, raw.size());
  // Compares the whole stretch up to the stream, so an extra, missing or reordered text fails too.
  EXPECT_EQ(Bytes(raw.begin() + (first - link_address), raw.begin() + (stream_start - link_address)),
            block);
}

// Both runs read the same input path but write to different directories, so an output path or a
// build time embedded in any of the three files would show up as a difference.
TEST(MakeImage, SameInputsGiveTheSameBytes) {
  const fs::path dir = test_directory();
  write_file(dir / "kernel.bin", pattern_kernel(20000));
  ASSERT_EQ(make_image("--kernel", dir / "kernel.bin", dir / "first").status, 0);
  ASSERT_EQ(make_image("--kernel", dir / "kernel.bin", dir / "second").status, 0);
  for (const char *file : {"loader.bin", "loader.elf", "loader.linked.elf"})
    EXPECT_EQ(read_file(dir / "first" / file), read_file(dir / "second" / file)) << file;
}

// What a case does to the output directory, holding the earlier image,
// before the refused run.
using OutSetup = std::function<void(const fs::path &out)>;

struct Refusal {
  std::string name;
  std::string option;
  // Writes the input (or not) and returns its path.
  std::function<fs::path(const fs::path &)> input;
  // Every part the message must hold, besides the input's name.
  std::vector<std::string> says;
  int status = 1;
  std::vector<std::string> extra = {};
  OutSetup out_setup = nullptr;
};

fs::path written(const fs::path &path, const Bytes &bytes) {
  write_file(path, bytes);
  return path;
}

// The 20 bytes behind the 13-byte header keep the stream from being refused as too short, which
// leaves the property byte as the reason.
Bytes with_properties(std::uint8_t properties) {
  Bytes stream = stream_header(100);
  stream[0] = properties;
  stream.insert(stream.end(), 20, 0x00);
  return stream;
}

// Bytes no encoder can shrink, the same in every run.
Bytes noise(std::size_t size) {
  Bytes bytes(size);
  std::uint32_t x = 0x9E3779B9;
  for (std::uint8_t &b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

// kernel-pack's stream of `kernel`: the true size, no end marker.
Bytes packed(const fs::path &dir, const Bytes &kernel) {
  fs::create_directories(dir / "pack");
  write_file(dir / "pack" / "kernel", kernel);
  const ProcessResult pack = run_command({std::string(QUENVAR_BUILD_DIR) + "/bin/kernel-pack",
                                          (dir / "pack" / "kernel").string(),
                                          (dir / "pack" / "kernel.lzma").string()});
  EXPECT_EQ(pack.status, 0) << pack.err;
  return read_file(dir / "pack" / "kernel.lzma");
}

const Bytes noise_kernel = noise(20000);

// A stream whose image, copied to the link address, passes 32 MiB of RAM
// (8 MiB above the link address): a small kernel's stream and bytes behind
// it that the decoding, bounded by the declared size, never reads.
Bytes stream_longer_than_8_mib(const fs::path &dir) {
  Bytes stream = packed(dir, pattern_kernel(3000));
  stream.resize(8 * 1024 * 1024 + 512 * 1024, 0xA5);
  return stream;
}

Bytes lc8_lp4_stream() {
  return lzma_test::sdk_encode(pattern_kernel(3000), {8, 4, 4}, false).whole();
}

OutSetup replace_with(const char *name, std::function<void(const fs::path &)> make) {
  return [name, make](const fs::path &out) {
    fs::remove(out / name);
    make(out / name);
  };
}

const Refusal refusals[] = {
    {"kernel_missing", "--kernel", [](const fs::path &dir) { return dir / "no-such-kernel"; },
     {"not a readable file"}},
    {"stream_missing", "--stream", [](const fs::path &dir) { return dir / "no-such-stream"; },
     {"not a readable file"}},
    {"kernel_empty", "--kernel", [](const fs::path &dir) { return written(dir / "empty-kernel", {}); },
     {"is empty"}},
    {"stream_shorter_than_header", "--stream",
     [](const fs::path &dir) { return written(dir / "short.lzma", Bytes(12, 0)); },
     {"shorter than the 13-byte stream header"}},
    {"stream_properties_225", "--stream",
     [](const fs::path &dir) { return written(dir / "props.lzma", with_properties(0xE1)); },
     {"property byte 225"}},
    {"stream_size_beyond_room", "--stream",
     [](const fs::path &dir) {
       Bytes stream = stream_header(kernel_room + 1ull);
       stream.insert(stream.end(), 20, 0x00);
       return written(dir / "large.lzma", stream);
     },
     {"declared size 24772609"}},
    // A stream the header check accepts but which makes the image, with its
    // gap, reach the link range when loaded: the link refuses it.
    {"image_reaching_link_range", "--stream",
     [](const fs::path &dir) {
       Bytes stream = stream_header(100);
       stream.resize(kernel_room, 0x00);
       return written(dir / "huge.lzma", stream);
     },
     {"cannot be linked"}},

    // Streams whose images would build but never boot.
    {"stream_declared_size_0", "--stream",
     [](const fs::path &dir) {
       Bytes stream = stream_header(0);
       stream.insert(stream.end(), 5, 0x00);
       return written(dir / "zero.lzma", stream);
     },
     {"decodes to 0 bytes (declared size 0)"}},
    {"stream_of_an_empty_file_from_xz", "--stream",
     [](const fs::path &dir) { return written(dir / "empty.lzma", xz_lzma_stream({})); },
     {"decodes to 0 bytes: there is no kernel"}},
    {"stream_cut_in_half", "--stream",
     [](const fs::path &dir) {
       Bytes stream = packed(dir, noise_kernel);
       stream.resize(stream.size() / 2);
       return written(dir / "cut.lzma", stream);
     },
     {"data error at input offset", "of 20000 decoded bytes", "the stream ends before its data does"}},
    {"stream_header_alone", "--stream",
     [](const fs::path &dir) { return written(dir / "bare.lzma", stream_header(5000)); },
     {"data error at input offset 13 of 13, after 0 of 5000 decoded bytes"}},
    {"stream_with_a_flipped_bit", "--stream",
     [](const fs::path &dir) {
       Bytes stream = packed(dir, noise_kernel);
       stream[stream.size() / 2] ^= 0x10;
       return written(dir / "flipped.lzma", stream);
     },
     {"data error at input offset", "of 20000 decoded bytes"}},
    {"stream_ending_before_its_declared_size", "--stream",
     [](const fs::path &dir) {
       Bytes stream = xz_lzma_stream(pattern_kernel(5000));
       const Bytes size = stream_header(5100);
       std::copy(size.begin() + 5, size.end(), stream.begin() + 5);
       return written(dir / "short-data.lzma", stream);
     },
     {"declared size 5100, but the data ends at its end marker after 5000 bytes"}},
    {"stream_without_end_marker_in_the_room", "--stream",
     [](const fs::path &dir) { return written(dir / "endless.lzma", xz_lzma_stream(Bytes(kernel_room + 1, 0))); },
     {"no end marker within the kernel's room of 24772608 bytes"}},

    // Images that do not fit the board's RAM.
    {"lc8_lp4_table_at_32_mib", "--stream",
     [](const fs::path &dir) { return written(dir / "lc8.lzma", lc8_lp4_stream()); },
     {"does not fit 32 MiB of RAM", "past the RAM's end at 0x82000000",
      "decoder workspace (lc 8, lp 4) already ends at"}},
    {"copy_past_32_mib", "--stream",
     [](const fs::path &dir) { return written(dir / "long.lzma", stream_longer_than_8_mib(dir)); },
     {"does not fit 32 MiB of RAM", "its copy of the image already ends at 0x82"}},
    {"ram_below_the_link_range", "--kernel",
     [](const fs::path &dir) { return written(dir / "kernel", pattern_kernel(3000)); },
     {"does not fit 24 MiB of RAM", "past the RAM's end at 0x81800000"}, 1, {"--ram", "24"}},

    // Options.
    {"ram_not_a_number", "--kernel",
     [](const fs::path &dir) { return written(dir / "kernel", pattern_kernel(3000)); },
     {"--ram 32M: not a RAM size in MiB from 1 to 256"}, 2, {"--ram", "32M"}},
    {"ram_zero", "--kernel",
     [](const fs::path &dir) { return written(dir / "kernel", pattern_kernel(3000)); },
     {"--ram 0: not a RAM size"}, 2, {"--ram", "0"}},
    {"ram_beyond_the_simulator", "--kernel",
     [](const fs::path &dir) { return written(dir / "kernel", pattern_kernel(3000)); },
     {"--ram 257: not a RAM size"}, 2, {"--ram", "257"}},
    {"ram_with_leading_zero", "--kernel",
     [](const fs::path &dir) { return written(dir / "kernel", pattern_kernel(3000)); },
     {"--ram 064: not a RAM size"}, 2, {"--ram", "064"}},

    // Outputs that are not regular files: none of the set is replaced.
    {"output_elf_is_a_directory", "--kernel",
     [](const fs::path &dir) { return written(dir / "kernel", pattern_kernel(3000)); },
     {"loader.elf: is a directory; only a regular file is replaced"}, 1, {},
     replace_with("loader.elf", [](const fs::path &p) { fs::create_directory(p); })},
    {"output_bin_is_a_symbolic_link", "--kernel",
     [](const fs::path &dir) { return written(dir / "kernel", pattern_kernel(3000)); },
     {"loader.bin: is a symbolic link; only a regular file is replaced"}, 1, {},
     replace_with("loader.bin",
                  [](const fs::path &p) {
                    write_file(p.parent_path() / "elsewhere", {1, 2, 3});
                    fs::create_symlink("elsewhere", p);
                  })},
    {"output_linked_elf_is_a_fifo", "--kernel",
     [](const fs::path &dir) { return written(dir / "kernel", pattern_kernel(3000)); },
     {"loader.linked.elf: is a fifo; only a regular file is replaced"}, 1, {},
     replace_with("loader.linked.elf", [](const fs::path &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); })},
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of a dump
// of the object's bytes.
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

// What stands in a directory: each entry's kind and, for a regular file or
// a link, its bytes or its target.
std::map<std::string, std::string> snapshot(const fs::path &dir) {
  std::map<std::string, std::string> entries;
  for (const auto &entry : fs::directory_iterator(dir)) {
    const fs::path &path = entry.path();
    std::string what;
    if (fs::is_symlink(path)) {
      what = "link to " + fs::read_symlink(path).string();
    } else if (fs::is_regular_file(path)) {
      const Bytes bytes = read_file(path);
      what = "file " + std::string(bytes.begin(), bytes.end());
    } else {
      what = "other " + std::to_string(static_cast<int>(fs::status(path).type()));
    }
    entries[path.filename().string()] = what;
  }
  return entries;
}

class MakeImageRefuses : public ::testing::TestWithParam<Refusal> {};

// Each refusal: the input named with its fault, the status, the earlier
// image in OUT untouched, and no directory left that the run created.
TEST_P(MakeImageRefuses, NamingTheFaultAndLeavingTheEarlierImageAsItWas) {
  const Refusal &r = GetParam();
  const fs::path dir = test_directory();
  const fs::path out = dir / "out";
  write_file(dir / "earlier-kernel", pattern_kernel(2000));
  ASSERT_EQ(make_image("--kernel", dir / "earlier-kernel", out).status, 0);
  if (r.out_setup) r.out_setup(out);
  const std::map<std::string, std::string> before = snapshot(out);
  const fs::path input = r.input(dir);

  const ProcessResult made = make_image(r.option, input, out, {}, r.extra);
  EXPECT_EQ(made.status, r.status) << made.err;
  // Option faults name the option; the rest name the file at fault.
  if (r.out_setup) {
    EXPECT_TRUE(holds(made.err, out.string() + "/")) << made.err;
  } else if (r.status != 2) {
    EXPECT_TRUE(holds(made.err, input.string() + ": ")) << made.err;
  }
  for (const std::string &part : r.says) EXPECT_TRUE(holds(made.err, part)) << part << " not in: " << made.err;
  EXPECT_EQ(snapshot(out), before) << "the refused run changed " << out;

  if (r.out_setup) return;  // the refusal is about what stands in OUT
  const fs::path fresh = dir / "fresh";
  EXPECT_EQ(make_image(r.option, input, fresh / "deeper" / "out", {}, r.extra).status, r.status);
  EXPECT_FALSE(fs::exists(fresh)) << "the refused run left the directories it created";
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(MakeImage, MakeImageRefuses, ::testing::ValuesIn(refusals),
                         [](const auto &info) { return info.param.name; });

// A rename that fails after others have succeeded puts the earlier files
// back: here an `mv` ahead on PATH that cannot move the wrapper into place.
TEST(MakeImage, PutsTheEarlierSetBackWhenAReplacementFailsHalfway) {
  const fs::path dir = test_directory();
  const fs::path out = dir / "out";
  write_file(dir / "earlier-kernel", pattern_kernel(2000));
  ASSERT_EQ(make_image("--kernel", dir / "earlier-kernel", out).status, 0);
  const std::map<std::string, std::string> before = snapshot(out);

  const fs::path tools = dir / "tools";
  fs::create_directories(tools);
  const std::string failing_mv =
      "#!/bin/sh\n"
      "for last; do :; done\n"
      "case $last in */loader.elf) echo 'mv: cannot move' >&2; exit 1 ;; esac\n"
      "exec /bin/mv \"$@\"\n";
  write_file(tools / "mv", Bytes(failing_mv.begin(), failing_mv.end()));
  fs::permissions(tools / "mv", fs::perms::owner_all);
  write_file(dir / "kernel", pattern_kernel(3000));
  const ProcessResult made = run_command(
      {"env", "PATH=" + tools.string() + ":" + std::getenv("PATH"),
       std::string(QUENVAR_SOURCE_DIR) + "/image/make-image", "--target-dir",
       std::string(QUENVAR_BUILD_DIR) + "/target", "--bin-dir", std::string(QUENVAR_BUILD_DIR) + "/bin",
       "--kernel", (dir / "kernel").string(), "--out", out.string()});

  EXPECT_EQ(made.status, 1);
  EXPECT_TRUE(holds(made.err, (out / "loader.elf").string() +
                                  ": cannot be replaced; the earlier image is left as it was"))
      << made.err;
  EXPECT_EQ(snapshot(out), before);
}

// Every image make-image writes boots at the RAM it was built for, and one
// that needs more than the default is refused there.
struct RamCase {
  std::string name;
  std::function<Bytes(const fs::path &dir)> stream;
  Bytes kernel;
  unsigned ram_mib;
  bool fits_default_ram;
};

void PrintTo(const RamCase &c, std::ostream *os) { *os << c.name; }

const RamCase ram_cases[] = {
    {"lc8_lp4_table_at_64_mib", [](const fs::path &) { return lc8_lp4_stream(); }, pattern_kernel(3000), 64,
     false},
    {"copy_past_32_mib_at_64_mib", stream_longer_than_8_mib, pattern_kernel(3000), 64, false},
    {"small_kernel_at_25_mib", [](const fs::path &dir) { return packed(dir, pattern_kernel(3000)); },
     pattern_kernel(3000), 25, true},
};

class MakeImageForItsRam : public ::testing::TestWithParam<RamCase> {};

TEST_P(MakeImageForItsRam, BootsOnABoardOfThatRam) {
  const RamCase &c = GetParam();
  const fs::path dir = test_directory();
  const Bytes stream = c.stream(dir);
  write_file(dir / "payload.lzma", stream);
  const ProcessResult at_default = make_image("--stream", dir / "payload.lzma", dir / "default");
  EXPECT_EQ(at_default.status, c.fits_default_ram ? 0 : 1) << at_default.err;
  if (!c.fits_default_ram) {
    EXPECT_TRUE(holds(at_default.err, "does not fit 32 MiB of RAM")) << at_default.err;
  }

  const ProcessResult made = make_image("--stream", dir / "payload.lzma", dir, {c.ram_mib, false});
  ASSERT_EQ(made.status, 0) << made.err;
  char ram_end[64];
  std::snprintf(ram_end, sizeof ram_end, "ram_end:           0x%08X (%u MiB)", 0x80000000u + (c.ram_mib << 20),
                c.ram_mib);
  EXPECT_TRUE(holds(made.out, ram_end)) << made.out;
  const Image image = image_in(dir, c.ram_mib);
  write_file(dir / "kernel.expected", c.kernel);
  const Boot run = boot(image, {"--expect", hex(load_address) + ":" + (dir / "kernel.expected").string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.report["outcome"], "kernel") << run.report;
  EXPECT_EQ(run.report["expect"]["ok"], true) << run.report["expect"];
}

INSTANTIATE_TEST_SUITE_P(MakeImage, MakeImageForItsRam, ::testing::ValuesIn(ram_cases),
                         [](const auto &info) { return info.param.name; });

// For a stream without a recorded size, the summary gives the size the
// host's decoding found.
TEST(MakeImage, ShowsTheDecodedSizeOfAStreamWithoutOne) {
  const fs::path dir = test_directory();
  write_file(dir / "payload.lzma", xz_lzma_stream(pattern_kernel(12345)));
  const ProcessResult made = make_image("--stream", dir / "payload.lzma", dir);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(holds(made.out, "kernel end:        0x80063039 (12345 bytes decoded; size unknown in the header)")) << made.out;
}

}  // namespace
}  // namespace boot_test
