// Google Benchmark of the row work alone on a 1920 × 1080 frame: regrouping the samples into
// channel runs, and the same with the division, on every path this processor runs. The frame
// comes from memory and each row lands in a cache-resident buffer, as in the writer.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_frames.h"
#include "exr/pixel_rows.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

void SplitFrame(benchmark::State& state, RowPath path, int32_t divideByAlpha) {
    if (!IsRowPathSupported(path)) {
        state.SkipWithError("this processor cannot run the path");
        return;
    }
    const std::vector<uint16_t> frame = MakeBenchFrame(kWidth, kHeight);
    std::vector<uint8_t> row(8 * kWidth);
    const ChannelRuns runs{row.data(), row.data() + 2 * kWidth, row.data() + 4 * kWidth, row.data() + 6 * kWidth};
    const FloatMode mode = EnterDefaultFloatMode();
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) {
            SplitPixelsIntoChannels(path, frame.data() + static_cast<size_t>(y) * kWidth * 4, kWidth, divideByAlpha, runs);
            benchmark::DoNotOptimize(row.data());
        }
        benchmark::ClobberMemory();
    }
    RestoreFloatMode(mode);
    // Seconds per pixel; Google Benchmark prints it with an SI prefix ("1.2n" is 1.2 ns).
    state.counters["per_pixel"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void Register() {
    for (int path = 0; path < kRowPathCount; ++path) {
        const RowPath rowPath = static_cast<RowPath>(path);
        for (int32_t divide : {0, 1}) {
            const std::string name = std::string(divide ? "divide/" : "regroup/") + RowPathName(rowPath);
            benchmark::RegisterBenchmark(name.c_str(), [rowPath, divide](benchmark::State& state) {
                SplitFrame(state, rowPath, divide);
            })->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
