// The check of a whole frame file: the expected header, then the offset table read in blocks and
// checked entry by entry, with the prefix and codec start of the chunks checked as their lengths
// become known, then the last chunk against the file's length and, codec allowing, byte by byte.
#include "exr/exr_whole_file.h"

#include <stdlib.h>
#include <string.h>

#include "codec/chunk_check.h"
#include "common/byte_order.h"
#include "exr/frame_plan.h"
#include "platform/file.h"

namespace {

// A read costs about 40 µs under Wine whatever its size, so a 4K frame of one-line chunks read
// chunk by chunk (2,160 reads) would take a quarter of a plain export's time: hence at most
// kExrMaxCheckedChunks chunks read (bench/resume_bench).
static_assert(kExrMaxCheckedChunks >= (2160 + ChunkLines(kCompressionPiz) - 1) / ChunkLines(kCompressionPiz),
              "every chunk of a 4K frame of 32-line chunks (PIZ, B44, DWAA) is read");

// The offset table is read this many entries at a time: a 4K frame's whole table in one read.
constexpr size_t kTableBlockEntries = 4096;
static_assert(kTableBlockEntries * kExrOffsetEntryBytes == 32 * 1024, "the table block is 32 KiB of stack");

// Where the last chunk's every byte is read and, for the deflate-based codecs, inflated: taken
// only for the codecs whose every byte can be checked, and freed when the check returns.
struct LastChunkReading {
    uint8_t* chunk;     // kExrChunkPrefixBytes + the last chunk's raw size
    uint8_t* inflated;  // the last chunk's raw size, or null
    ChunkInflater* inflater;
};

bool OpenLastChunkReading(const FramePlan& plan, LastChunkReading* reading) {
    *reading = LastChunkReading{};
    if (!plan.compressed || plan.chunkCount == 0 || !ChunkCheckReadsEveryByte(plan.format.compression)) return true;
    const int32_t compression = plan.format.compression;
    const bool inflates = compression == kCompressionZips || compression == kCompressionZip || compression == kCompressionPxr24;
    const size_t raw = static_cast<size_t>(PlanChunkRawBytes(plan, plan.chunkCount - 1));
    reading->chunk = static_cast<uint8_t*>(malloc(kExrChunkPrefixBytes + raw));
    if (inflates) {
        reading->inflated = static_cast<uint8_t*>(malloc(raw + 1));
        reading->inflater = OpenChunkInflater();
    }
    return reading->chunk != nullptr && (!inflates || (reading->inflated != nullptr && reading->inflater != nullptr));
}

void CloseLastChunkReading(LastChunkReading* reading) {
    free(reading->chunk);
    free(reading->inflated);
    CloseChunkInflater(reading->inflater);
}

// Checks chunk, stored bytes long at offset by the table: its prefix names its first line and
// that length, and the start its codec writes holds; the last chunk's every byte when its codec
// allows, since a file damaged up to its end is damaged there at least.
bool IsWholeChunk(InputFile file, const FramePlan& plan, int32_t chunk, uint64_t offset, uint64_t stored,
                  LastChunkReading* reading) {
    const ChunkShape shape{plan.format.compression, plan.format.width, PlanChunkLines(plan, chunk), plan.channels.count};
    const bool encoded = plan.compressed && stored < PlanChunkRawBytes(plan, chunk);
    const bool everyByte = encoded && chunk == plan.chunkCount - 1 && reading->chunk != nullptr;
    uint8_t start[kExrChunkPrefixBytes + kChunkStartCapacity];
    uint8_t* bytes = everyByte ? reading->chunk : start;
    uint64_t readBytes = kExrChunkPrefixBytes;
    if (everyByte) {
        readBytes += stored;
    } else if (encoded) {
        const size_t startBytes = ChunkStartBytes(plan.format.compression);
        readBytes += stored < startBytes ? stored : startBytes;
    }
    if (!ReadInputFileAt(file, offset, bytes, static_cast<size_t>(readBytes))) return false;
    if (static_cast<int32_t>(LoadUint32(bytes)) != chunk * plan.linesPerChunk || LoadUint32(bytes + 4) != stored) {
        return false;
    }
    if (!encoded) return true;
    const uint8_t* data = bytes + kExrChunkPrefixBytes;
    return ChunkStartCanBeWhole(shape, data, stored) &&
           (!everyByte || ChunkBytesCanBeWhole(shape, data, stored, reading->inflater, reading->inflated));
}

// Checks the open file's bytes against the header expected for the plan's format.
bool IsWholeOpenFile(InputFile file, const FramePlan& plan, const uint8_t* expectedHeader, LastChunkReading* reading) {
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
    // prefix and at most its raw size (exactly that when uncompressed), all inside the file. The
    // chunk before, when one of those checked, is checked once the entry gives its length.
    uint8_t table[kTableBlockEntries * kExrOffsetEntryBytes];
    uint64_t previous = 0;
    const int32_t stride = (plan.chunkCount + kExrMaxCheckedChunks - 1) / kExrMaxCheckedChunks;
    for (int32_t first = 0; first < plan.chunkCount; first += static_cast<int32_t>(kTableBlockEntries)) {
        const size_t remaining = static_cast<size_t>(plan.chunkCount - first);
        const size_t entries = remaining < kTableBlockEntries ? remaining : kTableBlockEntries;
        if (!ReadInputFileAt(file, plan.headerBytes + kExrOffsetEntryBytes * static_cast<uint64_t>(first), table,
                             entries * kExrOffsetEntryBytes)) {
            return false;
        }
        for (size_t entry = 0; entry < entries; ++entry) {
            const int32_t chunk = first + static_cast<int32_t>(entry);
            const uint64_t offset = LoadUint64(table + entry * kExrOffsetEntryBytes);
            if (offset > fileBytes - kExrChunkPrefixBytes) return false;
            if (chunk == 0) {
                if (offset != tableEnd) return false;
            } else {
                if (offset < previous + kExrChunkPrefixBytes) return false;
                const uint64_t stored = offset - previous - kExrChunkPrefixBytes;
                const uint64_t raw = PlanChunkRawBytes(plan, chunk - 1);
                if (stored > raw || (!plan.compressed && stored != raw)) return false;
                if ((chunk - 1) % stride == 0 && !IsWholeChunk(file, plan, chunk - 1, previous, stored, reading)) {
                    return false;
                }
            }
            previous = offset;
        }
    }

    // The last chunk: its prefix names its first line, and its bytes end the file.
    const int32_t lastChunk = plan.chunkCount - 1;
    uint8_t prefix[kExrChunkPrefixBytes];
    if (!ReadInputFileAt(file, previous, prefix, kExrChunkPrefixBytes)) return false;
    const uint64_t stored = LoadUint32(prefix + 4);
    const uint64_t raw = PlanChunkRawBytes(plan, lastChunk);
    if (static_cast<int32_t>(LoadUint32(prefix)) != lastChunk * plan.linesPerChunk) return false;
    if (stored > raw || (!plan.compressed && stored != raw)) return false;
    if (previous + kExrChunkPrefixBytes + stored != fileBytes) return false;
    return IsWholeChunk(file, plan, lastChunk, previous, stored, reading);
}

}  // namespace

