// The row paths behind SplitPixelsIntoChannels; only the exr folder's row code calls them.
#pragma once
#include "exr/pixel_rows.h"

// The scalar path, also used by the vector paths for the pixels after the last whole vector.
void SplitPixelsScalar(const uint16_t* pixels, size_t count, int32_t divideByAlpha, ChannelRuns runs);

#if defined(__x86_64__) || defined(_M_X64)
#define TAVELIN_X86_ROW_PATHS 1

// Each writes count pixels into runs as SplitPixelsIntoChannels does, dividing when
// divideByAlpha is non-zero. Returns nothing; the caller checks the processor first.
void SplitPixelsSse2(const uint16_t* pixels, size_t count, int32_t divideByAlpha, ChannelRuns runs);
void SplitPixelsF16c(const uint16_t* pixels, size_t count, int32_t divideByAlpha, ChannelRuns runs);
void SplitPixelsAvx2(const uint16_t* pixels, size_t count, int32_t divideByAlpha, ChannelRuns runs);
#endif
