// One frame written to one file for tests, benches and fuzz targets: through the frame pipeline's
// own band loop, on the caller's thread, so they write exactly what an export writes.
#pragma once
#include <cstdint>

#include "common/compression.h"
#include "common/text.h"
#include "exr/frame_plan.h"
#include "exr/pixel_rows.h"
#include "pipeline/frame_pipeline.h"

// Returns 1 when pixels (the HF64 frame, the caller's) are on disk under path as a whole file of
// format with the colour divided by alpha when divideByAlpha is non-zero (the header records it
// where the format's header records a division, whatever format.divideByAlpha says), regrouped
// on rowPath; 0 when the format is refused, the
// processor cannot run rowPath or the file could not be written, and then nothing is left under
// path but the file that was there before.
inline int32_t WriteExrFrameWithRowPath(const uint16_t* pixels, const ExrFrameFormat& format, const TextUnit* path,
                                        int32_t divideByAlpha, RowPath rowPath) {
    ExrFrameFormat recorded = format;
    recorded.divideByAlpha = divideByAlpha != 0 ? 1 : 0;
    FramePlan plan;
    if (MakeFramePlan(recorded, &plan) != kFramePlanAccepted || !IsRowPathSupported(rowPath)) return 0;
    PipelineLimits limits = DefaultPipelineLimits();
    limits.framesInFlight = 0;
    limits.rowPath = rowPath;
    FramePipeline* pipeline = StartPipeline(plan, limits);
    if (pipeline == nullptr) return 0;
    const bool submitted = TakeFrameTurn(pipeline, path, false).state == kFrameClaimed &&
                           SubmitFrame(pipeline, pixels, recorded.divideByAlpha);
    const bool finished = FinishPipeline(pipeline);
    return submitted && finished ? 1 : 0;
}

// WriteExrFrameWithRowPath on the fastest row path.
inline int32_t WriteExrFrameAs(const uint16_t* pixels, const ExrFrameFormat& format, const TextUnit* path,
                               int32_t divideByAlpha) {
    return WriteExrFrameWithRowPath(pixels, format, path, divideByAlpha, FastestRowPath());
}

// The uncompressed four-channel format of a width × height frame.
inline ExrFrameFormat UncompressedFormat(int32_t width, int32_t height) {
    return ExrFrameFormat{width, height, kCompressionNone, kDwaLevelDefault, 1, 0};
}

// WriteExrFrameAs as an uncompressed four-channel file.
inline int32_t WriteExrFrame(const uint16_t* pixels, int32_t width, int32_t height, const TextUnit* path,
                             int32_t divideByAlpha) {
    return WriteExrFrameAs(pixels, UncompressedFormat(width, height), path, divideByAlpha);
}

// Returns the length of the uncompressed four-channel file of a width × height frame, divided or
// not, as the frame plan decides it (width or height ≤ 0: as 0; 0 for a width the file
// cannot carry).
inline uint64_t ExrFileBytes(int32_t width, int32_t height) {
    FramePlan plan;
    if (MakeFramePlan(UncompressedFormat(width > 0 ? width : 0, height > 0 ? height : 0), &plan) != kFramePlanAccepted) {
        return 0;
    }
    return plan.largestFileBytes;
}
