// decode-vs-liblzma: the host speed of the boot stage's decoding core next
// to liblzma's on the same LZMA-alone stream.
//
//   decode-vs-liblzma STREAM KERNEL
//
// Decodes STREAM (13-byte header and raw LZMA data, as kernel-pack writes
// it) with lzma_decode_core and with liblzma's lzma_alone_decoder, checks
// that both give exactly KERNEL, and prints one line:
//
//   <core MB/s> <liblzma MB/s> <core / liblzma>
//
// MB/s are 10^6 bytes of decoded output per second, from the fastest of
// several whole decodes of each (the two alternate, so that a slow moment
// of the host falls on both).
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_tool.hpp"
#include "boot/kernel_decode.hpp"
#include "image/layout.h"
#include "image/stream_header.hpp"
#include "image/tool_io.hpp"

namespace {

using tool_io::Bytes;
using tool_io::Fault;

// Nothing larger than the boot stage's room is decoded, nor read.
constexpr std::size_t max_kernel_bytes = layout::kernel_room;
// A stream may in principle be a little larger than its output.
constexpr std::size_t max_stream_bytes = max_kernel_bytes + max_kernel_bytes / 8 + 4096;

constexpr int min_rounds = 5;
constexpr double min_seconds_each = 0.5;

Bytes read_bounded(const std::string &path, std::size_t limit) {
  Bytes bytes = tool_io::read_whole(path, limit);
  if (bytes.size() > limit)
    throw Fault(path, "larger than " + std::to_string(limit) + " bytes");
  return bytes;
}

struct Stream {
  stream_header::Parameters parameters;
  bool size_known;
  const Bytes *bytes;
};

Stream parse_stream(const std::string &path, const Bytes &bytes, std::size_t kernel_size) {
  if (bytes.size() < stream_header::size) throw Fault(path, "shorter than the 13-byte header");
  const stream_header::Header header = stream_header::parse(bytes.data());
  if (header.properties >= stream_header::property_limit)
    throw Fault(path, "property byte " + std::to_string(header.properties) + " is not lc/lp/pb");
  const bool size_known = header.decoded_size != stream_header::unknown_size;
  if (size_known && header.decoded_size != kernel_size)
    throw Fault(path, "records " + std::to_string(header.decoded_size) +
                          " decoded bytes, the kernel has " + std::to_string(kernel_size));
  return Stream{stream_header::split(header.properties), size_known, &bytes};
}

bool decode_with_core(const Stream &stream, Bytes &out, std::vector<std::uint32_t> &table) {
  const Bytes &in = *stream.bytes;
  const DecodeResult result = lzma_decode_core(
      out.data(), static_cast<std::uint32_t>(out.size()), in.data() + stream_header::size,
      static_cast<std::uint32_t>(in.size() - stream_header::size), stream.parameters.lc,
      stream.parameters.lp, stream.parameters.pb, table.data(), stream.size_known);
  return result.ok && result.decoded == out.size();
}

bool decode_with_liblzma(const Stream &stream, Bytes &out) {
  lzma_stream coder = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&coder, UINT64_MAX) != LZMA_OK) return false;
  coder.next_in = stream.bytes->data();
  coder.avail_in = stream.bytes->size();
  coder.next_out = out.data();
  coder.avail_out = out.size();
  const lzma_ret ret = lzma_code(&coder, LZMA_FINISH);
  const bool whole = ret == LZMA_STREAM_END && coder.total_out == out.size();
  lzma_end(&coder);
  return whole;
}

using Decode = std::function<bool(Bytes &)>;

double seconds_of(const Decode &decode, Bytes &out) {
  const auto start = std::chrono::steady_clock::now();
  if (!decode(out)) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Timing {
  double best = 1e30;
  double total = 0;
  void add(double seconds) {
    best = std::min(best, seconds);
    total += seconds;
  }
};

void check_decoded(const std::string &path, const char *decoder, double seconds,
                   const Bytes &out, const Bytes &kernel) {
  if (seconds < 0) throw Fault(path, std::string(decoder) + " could not decode it whole");
  if (out != kernel) throw Fault(path, std::string(decoder) + " decoded it to other bytes than the kernel");
}

}  // namespace

int main(int argc, char **argv) {
  return bench_tool::run("decode-vs-liblzma", "STREAM KERNEL", 2, argc, argv, [](char **arguments) {
    const std::string stream_path = arguments[0];
    const Bytes kernel = read_bounded(arguments[1], max_kernel_bytes);
    if (kernel.empty()) throw Fault(arguments[1], "empty: nothing to decode");
    const Bytes bytes = read_bounded(stream_path, max_stream_bytes);
    const Stream stream = parse_stream(stream_path, bytes, kernel.size());

    std::vector<std::uint32_t> table(
        lzma_table_entries(stream.parameters.lc, stream.parameters.lp));
    const Decode core = [&](Bytes &out) { return decode_with_core(stream, out, table); };
    const Decode liblzma = [&](Bytes &out) { return decode_with_liblzma(stream, out); };

    Bytes out(kernel.size());
    Timing core_time, liblzma_time;
    for (int round = 0; round < min_rounds || core_time.total < min_seconds_each ||
                        liblzma_time.total < min_seconds_each;
         ++round) {
      std::fill(out.begin(), out.end(), 0);
      const double core_seconds = seconds_of(core, out);
      check_decoded(stream_path, "the decoding core", core_seconds, out, kernel);
      core_time.add(core_seconds);

      std::fill(out.begin(), out.end(), 0);
      const double liblzma_seconds = seconds_of(liblzma, out);
      check_decoded(stream_path, "liblzma", liblzma_seconds, out, kernel);
      liblzma_time.add(liblzma_seconds);
    }
    const double megabytes = static_cast<double>(kernel.size()) / 1e6;
    const double core_rate = megabytes / core_time.best;
    const double liblzma_rate = megabytes / liblzma_time.best;
    std::printf("%.1f %.1f %.3f\n", core_rate, liblzma_rate, core_rate / liblzma_rate);
  });
}
