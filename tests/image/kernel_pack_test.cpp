// The payload stream that kernel-pack makes, decoded back with the SDK.
#include <cstdlib>
#include <random>

#include "LzmaDec.h"
#include "image/layout.h"
#include "tests/image/tool_run.hpp"

namespace image_test {
namespace {

void* allocate(void*, size_t size) { return std::malloc(size); }
void release(void*, void* address) { std::free(address); }
ISzAlloc heap = {allocate, release};

constexpr std::size_t header_size = 13;

struct Decoded {
  SRes result;
  ELzmaStatus status;
  Bytes out;
  std::size_t consumed;
};

// Decodes the stream's data with its own five property bytes into a buffer
// of `room` bytes.
Decoded decode(const Bytes& stream, std::size_t room) {
  Decoded d{SZ_OK, LZMA_STATUS_NOT_SPECIFIED, Bytes(room), stream.size() - header_size};
  SizeT out_size = room;
  SizeT in_size = d.consumed;
  d.result = LzmaDecode(d.out.data(), &out_size, stream.data() + header_size, &in_size,
                        stream.data(), LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &d.status, &heap);
  d.out.resize(out_size);
  d.consumed = in_size;
  return d;
}

Bytes random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

// Something like a kernel: runs of repeated text between stretches of noise.
Bytes mixed_bytes(std::size_t size) {
  Bytes bytes = random_bytes(size, 7);
  const std::string text = "Linux version 4.14 (builder) #1 Quenvar; initramfs; ";
  for (std::size_t i = 0; i < size; i += 4096)
    for (std::size_t j = 0; j < 2048 && i + j < size; ++j) bytes[i + j] = text[j % text.size()];
  return bytes;
}

Bytes expected_header(std::uint64_t size) {
  Bytes h = {0x6D, 0x00, 0x00, 0x80, 0x00};
  for (int i = 0; i < 8; ++i) h.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  return h;
}

struct KernelCase {
  const char* name;
  Bytes kernel;
};

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

class KernelPackTool : public ToolTest {
 protected:
  Bytes pack(const Bytes& kernel, const std::string& out = "kernel.lzma") {
    const fs::path kernel_path = put("kernel.bin", kernel);
    const Outcome r = run(KERNEL_PACK, {kernel_path, file(out)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return read_file(file(out));
  }
};

class KernelPack : public KernelPackTool, public ::testing::WithParamInterface<KernelCase> {};

INSTANTIATE_TEST_SUITE_P(Kernels, KernelPack,
                         ::testing::Values(KernelCase{"one_byte", Bytes{0x42}},
                                           KernelCase{"noise", random_bytes(300000, 1)},
                                           KernelCase{"mixed", mixed_bytes(1 << 20)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(KernelPack, HeaderCarriesTheFixedPropertiesAndTheTrueSize) {
  const Bytes& kernel = GetParam().kernel;
  const Bytes stream = pack(kernel);
  ASSERT_GT(stream.size(), header_size);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + header_size), expected_header(kernel.size()));
}

TEST_P(KernelPack, DecodesBackToTheKernelWithNoEndMarker) {
  const Bytes& kernel = GetParam().kernel;
  const Bytes stream = pack(kernel);
  ASSERT_GT(stream.size(), header_size);

  // Exactly the declared size: the whole of the data is used, and the
  // decoder has seen no end marker.
  const Decoded exact = decode(stream, kernel.size());
  EXPECT_EQ(exact.result, SZ_OK);
  EXPECT_EQ(exact.out, kernel);
  EXPECT_EQ(exact.consumed, stream.size() - header_size);
  EXPECT_EQ(exact.status, LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);

  // With room to spare, as for a stream of unknown size, nothing ends the
  // data at the kernel's end: only the declared size does.
  const Decoded beyond = decode(stream, kernel.size() + 4096);
  EXPECT_FALSE(beyond.result == SZ_OK && beyond.status == LZMA_STATUS_FINISHED_WITH_MARK);
}

TEST_F(KernelPackTool, SameKernelGivesTheSameStream) {
  const Bytes kernel = mixed_bytes(1 << 20);
  const Bytes first = pack(kernel, "first.lzma");
  const Bytes second = pack(kernel, "second.lzma");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, second);
}

// The largest kernel that fits the room, zeros that compress fast.
TEST_F(KernelPackTool, AcceptsAKernelOfExactlyTheRoom) {
  const fs::path kernel_path = file("kernel.bin");
  { std::ofstream(kernel_path, std::ios::binary); }
  fs::resize_file(kernel_path, layout::kernel_room);
  const Outcome r = run(KERNEL_PACK, {kernel_path, file("kernel.lzma")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes stream = read_file(file("kernel.lzma"));
  ASSERT_GT(stream.size(), header_size);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + header_size),
            expected_header(layout::kernel_room));
  const Decoded d = decode(stream, layout::kernel_room);
  EXPECT_EQ(d.result, SZ_OK);
  EXPECT_EQ(d.out, Bytes(layout::kernel_room, 0));
}

}  // namespace
}  // namespace image_test
