// The Makefile's image and run targets, run as a user runs them, against the
// build these tests belong to. make's build prerequisites are marked as done
// (-o), so that nothing here reconfigures or rebuilds the tree.
#include <gtest/gtest.h>

#include "tests/system/boot_run.hpp"
#include "tests/decode/decode_support.hpp"

namespace boot_test {
namespace {

bool holds(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// make in the source directory with `arguments`, none of the calling make's
// settings inherited: its flags and any KERNEL, STREAM, OUT or RAM it
// exported would otherwise reach this make.
ProcessResult run_make(const std::vector<std::string> &arguments) {
  std::vector<std::string> argv = {"env", "-u", "MAKEFLAGS", "-u", "MFLAGS", "-u", "MAKELEVEL",
                                   "-u",  "KERNEL", "-u", "STREAM", "-u", "OUT", "-u", "RAM",
                                   "make", "-s", "-C", QUENVAR_SOURCE_DIR,
                                   "-o", "deps", "-o", "configure", "-o", "build",
                                   std::string("BUILD=") + QUENVAR_BUILD_DIR};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_command(argv);
}

TEST(FrontDoor, ImageWithBuildMarkedDoneRunsMakeImageAlone) {
  const ProcessResult dry = run_make({"-n", "image", "KERNEL=k", "OUT=o"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(holds(dry.out, "image/make-image")) << dry.out;
  EXPECT_FALSE(holds(dry.out, "cmake")) << dry.out;
  EXPECT_FALSE(holds(dry.out, "install-deps")) << dry.out;
}

// File names the shell would take apart, or make would expand, if either
// ever parsed them.
const std::string awkward_names[] = {
    "dollar $HOME and $(HOME) and $$",
    "quote \" and ' and `",
    "semicolon ; and & and |",
    "spaces   and\ttab",
    "x\" ; echo INJECTED > injected ; \"",
    "$(shell echo INJECTED > injected)",
};

class FrontDoorNames : public ::testing::TestWithParam<std::string> {};

// KERNEL, STREAM and OUT reach make-image exactly as given: the image equals
// make-image's own from a plainly named copy, and nothing else ran.
TEST_P(FrontDoorNames, ReachMakeImageUnchanged) {
  const fs::path dir = test_directory();
  const std::string &name = GetParam();
  const Bytes kernel = pattern_kernel(4000);
  write_file(dir / "kernel", kernel);
  ASSERT_EQ(make_image("--kernel", dir / "kernel", dir / "plain").status, 0);
  write_file(dir / name, kernel);
  write_file(dir / (name + ".lzma"), xz_lzma_stream(kernel));
  ASSERT_EQ(make_image("--stream", dir / (name + ".lzma"), dir / "plain-stream").status, 0);

  const fs::path out = dir / ("out " + name);
  const fs::path stream_out = dir / ("stream out " + name);
  const ProcessResult from_kernel =
      run_make({"image", "KERNEL=" + (dir / name).string(), "OUT=" + out.string()});
  const ProcessResult from_stream =
      run_make({"image", "STREAM=" + (dir / (name + ".lzma")).string(), "OUT=" + stream_out.string()});

  ASSERT_EQ(from_kernel.status, 0) << from_kernel.err;
  ASSERT_EQ(from_stream.status, 0) << from_stream.err;
  for (const char *file : {"loader.bin", "loader.elf"}) {
    EXPECT_EQ(read_file(out / file), read_file(dir / "plain" / file)) << file;
    EXPECT_EQ(read_file(stream_out / file), read_file(dir / "plain-stream" / file)) << file;
  }
  EXPECT_FALSE(fs::exists(dir / "injected"));
  EXPECT_FALSE(fs::exists(fs::path(QUENVAR_SOURCE_DIR) / "injected"));
}

INSTANTIATE_TEST_SUITE_P(FrontDoor, FrontDoorNames, ::testing::ValuesIn(awkward_names),
                         [](const auto &info) { return "name_" + std::to_string(info.index); });

// A name that is no file is refused as that name, with nothing run.
TEST(FrontDoor, AnInjectionAttemptIsOnlyAMissingFile) {
  const fs::path dir = test_directory();
  const std::string name = (dir / "x").string() + "\" ; echo INJECTED > " + (dir / "injected").string() + " ; \"";
  const ProcessResult made = run_make({"image", "KERNEL=" + name, "OUT=" + (dir / "out").string()});
  EXPECT_NE(made.status, 0);
  EXPECT_TRUE(holds(made.err, name + ": not a readable file")) << made.err;
  EXPECT_FALSE(fs::exists(dir / "injected"));
  EXPECT_FALSE(fs::exists(dir / "out"));
}

struct UsageCase {
  std::string name;
  std::vector<std::string> arguments;  // `@` stands for the test's directory
  std::string says;
};

void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.name; }

const UsageCase usage_cases[] = {
    {"kernel_and_stream", {"KERNEL=@/kernel", "STREAM=@/kernel.lzma"}, "usage: make image"},
    {"neither", {}, "usage: make image"},
    {"ram_not_a_number", {"KERNEL=@/kernel", "RAM=lots"}, "--ram lots: not a RAM size in MiB"},
    {"ram_in_bytes", {"KERNEL=@/kernel", "RAM=33554432"}, "--ram 33554432: not a RAM size in MiB"},
};

class FrontDoorUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(FrontDoorUsage, IsRefusedBeforeAnythingIsWritten) {
  const fs::path dir = test_directory();
  write_file(dir / "kernel", pattern_kernel(1000));
  write_file(dir / "kernel.lzma", xz_lzma_stream(pattern_kernel(1000)));
  std::vector<std::string> arguments = {"image", "OUT=" + (dir / "out").string()};
  for (std::string argument : GetParam().arguments) {
    const std::size_t at = argument.find('@');
    if (at != std::string::npos) argument.replace(at, 1, dir.string());
    arguments.push_back(argument);
  }
  const ProcessResult made = run_make(arguments);
  EXPECT_EQ(made.status, 2);
  EXPECT_TRUE(holds(made.err, GetParam().says)) << made.err;
  EXPECT_FALSE(fs::exists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(FrontDoor, FrontDoorUsage, ::testing::ValuesIn(usage_cases),
                         [](const auto &info) { return info.param.name; });

// RAM= reaches make-image: an lc 8, lp 4 stream (a 12 MiB table) is refused
// for the default board and built for a 64 MiB one.
TEST(FrontDoor, RamSetsTheBoardTheImageIsBuiltFor) {
  const fs::path dir = test_directory();
  write_file(dir / "lc8.lzma",
             lzma_test::sdk_encode(pattern_kernel(2000), {8, 4, 4}, false).whole());
  const std::string stream = "STREAM=" + (dir / "lc8.lzma").string();
  const ProcessResult at_default = run_make({"image", stream, "OUT=" + (dir / "default").string()});
  EXPECT_EQ(at_default.status, 2);
  EXPECT_TRUE(holds(at_default.err, "does not fit 32 MiB of RAM")) << at_default.err;
  EXPECT_FALSE(fs::exists(dir / "default"));

  const ProcessResult at_64 = run_make({"image", stream, "RAM=64", "OUT=" + (dir / "64").string()});
  ASSERT_EQ(at_64.status, 0) << at_64.err;
  EXPECT_TRUE(holds(at_64.out, "ram_end:           0x84000000 (64 MiB)")) << at_64.out;
}

// make run builds for the RAM given and boots what it built, awkward names
// and all.
TEST(FrontDoor, RunBootsTheKernelOnTheBoardItWasBuiltFor) {
  const fs::path dir = test_directory();
  const fs::path kernel = dir / "my kernel; $x";
  write_file(kernel, pattern_kernel(3000));
  const ProcessResult run =
      run_make({"run", "KERNEL=" + kernel.string(), "RAM=25", "OUT=" + (dir / "out").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(holds(run.out, "ram_end:           0x81900000 (25 MiB)")) << run.out;
  EXPECT_TRUE(holds(run.out, "Starting kernel at 80060000...")) << run.out;
}

}  // namespace
}  // namespace boot_test
