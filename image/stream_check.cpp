// stream-check STREAM
//
// Judges a ready LZMA-alone stream (for instance one made by
// `xz --format=lzma`) before it is linked into the image: it must hold its
// 13-byte header, a property byte the boot stage accepts, and a decoded size
// that is either unknown (all ones) or fits the kernel's room. On success it
// prints one summary line.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "image/layout.h"
#include "image/stream_header.hpp"
#include "image/tool_io.hpp"

namespace {

using tool_io::Fault;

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

void print_summary(const std::string& path, const stream_header::Header& header) {
  const auto p = stream_header::split(header.properties);
  std::string size = header.decoded_size == stream_header::unknown_size
                         ? std::string("unknown")
                         : std::to_string(header.decoded_size);
  std::printf("%s: properties 0x%02X (lc %u, lp %u, pb %u), dictionary %" PRIu32
              ", decoded size %s\n",
              path.c_str(), header.properties, p.lc, p.lp, p.pb, header.dictionary_size,
              size.c_str());
}

void check(char** arguments) {
  const std::string path = arguments[0];
  // Only the header matters here; the rest of the stream is the decoder's.
  const tool_io::Bytes bytes = tool_io::read_whole(path, stream_header::size);
  if (bytes.empty()) throw Fault(path, "is empty");
  if (bytes.size() < stream_header::size)
    throw Fault(path, "is " + std::to_string(bytes.size()) + " bytes, shorter than the " +
                          std::to_string(stream_header::size) + "-byte stream header");
  const stream_header::Header header = stream_header::parse(bytes.data());
  check_header(path, header);
  print_summary(path, header);
}

}  // namespace

int main(int argc, char** argv) {
  return tool_io::run_tool("stream-check", "STREAM", 1, argc, argv, check);
}
