#include "tests/system/sdk_stream.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "LzmaEnc.h"

namespace boot_test {
namespace {

constexpr std::uint32_t dictionary_size = 1 << 16;

void *allocate(void *, size_t size) { return std::malloc(size); }
void release(void *, void *address) { std::free(address); }
ISzAlloc heap = {allocate, release};

}  // namespace

Bytes sdk_stream(const Bytes &kernel, stream_header::Parameters parameters) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  props.dictSize = dictionary_size;
  props.lc = static_cast<int>(parameters.lc);
  props.lp = static_cast<int>(parameters.lp);
  props.pb = static_cast<int>(parameters.pb);
  props.writeEndMark = 0;
  props.numThreads = 1;

  // Incompressible data grows by a little; this is plenty.
  SizeT data_size = kernel.size() + kernel.size() / 2 + 1024;
  Bytes data(data_size);
  Byte encoded_props[LZMA_PROPS_SIZE];
  SizeT props_size = LZMA_PROPS_SIZE;
  const SRes result = LzmaEncode(data.data(), &data_size, kernel.data(), kernel.size(), &props,
                                 encoded_props, &props_size, 0, nullptr, &heap, &heap);
  EXPECT_EQ(result, SZ_OK);
  data.resize(result == SZ_OK ? data_size : 0);

  const auto header = stream_header::encode(
      {stream_header::property_byte(parameters), dictionary_size, kernel.size()});
  data.insert(data.begin(), header.begin(), header.end());
  return data;
}

}  // namespace boot_test