FrameState CheckWholeExrFile(const TextUnit* path, const ExrFrameFormat& format) {
    FramePlan plan;
    if (MakeFramePlan(format, &plan) != kFramePlanAccepted || plan.chunkCount == 0) return kFrameOpen;
    uint8_t expectedHeader[kExrHeaderCapacity];
    if (BuildExrHeader(plan.format, expectedHeader, kExrHeaderCapacity) != plan.headerBytes) return kFrameOpen;
    InputFile file;
    const FileResult opened = OpenInputFile(path, &file);
    if (!opened.ok) return opened.reason == kFailureHeldByOtherProgram ? kFrameHeldByProgram : kFrameOpen;
    LastChunkReading reading;
    const bool whole = OpenLastChunkReading(plan, &reading) && IsWholeOpenFile(file, plan, expectedHeader, &reading);
    CloseLastChunkReading(&reading);
    CloseInputFile(file);
    return whole ? kFrameWhole : kFrameOpen;
}

bool IsWholeExrFile(const TextUnit* path, const ExrFrameFormat& format) {
    return CheckWholeExrFile(path, format) == kFrameWhole;
}

bool HasExrHeaderOf(const TextUnit* path, const ExrFrameFormat& format) {
    FramePlan plan;
    if (MakeFramePlan(format, &plan) != kFramePlanAccepted) return false;
    uint8_t expectedHeader[kExrHeaderCapacity];
    uint8_t header[kExrHeaderCapacity];
    if (BuildExrHeader(plan.format, expectedHeader, kExrHeaderCapacity) != plan.headerBytes) return false;
    InputFile file;
    if (!OpenInputFile(path, &file).ok) return false;
    uint64_t fileBytes = 0;
    const bool matches = InputFileBytes(file, &fileBytes) && fileBytes >= plan.headerBytes + plan.offsetTableBytes &&
                         (plan.compressed || fileBytes == plan.largestFileBytes) &&
                         ReadInputFileAt(file, 0, header, static_cast<size_t>(plan.headerBytes)) &&
                         memcmp(header, expectedHeader, static_cast<size_t>(plan.headerBytes)) == 0;
    CloseInputFile(file);
    return matches;
}
