/*
 * Runs the image builder, the simulator and host tools as child processes and turns what they
 * leave behind into values a test can check. A test gets its directory, has an image built there
 * from a kernel or a ready stream, may patch the stream, and boots the image. run_command starts
 * every process; run_board adds the simulator's options and reads its JSON report. The steps hand
 * results on through files with fixed names, so a second build or boot in the same directory
 * replaces the first one's files.
 */
#include "tests/system/boot_run.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

extern char **environ;

namespace boot_test {
namespace {

// The build supplies these paths as macros. They are set up during static initialization, so
// initializers of globals in other source files must not call helpers that use them.
const fs::path source_dir = QUENVAR_SOURCE_DIR;
const fs::path build_dir = QUENVAR_BUILD_DIR;
const fs::path work_root = SYSTEM_TEST_WORK_DIR;

fs::path bin(const std::string &tool) { return build_dir / "bin" / tool; }

std::string read_text(const fs::path &path) {
  const Bytes bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// Relies on nm printing value, type and name for each symbol, separated by blanks. A failed nm is
// recorded as a test failure, and the map is then built from whatever it printed.
std::map<std::string, std::uint32_t> read_symbols(const fs::path &elf) {
  const ProcessResult nm = run_command({"mips-linux-gnu-nm", elf.string()});
  EXPECT_EQ(nm.status, 0) << nm.err;
  std::map<std::string, std::uint32_t> symbols;
  std::istringstream lines(nm.out);
  std::string value, type, name;
  while (lines >> value >> type >> name)
    symbols[name] = static_cast<std::uint32_t>(std::stoull(value, nullptr, 16));
  return symbols;
}

// A refused build is a non-fatal failure here and gives an image without symbols. Tests therefore
// assert that symbols is not empty before they boot it.
Image finish_image(const fs::path &dir, const ProcessResult &made, unsigned ram_mib) {
  EXPECT_EQ(made.status, 0) << made.err;
  if (made.status != 0) return Image{dir, {}, ram_mib};
  return image_in(dir, ram_mib);
}

// Whatever a boot is for, the boot stage reaches the UART only through its
// two legal registers, uncached, and stores a character only once the line
// status has shown the holding register empty.
void expect_clean_uart(const json &uart) {
  EXPECT_EQ(uart["illegal"], 0) << "UART accesses other than THR stores and LSR loads";
  EXPECT_EQ(uart["overruns"], 0) << "THR stores while the holding register was full";
}

Boot run_board(const Image &image, std::vector<std::string> argv) {
  const fs::path report = image.dir / "report.json";
  // A report from an earlier boot in this directory would otherwise pass for this run's if
  // board-sim ended without writing one.
  fs::remove(report);
  argv.insert(argv.begin(), bin("board-sim").string());
  argv.push_back("--ram-mib");
  argv.push_back(std::to_string(image.ram_mib));
  argv.push_back("--report");
  argv.push_back(report.string());
  const ProcessResult run = run_command(argv);
  Boot boot{run.status, json::object()};
  if (fs::exists(report)) {
    boot.report = json::parse(read_text(report));
    expect_clean_uart(boot.report["uart"]);
  } else {
    ADD_FAILURE() << "board-sim wrote no report (status " << run.status << "): " << run.err;
  }
  return boot;
}

}  // namespace

// Output goes to files and is read after the child has ended, so a child with much output cannot
// block on a full pipe. The process id in the names keeps test processes running side by side
// apart; within one process, calls must not overlap. argv needs at least the program's name.
ProcessResult run_command(const std::vector<std::string> &argv) {
  const fs::path dir = work_root / "captures";
  fs::create_directories(dir);
  const std::string stem = (dir / ("run-" + std::to_string(::getpid()))).string();
  const std::string out_path = stem + ".out", err_path = stem + ".err";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  ProcessResult run{-1, "", ""};
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int wait_status = 0;
    // A child ended by a signal keeps status -1, but its output is still read below.
    if (waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status))
      run.status = WEXITSTATUS(wait_status);
    run.out = read_text(out_path);
    run.err = read_text(err_path);
  } else {
    run.err = "cannot start " + argv[0];
  }
  posix_spawn_file_actions_destroy(&actions);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
}

// A file that cannot be opened gives empty bytes, just like an empty file, so callers check the
// size where the difference matters.
Bytes read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Works only while a test is running, since the name comes from the current test.
fs::path test_directory() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterized tests have slashes in their names, which would make nested directories:
  // Boot/SlowUart becomes Boot_SlowUart.
  for (char &c : name)
    if (c == '/') c = '_';
  const fs::path dir = work_root / name;
  // Emptied once per test: helpers that ask again get the same directory.
  static std::string prepared;
  if (prepared != name) {
    fs::remove_all(dir);
    prepared = name;
  }
  fs::create_directories(dir);
  return dir;
}

// Depends on nothing but the position, so a shorter kernel is a prefix of a longer one. The cast
// keeps the low eight bits: with a 64-bit size_t, byte 7 is 1 ^ 138 = 139.
Bytes pattern_kernel(std::size_t size) {
  Bytes kernel(size);
  for (std::size_t i = 0; i < size; ++i)
    kernel[i] = static_cast<std::uint8_t>((i / 7) ^ ((i * 2654435761u) >> 27));
  return kernel;
}

