// The decoding core: one pass of the LZMA SDK's decoder over raw LZMA data,
// with the output as its dictionary and a caller-given probability table.
//
// The SDK is driven through its dictionary interface with its state record
// set up here rather than by LzmaDec_Init and the property parser, because
// the boot stage's rules differ from the SDK's own in four places:
//  - the table is filled before any input is looked at, so that it is
//    filled even when the input is empty;
//  - the range coder is started here: the first of the five start bytes is
//    shifted out and never judged (the SDK would refuse anything but 0);
//  - distances are judged against the bytes decoded so far only, never
//    against the header's dictionary size;
//  - an end marker is success whatever the range coder's code holds after
//    it (the SDK would call a code other than 0 a data error).
#include "boot/kernel_decode.hpp"

#include "LzmaDec.h"

namespace {

// LzmaDec.c's kMatchSpecLenStart (kMatchMinLen + 8 + 8 + 256): the value
// CLzmaDec::remainLen holds once the decoder has met the end marker.
constexpr unsigned end_marker_seen = 274;

constexpr std::uint32_t range_coder_start_bytes = 5;
// Half of the 11-bit probability scale: every bit starts as likely 0 as 1.
constexpr std::uint32_t probability_half = 1024;
// A dictionary size the output never reaches, so that the SDK keeps
// checkDicSize at 0 and judges every distance against the position.
constexpr UInt32 dictionary_unbounded = 0xFFFFFFFFu;

static_assert(sizeof(CLzmaProb) == sizeof(std::uint32_t),
              "the probability table is built from 32-bit entries");

void fill_table(std::uint32_t *table, std::uint32_t entries) {
  for (std::uint32_t i = 0; i < entries; ++i)
    table[i] = probability_half;
}

// Bytes 1 to 4 of the start bytes form the code; byte 0 is shifted out.
UInt32 range_coder_code(const std::uint8_t *start) {
  UInt32 code = 0;
  for (std::uint32_t i = 0; i < range_coder_start_bytes; ++i)
    code = (code << 8) | start[i];
  return code;
}

void start_decoder(CLzmaDec &dec, std::uint8_t *out, std::uint32_t out_limit,
                   const std::uint8_t *in, std::uint32_t lc, std::uint32_t lp,
                   std::uint32_t pb, std::uint32_t *table) {
  dec.prop.lc = lc;
  dec.prop.lp = lp;
  dec.prop.pb = pb;
  dec.prop.dicSize = dictionary_unbounded;
  dec.probs = reinterpret_cast<CLzmaProb *>(table);
  dec.dic = out;
  dec.dicBufSize = out_limit;
  dec.dicPos = 0;
  dec.processedPos = 0;
  dec.checkDicSize = 0;
  dec.code = range_coder_code(in);
  dec.range = 0xFFFFFFFFu;
  dec.needFlush = 0;
  dec.needInitState = 0;  // the table is filled already
  dec.state = 0;
  for (UInt32 &rep : dec.reps)
    rep = 1;
  dec.remainLen = 0;
  dec.tempBufSize = 0;
}

}  // namespace

extern "C" DecodeResult lzma_decode_core(std::uint8_t *out,
                                         std::uint32_t out_limit,
                                         const std::uint8_t *in,
                                         std::uint32_t in_length,
                                         std::uint32_t lc, std::uint32_t lp,
                                         std::uint32_t pb, std::uint32_t *table,
                                         bool size_known) {
  fill_table(table, lzma_table_entries(lc, lp));
  if (in_length < range_coder_start_bytes)
    return {false, 0};

  CLzmaDec dec;
  start_decoder(dec, out, out_limit, in, lc, lp, pb, table);

  // With a known size, reaching the limit ends the data. Without one, the
  // data must end in the marker; LZMA_FINISH_END lets a marker that comes
  // exactly at the limit through and refuses anything else there.
  SizeT in_left = in_length - range_coder_start_bytes;
  ELzmaStatus status;
  const SRes result = LzmaDec_DecodeToDic(
      &dec, out_limit, in + range_coder_start_bytes, &in_left,
      size_known ? LZMA_FINISH_ANY : LZMA_FINISH_END, &status);
  const std::uint32_t decoded = static_cast<std::uint32_t>(dec.dicPos);

  // Once the marker is met, the SDK's only remaining judgement is the
  // final code, which does not count here.
  if (dec.remainLen == end_marker_seen)
    return {true, decoded};
  // Input that ran out at any fetch leaves the SDK asking for more.
  if (result != SZ_OK || status == LZMA_STATUS_NEEDS_MORE_INPUT)
    return {false, decoded};
  return {size_known, decoded};
}
