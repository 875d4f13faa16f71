// Reads a boot image the way the board's boot monitor takes it: an ELF32
// big-endian MIPS executable whose PT_LOAD segments go to their addresses,
// or raw bytes for one address.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// A load error; the message names the file and what is wrong with it.
struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Segment {
  std::uint32_t address;            // virtual (KSEG0/KSEG1) address
  std::vector<std::uint8_t> bytes;  // file bytes, then zeros up to the memory size
};

struct BootImage {
  std::uint32_t entry;
  std::vector<Segment> segments;
};

// Room that an ELF image may take beyond the RAM it loads into, for its
// headers and the sections that are not loaded.
constexpr std::uint32_t elf_file_allowance = 1u << 20;

// The largest image file worth reading for a board with `ram_bytes` of RAM.
std::size_t max_image_file_size(bool raw, std::uint32_t ram_bytes);

// The image board-sim boots, from the bytes of `path`: raw bytes entered at
// `raw_address` when one is given, otherwise an ELF executable. Everything
// in it is judged against a board with `ram_bytes` of RAM from physical 0
// before anything is allocated: each segment must lie in RAM through KSEG0
// or KSEG1 with no two overlapping in RAM, so the segments together never
// take more than the RAM; the entry must be a word-aligned KSEG0/KSEG1
// address in RAM. Any fault is an ImageError naming `path`.
BootImage load_boot_image(const std::string &path, const std::vector<std::uint8_t> &file,
                          std::optional<std::uint32_t> raw_address, std::uint32_t ram_bytes);

}  // namespace sim
