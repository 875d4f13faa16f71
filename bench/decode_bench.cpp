// Throughput of the decoding core on a few MiB of kernel-like data: text
// with many repeats and stretches of noise, encoded by the LZMA SDK with
// this image's properties (lc 1, lp 2, pb 2).
#include <benchmark/benchmark.h>

#include <vector>

#include "boot/kernel_decode.hpp"
#include "tests/decode/decode_support.hpp"

namespace {

using lzma_test::Bytes;

constexpr lzma_test::Properties image_properties{1, 2, 2};

const Bytes &sample_input() {
  // Built once, on first use: eight rounds of 384 KiB of text and 128 KiB of noise, 4 MiB in all.
  static const Bytes input = [] {
    Bytes bytes;
    for (std::uint32_t block = 0; block < 8; ++block) {
      const Bytes text = lzma_test::sample_text(384 * 1024, block + 1);
      const Bytes noise = lzma_test::sample_noise(128 * 1024, block + 1);
      bytes.insert(bytes.end(), text.begin(), text.end());
      bytes.insert(bytes.end(), noise.begin(), noise.end());
    }
    return bytes;
  }();
  return input;
}

void BM_DecodeCore(benchmark::State &state) {
  const Bytes &input = sample_input();
  // Static, so encoding runs once even when the library calls this function again to settle the
  // iteration count.
  static const Bytes data =
      lzma_test::sdk_encode(input, image_properties, false, 1u << 23).data;
  Bytes out(input.size());
  // 1846 + (768 << 3) = 7990 entries. The core refills the table on every call, so reusing it
  // carries nothing over between iterations.
  std::vector<std::uint32_t> table(
      lzma_table_entries(image_properties.lc, image_properties.lp));
  for (auto _ : state) {
    const DecodeResult result = lzma_decode_core(
        out.data(), static_cast<std::uint32_t>(out.size()), data.data(),
        static_cast<std::uint32_t>(data.size()), image_properties.lc,
        image_properties.lp, image_properties.pb, table.data(), true);
    // With the size known, ok means only that the limit or an end marker was reached; the
    // comparison checks the bytes themselves.
    if (!result.ok || out != input)
      state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Counts decoded bytes, so the reported rate is output speed, not compressed input consumed.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
  state.counters["compressed_bytes"] = static_cast<double>(data.size());
}
BENCHMARK(BM_DecodeCore)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
