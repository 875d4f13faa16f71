// The boot stage's eight static words. On the target they live in the
// 32-byte static area behind the image, which startup clears; on the host
// they are ordinary zero-initialised globals, so the same code runs there
// against buffers.
#pragma once

#include <cstdint>

// lc, lp, pb and the probability table's address, in this order.
struct DecoderState {
  std::uint32_t lc;
  std::uint32_t lp;
  std::uint32_t pb;
  std::uint32_t *table;
};

extern "C" {
// Payload bytes from stream_pos to the stream's end.
extern std::uint32_t stream_remaining;
// The next payload byte that stream_next_byte returns.
extern const std::uint8_t *stream_pos;
extern DecoderState decoder_state;
// The low 32 bits of the header's decoded size.
extern std::uint32_t kernel_size;
// Where the kernel is decoded and entered.
extern std::uintptr_t kernel_load_addr;
}
