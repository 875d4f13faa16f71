// The boot stage's decoding step: the statics and the link-time addresses
// in, the core does the work.
#include "boot/kernel_decode.hpp"
#include "boot/statics.hpp"
#include "image/layout.h"

extern "C" DecodeResult decode_kernel() {
  const std::uint8_t *const in = stream_pos;
  const std::uint32_t in_length = stream_remaining;
  const std::uint32_t lc = decoder_state.lc;
  const std::uint32_t lp = decoder_state.lp;
  const std::uint32_t pb = decoder_state.pb;
  decoder_state.table = decoder_workspace;

  // The header step leaves either a size within the kernel's room or
  // 0xFFFFFFFF for a size that was never recorded; the latter decodes up
  // to the room's end and must stop at the end marker.
  const bool size_known = kernel_size <= layout::kernel_room;
  const std::uint32_t out_limit = size_known ? kernel_size : layout::kernel_room;

  auto *const out = reinterpret_cast<std::uint8_t *>(
      static_cast<std::uintptr_t>(layout::load_address));
  return lzma_decode_core(out, out_limit, in, in_length, lc, lp, pb,
                          decoder_workspace, size_known);
}
