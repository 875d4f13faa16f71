// The payload stream's reader and the header step.
#pragma once

#include <cstdint>

// The decoded size that marks a stream whose size was not recorded (the
// whole 64-bit field all ones, as `xz --format=lzma` writes it).
constexpr std::uint64_t stream_size_unknown = ~std::uint64_t{0};

enum class HeaderOutcome {
  accepted,        // lc, lp, pb in decoder_state; kernel_size set
  bad_properties,  // property byte of 225 or more
  too_large,       // a recorded size that does not fit the kernel's room
};

extern "C" {
// Returns the byte at stream_pos; lowers stream_remaining, advances
// stream_pos. Tests nothing.
std::uint32_t stream_next_byte();

// Reads the 13-byte header through stream_next_byte and judges it. An
// unknown size leaves kernel_size 0xFFFFFFFF.
HeaderOutcome read_stream_header();
}
