// The board's RAM as code sees it: `ram_bytes` from physical 0, reached
// through the unmapped segments KSEG0 (cached) and KSEG1 (uncached). Used to
// judge images and options before a board exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

constexpr std::uint32_t kseg0_base = 0x80000000;
constexpr std::uint32_t kseg1_base = 0xA0000000;
constexpr std::uint32_t kseg2_base = 0xC0000000;
constexpr std::uint32_t unmapped_segment_size = 0x20000000;
constexpr std::uint32_t mib = 1u << 20;

// The physical offset of [address, address + length) when the whole range
// lies in RAM through one of KSEG0 and KSEG1; an empty range may sit at
// RAM's end.
constexpr std::optional<std::uint32_t> ram_offset(std::uint32_t address, std::uint64_t length,
                                                  std::uint64_t ram_bytes) {
  if (address < kseg0_base || address >= kseg2_base) return std::nullopt;
  const std::uint32_t physical = address % unmapped_segment_size;
  // Within one segment a range in RAM also stays in its segment, as RAM is
  // no larger than a segment.
  if (ram_bytes > unmapped_segment_size || physical + length > ram_bytes) return std::nullopt;
  return physical;
}

// Where a run can begin: a word-aligned KSEG0/KSEG1 address with a whole
// instruction word of RAM behind it.
constexpr bool is_entry_address(std::uint32_t address, std::uint64_t ram_bytes) {
  return address % 4 == 0 && ram_offset(address, 4, ram_bytes).has_value();
}

// The RAM as messages name it: "RAM (32 MiB)".
inline std::string ram_text(std::uint64_t ram_bytes) {
  if (ram_bytes % mib == 0) return "RAM (" + std::to_string(ram_bytes / mib) + " MiB)";
  return "RAM (" + std::to_string(ram_bytes) + " bytes)";
}

// An address or word as messages show it: 0x and eight hex digits.
inline std::string hex_word(std::uint32_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text.push_back(digits[(value >> shift) & 0xF]);
  return text;
}

}  // namespace sim