Bytes mixed_kernel(std::size_t size) {
  Bytes kernel;
  kernel.reserve(size);
  // A fixed seed gives the same kernel on every run. It must not be zero, because shifts and
  // exclusive-ors would then yield zero forever.
  std::uint32_t random = 0x12345678;
  auto next = [&random] {
    random ^= random << 13;
    random ^= random >> 17;
    random ^= random << 5;
    return random;
  };
  const std::string text = "Linux version 4.14 (builder@host) #1 PREEMPT mips ";
  while (kernel.size() < size) {
    // Each stretch is 512 to 16895 bytes long; the inner loop cuts the last one so that the kernel
    // has exactly the size asked for.
    const std::uint32_t kind = next() % 4, length = 512 + next() % 16384;
    for (std::uint32_t i = 0; i < length && kernel.size() < size; ++i) {
      if (kind == 0) {
        kernel.push_back(static_cast<std::uint8_t>(next()));
      } else if (kind == 1) {
        kernel.push_back(static_cast<std::uint8_t>(text[i % text.size()]));
      } else if (kind == 2) {
        kernel.push_back(0);
      } else {
        // A stretch from far back: a long-distance match for the encoder.
        const std::size_t back = kernel.size() > 1 ? 1 + next() % (kernel.size() - 1) : 0;
        kernel.push_back(kernel.size() > 1 ? kernel[kernel.size() - back] : 0x5A);
      }
    }
  }
  return kernel;
}

// Works in a subdirectory of the test's own directory. --force lets a second call in the same test
// replace the earlier kernel.lzma.
Bytes xz_lzma_stream(const Bytes &kernel) {
  const fs::path dir = test_directory() / "xz";
  fs::create_directories(dir);
  write_file(dir / "kernel", kernel);
  const ProcessResult xz = run_command({"xz", "--format=lzma", "--keep", "--force", (dir / "kernel").string()});
  EXPECT_EQ(xz.status, 0) << xz.err;
  return read_file(dir / "kernel.lzma");
}

// The property byte is (pb * 5 + lp) * 9 + lc = (2 * 5 + 2) * 9 + 1 = 109, or 0x6D. The dictionary
// size and the decoded size follow, lowest byte first: 5000 is 0x1388 and is stored as 88 13 and
// six zero bytes.
Bytes stream_header(std::uint64_t decoded_size) {
  Bytes header = {0x6D, 0x00, 0x00, 0x80, 0x00};
  for (int i = 0; i < 8; ++i) header.push_back(static_cast<std::uint8_t>(decoded_size >> (8 * i)));
  return header;
}

// An unknown name fails the test but returns 0, so the caller carries on with that value.
std::uint32_t Image::symbol(const std::string &name) const {
  const auto found = symbols.find(name);
  EXPECT_NE(found, symbols.end()) << name << " not in " << linked();
  return found == symbols.end() ? 0 : found->second;
}

std::uint32_t Image::stream_length() const {
  return symbol("stream_end") - symbol("stream_start");
}

// The raw image begins at link_address, so a symbol's distance from there is its file offset; the
// wrapper holds the same byte elf_text_offset further on. With stream_start at 0x81801200, offset
// 5 is 0x1205 in the raw image and 0x2205 in the wrapper. The linked ELF is not changed.
void Image::patch_stream(std::uint32_t offset, const Bytes &bytes) const {
  const std::uint32_t in_raw = symbol("stream_start") - link_address + offset;
  for (const auto &[path, at] : {std::pair{bin(), in_raw}, std::pair{elf(), elf_text_offset + in_raw}}) {
    Bytes file = read_file(path);
    // Stops before a write past the file's end; a failure on the wrapper leaves the raw image
    // already patched.
    ASSERT_LE(at + bytes.size(), file.size()) << path;
    std::copy(bytes.begin(), bytes.end(), file.begin() + at);
    write_file(path, file);
  }
}

Image image_in(const fs::path &dir, unsigned ram_mib) {
  return Image{dir, read_symbols(dir / "loader.linked.elf"), ram_mib};
}

// Does not judge the exit status, so a caller can also examine a refusal.
ProcessResult make_image(const std::string &input_option, const fs::path &input, const fs::path &out,
                         const ImageOptions &options, const std::vector<std::string> &extra) {
  std::vector<std::string> argv = {(source_dir / "image" / "make-image").string(), "--target-dir",
                                   (build_dir / "target").string(), "--bin-dir", (build_dir / "bin").string(),
                                   input_option, input.string(), "--out", out.string(),
                                   "--ram", std::to_string(options.ram_mib)};
  if (options.unchecked) argv.push_back("--unchecked");
  argv.insert(argv.end(), extra.begin(), extra.end());
  return run_command(argv);
}

// kernel.bin stays in the directory, where tests use it as the expected contents of RAM after
// decoding.
Image image_from_kernel(const fs::path &dir, const Bytes &kernel, const ImageOptions &options) {
  write_file(dir / "kernel.bin", kernel);
  return finish_image(dir, make_image("--kernel", dir / "kernel.bin", dir, options), options.ram_mib);
}

Image image_from_stream(const fs::path &dir, const Bytes &stream, const ImageOptions &options) {
  write_file(dir / "payload.lzma", stream);
  return finish_image(dir, make_image("--stream", dir / "payload.lzma", dir, options), options.ram_mib);
}

Boot boot(const Image &image, std::vector<std::string> options) {
  options.insert(options.begin(), image.elf().string());
  return run_board(image, std::move(options));
}

Boot boot_raw(const Image &image, std::uint32_t address, std::vector<std::string> options) {
  options.insert(options.begin(), {image.bin().string(), "--raw", hex(address)});
  return run_board(image, std::move(options));
}

// The carriage return comes after the line feed, not before it: "a\nb" becomes "a\n\rb".
std::string on_the_wire(const std::string &text) {
  std::string wire;
  for (const char c : text) {
    wire.push_back(c);
    if (c == '\n') wire.push_back('\r');
  }
  return wire;
}

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// The number appears in two bytes, so a mixed-up register shows in the value: register 28 starts
// as 0xBAD01C1C.
std::uint32_t entry_register(unsigned number) {
  return 0xBAD00000u | (number << 8) | number;
}

}  // namespace boot_test
