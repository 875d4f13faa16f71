// Shared pieces of the decoding tests and benchmark: a guarded run of the
// decoding core, the LZMA SDK's encoder and reference decoder, and sample data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/decode/symbol_encoder.hpp"

namespace lzma_test {

using Bytes = std::vector<std::uint8_t>;

inline void PrintTo(const Properties &p, std::ostream *os) {
  *os << "lc " << p.lc << " lp " << p.lp << " pb " << p.pb;
}

// What one call of lzma_decode_core did, seen from outside.
struct CoreRun {
  bool ok = false;
  std::uint32_t decoded = 0;
  Bytes area;                  // the whole output area [out, out + limit)
  bool output_guards = false;  // bytes before and after the area untouched
  bool table_filled = false;   // every table entry 1024 (only asked for)
  bool table_guard = false;    // the word behind the table untouched
};

// The byte the output area holds before a run, and the guards around it.
constexpr std::uint8_t area_fill = 0x5A;
constexpr std::uint8_t guard_fill = 0xC3;

// Decodes raw LZMA data into a fresh output area of `limit` bytes between
// guards, with a table pre-filled with garbage between guards.
CoreRun run_core(const Bytes &data, std::uint32_t limit, Properties properties,
             bool size_known = true, bool check_table = false);

// A stream from the LZMA SDK's own encoder.
struct SdkStream {
  Bytes header;  // the 13-byte header: properties, dictionary size, size
  Bytes data;    // the range-coded data behind it
  Bytes whole() const;
};
SdkStream sdk_encode(const Bytes &input, Properties properties,
                     bool end_marker, std::uint32_t dictionary = 1u << 20);

// Whether the SDK's own one-call decoder, with its own rules, decodes
// `data` into a buffer of `room` bytes as exactly `expected`. `properties`
// are the header's first five bytes.
bool sdk_reference_decodes(const Bytes &properties, const Bytes &data,
                           const Bytes &expected, std::size_t room);

// Deterministic sample inputs: text with many repeats, and noise.
Bytes sample_text(std::size_t size, std::uint32_t seed = 1);
Bytes sample_noise(std::size_t size, std::uint32_t seed = 1);

Bytes read_file(const std::string &path);
Bytes bytes_of(const std::string &text);

}  // namespace lzma_test
