#include "boot/statics.hpp"

// All eight words go to one section, which the linker script places as the
// static area and checks to be exactly 32 bytes.
#define STATIC_AREA __attribute__((section(".static_area")))

extern "C" {
STATIC_AREA std::uint32_t stream_remaining;
STATIC_AREA const std::uint8_t *stream_pos;
STATIC_AREA DecoderState decoder_state;
STATIC_AREA std::uint32_t kernel_size;
STATIC_AREA std::uintptr_t kernel_load_addr;
}
