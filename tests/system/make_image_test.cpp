// make-image as the Makefile runs it: the raw image's layout, the same bytes
// for the same inputs, and refusals that name the file and leave nothing
// behind.
#include <gtest/gtest.h>

#include <functional>

#include "tests/system/boot_run.hpp"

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

struct Refusal {
  std::string name;
  std::string option;
  // Writes the input (or not) and returns its path.
  std::function<fs::path(const fs::path &)> input;
  // Text that standard error must contain; the file's name is enough, whatever directory is
  // printed before it.
  std::string says;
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

const Refusal refusals[] = {
    {"kernel_missing", "--kernel", [](const fs::path &dir) { return dir / "no-such-kernel"; },
     "no-such-kernel"},
    {"stream_missing", "--stream", [](const fs::path &dir) { return dir / "no-such-stream"; },
     "no-such-stream"},
    {"kernel_empty", "--kernel", [](const fs::path &dir) { return written(dir / "empty-kernel", {}); },
     "empty-kernel"},
    {"stream_shorter_than_header", "--stream",
     [](const fs::path &dir) { return written(dir / "short.lzma", Bytes(12, 0)); }, "short.lzma"},
    {"stream_properties_225", "--stream",
     [](const fs::path &dir) { return written(dir / "props.lzma", with_properties(0xE1)); },
     "props.lzma"},
    {"stream_size_beyond_room", "--stream",
     [](const fs::path &dir) {
       // One byte more than the 0x17A0000 between load and link address; only the declared size is
       // large, the file itself has 33 bytes.
       Bytes stream = stream_header(kernel_room + 1ull);
       stream.insert(stream.end(), 20, 0x00);
       return written(dir / "large.lzma", stream);
     },
     "large.lzma"},
    // A stream the header check accepts but which makes the image, with its
    // gap, reach the link range when loaded: the link refuses it.
    {"image_reaching_link_range", "--stream",
     [](const fs::path &dir) {
       Bytes stream = stream_header(100);
       // The stream alone now fills the whole room, so the boot stage's code in front of it pushes
       // the image's end past the link address.
       stream.resize(kernel_room, 0x00);
       return written(dir / "huge.lzma", stream);
     },
     "huge.lzma"},
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of a dump
// of the object's bytes.
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

class MakeImageRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(MakeImageRefuses, NamingTheFileAndLeavingNothingBehind) {
  const Refusal &r = GetParam();
  const fs::path dir = test_directory();
  const fs::path out = dir / "out";
  // The input is written beside `out`, not in it, so whatever is found there afterwards came from
  // make-image.
  const ProcessResult made = make_image(r.option, r.input(dir), out);

  EXPECT_NE(made.status, 0);
  EXPECT_TRUE(holds(made.err, r.says)) << made.err;
  // A refusal may leave the output directory uncreated or empty; both pass.
  if (fs::exists(out)) {
    EXPECT_TRUE(fs::is_empty(out)) << "left in " << out;
  }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(MakeImage, MakeImageRefuses, ::testing::ValuesIn(refusals),
                         [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace boot_test
