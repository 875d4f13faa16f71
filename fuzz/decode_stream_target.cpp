// Fuzz target: a payload stream through the header step and, when the
// header is accepted, through the decoding core, the way the boot stage
// takes it. The stream, the output and the probability table are each an
// allocation of exactly their size, so a sanitizer sees a single byte read
// or written past any of them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "boot/kernel_decode.hpp"
#include "boot/payload.hpp"
#include "boot/statics.hpp"
#include "fuzz/fuzz_check.hpp"
#include "image/layout.h"

namespace {

constexpr std::size_t header_bytes = 13;
constexpr std::size_t size_field_offset = 5;
constexpr std::uint32_t first_bad_property = 225;
constexpr std::uint32_t max_lc = 8;
constexpr std::uint32_t max_lp = 4;
constexpr std::uint32_t max_pb = 4;
// The most output one input may ask for: a declared size above it, or an
// unknown size, decodes into this much, so that a run stays short.
constexpr std::uint32_t output_cap = 1u << 20;

std::uint64_t declared_size(const std::uint8_t *data) {
  std::uint64_t size = 0;
  for (unsigned i = 0; i < 8; ++i)
    size |= std::uint64_t{data[size_field_offset + i]} << (8 * i);
  return size;
}

// Every static the boot stage starts from, as startup leaves them, with
// the reader on `stream`.
void start_reader(const std::uint8_t *stream, std::size_t length) {
  decoder_state = DecoderState{};
  kernel_size = 0;
  kernel_load_addr = layout::load_address;
  stream_pos = stream;
  stream_remaining = static_cast<std::uint32_t>(length);
}

void check_header_outcome(HeaderOutcome outcome, const std::uint8_t *data,
                          const std::uint8_t *stream, std::size_t length) {
  fuzz::require(stream_pos == stream + header_bytes &&
                    stream_remaining == length - header_bytes,
                "the header step did not read exactly 13 bytes");
  const std::uint32_t property = data[0];
  const std::uint64_t size = declared_size(data);
  const HeaderOutcome expected =
      property >= first_bad_property ? HeaderOutcome::bad_properties
      : (size != stream_size_unknown && size > layout::kernel_room)
          ? HeaderOutcome::too_large
          : HeaderOutcome::accepted;
  fuzz::require(outcome == expected, "the header step judged the header wrongly");
  if (outcome != HeaderOutcome::accepted)
    return;
  fuzz::require(kernel_size == static_cast<std::uint32_t>(size),
                "kernel_size is not the low half of the declared size");
  const DecoderState &s = decoder_state;
  fuzz::require(s.lc <= max_lc && s.lp <= max_lp && s.pb <= max_pb &&
                    s.lc + 9 * s.lp + 45 * s.pb == property,
                "lc, lp, pb do not make up the property byte");
}

struct Decoded {
  DecodeResult result;
  std::unique_ptr<std::uint8_t[]> out;
};

// The core over the stream behind the header, as decode_kernel calls it,
// into `out_limit` bytes.
Decoded decode(std::uint32_t out_limit, bool size_known) {
  const DecoderState s = decoder_state;
  // Left uninitialised: the core writes every byte it later reads.
  Decoded run{{}, std::unique_ptr<std::uint8_t[]>(new std::uint8_t[out_limit])};
  const std::unique_ptr<std::uint32_t[]> table(new std::uint32_t[lzma_table_entries(s.lc, s.lp)]);
  run.result = lzma_decode_core(run.out.get(), out_limit, stream_pos, stream_remaining, s.lc,
                                s.lp, s.pb, table.get(), size_known);
  return run;
}

// As decode_kernel chooses the limit, capped.
void decode_accepted_stream() {
  const bool size_known = kernel_size <= layout::kernel_room;
  const std::uint32_t room_limit = size_known ? kernel_size : layout::kernel_room;
  const std::uint32_t out_limit = std::min(room_limit, output_cap);

  const Decoded run = decode(out_limit, size_known);
  fuzz::require(run.result.decoded <= out_limit, "decoded more than the output limit");

  // Success short of a known size can only be an end marker before the
  // declared size; the marker ends an unknown-size decoding at the same byte.
  if (size_known && run.result.ok && run.result.decoded < out_limit) {
    const Decoded by_marker = decode(out_limit, false);
    fuzz::require(by_marker.result.ok && by_marker.result.decoded == run.result.decoded &&
                      std::memcmp(by_marker.out.get(), run.out.get(), run.result.decoded) == 0,
                  "a known-size stream succeeded short of its size without an end marker");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // An image always carries at least the header; the stream's length is a
  // 32-bit word on the target.
  if (size < header_bytes || size > UINT32_MAX)
    return 0;
  const auto stream = std::make_unique<std::uint8_t[]>(size);
  std::memcpy(stream.get(), data, size);

  start_reader(stream.get(), size);
  const HeaderOutcome outcome = read_stream_header();
  check_header_outcome(outcome, data, stream.get(), size);
  if (outcome == HeaderOutcome::accepted)
    decode_accepted_stream();
  return 0;
}
