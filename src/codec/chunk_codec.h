// Compression of one chunk of a half-float scanline image, for every compression the file
// format defines. Each worker thread opens its own codec workspace and compresses chunks with it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/compression.h"
#include "common/host_pixels.h"

// Bytes in front of each chunk in the file: its first line's y and its byte count, 32 bits each.
constexpr uint64_t kExrChunkPrefixBytes = 8;
static_assert(kExrChunkPrefixBytes == 2 * sizeof(int32_t), "a chunk's prefix is its y and its byte count");

// Most bytes a chunk may hold, raw or compressed: the file stores a chunk's byte count, and a
// reader adds the chunk's prefix to it, in signed 32 bits. The one limit of a chunk: the
// frame plan refuses a format whose chunks exceed it, and every compressor takes any chunk up to
// it (DWA's sizes are an int, its buffers sized in 64 bits; the others' are 64-bit).
constexpr size_t kMaxChunkBytes = static_cast<size_t>(INT32_MAX) - kExrChunkPrefixBytes;
static_assert(kMaxChunkBytes + kExrChunkPrefixBytes == INT32_MAX, "a chunk and its prefix fit a signed 32-bit size");

// One chunk to compress. The samples are exactly the chunk's uncompressed bytes in the file:
// for each line, for each channel in file order, `width` little-endian half-floats.
struct ChunkRequest {
    int32_t compression;        // an ExrCompression other than kCompressionNone
    float dwaLevel;             // DWAA and DWAB: quantisation level, kDwaLevelMin..kDwaLevelMax
    int32_t width;              // samples per line and channel, at least 1
    int32_t firstLine;          // y of the chunk's first line, 0 for the image's top line
    int32_t lineCount;          // ChunkLines(compression), fewer only for the image's last chunk
    const char* channelNames;   // one letter per channel in file order, e.g. "ABGR" or "BGR"
    const uint8_t* samples;     // the raw chunk, ChunkRawBytes(request) bytes, owned by the caller
};

// A worker thread's codec state: compressors, scratch buffers, library contexts.
struct ChunkCodec;

// The most lines a chunk of any compression holds (DWAB's).
constexpr int32_t kMaxChunkLines = 256;

// Returns the lines per chunk of a compression (1 for none and unknown values): the one table of
// chunk heights.
constexpr int32_t ChunkLines(int32_t compression) {
    switch (compression) {
        case kCompressionZip:
        case kCompressionPxr24:
            return 16;
        case kCompressionPiz:
        case kCompressionB44:
        case kCompressionB44a:
        case kCompressionDwaa:
            return 32;
        case kCompressionDwab:
            return kMaxChunkLines;
        default:
            return 1;  // none, RLE, ZIPS
    }
}

// Returns whether no compression's chunks are taller than kMaxChunkLines.
constexpr bool ChunkLinesWithinMax() {
    for (int32_t compression = kCompressionNone; compression < kCompressionCount; ++compression) {
        if (ChunkLines(compression) > kMaxChunkLines) return false;
    }
    return true;
}
static_assert(ChunkLinesWithinMax(), "kMaxChunkLines bounds every chunk");

// Returns the raw bytes of lineCount lines of a chunk: for each line and each of channelCount
// channels, width half-float samples. The one place a chunk's (or a line's) raw size is
// computed. With channelCount at most kMaxChannels and lineCount at most kMaxChunkLines, below
// 2^42: no overflow.
constexpr uint64_t ChunkSampleBytes(int32_t width, int32_t channelCount, int32_t lineCount) {
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(channelCount) * kBytesPerSample *
           static_cast<uint64_t>(lineCount);
}

// Returns the uncompressed size of the request's chunk in bytes, 0 when the request is malformed
// (no channels, more than kMaxChannels, width or line count out of range, over kMaxChunkBytes).
size_t ChunkRawBytes(const ChunkRequest& request);

// Returns the capacity the output of CompressChunk needs for this request: its raw size, since
// a chunk is kept compressed only when that is smaller.
size_t ChunkCompressBound(const ChunkRequest& request);

// Returns a new workspace, or null when memory runs out. The caller owns it, uses it from one
// thread at a time (a worker thread opens its own) and closes it with CloseChunkCodec. A workspace
// makes what it needs on first use and frees it when a chunk of another compression, width or
// channel set comes.
ChunkCodec* OpenChunkCodec();

// Returns an upper bound of the heap bytes one workspace holds at its peak, the temporaries of
// CompressChunk and the libraries' compressors and contexts included, while it compresses chunks
// of this compression, width and channel count (distinct letters, as a file names them) of at most
// lineCount lines: for an image, the lines of its first chunk. Returns 0 for no compression, an
// unknown one, or a geometry ChunkRawBytes refuses.
size_t ChunkCodecWorkspaceBytes(int32_t compression, int32_t width, int32_t lineCount, int32_t channelCount);

// Frees a workspace and everything it holds (null is allowed).
void CloseChunkCodec(ChunkCodec* codec);

// Compresses the request's chunk into out (outCapacity bytes, owned by the caller). Returns the
// compressed byte count, always below ChunkRawBytes(request); or 0 when the chunk is to be stored
// raw: compression did not make it smaller, the codec failed, the request is malformed or out is
// smaller than ChunkCompressBound(request). Uses only the workspace's state: codecs of different
// threads run at once.
size_t CompressChunk(ChunkCodec* codec, const ChunkRequest& request, uint8_t* out, size_t outCapacity);
