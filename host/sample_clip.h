// Frames the reference host serves, generated the same way on Windows and natively so that
// a checker on either side can rebuild exactly the pixels that went into an export.
#pragma once
#include <cstdint>

enum ClipKind {
    kClipSample,    // the demo clip: moving shapes, HDR values, transparent and semi-transparent areas
    kClipDistinct,  // every sample of a frame holds its own finite half-float pattern
};

// The sample clip's natural geometry and length.
constexpr int32_t kSampleClipWidth = 1920;
constexpr int32_t kSampleClipHeight = 1080;
constexpr int32_t kSampleClipFrames = 48;

// Distinct patterns available: the finite half-floats, positive and negative.
constexpr int32_t kDistinctPatternCount = 2 * 0x7C00;

// Returns true and sets *kind when name is "sample" or "distinct".
bool ParseClipKind(const char* name, ClipKind* kind);

// Returns the clip's name as ParseClipKind reads it.
const char* ClipKindName(ClipKind kind);

// Fills pixels (width × height HF64 pixels: R, G, B, A per pixel, rows packed, row 0 at the
// top; owned by the caller) with frame frameIndex of the clip. Width or height ≤ 0 fills nothing.
void FillClipFrame(ClipKind kind, int32_t width, int32_t height, int32_t frameIndex, uint16_t* pixels);

// Returns the half-float pattern nearest to value (ties to even), infinity past the range.
uint16_t HalfFromFloat(float value);

// Returns the value of a half-float pattern.
float FloatFromHalf(uint16_t half);
