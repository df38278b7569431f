// Writer of one frame as an uncompressed single-part scanline OpenEXR file of four HALF
// channels A, B, G, R, produced byte by byte in one forward pass.
#pragma once
#include "common/types.h"

// Bytes before the line offset table: magic, version, attributes and the closing 0.
constexpr size_t kExrHeaderBytes = 331;

// Widest frame the file can carry: a block's data size, 8 × width, plus its 8 bytes of
// y and size must fit in a signed 32-bit integer.
constexpr int32_t kExrMaxWidth = (INT32_MAX - 8) / 8;

// Returns the length in bytes of the file written for a frame of width × height
// (height ≤ 0 writes the header only).
uint64_t ExrFileBytes(int32_t width, int32_t height);

// Writes pixels (width × height HF64 pixels, owned by the caller) to the file at path, with the
// colour samples divided by alpha when divideByAlpha is non-zero. Returns 1 when the whole file
// was written; 0 when it could not be created, a write failed (the partial file is then
// removed) or the width cannot be carried by the format (no file is created). Uses the module's
// one static write buffer: one call at a time per process.
int32_t WriteExrFrame(const uint16_t* pixels, int32_t width, int32_t height, const TextUnit* path,
                      int32_t divideByAlpha);
