// The payload stream's byte reader and the 13-byte header step.
//
// Header layout (LZMA-alone): the property byte lc + 9 lp + 45 pb, the
// 32-bit dictionary size, the 64-bit decoded size, all little-endian.
#include "boot/payload.hpp"

#include "boot/statics.hpp"
#include "image/layout.h"

namespace {

constexpr unsigned property_block_bytes = 5;  // property byte + dictionary size
// Every property byte from lc 8, lp 4, pb 4 (9 * 5 * 5 - 1) down is valid.
constexpr std::uint32_t property_limit = 9 * 5 * 5;
constexpr std::uint32_t pb_step = 9 * 5;
constexpr std::uint32_t lp_step = 9;

std::uint32_t read_le32() {
  std::uint32_t value = 0;
  for (unsigned shift = 0; shift < 32; shift += 8)
    value |= stream_next_byte() << shift;
  return value;
}

// How often `step` can be taken from `value`, taking it each time. A loop of
// subtractions rather than a division: the target has no libgcc to lean on,
// and the count is at most 4.
std::uint32_t take_away(std::uint32_t &value, std::uint32_t step) {
  std::uint32_t count = 0;
  while (value >= step) {
    value -= step;
    ++count;
  }
  return count;
}

// The room from the load address up to the link address holds the kernel;
// a recorded size beyond it could only overwrite the running boot stage.
bool fits_kernel_room(std::uint64_t decoded_size) {
  return decoded_size == stream_size_unknown ||
         decoded_size <= layout::kernel_room;
}

}  // namespace

extern "C" {

// Never inlined, so that the header step reads the stream through this one
// routine in the image as well as in the source.
__attribute__((noinline)) std::uint32_t stream_next_byte() {
  stream_remaining -= 1;
  const std::uint32_t byte = *stream_pos;
  stream_pos += 1;
  return byte;
}

HeaderOutcome read_stream_header() {
  std::uint8_t properties[property_block_bytes];
  for (std::uint8_t &byte : properties)
    byte = static_cast<std::uint8_t>(stream_next_byte());

  // The low half is stored before the high half is read.
  kernel_size = read_le32();
  const std::uint32_t size_high = read_le32();
  const std::uint64_t decoded_size =
      (static_cast<std::uint64_t>(size_high) << 32) | kernel_size;

  std::uint32_t p = properties[0];
  if (p >= property_limit)
    return HeaderOutcome::bad_properties;
  if (!fits_kernel_room(decoded_size))
    return HeaderOutcome::too_large;

  decoder_state.pb = take_away(p, pb_step);
  decoder_state.lp = take_away(p, lp_step);
  decoder_state.lc = p;
  return HeaderOutcome::accepted;
}

}  // extern "C"
