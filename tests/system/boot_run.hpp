// Builds boot images with make-image and boots them in board-sim, both run
// as subprocesses exactly as the Makefile runs them, and reads what the run
// left behind: the exit status, the console, board-sim's JSON report, the
// linked boot stage's symbols.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace boot_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using nlohmann::json;

constexpr std::uint32_t link_address = 0x81800000;
constexpr std::uint32_t load_address = 0x80060000;
constexpr std::uint32_t kernel_room = link_address - load_address;
constexpr std::uint32_t cache_line = 32;
constexpr std::uint32_t stream_header_bytes = 13;
// Where the wrapper puts the raw image's first byte.
constexpr std::uint32_t elf_text_offset = 0x1000;

// The boot stage's first two lines, as boot_main prints them.
inline const std::string banner = "\n\nQuenvar kernel loader for AR7XXX/AR9XXX\n";
inline const std::string notice = "Copyright (C) 2026 The Quenvar authors\n";

struct ProcessResult {
  int status;  // exit status; -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs argv[0] with the rest as its arguments; no shell in between.
ProcessResult run_command(const std::vector<std::string> &argv);

Bytes read_file(const fs::path &path);
void write_file(const fs::path &path, const Bytes &bytes);

// A directory of the running test's own, emptied when the test first asks.
fs::path test_directory();

// Kernel bytes that compress a little but not to nothing: a counter mixed
// with a multiplicative hash of the position.
Bytes pattern_kernel(std::size_t size);
// A few MiB of what a real kernel image mixes: incompressible runs, text,
// zero runs and copies of earlier stretches from far back.
Bytes mixed_kernel(std::size_t size);

// The stream that `xz --format=lzma` makes of `kernel`: size not recorded,
// an end marker instead.
Bytes xz_lzma_stream(const Bytes &kernel);

// A header as kernel-pack writes it (lc 1, lp 2, pb 2, 8 MiB dictionary)
// with the given decoded size.
Bytes stream_header(std::uint64_t decoded_size);

// The RAM make-image builds for and board-sim models unless a test says
// otherwise: the smallest that holds the link address and a useful stream.
constexpr unsigned default_ram_mib = 32;

// How make-image is asked to build: for a board of `ram_mib` MiB, and with
// `unchecked` without decoding the stream first, for tests that need an
// image around a broken stream on purpose.
struct ImageOptions {
  unsigned ram_mib = default_ram_mib;
  bool unchecked = false;
};

struct Image {
  fs::path dir;
  std::map<std::string, std::uint32_t> symbols;
  // The RAM the image was built for, and so the board it boots on.
  unsigned ram_mib = default_ram_mib;

  fs::path elf() const { return dir / "loader.elf"; }
  fs::path bin() const { return dir / "loader.bin"; }
  fs::path linked() const { return dir / "loader.linked.elf"; }
  std::uint32_t symbol(const std::string &name) const;
  std::uint32_t stream_length() const;
  // Overwrites payload-stream bytes in both the raw image and the wrapper,
  // as a damaged flash would hand them over.
  void patch_stream(std::uint32_t offset, const Bytes &bytes) const;
};

// make-image with the given input option ("--kernel" or "--stream") and
// file, into `out`; `extra` goes last, where it overrides what comes before.
ProcessResult make_image(const std::string &input_option, const fs::path &input, const fs::path &out,
                         const ImageOptions &options = {}, const std::vector<std::string> &extra = {});

// The image make-image wrote into `dir` for `ram_mib` MiB, with the linked
// boot stage's symbols.
Image image_in(const fs::path &dir, unsigned ram_mib = default_ram_mib);

// Builds an image in `dir` and reads its symbols; fails the test (fatally)
// if make-image refuses.
Image image_from_kernel(const fs::path &dir, const Bytes &kernel, const ImageOptions &options = {});
Image image_from_stream(const fs::path &dir, const Bytes &stream, const ImageOptions &options = {});

struct Boot {
  int status;
  json report;
};

// Boots the wrapper (boot_raw: the raw image placed and entered at
// `address`) on a board of the image's RAM, with the extra board-sim
// options, and reads the report.
Boot boot(const Image &image, std::vector<std::string> options = {});
Boot boot_raw(const Image &image, std::uint32_t address, std::vector<std::string> options = {});

// What the console shows when the text goes out through the boot stage's
// console: a carriage return behind every line feed.
std::string on_the_wire(const std::string &text);

std::string hex(std::uint32_t value);

// The register value board-sim starts general register `number` with.
std::uint32_t entry_register(unsigned number);

}  // namespace boot_test
