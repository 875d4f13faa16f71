// stream-check [--header-only] STREAM
//
// Judges a ready LZMA-alone stream (for instance one made by
// `xz --format=lzma`) before it is linked into the image: it must hold its
// 13-byte header, a property byte the boot stage accepts, and a decoded size
// that is either unknown (all ones) or fits the kernel's room. Unless
// --header-only is given, the whole stream is then decoded with the boot
// stage's own header step and decoding core, built for the host, under the
// rules the boot stage applies: it must decode without a data error, to at
// least one byte, and to exactly its declared size when it has one. On
// success it prints one summary line, ending in the decoded size when the
// stream was decoded.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "boot/kernel_decode.hpp"
#include "boot/payload.hpp"
#include "boot/statics.hpp"
#include "image/layout.h"
#include "image/stream_header.hpp"
#include "image/tool_io.hpp"

namespace {

using tool_io::Bytes;
using tool_io::Fault;

constexpr const char* header_only_option = "--header-only";

// The image holds the boot stage's code in front of the stream and must be
// loadable below the link address; a stream file beyond the kernel's room
// can never fit, and is refused before it is read whole.
constexpr std::size_t stream_limit = layout::kernel_room;

// Zero bytes behind the data for the check of whether the data ran out: a
// decoder that gets further with them was waiting for input at the file's
// end. More than the SDK ever needs for one symbol.
constexpr std::size_t run_out_padding = 64;

void check_header(const std::string& path, const stream_header::Header& header) {
  if (header.properties >= stream_header::property_limit)
    throw Fault(path, "property byte " + std::to_string(header.properties) +
                          " is not below " + std::to_string(stream_header::property_limit));
  if (header.decoded_size != stream_header::unknown_size &&
      header.decoded_size > layout::kernel_room)
    throw Fault(path, "declared size " + std::to_string(header.decoded_size) +
                          " is larger than the kernel's room of " +
                          std::to_string(layout::kernel_room) + " bytes");
}

void check_length(const std::string& path, const Bytes& bytes) {
  if (bytes.empty()) throw Fault(path, "is empty");
  if (bytes.size() < stream_header::size)
    throw Fault(path, "is " + std::to_string(bytes.size()) + " bytes, shorter than the " +
                          std::to_string(stream_header::size) + "-byte stream header");
}

// One run of the core over the data as the boot stage sets it up: the
// header step's parameters, the room or the declared size as the bound.
struct DecodeJob {
  const std::uint8_t* data;
  std::uint32_t data_length;
  std::uint32_t lc, lp, pb;
  bool size_known;
  std::uint32_t out_limit;
  std::uint8_t* out;
  std::uint32_t* table;

