// The check of a whole frame file: the expected header, then the offset table read in blocks and
// checked entry by entry, then the last chunk's prefix against the file's length.
#include "exr/exr_whole_file.h"

#include <string.h>

#include "exr/frame_plan.h"
#include "platform/file.h"

namespace {

constexpr size_t kOffsetBytes = 8;  // one offset table entry

// The offset table is read this many entries at a time: a 4K frame's whole table in one read.
constexpr size_t kTableBlockEntries = 4096;
static_assert(kTableBlockEntries * kOffsetBytes == 32 * 1024, "the table block is 32 KiB of stack");

uint64_t LoadUint64(const uint8_t* at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

uint32_t LoadUint32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// Returns the raw size of chunk: the largest size it may be stored with, and an uncompressed
// file's exact one.
uint64_t RawChunkBytes(const FramePlan& plan, int32_t chunk) {
    return static_cast<uint64_t>(PlanChunkLines(plan, chunk)) * plan.lineBytes;
}

// Checks the open file's bytes against the header expected for the plan's format.
bool IsWholeOpenFile(InputFile file, const FramePlan& plan, const uint8_t* expectedHeader) {
    const uint64_t tableEnd = plan.headerBytes + plan.offsetTableBytes;
    uint64_t fileBytes = 0;
    if (!InputFileBytes(file, &fileBytes) || fileBytes < tableEnd + kExrChunkPrefixBytes) return false;
    // An uncompressed file has exactly its largest length.
    if (!plan.compressed && fileBytes != plan.largestFileBytes) return false;

    uint8_t header[kExrHeaderCapacity];
    if (!ReadInputFileAt(file, 0, header, plan.headerBytes) || memcmp(header, expectedHeader, plan.headerBytes) != 0) {
        return false;
    }

    // Each entry: the first right after the table, each next one past the chunk before, by its
    // prefix and at most its raw size (exactly that when uncompressed), all inside the file.
    uint8_t table[kTableBlockEntries * kOffsetBytes];
    uint64_t previous = 0;
    for (int32_t first = 0; first < plan.chunkCount; first += static_cast<int32_t>(kTableBlockEntries)) {
        const size_t remaining = static_cast<size_t>(plan.chunkCount - first);
        const size_t entries = remaining < kTableBlockEntries ? remaining : kTableBlockEntries;
        if (!ReadInputFileAt(file, plan.headerBytes + kOffsetBytes * static_cast<uint64_t>(first), table,
                             entries * kOffsetBytes)) {
            return false;
        }
        for (size_t entry = 0; entry < entries; ++entry) {
            const int32_t chunk = first + static_cast<int32_t>(entry);
            const uint64_t offset = LoadUint64(table + entry * kOffsetBytes);
            if (offset > fileBytes - kExrChunkPrefixBytes) return false;
            if (chunk == 0) {
                if (offset != tableEnd) return false;
            } else {
                if (offset < previous + kExrChunkPrefixBytes) return false;
                const uint64_t stored = offset - previous - kExrChunkPrefixBytes;
                const uint64_t raw = RawChunkBytes(plan, chunk - 1);
                if (stored > raw || (!plan.compressed && stored != raw)) return false;
            }
            previous = offset;
        }
    }

    // The last chunk: its prefix names its first line, and its bytes end the file.
    const int32_t lastChunk = plan.chunkCount - 1;
    uint8_t prefix[kExrChunkPrefixBytes];
    if (!ReadInputFileAt(file, previous, prefix, kExrChunkPrefixBytes)) return false;
    const uint64_t stored = LoadUint32(prefix + 4);
    const uint64_t raw = RawChunkBytes(plan, lastChunk);
    if (static_cast<int32_t>(LoadUint32(prefix)) != lastChunk * plan.linesPerChunk) return false;
    if (stored > raw || (!plan.compressed && stored != raw)) return false;
    return previous + kExrChunkPrefixBytes + stored == fileBytes;
}

}  // namespace

WholeFileAnswer CheckWholeExrFile(const TextUnit* path, const ExrFrameFormat& format) {
    FramePlan plan;
    if (MakeFramePlan(format, &plan) != kFramePlanAccepted || plan.chunkCount == 0) return kFileNotWhole;
    uint8_t expectedHeader[kExrHeaderCapacity];
    if (BuildExrHeader(plan.format, expectedHeader, kExrHeaderCapacity) != plan.headerBytes) return kFileNotWhole;
    InputFile file;
    if (!OpenInputFile(path, &file)) {
        return LastFileFailure() == kFailureHeldByOtherProgram ? kFileHeldNow : kFileNotWhole;
    }
    const bool whole = IsWholeOpenFile(file, plan, expectedHeader);
    CloseInputFile(file);
    return whole ? kFileWhole : kFileNotWhole;
}

bool IsWholeExrFile(const TextUnit* path, const ExrFrameFormat& format) {
    return CheckWholeExrFile(path, format) == kFileWhole;
}
