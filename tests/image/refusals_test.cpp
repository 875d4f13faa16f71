// Every input the image tools refuse: one line on stderr naming the file and
// the fault, a non-zero exit, and no output file (or temporary) left behind.
#include <sys/stat.h>

#include <functional>

#include "image/layout.h"
#include "tests/image/tool_run.hpp"

namespace image_test {
namespace {

using Prepare = std::function<void(const fs::path& input)>;

Prepare absent() {
  return [](const fs::path&) {};
}
// A directory exists but yields no bytes, so the table expects "cannot read" for it, where a
// missing path gives "cannot open".
Prepare directory() {
  return [](const fs::path& input) { fs::create_directory(input); };
}
Prepare contents(Bytes bytes) {
  // The bytes are captured by copy because the table keeps this function after contents() has
  // returned; a reference would dangle.
  return [bytes](const fs::path& input) { write_file(input, bytes); };
}
// A sparse file of zeros, quick to make at any size.
Prepare zeros(std::uintmax_t size) {
  return [size](const fs::path& input) {
    { std::ofstream(input, std::ios::binary); }
    // resize_file needs an existing file, so the statement before creates it and closes it again
    // by destroying the temporary stream.
    fs::resize_file(input, size);
  };
}

// Builds a 13-byte stream header: the property byte, a dictionary size of 0x00800000 and the
// declared size, both numbers low byte first. A size of room + 1, which is 24772609 or 0x017A0001,
// becomes 01 00 7A 01 00 00 00 00.
Bytes header(std::uint8_t properties, std::uint64_t size) {
  Bytes h = {properties, 0x00, 0x00, 0x80, 0x00};
  for (int i = 0; i < 8; ++i) h.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  return h;
}

enum class Named { input, output };

struct Refusal {
  const char* name;
  const char* tool;
  Prepare prepare;
  const char* output;  // nullptr for stream-check, which writes nothing
  Named named;
  const char* fault;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Refusal's namespace;
// without it a failure would show the struct's raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

// The messages in the table spell this out as 24772608, and room + 1 as 24772609, so a change of
// kernel_room means changing those texts too.
const std::uint64_t room = layout::kernel_room;

// The stream-check rows sit just outside the limits. The largest valid property byte is (4 * 5 +
// 4) * 9 + 8 = 224, so 225 is the first one refused. 1ull << 32 has a zero low half and 0xFFFFFFFF
// a low half of ones: a check that saw only 32 bits would take them for size 0 and for the
// all-ones "unknown" mark.
std::vector<Refusal> refusals() {
  return {
      {"pack_missing_kernel", KERNEL_PACK, absent(), "out", Named::input, "cannot open"},
      {"pack_unreadable_kernel", KERNEL_PACK, directory(), "out", Named::input, "cannot read"},
      {"pack_empty_kernel", KERNEL_PACK, contents({}), "out", Named::input, "is empty"},
      {"pack_kernel_one_byte_over_the_room", KERNEL_PACK, zeros(room + 1), "out", Named::input,
       "larger than the kernel's room of 24772608 bytes"},
      {"pack_output_directory_missing", KERNEL_PACK, contents({1, 2, 3}), "no_such_dir/out",
       Named::output, "cannot create"},

      {"check_missing_stream", STREAM_CHECK, absent(), nullptr, Named::input, "cannot open"},
      {"check_unreadable_stream", STREAM_CHECK, directory(), nullptr, Named::input,
       "cannot read"},
      {"check_empty_stream", STREAM_CHECK, contents({}), nullptr, Named::input, "is empty"},
      {"check_stream_of_12_bytes", STREAM_CHECK, contents(Bytes(12, 0x5D)), nullptr,
       Named::input, "shorter than the 13-byte stream header"},
      {"check_property_byte_225", STREAM_CHECK, contents(header(225, 100)), nullptr,
       Named::input, "property byte 225"},
      {"check_property_byte_255", STREAM_CHECK, contents(header(255, 100)), nullptr,
       Named::input, "property byte 255"},
      {"check_size_one_byte_over_the_room", STREAM_CHECK, contents(header(0x6D, room + 1)),
       nullptr, Named::input, "declared size 24772609 is larger than the kernel's room"},
      {"check_size_with_high_half_set", STREAM_CHECK, contents(header(0x6D, 1ull << 32)),
       nullptr, Named::input, "declared size 4294967296"},
      {"check_size_one_below_unknown", STREAM_CHECK, contents(header(0x6D, ~0ull - 1)), nullptr,
       Named::input, "declared size 18446744073709551614"},
      {"check_low_half_all_ones_only", STREAM_CHECK, contents(header(0x6D, 0xFFFFFFFFull)),
       nullptr, Named::input, "declared size 4294967295"},

      {"wrap_missing_image", ELF_WRAP, absent(), "out", Named::input, "cannot open"},
      {"wrap_unreadable_image", ELF_WRAP, directory(), "out", Named::input, "cannot read"},
      {"wrap_empty_image", ELF_WRAP, contents({}), "out", Named::input, "is empty"},
      {"wrap_image_whose_copy_reaches_the_link_range", ELF_WRAP, zeros(room + 1), "out",
       Named::input, "its copy would reach the link address 0x81800000"},
      {"wrap_output_directory_missing", ELF_WRAP, contents({1, 2, 3}), "no_such_dir/out",
       Named::output, "cannot create"},
  };
}

class Refuses : public ToolTest, public ::testing::WithParamInterface<Refusal> {};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllTools, Refuses, ::testing::ValuesIn(refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Refuses, WithOneLineNamingTheFileAndNoOutput) {
  const Refusal& c = GetParam();
  const fs::path input = file("in");
  c.prepare(input);
  // Listed after prepare has run, so that the input itself does not count as something the tool
  // left behind.
  const std::vector<std::string> before = work_entries();

