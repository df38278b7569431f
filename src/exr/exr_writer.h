// Writer of one frame as a single-part scanline OpenEXR file of HALF channels (A, B, G, R, or
// B, G, R), uncompressed or in chunks compressed by src/codec, produced in one forward pass.
#pragma once
#include "common/types.h"
#include "exr/exr_header.h"

struct ChunkCodec;

// Widest frame the file can carry: a block's data size, 8 × width, plus its 8 bytes of
// y and size must fit in a signed 32-bit integer.
constexpr int32_t kExrMaxWidth = (INT32_MAX - 8) / 8;

// Returns the length in bytes of the uncompressed four-channel file written for a frame of
// width × height (height ≤ 0 writes the header only).
uint64_t ExrFileBytes(int32_t width, int32_t height);

// The write buffer a frame's bytes are gathered in before they reach the file layer. Each write
// call costs several microseconds of its own, so it is large: 16 writes for a 1080p frame.
constexpr size_t kExrWriteBufferBytes = 1024 * 1024;

// Writes pixels (width × height HF64 pixels, owned by the caller) to the file at path as an
// uncompressed four-channel file, with the colour samples divided by alpha when divideByAlpha is
// non-zero. Returns 1 when the whole file
// was written; 0 when it could not be created, a write failed or its file could not replace the
// one under path (nothing of it is then left) or the width cannot be carried by the format (no
// file is created). The file is written under a temporary name and renamed when whole. Gathers the bytes
// in a write buffer of its own for the call (heap, or a smaller one on the stack when memory is
// short), so calls on several threads at once are independent.
int32_t WriteExrFrame(const uint16_t* pixels, int32_t width, int32_t height, const TextUnit* path,
                      int32_t divideByAlpha);

// Writes pixels as a file of format (its width and height are the frame's) on the caller's
// thread, as WriteExrFrame does, gathering the bytes in the caller's writeBuffer of capacity bytes
// (at least kExrHeaderCapacity), or in a small stack buffer when writeBuffer is null. A compressed
// format is compressed with the caller's codec workspace, each chunk twice (once for the offset
// table, once for the file) so that memory stays bounded; with no codec, or when its scratch
// memory cannot be had, the chunks are stored raw, which every reader takes. Returns 1 when the
// whole file was written, 0 otherwise with no file left.
int32_t WriteExrFrameThrough(const uint16_t* pixels, const ExrFrameFormat& format, const TextUnit* path,
                             int32_t divideByAlpha, uint8_t* writeBuffer, size_t capacity, ChunkCodec* codec);

// Returns the bytes of one line's samples in the file, without its 8 bytes of y and size: the
// runs of the format's channels, width halves each.
uint64_t ExrLineBytes(const ExrFrameFormat& format);

// Returns the number of chunks of a frame of format (0 for a frame with no lines).
int32_t ExrChunkCount(const ExrFrameFormat& format);

// Regroups rows firstRow … endRow − 1 of pixels (a frame of format's width, owned by the caller)
// into consecutive lines from firstLine on, each ExrLineBytes(format) long and holding exactly
// the file's uncompressed bytes of that line, divided by alpha when divideByAlpha is non-zero.
// Owns nothing.
void RegroupLines(const uint16_t* pixels, const ExrFrameFormat& format, int32_t firstRow, int32_t endRow,
                  int32_t divideByAlpha, uint8_t* firstLine);

// One chunk of a frame's lines as it goes into the file: byteCount bytes at bytes, the caller's.
// The 8 bytes before bytes are the caller's too, and free: the writer stores the chunk's y and
// size there, so that chunks lying one after another in memory reach the file in one write,
// without a copy.
struct ExrChunk {
    uint8_t* bytes;
    uint32_t byteCount;
};

// Writes the file of a frame of format (width carried by the file, height > 0) whose chunks,
// ExrChunkCount(format) of ChunkLines(format.compression) lines each, are ready: header, offset
// table, then every chunk as its first line's y, its byte count and its bytes. Small pieces are
// gathered in writeBuffer (capacity at least kExrHeaderCapacity). Returns 1 when the whole file
// was written; 0 when it could not be created or a write failed, and then no file is left.
int32_t WriteExrChunks(const TextUnit* path, const ExrFrameFormat& format, const ExrChunk* chunks,
                       uint8_t* writeBuffer, size_t capacity);
