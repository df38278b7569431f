// The check of a whole frame file: the expected header, then the offset table read in blocks and
// checked entry by entry, then the last chunk's prefix against the file's length.
#include "exr/exr_whole_file.h"

#include <string.h>

#include "codec/chunk_codec.h"
#include "exr/exr_writer.h"
#include "platform/file.h"

namespace {

constexpr size_t kOffsetBytes = 8;       // one offset table entry
constexpr size_t kChunkPrefixBytes = 8;  // a chunk's first line (int32) and its byte count (uint32)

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

// The layout a format's chunks have in any whole file of it.
struct ChunkLayout {
    int32_t chunkCount;
    int32_t linesPerChunk;
    uint64_t lineBytes;
    bool uncompressed;  // every chunk stored raw: its size is exactly known
};

// Returns the raw size of chunk: the largest size it may be stored with, and an uncompressed
// file's exact one.
uint64_t RawChunkBytes(const ChunkLayout& layout, int32_t height, int32_t chunk) {
    const int32_t firstLine = chunk * layout.linesPerChunk;
    const int32_t lines = height - firstLine < layout.linesPerChunk ? height - firstLine : layout.linesPerChunk;
    return static_cast<uint64_t>(lines) * layout.lineBytes;
}

// Checks the open file's bytes against the header expected for format.
bool IsWholeOpenFile(InputFile file, const ExrFrameFormat& format, const uint8_t* expectedHeader, size_t headerBytes) {
    const ChunkLayout layout{ExrChunkCount(format), ChunkLines(format.compression), ExrLineBytes(format),
                             format.compression == kCompressionNone};
    const uint64_t tableEnd = headerBytes + kOffsetBytes * static_cast<uint64_t>(layout.chunkCount);
    uint64_t fileBytes = 0;
    if (!InputFileBytes(file, &fileBytes) || fileBytes < tableEnd + kChunkPrefixBytes) return false;
    if (layout.uncompressed) {
        uint64_t expectedBytes = tableEnd;
        for (int32_t chunk = 0; chunk < layout.chunkCount; ++chunk) {
            expectedBytes += kChunkPrefixBytes + RawChunkBytes(layout, format.height, chunk);
        }
        if (fileBytes != expectedBytes) return false;
    }

    uint8_t header[kExrHeaderCapacity];
    if (!ReadInputFileAt(file, 0, header, headerBytes) || memcmp(header, expectedHeader, headerBytes) != 0) return false;

    // Each entry: the first right after the table, each next one past the chunk before, by its
    // prefix and at most its raw size (exactly that when uncompressed), all inside the file.
    uint8_t table[kTableBlockEntries * kOffsetBytes];
    uint64_t previous = 0;
    for (int32_t first = 0; first < layout.chunkCount; first += static_cast<int32_t>(kTableBlockEntries)) {
        const size_t remaining = static_cast<size_t>(layout.chunkCount - first);
        const size_t entries = remaining < kTableBlockEntries ? remaining : kTableBlockEntries;
        if (!ReadInputFileAt(file, headerBytes + kOffsetBytes * static_cast<uint64_t>(first), table, entries * kOffsetBytes)) {
            return false;
        }
        for (size_t entry = 0; entry < entries; ++entry) {
            const int32_t chunk = first + static_cast<int32_t>(entry);
            const uint64_t offset = LoadUint64(table + entry * kOffsetBytes);
            if (offset > fileBytes - kChunkPrefixBytes) return false;
            if (chunk == 0) {
                if (offset != tableEnd) return false;
            } else {
                if (offset < previous + kChunkPrefixBytes) return false;
                const uint64_t stored = offset - previous - kChunkPrefixBytes;
                const uint64_t raw = RawChunkBytes(layout, format.height, chunk - 1);
                if (stored > raw || (layout.uncompressed && stored != raw)) return false;
            }
            previous = offset;
        }
    }

    // The last chunk: its prefix names its first line, and its bytes end the file.
    const int32_t lastChunk = layout.chunkCount - 1;
    uint8_t prefix[kChunkPrefixBytes];
    if (!ReadInputFileAt(file, previous, prefix, kChunkPrefixBytes)) return false;
    const uint64_t stored = LoadUint32(prefix + 4);
    const uint64_t raw = RawChunkBytes(layout, format.height, lastChunk);
    if (static_cast<int32_t>(LoadUint32(prefix)) != lastChunk * layout.linesPerChunk) return false;
    if (stored > raw || (layout.uncompressed && stored != raw)) return false;
    return previous + kChunkPrefixBytes + stored == fileBytes;
}

}  // namespace

bool IsWholeExrFile(const TextUnit* path, const ExrFrameFormat& format) {
    if (format.width < 0 || format.width > kExrMaxWidth || format.height <= 0) return false;
    uint8_t expectedHeader[kExrHeaderCapacity];
    const size_t headerBytes = BuildExrHeader(format, expectedHeader, kExrHeaderCapacity);
    if (headerBytes == 0) return false;
    InputFile file;
    if (!OpenInputFile(path, &file)) return false;
    const bool whole = IsWholeOpenFile(file, format, expectedHeader, headerBytes);
    CloseInputFile(file);
    return whole;
}