  std::vector<std::string> arguments = {input.string()};
  if (c.output) arguments.push_back(file(c.output).string());
  const Outcome r = run(c.tool, arguments);

  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  const std::string named = c.named == Named::input ? input.string() : file(c.output).string();
  EXPECT_NE(r.err.find(named + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.fault), std::string::npos) << r.err;
  // An empty string would pass the next check by accident: find gives npos, and size() - 1 wraps
  // round to the same value.
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
  EXPECT_EQ(work_entries(), before) << "the tool left a file behind";
}

// An output path holding anything but a regular file: the tool refuses to
// rename over it, and it stands afterwards as it stood before.
struct OutputCase {
  const char* name;
  const char* tool;
  Bytes input;
  const char* kind;  // what the message calls it
  // Puts the obstacle at the output path. It runs before the directory is listed, so whatever it
  // makes belongs to the state that must survive.
  std::function<void(const fs::path& output)> make;
  std::function<bool(const fs::path& output)> still_there;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

std::vector<OutputCase> output_cases() {
  const auto symlink = [](const fs::path& output) {
    // The link leads to a regular file, so a tool that looked through the link instead of at it
    // would find nothing to refuse. The relative target resolves in the link's own directory.
    write_file(output.parent_path() / "target", {7, 7, 7});
    fs::create_symlink("target", output);
  };
  const auto symlink_kept = [](const fs::path& output) {
    // Both halves are needed: renaming over the link would remove it, while writing through it
    // would keep the link but change the target's three bytes.
    return fs::is_symlink(output) && read_file(output.parent_path() / "target") == Bytes{7, 7, 7};
  };
  const auto directory = [](const fs::path& output) { fs::create_directory(output); };
  const auto directory_kept = [](const fs::path& output) { return fs::is_directory(output); };
  // ASSERT_EQ returns from the function it stands in, which must return void; here it leaves the
  // lambda only, not the test.
  const auto fifo = [](const fs::path& output) { ASSERT_EQ(::mkfifo(output.c_str(), 0644), 0); };
  const auto fifo_kept = [](const fs::path& output) { return fs::is_fifo(output); };
  const Bytes kernel = pattern_bytes(3000);
  return {
      {"pack_over_a_symbolic_link", KERNEL_PACK, kernel, "a symbolic link", symlink, symlink_kept},
      {"pack_over_a_directory", KERNEL_PACK, kernel, "a directory", directory, directory_kept},
      {"pack_over_a_named_pipe", KERNEL_PACK, kernel, "a named pipe", fifo, fifo_kept},
      {"wrap_over_a_symbolic_link", ELF_WRAP, kernel, "a symbolic link", symlink, symlink_kept},
      {"wrap_over_a_directory", ELF_WRAP, kernel, "a directory", directory, directory_kept},
      {"wrap_over_a_named_pipe", ELF_WRAP, kernel, "a named pipe", fifo, fifo_kept},
  };
}

class RefusesToReplace : public ToolTest, public ::testing::WithParamInterface<OutputCase> {};

INSTANTIATE_TEST_SUITE_P(AllWriters, RefusesToReplace, ::testing::ValuesIn(output_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RefusesToReplace, AnythingButARegularFile) {
  const OutputCase& c = GetParam();
  const fs::path input = put("in", c.input);
  const fs::path output = file("out");
  c.make(output);
  const std::vector<std::string> before = work_entries();

  const Outcome r = run(c.tool, {input.string(), output.string()});
  EXPECT_EQ(r.status, 1);
  // The whole of stderr is compared, so a second line or a changed word fails. The prefix is the
  // tool's file name without its directory.
  EXPECT_EQ(r.err, std::string(fs::path(c.tool).filename().string()) + ": " + output.string() + ": is " +
                       c.kind + "; only a regular file is replaced\n");
  EXPECT_TRUE(c.still_there(output));
  EXPECT_EQ(work_entries(), before) << "a temporary was left behind";
}

class Usage : public ToolTest {};

// Wrong usage is told apart from a refused file.
TEST_F(Usage, EachToolRefusesWrongArgumentCounts) {
  // No file of these names exists in the scratch directory, yet status 2 is expected rather than
  // the 1 of a refused file: the count has to be judged before a path is opened.
  const std::pair<const char*, std::vector<std::string>> calls[] = {
      {KERNEL_PACK, {"only-one"}}, {KERNEL_PACK, {"a", "b", "c"}}, {STREAM_CHECK, {}},
      {STREAM_CHECK, {"a", "b"}},  {ELF_WRAP, {"only-one"}},       {ELF_WRAP, {}},
  };
  for (const auto& [tool, arguments] : calls) {
    const Outcome r = run(tool, arguments);
    EXPECT_EQ(r.status, 2) << tool;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.err.rfind("usage: ", 0), 0u) << r.err;
  }
  EXPECT_TRUE(work_entries().empty());
}

}  // namespace
}  // namespace image_test
