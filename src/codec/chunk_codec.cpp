// The codec's entry: request checks, the per-thread workspace, and one switch over the families.
#include "codec/chunk_codec.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>

#include "codec/codec_families.h"

struct ChunkCodec {
    uint8_t* filtered;  // scratch for the byte filter of RLE and ZIP
    size_t filteredCapacity;
    libdeflate_compressor* deflater;
    CoreCodec* core;
    DwaCodec* dwa;
};

namespace {

constexpr int32_t kBytesPerHalf = 2;
// Lines a chunk may start below the top so that its last line, and DWA's largest chunk past it,
// stay within int32_t.
constexpr int32_t kMaxFirstLine = INT32_MAX - 2 * 256;

size_t ChannelCount(const char* names) {
    if (names == nullptr) return 0;
    size_t count = 0;
    while (count <= static_cast<size_t>(kCodecMaxChannels) && names[count] != '\0') ++count;
    return count;
}

bool GrowFiltered(ChunkCodec* codec, size_t bytes) {
    if (codec->filteredCapacity >= bytes) return true;
    uint8_t* grown = static_cast<uint8_t*>(std::malloc(bytes));
    if (grown == nullptr) return false;
    std::free(codec->filtered);
    codec->filtered = grown;
    codec->filteredCapacity = bytes;
    return true;
}

}  // namespace

int32_t ChunkLines(int32_t compression) {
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
            return 256;
        default:
            return 1;  // none, RLE, ZIPS
    }
}

size_t ChunkRawBytes(const ChunkRequest& request) {
    const size_t channels = ChannelCount(request.channelNames);
    if (channels == 0 || channels > static_cast<size_t>(kCodecMaxChannels)) return 0;
    if (request.width < 1 || request.lineCount < 1 || request.lineCount > ChunkLines(request.compression)) return 0;
    if (request.firstLine < 0 || request.firstLine > kMaxFirstLine) return 0;
    // At most 4 × 2 × 256 × INT32_MAX: no overflow in 64 bits.
    const uint64_t bytes = uint64_t{channels} * kBytesPerHalf * static_cast<uint64_t>(request.width) *
                           static_cast<uint64_t>(request.lineCount);
    if (bytes > kCodecMaxRawBytes) return 0;
    return static_cast<size_t>(bytes);
}

size_t ChunkCompressBound(const ChunkRequest& request) { return ChunkRawBytes(request); }

size_t ChunkCodecWorkspaceBytes(int32_t compression, int32_t width, int32_t lineCount, int32_t channelCount) {
    if (compression <= kCompressionNone || compression >= kCompressionCount || width < 0 || lineCount < 0 ||
        channelCount < 0) {
        return 0;
    }
    const uint64_t raw = uint64_t{static_cast<uint32_t>(channelCount)} * kBytesPerHalf * static_cast<uint64_t>(width) *
                         static_cast<uint64_t>(lineCount);
    constexpr uint64_t kLibraryBytes = 2u << 20;
    switch (compression) {
        case kCompressionRle:
        case kCompressionZips:
        case kCompressionZip:
            return static_cast<size_t>(raw + kLibraryBytes);
        case kCompressionDwaa:
        case kCompressionDwab:
            return static_cast<size_t>(6 * raw + kLibraryBytes);
        default:
            return static_cast<size_t>(3 * raw + kLibraryBytes);
    }
}

ChunkCodec* OpenChunkCodec() {
    ChunkCodec* codec = static_cast<ChunkCodec*>(std::calloc(1, sizeof(ChunkCodec)));
    if (codec == nullptr) return nullptr;
    codec->deflater = libdeflate_alloc_compressor(kZipDeflateLevel);
    if (codec->deflater == nullptr) {
        std::free(codec);
        return nullptr;
    }
    return codec;
}

void CloseChunkCodec(ChunkCodec* codec) {
    if (codec == nullptr) return;
    CloseDwaCodec(codec->dwa);
    CloseCoreCodec(codec->core);
    libdeflate_free_compressor(codec->deflater);
    std::free(codec->filtered);
    std::free(codec);
}

size_t CompressChunk(ChunkCodec* codec, const ChunkRequest& request, uint8_t* out, size_t outCapacity) {
    if (codec == nullptr || out == nullptr || request.samples == nullptr) return 0;
    const size_t rawBytes = ChunkRawBytes(request);
    if (rawBytes == 0 || outCapacity < rawBytes) return 0;
    // Kept compressed only when smaller than raw: a reader takes a chunk whose size equals the
    // raw size for raw data.
    const size_t outLimit = rawBytes - 1;
    size_t packed = 0;
    switch (request.compression) {
        case kCompressionRle:
            if (!GrowFiltered(codec, rawBytes)) return 0;
            packed = CompressRle(request, rawBytes, codec->filtered, out, outLimit);
            break;
        case kCompressionZips:
        case kCompressionZip:
            if (!GrowFiltered(codec, rawBytes)) return 0;
            packed = CompressZip(codec->deflater, request, rawBytes, codec->filtered, out, outLimit);
            break;
        case kCompressionPiz:
        case kCompressionPxr24:
        case kCompressionB44:
        case kCompressionB44a:
            packed = CompressWithCore(&codec->core, request, rawBytes, out, outLimit);
            break;
        case kCompressionDwaa:
        case kCompressionDwab:
            if (!(request.dwaLevel >= kDwaLevelMin && request.dwaLevel <= kDwaLevelMax)) return 0;
            packed = CompressWithDwa(&codec->dwa, request, rawBytes, out, outLimit);
            break;
        default:
            return 0;
    }
    return packed <= outLimit ? packed : 0;
}
