// The structure each codec writes, as its readers walk it: deflate streams with their checksum,
// run-length codes, B44 blocks, PIZ's bitmap and Huffman sizes, DWA's table of part sizes.
#include "codec/chunk_check.h"

#include <libdeflate.h>

#include "codec/chunk_codec.h"
#include "common/compression.h"

namespace {

// B44 and B44A code each 4 × 4 block of a channel in 14 bytes, or in 3 when it is flat (B44A
// only); a reader tells the two apart by the third byte.
constexpr uint64_t kB44BlockBytes = 14;
constexpr uint64_t kB44FlatBlockBytes = 3;
constexpr uint8_t kB44FlatMark = 13 << 2;

// PIZ: the lowest and highest non-zero byte of its 8192-byte bitmap (2 bytes each), the bitmap's
// bytes between them, the Huffman code's length (4 bytes), then the code.
constexpr uint64_t kPizBitmapBytes = 8192;
// Huffman code: lowest and highest code (4 bytes each), table length, bit count, 4 reserved
// bytes, the table, then the bits.
constexpr uint64_t kHuffmanHeaderBytes = 20;
constexpr uint32_t kHuffmanCodes = 65537;
constexpr size_t kPizStartBytes = 4 + kPizBitmapBytes + 4 + kHuffmanHeaderBytes;

// DWA: eleven 64-bit sizes, then (version 2) the channel rules led by their 16-bit length, then
// the unknown, AC, DC and RLE parts, each as long as its size says.
constexpr uint64_t kDwaSizeCount = 11;
constexpr uint64_t kDwaSizesBytes = 8 * kDwaSizeCount;
enum DwaSize : int { kDwaVersion = 0, kDwaUnknownPacked = 2, kDwaAcPacked = 3, kDwaDcPacked = 4, kDwaRlePacked = 5, kDwaAcCoding = 10 };
constexpr uint64_t kDwaStaticHuffman = 0;
constexpr size_t kDwaStartBytes = 512;

// The zlib stream's first two bytes: deflate with a window of at most 32 KiB, no preset
// dictionary, and a check that makes them a multiple of 31.
constexpr size_t kZlibStartBytes = 2;
constexpr uint8_t kZlibDeflate = 8;
constexpr uint8_t kZlibPresetDictionary = 0x20;  // the sizes, the rules of four channels and the AC part's Huffman header
static_assert(kDwaSizesBytes == 88, "DWA's sizes");
static_assert(kPizStartBytes == kChunkStartCapacity && kDwaStartBytes <= kChunkStartCapacity,
              "every start fits the room its callers give it");

uint64_t Load(const uint8_t* at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

uint64_t B44BlocksPerChannel(const ChunkShape& shape) {
    return ((static_cast<uint64_t>(shape.width) + 3) / 4) * ((static_cast<uint64_t>(shape.lineCount) + 3) / 4);
}

// A Huffman code of exactly bytes bytes.
bool HuffmanCodeFills(const uint8_t* code, uint64_t bytes) {
    if (bytes < kHuffmanHeaderBytes) return false;
    const uint64_t tableBytes = Load(code + 8, 4);
    const uint64_t bits = Load(code + 12, 4);
    return Load(code, 4) < kHuffmanCodes && Load(code + 4, 4) < kHuffmanCodes &&
           kHuffmanHeaderBytes + tableBytes + (bits + 7) / 8 == bytes;
}

bool PizStartFits(const uint8_t* start, uint64_t stored) {
    const uint64_t lowest = Load(start, 2);
    const uint64_t highest = Load(start + 2, 2);
    if (highest >= kPizBitmapBytes) return false;
    const uint64_t codeAt = 4 + (lowest <= highest ? highest - lowest + 1 : 0) + 4;
    if (codeAt > stored) return false;
    const uint64_t codeBytes = Load(start + codeAt - 4, 4);
    if (codeAt + codeBytes != stored) return false;
    // No samples give no code; otherwise its header lies within the start read.
    return codeBytes == 0 || HuffmanCodeFills(start + codeAt, codeBytes);
}

bool DwaStartFits(const uint8_t* start, uint64_t stored, uint64_t startBytes) {
    if (startBytes < kDwaSizesBytes + 2) return false;
    uint64_t sizes[kDwaSizeCount];
    for (uint64_t i = 0; i < kDwaSizeCount; ++i) sizes[i] = Load(start + 8 * i, 8);
    if (sizes[kDwaVersion] != 2) return false;
    const uint64_t rulesBytes = Load(start + kDwaSizesBytes, 2);
    // Each part at most the chunk, so that their sum cannot wrap.
    static const int kParts[] = {kDwaUnknownPacked, kDwaAcPacked, kDwaDcPacked, kDwaRlePacked};
    for (const int part : kParts) {
        if (sizes[part] > stored) return false;
    }
    const uint64_t acAt = kDwaSizesBytes + rulesBytes + sizes[kDwaUnknownPacked];
    if (acAt + sizes[kDwaAcPacked] + sizes[kDwaDcPacked] + sizes[kDwaRlePacked] != stored) return false;
    if (sizes[kDwaAcCoding] != kDwaStaticHuffman || sizes[kDwaAcPacked] == 0) return true;
    // The AC part's Huffman header, when it lies within the start read.
    return acAt + kHuffmanHeaderBytes > startBytes || HuffmanCodeFills(start + acAt, sizes[kDwaAcPacked]);
}

bool ZlibStartFits(const uint8_t* start, uint64_t startBytes) {
    if (startBytes < kZlibStartBytes) return false;
    return (start[0] & 0x0F) == kZlibDeflate && (start[0] >> 4) <= 7 && (start[1] & kZlibPresetDictionary) == 0 &&
           (start[0] << 8 | start[1]) % 31 == 0;
}

// A run-length code whose runs give exactly raw bytes, ending at its last byte.
bool RunsFill(const uint8_t* code, uint64_t bytes, uint64_t raw) {
    uint64_t at = 0;
    uint64_t produced = 0;
    while (at < bytes) {
        const int8_t count = static_cast<int8_t>(code[at]);
        if (count < 0) {
            at += 1 + static_cast<uint64_t>(-count);
            produced += static_cast<uint64_t>(-count);
        } else {
            at += 2;
            produced += static_cast<uint64_t>(count) + 1;
        }
        if (produced > raw) return false;
    }
    return at == bytes && produced == raw;
}

bool B44BlocksFill(const uint8_t* blocks, uint64_t bytes, uint64_t blockCount) {
    uint64_t at = 0;
    for (uint64_t block = 0; block < blockCount; ++block) {
        if (bytes - at < kB44FlatBlockBytes) return false;
        at += blocks[at + 2] >= kB44FlatMark ? kB44FlatBlockBytes : kB44BlockBytes;
        if (at > bytes) return false;
    }
    return at == bytes;
}

}  // namespace

uint64_t ChunkShapeRawBytes(const ChunkShape& shape) {
    return ChunkSampleBytes(shape.width, shape.channelCount, shape.lineCount);
}

size_t ChunkStartBytes(int32_t compression) {
    switch (compression) {
        case kCompressionPiz:
            return kPizStartBytes;
        case kCompressionDwaa:
        case kCompressionDwab:
            return kDwaStartBytes;
        case kCompressionZips:
        case kCompressionZip:
        case kCompressionPxr24:
            return kZlibStartBytes;
        default:
            return 0;
    }
}

bool ChunkStartCanBeWhole(const ChunkShape& shape, const uint8_t* start, uint64_t storedBytes) {
    const uint64_t raw = ChunkShapeRawBytes(shape);
    if (storedBytes == raw) return true;
    const uint64_t blocks = static_cast<uint64_t>(shape.channelCount) * B44BlocksPerChannel(shape);
    const uint64_t startBytes = storedBytes < ChunkStartBytes(shape.compression) ? storedBytes : ChunkStartBytes(shape.compression);
    switch (shape.compression) {
        case kCompressionB44:
            return storedBytes == blocks * kB44BlockBytes;
        case kCompressionB44a:
            // n blocks of 3 bytes, any k of them 11 bytes longer.
            return storedBytes >= blocks * kB44FlatBlockBytes && storedBytes <= blocks * kB44BlockBytes &&
                   (storedBytes - blocks * kB44FlatBlockBytes) % (kB44BlockBytes - kB44FlatBlockBytes) == 0;
        case kCompressionPiz:
            return startBytes >= 4 && PizStartFits(start, storedBytes);
        case kCompressionDwaa:
        case kCompressionDwab:
            return DwaStartFits(start, storedBytes, startBytes);
        case kCompressionZips:
        case kCompressionZip:
        case kCompressionPxr24:
            return ZlibStartFits(start, startBytes);
        default:
            return true;
    }
}

bool ChunkCheckReadsEveryByte(int32_t compression) {
    switch (compression) {
        case kCompressionRle:
        case kCompressionZips:
        case kCompressionZip:
        case kCompressionPxr24:
        case kCompressionB44:
        case kCompressionB44a:
            return true;
        default:
            return false;
    }
}

bool ChunkBytesCanBeWhole(const ChunkShape& shape, const uint8_t* stored, uint64_t storedBytes, ChunkInflater* inflater,
                          uint8_t* inflated) {
    const uint64_t raw = ChunkShapeRawBytes(shape);
    if (storedBytes == raw) return true;
    switch (shape.compression) {
        case kCompressionRle:
            return RunsFill(stored, storedBytes, raw);
        case kCompressionZips:
        case kCompressionZip:
        case kCompressionPxr24: {
            size_t read = 0;
            size_t written = 0;
            const libdeflate_result result = libdeflate_zlib_decompress_ex(
                reinterpret_cast<libdeflate_decompressor*>(inflater), stored, static_cast<size_t>(storedBytes), inflated,
                static_cast<size_t>(raw), &read, &written);
            return result == LIBDEFLATE_SUCCESS && read == storedBytes && written == raw;
        }
        case kCompressionB44:
        case kCompressionB44a:
            return B44BlocksFill(stored, storedBytes, static_cast<uint64_t>(shape.channelCount) * B44BlocksPerChannel(shape));
        default:
            return true;
    }
}

ChunkInflater* OpenChunkInflater() { return reinterpret_cast<ChunkInflater*>(libdeflate_alloc_decompressor()); }

void CloseChunkInflater(ChunkInflater* inflater) {
    if (inflater != nullptr) libdeflate_free_decompressor(reinterpret_cast<libdeflate_decompressor*>(inflater));
}
