// kernel-pack KERNEL STREAM_OUT
//
// Compresses a kernel into the payload stream that the boot stage decodes:
// an LZMA-alone stream with lc 1, lp 2, pb 2, an 8 MiB dictionary, the
// kernel's exact size in the header and no end marker. The boot stage takes
// the header's size as the decoding's bound and as the length of its cache
// pass over the kernel, so the size must be the true one.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "LzmaEnc.h"
#include "image/layout.h"
#include "image/stream_header.hpp"
#include "image/tool_io.hpp"

namespace {

using tool_io::Bytes;
using tool_io::Fault;

constexpr stream_header::Parameters parameters{1, 2, 2};
constexpr std::uint32_t dictionary_size = 0x00800000;
// One fixed level and one thread: the same kernel always gives the same
// stream.
constexpr int compression_level = 9;

void* allocate(void*, size_t size) { return std::malloc(size); }
void release(void*, void* address) { std::free(address); }
ISzAlloc heap = {allocate, release};

// The encoder's input: the kernel, handed out from memory.
struct MemoryInput {
  ISeqInStream stream;
  const Bytes* bytes;
  std::size_t position;
};

SRes read_input(void* self, void* buffer, size_t* size) {
  auto* input = static_cast<MemoryInput*>(self);
  std::size_t left = input->bytes->size() - input->position;
  if (*size > left) *size = left;
  std::copy_n(input->bytes->data() + input->position, *size, static_cast<Byte*>(buffer));
  input->position += *size;
  return SZ_OK;
}

// The encoder's output: appended to the stream behind its header.
struct MemoryOutput {
  ISeqOutStream stream;
  Bytes* bytes;
};

size_t write_output(void* self, const void* buffer, size_t size) {
  auto* output = static_cast<MemoryOutput*>(self);
  const auto* first = static_cast<const std::uint8_t*>(buffer);
  output->bytes->insert(output->bytes->end(), first, first + size);
  return size;
}

CLzmaEncProps encoder_properties() {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = compression_level;
  props.dictSize = dictionary_size;
  props.lc = static_cast<int>(parameters.lc);
  props.lp = static_cast<int>(parameters.lp);
  props.pb = static_cast<int>(parameters.pb);
  props.writeEndMark = 0;
  props.numThreads = 1;
  return props;
}

// Owns the encoder handle for the length of one compression.
class Encoder {
 public:
  Encoder() : handle_(LzmaEnc_Create(&heap)) {}
  ~Encoder() {
    if (handle_) LzmaEnc_Destroy(handle_, &heap, &heap);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  CLzmaEncHandle get() const { return handle_; }

 private:
  CLzmaEncHandle handle_;
};

void check_kernel(const std::string& path, const Bytes& kernel) {
  if (kernel.empty()) throw Fault(path, "is empty");
  if (kernel.size() > layout::kernel_room)
    throw Fault(path, "is larger than the kernel's room of " +
                          std::to_string(layout::kernel_room) + " bytes");
}

Bytes compress(const std::string& path, const Bytes& kernel) {
  const stream_header::Header header{stream_header::property_byte(parameters), dictionary_size,
                                     kernel.size()};
  const auto header_bytes = stream_header::encode(header);
  Bytes stream(header_bytes.begin(), header_bytes.end());

  Encoder encoder;
  if (!encoder.get()) throw std::bad_alloc();
  CLzmaEncProps props = encoder_properties();
  if (LzmaEnc_SetProps(encoder.get(), &props) != SZ_OK)
    throw Fault(path, "the LZMA encoder refused its settings");
  MemoryInput input{{read_input}, &kernel, 0};
  MemoryOutput output{{write_output}, &stream};
  SRes result = LzmaEnc_Encode(encoder.get(), &output.stream, &input.stream, nullptr, &heap, &heap);
  if (result == SZ_ERROR_MEM) throw std::bad_alloc();
  if (result != SZ_OK)
    throw Fault(path, "the LZMA encoder failed (error " + std::to_string(result) + ")");
  return stream;
}

void pack(char** arguments) {
  const std::string kernel_path = arguments[0];
  const std::string stream_path = arguments[1];
  // Only the room's worth and one byte more is read: enough to refuse a
  // kernel that does not fit before any time goes into compressing it.
  const Bytes kernel = tool_io::read_whole(kernel_path, layout::kernel_room);
  check_kernel(kernel_path, kernel);
  tool_io::write_atomically(stream_path, compress(kernel_path, kernel));
}

}  // namespace

int main(int argc, char** argv) {
  return tool_io::run_tool("kernel-pack", "KERNEL STREAM_OUT", 2, argc, argv, pack);
}
