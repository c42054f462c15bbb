// CRC-16/X-25 throughput over the image area of the default target
// (245,760 bytes: 0xFFFC0000 .. 0xFFFFBFFF).
#include <benchmark/benchmark.h>

#include <vector>

#include "image/Crc16.h"

static void BM_ImageAreaCrc(benchmark::State& state) {
    std::vector<uint8_t> image(245760);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 131 + 7);
    for (auto _ : state) benchmark::DoNotOptimize(qm9::Crc16X25(image.data(), static_cast<uint32_t>(image.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_ImageAreaCrc)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
