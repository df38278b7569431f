// The choice between one pass and copies: copies where the host's renders and the pool's work
// can overlap for long enough to pay for the buffers' first touches, one pass where the host
// serves frames at once and the pool keeps its threads busy, or the export is nearly over.
#include <gtest/gtest.h>

#include "pipeline/copy_choice.h"

namespace {

// A 1920 x 1080 frame of four halves a pixel: 4,050 pages, about 49 ms of first touches a buffer;
// its copy about 1.1 ms. Eight pool threads, two frame buffers.
constexpr CopyCosts kFullHd{1.14e3, 1920ull * 1080 * 8, 2, 8};

TEST(CopiesPay, WhenOverlapSavesMoreThanTheFirstTouches) {
    const struct {
        const char* name;
        OnePassFigures figures;  // µs summed over frames
        int64_t framesLeft;
        bool pays;
    } cases[] = {
        // Host 30 ms, the pool 15 ms wall, 100 ms over its threads: a frame saves 13.9 ms.
        {"a rendering host, many frames", {30000, 15000, 100000, 1}, 100, true},
        {"the same, averaged over two frames", {60000, 30000, 200000, 2}, 100, true},
        // 4 frames save 55 ms, more than one buffer's touches: the pool keeps up, one buffer is filled.
        {"a rendering host, four frames left", {30000, 15000, 100000, 1}, 4, true},
        {"a rendering host, three frames left", {30000, 15000, 100000, 1}, 3, false},
        // Host at once: a frame saves only the pool's idle tail, 1.2 ms; both buffers get filled.
        {"frames served at once, a short export", {200, 6000, 40000, 1}, 10, false},
        {"frames served at once, a long export", {200, 6000, 40000, 1}, 1000, true},
        // A frame of few bands leaves threads idle: its wait is twice its share of the pool's work.
        {"frames served at once, the pool half idle", {200, 40000, 160000, 1}, 10, true},
        // The pool reads the frame faster than it could be copied.
        {"a wait shorter than the copy", {30000, 500, 2000, 1}, 1000000, false},
        {"no figures", {0, 0, 0, 0}, 1000, false},
        {"nothing left", {30000, 15000, 100000, 1}, 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(CopiesPay(c.figures, c.framesLeft, kFullHd), c.pays) << c.name;
}

TEST(CopiesPay, NeverWithoutBuffersOrThreads) {
    const OnePassFigures figures{30000, 15000, 100000, 1};
    CopyCosts noBuffers = kFullHd;
    noBuffers.framesHeld = 0;
    CopyCosts noThreads = kFullHd;
    noThreads.poolThreads = 0;
    EXPECT_FALSE(CopiesPay(figures, 1000, noBuffers));
    EXPECT_FALSE(CopiesPay(figures, 1000, noThreads));
}

}  // namespace
