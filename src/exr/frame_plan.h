// The frame plan: every size of a frame's file and of the memory that writes it, decided once
// per format and checked against what the file format can hold. The writer and the pipeline
// take their sizes from here, the codec workspaces' included.
#pragma once
#include "codec/chunk_codec.h"
#include "common/host_pixels.h"
#include "exr/exr_header.h"

// A band is the unit of work of the writer: consecutive chunks regrouped, encoded and written
// together. It holds at least this many raw bytes (or one chunk), so that handing it to a thread
// and writing it cost far less than the band itself.
constexpr uint64_t kExrMinBandRawBytes = 1024 * 1024;

// Bytes of one entry of the offset table: a chunk's offset in the file, a 64-bit integer.
constexpr uint64_t kExrOffsetEntryBytes = 8;
static_assert(kExrOffsetEntryBytes == sizeof(uint64_t), "an offset table entry is one 64-bit offset");

// Widest frame whose every line fits one chunk of a one-line compression at 8 bytes per pixel
// (the uncompressed four-channel file).
constexpr int32_t kExrMaxWidth = static_cast<int32_t>(kMaxChunkBytes / kBytesPerPixel);
static_assert(kExrMaxWidth == (INT32_MAX - 8) / 8, "a line's block and its prefix fit in a signed 32-bit size");

enum FramePlanVerdict : int32_t {
    kFramePlanAccepted = 0,
    kFramePlanRefusedFormat,     // negative width, or a compression the file format does not define
    kFramePlanRefusedChunkSize,  // a chunk's byte count (stored raw at worst) does not fit its signed 32-bit field
    kFramePlanRefusedFileSize,   // the file, the host's frame or a band does not fit 64-bit offsets or memory
};

struct FramePlan {
    ExrFrameFormat format;  // as given, the DWA level kept only for DWAA and DWAB, the division as 0 or 1
    ExrChannelList channels;
    char channelNames[kMaxChannels + 1];  // file order, terminated: "ABGR" or "BGR"
    bool compressed;
    int32_t linesPerChunk;
    int32_t chunkCount;        // 0 when the frame has no lines
    int32_t bandChunks;        // chunks per band, the last band may have fewer
    int32_t bandCount;         // at least 1: a frame with no chunks still goes through as one empty band
    uint64_t lineBytes;        // one line's samples in the file
    uint64_t chunkRawBytes;    // a whole chunk's samples: the most a chunk stores, since it is kept compressed only when smaller
    uint64_t headerBytes;
    uint64_t offsetTableBytes;   // kExrOffsetEntryBytes per chunk
    uint64_t largestFileBytes;   // every chunk stored raw; an uncompressed file's exact length
    uint64_t smallestFileBytes;  // the least a file can take (header, table, chunk prefixes); uncompressed, its length
    uint64_t hostFrameBytes;     // the host's frame: 8 bytes per pixel
    uint64_t bandBytes;          // room for one band's chunks, prefixes included
    uint64_t chunkScratchBytes;  // a thread's room for one chunk's raw lines while it compresses them (0 uncompressed)
    uint64_t codecWorkspaceBytes;  // a thread's codec workspace at its largest (0 uncompressed)
};

// Fills plan for format. Returns kFramePlanAccepted, or why no file of that format can be
// written (plan is then unusable).
FramePlanVerdict MakeFramePlan(const ExrFrameFormat& format, FramePlan* plan);

// Returns the number of lines of chunk (the last one may be short).
int32_t PlanChunkLines(const FramePlan& plan, int32_t chunk);

// Returns the raw bytes of chunk, its lines' samples: the most it is stored with, since it is kept
// compressed only when smaller, and an uncompressed file's exact size of it.
uint64_t PlanChunkRawBytes(const FramePlan& plan, int32_t chunk);

// Returns the first chunk of band and, in *endChunk, the chunk after its last.
int32_t PlanBandChunks(const FramePlan& plan, int32_t band, int32_t* endChunk);
