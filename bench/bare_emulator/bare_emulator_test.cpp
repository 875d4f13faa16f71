// The bare emulator boots what board-sim boots, to the same kernel entry
// with the same console, and refuses what it cannot boot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// These match the statuses bare_emulator.cpp returns; board-sim is held to exit_kernel as well.
constexpr int exit_kernel = 0;
constexpr int exit_usage = 2;

std::string program(const std::string &name) { return std::string(SIM_PROGRAM_DIR) + "/" + name; }

// A file that cannot be opened reads as an empty string, not as an error.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch directory per test, removed afterwards.
class Scratch {
 public:
  Scratch() {
    // mkdtemp writes the unique name over the X's in place, so it needs this writable buffer; dir_
    // keeps its own copy.
    std::string pattern = ::testing::TempDir() + "bare-emulator-XXXXXX";
    dir_ = ::mkdtemp(pattern.data());
  }
  ~Scratch() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

struct Outcome {
  // Stays -1 for a child ended by a signal, which matches no exit status a test expects.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `argv` with standard output and error going to files in `scratch`.
Outcome run(const Args &args, const Scratch &scratch) {
  // execv wants pointers to mutable characters, so they point into this copy, which must stay
  // unchanged until the call.
  Args strings = args;
  std::vector<char *> argv;
  for (auto &a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Every run in one scratch directory truncates the same two files. Earlier results survive
  // because Outcome holds their contents, not their paths.
  const std::string out = scratch.path("stdout");
  const std::string err = scratch.path("stderr");
  const pid_t pid = ::fork();
  // The child leaves through _exit, with 127 when execv fails, so it never returns into the test
  // framework or flushes output buffered by the parent.
  if (pid == 0) {
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Read only after waitpid, when the child has finished writing.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

Outcome bare(Args args, const Scratch &scratch) {
  // The program's path goes first, serving both as the file to execute and as its argv[0].
  args.insert(args.begin(), BARE_EMULATOR);
  return run(args, scratch);
}

TEST(BareEmulator, BootsTheDemoImageToTheKernelWithBoardSimsConsole) {
  Scratch scratch;
  const Outcome image = run({std::string(QUENVAR_SOURCE_DIR) + "/image/make-image", "--target-dir",
                         QUENVAR_TARGET_DIR, "--bin-dir", QUENVAR_BIN_DIR, "--kernel",
                         std::string(QUENVAR_TARGET_DIR) + "/sim/demo_kernel/demo_kernel.bin",
                         "--out", scratch.path("image")},
                        scratch);
  ASSERT_EQ(image.status, 0) << image.err;
  const std::string elf = scratch.path("image/loader.elf");

  const Outcome sim = run({BOARD_SIM, elf}, scratch);
  // Fatal, because board-sim's console is the reference for the comparison below.
  ASSERT_EQ(sim.status, exit_kernel) << sim.err;
  const Outcome b = bare({elf}, scratch);
  EXPECT_EQ(b.status, exit_kernel) << b.err;
  EXPECT_EQ(b.out, sim.out);
  // Equality alone would also hold for two empty consoles.
  EXPECT_NE(b.out.find("Starting kernel"), std::string::npos) << b.out;
  EXPECT_NE(b.err.find("wall time"), std::string::npos) << b.err;
}

// Entered at the kernel's address, the program copies code to the link
// address and comes back: the stop is that second arrival, not the first.
TEST(BareEmulator, StopsAtTheKernelEntryOnlyOnTheWayBack) {
  Scratch scratch;
  // For such an image Emulator::run asks for two hits on the entry; a program that never came back
  // would end with status 4.
  const Outcome b = bare({program("sync_late.elf")}, scratch);
  EXPECT_EQ(b.status, exit_kernel) << b.err;
}

struct Refusal {
  const char *name;
  // The path is known only once the test has its Scratch, so the table cannot hold it.
  Args args;  // "@" stands for a scratch file holding text
  int status;
  // A part of the expected stderr, not the whole line.
  const char *message;
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, EndWithTheStatusAndAMessageNamingTheProblem) {
  Scratch scratch;
  const std::string text = scratch.path("text.elf");
  std::ofstream(text) << "not an image\n";
  Args args;
  for (const auto &a : GetParam().args) args.push_back(a == "@" ? text : a);
  const Outcome b = bare(args, scratch);
  EXPECT_EQ(b.status, GetParam().status) << b.err;
  EXPECT_NE(b.err.find(GetParam().message), std::string::npos) << b.err;
  // Refusals go to stderr, and none of these cases gets as far as running guest code.
  EXPECT_EQ(b.out, "");
}

// Arguments are parsed before any file is opened, so the option rows fail without reading the
// image they name. 257 is one above the largest RAM size, and "6x" fails because the number ends
// before the x.
const Refusal refusals[] = {
    {"NoImage", {}, exit_usage, "no image given"},
    {"MissingFile", {"/nonexistent/loader.elf"}, exit_usage, "/nonexistent/loader.elf: cannot open"},
    {"NotElf", {"@"}, exit_usage, "not an ELF file"},
    {"UnknownOption", {program("sync_late.elf"), "--fast"}, exit_usage, "unknown option --fast"},
    {"TwoImages", {program("sync_late.elf"), program("cache.elf")}, exit_usage, "only one image"},
    {"RamMissing", {program("sync_late.elf"), "--ram-mib"}, exit_usage, "--ram-mib needs a value"},
    {"RamZero", {program("sync_late.elf"), "--ram-mib", "0"}, exit_usage, "--ram-mib: 0"},
    {"RamNotANumber", {program("sync_late.elf"), "--ram-mib", "6x"}, exit_usage, "--ram-mib: 6x"},
    {"RamTooLarge", {program("sync_late.elf"), "--ram-mib", "257"}, exit_usage, "--ram-mib: 257"},
    // Linked at 0x81800000: 24 MiB into RAM.
    {"SegmentBeyondRam", {program("at_link.elf"), "--ram-mib", "16"}, exit_usage, "does not fit"},
};

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, Refusals, ::testing::ValuesIn(refusals),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
