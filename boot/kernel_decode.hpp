// Decoding the payload's LZMA data into the kernel's area.
#pragma once

#include <cstdint>

struct DecodeResult {
  bool ok;                // success; false: data error
  std::uint32_t decoded;  // bytes written from the output base
};

// Number of 32-bit probability entries for lc + lp.
constexpr std::uint32_t lzma_table_entries(std::uint32_t lc, std::uint32_t lp) {
  return 1846u + (768u << (lc + lp));
}

extern "C" {
// The core, with everything as arguments: decodes the raw LZMA data
// [in, in + in_length) into [out, out + out_limit), using `table` (of
// lzma_table_entries(lc, lp) entries) as the probability table and the
// output itself as the dictionary. With `size_known` reaching out_limit is
// success; without it only the end marker is.
DecodeResult lzma_decode_core(std::uint8_t *out, std::uint32_t out_limit,
                              const std::uint8_t *in, std::uint32_t in_length,
                              std::uint32_t lc, std::uint32_t lp,
                              std::uint32_t pb, std::uint32_t *table,
                              bool size_known);

// The boot stage's step (target only): reads stream_pos, stream_remaining,
// kernel_size and decoder_state, stores the table address, and decodes to
// the kernel load address with the table at decoder_workspace.
DecodeResult decode_kernel();
}