  DecodeResult run(const std::uint8_t* in, std::uint32_t in_length, std::uint32_t limit,
                   bool known) const {
    return lzma_decode_core(out, limit, in, in_length, lc, lp, pb, table, known);
  }
  DecodeResult run() const { return run(data, data_length, out_limit, size_known); }
};

// A job and the buffers it writes to.
struct Decoding {
  DecodeJob job{};
  std::unique_ptr<std::uint8_t[]> out;
  std::unique_ptr<std::uint32_t[]> table;
};

// Reads the header through the boot stage's own header step, with its
// statics pointed at the bytes in memory, and sizes the buffers the core
// needs: the output by the declared size (the room when there is none),
// the table by lc and lp. Both are bounded by what the header may ask for.
void prepare(const std::string& path, const Bytes& bytes, Decoding& d) {
  stream_pos = bytes.data();
  stream_remaining = static_cast<std::uint32_t>(bytes.size());
  if (read_stream_header() != HeaderOutcome::accepted)
    throw Fault(path, "the boot stage's header step refuses this header");
  DecodeJob& job = d.job;
  job.data = stream_pos;
  job.data_length = stream_remaining;
  job.lc = decoder_state.lc;
  job.lp = decoder_state.lp;
  job.pb = decoder_state.pb;
  // As at boot: after the header step, a kernel_size beyond the room can
  // only be the unknown size's low half.
  job.size_known = kernel_size <= layout::kernel_room;
  job.out_limit = job.size_known ? kernel_size : layout::kernel_room;
  // Left uninitialised: the pages the decoding never reaches cost nothing.
  d.out.reset(new std::uint8_t[job.out_limit + 1]);
  d.table.reset(new std::uint32_t[lzma_table_entries(job.lc, job.lp)]);
  job.out = d.out.get();
  job.table = d.table.get();
}

// Whether the core, bounded to its first `limit` bytes of output, gets
// there from the first `length` bytes of the data.
bool reaches(const DecodeJob& job, std::uint32_t limit, const std::uint8_t* data,
             std::uint32_t length) {
  // An end marker is success too, short of the bound; here it is not.
  const DecodeResult r = job.run(data, length, limit, true);
  return r.ok && r.decoded == limit;
}

// The core reports a data error without the count of bytes good before it,
// so the count is found by halving over the output bound: every bound up to
// it is reached, none beyond.
std::uint32_t decoded_before_fault(const DecodeJob& job) {
  std::uint32_t low = 0, high = job.out_limit;
  while (low < high) {
    const std::uint32_t middle = low + (high - low + 1) / 2;
    if (reaches(job, middle, job.data, job.data_length))
      low = middle;
    else
      high = middle - 1;
  }
  return low;
}

// How far into the data the decoding got: the shortest prefix from which
// the core still gives back the `decoded` good bytes. The fault lies in
// what follows.
std::uint32_t good_data_length(const DecodeJob& job, std::uint32_t decoded) {
  std::uint32_t low = 0, high = job.data_length;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    if (reaches(job, decoded, job.data, middle))
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

// Whether the decoding stopped because the file ended: with zeros behind
// the data the core gets at least one byte further.
bool ran_out(const DecodeJob& job, std::uint32_t decoded) {
  if (decoded >= job.out_limit) return false;
  Bytes padded(job.data, job.data + job.data_length);
  padded.resize(padded.size() + run_out_padding, 0);
  return reaches(job, decoded + 1, padded.data(), static_cast<std::uint32_t>(padded.size()));
}

std::string decoded_words(const DecodeJob& job, std::uint32_t decoded) {
  if (job.size_known)
    return std::to_string(decoded) + " of " + std::to_string(job.out_limit) + " decoded bytes";
  return std::to_string(decoded) + " decoded bytes (size not recorded)";
}

[[noreturn]] void refuse_failed(const std::string& path, const Bytes& bytes,
                                const DecodeJob& job) {
  // Decoded up to the room's end: the one fault that needs no search.
  if (!job.size_known && reaches(job, job.out_limit, job.data, job.data_length))
    throw Fault(path, "data error: no end marker within the kernel's room of " +
                          std::to_string(layout::kernel_room) + " bytes");
  const std::uint32_t decoded = decoded_before_fault(job);
  const std::uint32_t offset =
      static_cast<std::uint32_t>(stream_header::size) + good_data_length(job, decoded);
  std::string what = "data error at input offset " + std::to_string(offset) + " of " +
                     std::to_string(bytes.size()) + ", after " + decoded_words(job, decoded);
  if (ran_out(job, decoded)) what += ": the stream ends before its data does";
  throw Fault(path, what);
}

// Decodes the whole stream and returns the decoded size.
std::uint32_t decode(const std::string& path, const Bytes& bytes) {
  Decoding d;
  prepare(path, bytes, d);
  const DecodeJob& job = d.job;
  const DecodeResult result = job.run();
  if (!result.ok) refuse_failed(path, bytes, job);
  if (job.size_known && result.decoded != job.out_limit)
    throw Fault(path, "declared size " + std::to_string(job.out_limit) +
                          ", but the data ends at its end marker after " +
                          std::to_string(result.decoded) + " bytes");
  if (result.decoded == 0)
    throw Fault(path, std::string("decodes to 0 bytes") +
                          (job.size_known ? " (declared size 0)" : "") +
                          ": there is no kernel to start");
  return result.decoded;
}

void print_summary(const std::string& path, const stream_header::Header& header,
                   const std::string& tail) {
  const auto p = stream_header::split(header.properties);
  std::string size = header.decoded_size == stream_header::unknown_size
                         ? std::string("unknown")
                         : std::to_string(header.decoded_size);
  std::printf("%s: properties 0x%02X (lc %u, lp %u, pb %u), dictionary %" PRIu32
              ", decoded size %s%s\n",
              path.c_str(), header.properties, p.lc, p.lp, p.pb, header.dictionary_size,
              size.c_str(), tail.c_str());
}

void check(const std::string& path, bool header_only) {
  // The header alone needs no more than its own bytes.
  const Bytes bytes = tool_io::read_whole(path, header_only ? stream_header::size : stream_limit);
  check_length(path, bytes);
  const stream_header::Header header = stream_header::parse(bytes.data());
  check_header(path, header);
  if (header_only) {
    print_summary(path, header, "");
    return;
  }
  if (bytes.size() > stream_limit)
    throw Fault(path, "is larger than the kernel's room of " + std::to_string(stream_limit) +
                          " bytes: no image holding it can be loaded below the link address");
  const std::uint32_t decoded = decode(path, bytes);
  print_summary(path, header, ", decodes to " + std::to_string(decoded) + " bytes");
}

}  // namespace

int main(int argc, char** argv) {
  // One optional flag in front of the fixed argument.
  const bool header_only = argc > 1 && std::strcmp(argv[1], header_only_option) == 0;
  if (header_only) {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  return tool_io::run_tool("stream-check", "[--header-only] STREAM", 1, argc, argv,
                           [header_only](char** arguments) { check(arguments[0], header_only); });
}
