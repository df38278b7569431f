// The vector row paths behind SplitPixelsIntoChannels; only the exr folder's row code calls them.
#pragma once
#include "exr/pixel_rows.h"

// Returns runs moved on by the given number of pixels.
inline ChannelRuns AdvanceRuns(ChannelRuns runs, size_t pixels) {
    return {runs.a + 2 * pixels, runs.b + 2 * pixels, runs.g + 2 * pixels, runs.r + 2 * pixels};
}

#if defined(__x86_64__) || defined(_M_X64)
#define TAVELIN_X86_ROW_PATHS 1

// Each writes the first pixels of count into runs as SplitPixelsIntoChannels does, dividing when
// divideByAlpha is non-zero, as many as its vectors take whole (at most 7 or 15 are left). Returns
// the pixels written; the caller writes the rest on the scalar path and checks the processor first.
size_t SplitPixelsSse2(const uint16_t* pixels, size_t count, int32_t divideByAlpha, ChannelRuns runs);
size_t SplitPixelsF16c(const uint16_t* pixels, size_t count, int32_t divideByAlpha, ChannelRuns runs);
size_t SplitPixelsAvx2(const uint16_t* pixels, size_t count, int32_t divideByAlpha, ChannelRuns runs);
#endif
