/*
 * Runs the decoding core inside buffers where stray writes leave a mark, and supplies the streams
 * to run it on. A stream comes from the LZMA SDK's encoder as header and data, and the SDK's
 * decoder can judge the same bytes independently. Sample inputs come from a seeded generator whose
 * state lives in the calling function, so equal seeds and sizes give equal bytes. A failed encode
 * or an unreadable file throws, while a refused decode is an ordinary result.
 */
#include "tests/decode/decode_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "LzmaDec.h"
#include "LzmaEnc.h"
#include "boot/kernel_decode.hpp"

namespace lzma_test {
namespace {

constexpr std::size_t guard_bytes = 256;
// Differs from 1024, so an entry the core leaves unwritten cannot pass for an initialised
// probability.
constexpr std::uint32_t table_garbage = 0xDEADBEEFu;

void *sdk_alloc(void *, std::size_t size) { return std::malloc(size); }
void sdk_free(void *, void *address) { std::free(address); }
ISzAlloc sdk_allocator = {sdk_alloc, sdk_free};

bool all_equal(Bytes::const_iterator first, Bytes::const_iterator last,
               std::uint8_t value) {
  return std::all_of(first, last, [value](std::uint8_t b) { return b == value; });
}

// One step of a linear congruential generator modulo 2^32. The lowest eight bits are dropped,
// leaving 24: state 1 becomes 1015568748 and 3967065 is returned.
std::uint32_t next_random(std::uint32_t &state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

}  // namespace

CoreRun run_core(const Bytes &data, std::uint32_t limit, Properties properties,
             bool size_known, bool check_table) {
  // Guard, area and guard share one allocation, so an overrun of up to 256 bytes on either side
  // lands in memory that is checked below.
  Bytes buffer(guard_bytes + limit + guard_bytes, guard_fill);
  std::fill_n(buffer.begin() + guard_bytes, limit, area_fill);
  const std::uint32_t entries = lzma_table_entries(properties.lc, properties.lp);
  std::vector<std::uint32_t> table(entries + 1, table_garbage);

  // The input is copied to its own exact-size block so that a read past its
  // end is a read past an allocation, visible to sanitizers.
  auto input = std::make_unique<std::uint8_t[]>(data.size());
  std::copy(data.begin(), data.end(), input.get());

  const DecodeResult result = lzma_decode_core(
      buffer.data() + guard_bytes, limit, input.get(),
      static_cast<std::uint32_t>(data.size()), properties.lc, properties.lp,
      properties.pb, table.data(), size_known);

  CoreRun run;
  run.ok = result.ok;
  run.decoded = result.decoded;
  // All `limit` bytes are kept, not just the decoded ones, so a test can see whether area_fill
  // still stands behind the output.
  run.area.assign(buffer.begin() + guard_bytes, buffer.begin() + guard_bytes + limit);
  run.output_guards = all_equal(buffer.begin(), buffer.begin() + guard_bytes, guard_fill) &&
                      all_equal(buffer.end() - guard_bytes, buffer.end(), guard_fill);
  // Decoding a bit moves its probability off 1024, so this can hold only for runs that end before
  // an entry adapts.
  if (check_table)
    run.table_filled = std::all_of(table.begin(), table.end() - 1,
                                   [](std::uint32_t p) { return p == 1024; });
  run.table_guard = table.back() == table_garbage;
  return run;
}

Bytes SdkStream::whole() const {
  Bytes stream = header;
  stream.insert(stream.end(), data.begin(), data.end());
  return stream;
}

SdkStream sdk_encode(const Bytes &input, Properties properties, bool end_marker,
                     std::uint32_t dictionary) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 9;
  props.dictSize = dictionary;
  props.lc = static_cast<int>(properties.lc);
  props.lp = static_cast<int>(properties.lp);
  props.pb = static_cast<int>(properties.pb);
  props.writeEndMark = end_marker ? 1 : 0;
  props.numThreads = 1;

  SdkStream stream;
  stream.header.resize(LZMA_PROPS_SIZE);
  SizeT props_size = LZMA_PROPS_SIZE;
  // Leaves room for data that does not compress: 1000 input bytes get 2524, empty input gets 1024.
  // LzmaEncode reads this as the capacity and replaces it with the length written.
  SizeT out_size = input.size() + input.size() / 2 + 1024;
  stream.data.resize(out_size);
  const SRes result =
      LzmaEncode(stream.data.data(), &out_size, input.data(), input.size(), &props,
                 stream.header.data(), &props_size, end_marker ? 1 : 0, nullptr,
                 &sdk_allocator, &sdk_allocator);
  if (result != SZ_OK)
    throw std::runtime_error("the LZMA SDK encoder failed");
  stream.data.resize(out_size);
  // The SDK writes just the five property bytes. The size follows in eight bytes, lowest first,
  // and is recorded even when an end marker is written.
  const std::uint64_t size = input.size();
  for (int i = 0; i < 8; ++i)
    stream.header.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  return stream;
}

bool sdk_reference_decodes(const Bytes &properties, const Bytes &data,
                           const Bytes &expected, std::size_t room) {
  Bytes out(room);
  SizeT out_size = room;
  SizeT in_size = data.size();
  ELzmaStatus status;
  // LZMA_FINISH_ANY lets decoding stop at a full buffer without the stream having ended. The
  // verdict rests on the return code and the output; status and consumed input are not consulted.
  const SRes result =
      LzmaDecode(out.data(), &out_size, data.data(), &in_size, properties.data(),
                 LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &sdk_allocator);
  out.resize(out_size);
  return result == SZ_OK && out == expected;
}

Bytes sample_text(std::size_t size, std::uint32_t seed) {
  static const char *const words[] = {
      "kernel ", "loader ", "decode ", "stream ", "MIPS ", "cache ",
      "line ",   "range ",  "coder ",  "match ",  "\n",    "0x80060000 "};
  Bytes text;
  text.reserve(size + 16);
  std::uint32_t state = seed;
  // The last word may overshoot by up to ten bytes, which the reserve covers and the resize cuts
  // off. Seed 1 starts with word 3967065 % 12 = 9, "match ".
  while (text.size() < size) {
    const char *word = words[next_random(state) % std::size(words)];
    while (*word != '\0')
      text.push_back(static_cast<std::uint8_t>(*word++));
  }
  text.resize(size);
  return text;
}

Bytes sample_noise(std::size_t size, std::uint32_t seed) {
  Bytes noise(size);
  std::uint32_t state = seed;
  // The top bits: an LCG's low bits repeat after a short period.
  for (std::uint8_t &b : noise)
    b = static_cast<std::uint8_t>(next_random(state) >> 16);
  return noise;
}

Bytes read_file(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw std::runtime_error(path + ": cannot be read");
  // Stream buffer iterators take the raw bytes, so whitespace is not skipped.
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Bytes bytes_of(const std::string &text) { return Bytes(text.begin(), text.end()); }

}  // namespace lzma_test
