// Splits one 1080p frame on one row path, with or without the division, so that
// `valgrind --tool=callgrind --toggle-collect=SplitFrame` counts the instructions of exactly
// that work (tools/bench divides them by the pixels).
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_frames.h"
#include "exr/pixel_rows.h"

constexpr int32_t kWidth = 1920, kHeight = 1080;

// The noinline C name gives callgrind one symbol to toggle on, so building the frame and the
// buffers in main is left out of the count.
extern "C" __attribute__((noinline)) void SplitFrame(RowPath path, int32_t divideByAlpha, const uint16_t* frame,
                                                     uint8_t* row) {
    // Four channel runs of 2 * kWidth bytes each lie back to back in the row buffer; for 1920
    // pixels they start at 0, 3840, 7680 and 11520, filling its 15360 bytes.
    const ChannelRuns runs{row, row + 2 * kWidth, row + 4 * kWidth, row + 6 * kWidth};
    for (int32_t y = 0; y < kHeight; ++y) {
        // Each pixel takes four uint16_t values, so row y starts y * kWidth * 4 elements in. Every
        // row reuses the same runs.
        SplitPixelsIntoChannels(path, frame + static_cast<size_t>(y) * kWidth * 4, kWidth, divideByAlpha, runs);
    }
}

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[2], "regroup") != 0 && std::strcmp(argv[2], "divide") != 0)) {
        std::fprintf(stderr, "usage: instruction_count scalar|sse2|f16c|avx2 regroup|divide\n");
        return 2;
    }
    // Each path's name is compared with the argument; a name that matches none falls through to
    // the error.
    for (int path = 0; path < kRowPathCount; ++path) {
        const RowPath rowPath = static_cast<RowPath>(path);
        if (std::strcmp(argv[1], RowPathName(rowPath)) != 0) continue;
        // Exit code 3 with "pixels 0" tells an unsupported processor apart from bad usage, which
        // returns 2.
        if (!IsRowPathSupported(rowPath)) {
            std::printf("pixels 0 (this processor cannot run %s)\n", argv[1]);
            return 3;
        }
        const std::vector<uint16_t> frame = MakeBenchFrame(kWidth, kHeight);
        std::vector<uint8_t> row(8 * kWidth);
        // The float mode is set only around the counted call and restored right after it.
        const FloatMode mode = EnterDefaultFloatMode();
        SplitFrame(rowPath, std::strcmp(argv[2], "divide") == 0, frame.data(), row.data());
        RestoreFloatMode(mode);
        std::printf("pixels %d\n", kWidth * kHeight);
        return 0;
    }
    std::fprintf(stderr, "unknown path %s\n", argv[1]);
    return 2;
}
