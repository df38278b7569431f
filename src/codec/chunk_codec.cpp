// The codec's entry: request checks, the per-thread workspace, and one switch over the families.
#include "codec/chunk_codec.h"

#include <cstdlib>
#include <cstring>

#include "codec/codec_families.h"
#include "common/host_pixels.h"

// What a workspace holds is made for the chunks it meets and released when a chunk of another
// compression, width or channel set comes, so that it never keeps what an earlier geometry needed.
struct ChunkCodec {
    int32_t compression;  // the chunks' geometry the state below was made for (0: nothing held)
    int32_t width;
    size_t channelCount;
    uint8_t* scratch;  // the byte filter of RLE and ZIP, or PXR24's predictor
    size_t scratchCapacity;
    DeflateCodec* deflate;
    CoreCodec* core;
    DwaCodec* dwa;
};

namespace {

// Lines a chunk may start below the top so that its last line, and DWA's largest chunk past it,
// stay within int32_t.
constexpr int32_t kMaxFirstLine = INT32_MAX - 2 * kMaxChunkLines;

size_t ChannelCount(const char* names) {
    if (names == nullptr) return 0;
    size_t count = 0;
    while (count <= static_cast<size_t>(kMaxChannels) && names[count] != '\0') ++count;
    return count;
}

// A workspace's heap at its peak, measured natively (a counting allocator around every call,
// tests/codec/chunk_codec_memory_test) as rawEighths / 8 of a chunk's raw bytes, plus
// channelEighths / 8 of one channel's share of them, plus fixedBytes. DWA sizes its buffers for the
// compression's whole chunk whatever the lines of the chunk at hand; the others for those lines.
struct WorkspaceCost {
    uint32_t rawEighths;
    uint32_t channelEighths;
    uint32_t fixedBytes;
    bool wholeChunk;
};

constexpr uint32_t kKiB = 1024;

// Measured at widths 1 to 16,384, 1 to 4 channels, DWA levels 0, 45 and 1000:
// RLE: the raw chunk (its filtered copy) and 64 bytes.
// ZIPS: the filtered copy and libdeflate's level-4 compressor, 656.7 KiB (with ZIP's and PXR24's:
// 4.1 KiB of compressors' record, chiefly the deflated form of a flat chunk kept for the next).
// ZIP: the filtered copy and libdeflate's compressors of levels 4, 3 and 2, 3 × 656.7 KiB (each
// made when a chunk first needs it).
// PIZ: 2.10 × raw and 1.95 MiB (the core's Huffman coder's tables, during a call).
// PXR24: the predicted copy and libdeflate's compressors of levels 4, 3 and 1, 1503.3 KiB.
// B44, B44A: nothing (the blocks are read from the chunk and packed into the output).
// DWAA, DWAB: 3.0 × the whole chunk's raw bytes for B, G, R (lossy), 5.0 × for A (run-length and
// zlib), 2.0 × for other channels, and 1.99 MiB (the Huffman coder again).
const WorkspaceCost kWorkspaceCosts[kCompressionCount] = {
    {0, 0, 0, false},              // none: no workspace
    {8, 0, 0, false},              // RLE
    {8, 0, 1984 * kKiB, false},    // ZIPS
    {8, 0, 1984 * kKiB, false},    // ZIP
    {17, 0, 2048 * kKiB, false},   // PIZ
    {8, 0, 1520 * kKiB, false},    // PXR24
    {0, 0, 0, false},              // B44
    {0, 0, 0, false},              // B44A
    {24, 16, 2048 * kKiB, true},   // DWAA: 3 × raw, and 2 × more for at most one channel named A
    {24, 16, 2048 * kKiB, true},   // DWAB
};
static_assert(sizeof kWorkspaceCosts / sizeof kWorkspaceCosts[0] == kCompressionCount, "a cost per compression");

// The bound adds an eighth to the measured model, and 64 KiB for the allocator's own rounding and
// the workspace's records.
constexpr uint64_t kWorkspaceMarginBytes = 64 * kKiB;

bool GrowScratch(ChunkCodec* codec, size_t bytes) {
    if (codec->scratchCapacity >= bytes) return true;
    uint8_t* grown = static_cast<uint8_t*>(std::malloc(bytes));
    if (grown == nullptr) return false;
    std::free(codec->scratch);
    codec->scratch = grown;
    codec->scratchCapacity = bytes;
    return true;
}

void ReleaseHeld(ChunkCodec* codec) {
    CloseDwaCodec(codec->dwa);
    CloseCoreCodec(codec->core);
    CloseDeflateCodec(codec->deflate);
    std::free(codec->scratch);
    codec->dwa = nullptr;
    codec->core = nullptr;
    codec->deflate = nullptr;
    codec->scratch = nullptr;
    codec->scratchCapacity = 0;
}

}  // namespace

size_t ChunkRawBytes(const ChunkRequest& request) {
    const size_t channels = ChannelCount(request.channelNames);
    if (channels == 0 || channels > static_cast<size_t>(kMaxChannels)) return 0;
    if (request.width < 1 || request.lineCount < 1 || request.lineCount > ChunkLines(request.compression)) return 0;
    if (request.firstLine < 0 || request.firstLine > kMaxFirstLine) return 0;
    const uint64_t bytes = ChunkSampleBytes(request.width, static_cast<int32_t>(channels), request.lineCount);
    if (bytes > kMaxChunkBytes) return 0;
    return static_cast<size_t>(bytes);
}

size_t ChunkCompressBound(const ChunkRequest& request) { return ChunkRawBytes(request); }

size_t ChunkCodecWorkspaceBytes(int32_t compression, int32_t width, int32_t lineCount, int32_t channelCount) {
    if (compression <= kCompressionNone || compression >= kCompressionCount) return 0;
    if (width < 1 || lineCount < 1 || lineCount > ChunkLines(compression)) return 0;
    if (channelCount < 1 || channelCount > kMaxChannels) return 0;
    if (ChunkSampleBytes(width, channelCount, lineCount) > kMaxChunkBytes) return 0;
    const WorkspaceCost& cost = kWorkspaceCosts[compression];
    // Below 2^42 bytes, times 24: far within 64 bits.
    const uint64_t rawBytes = ChunkSampleBytes(width, channelCount, cost.wholeChunk ? ChunkLines(compression) : lineCount);
    const uint64_t channelBytes = rawBytes / static_cast<uint64_t>(channelCount);
    const uint64_t model = (rawBytes * cost.rawEighths + channelBytes * cost.channelEighths) / 8 + cost.fixedBytes;
    return static_cast<size_t>(model + model / 8 + kWorkspaceMarginBytes);
}

ChunkCodec* OpenChunkCodec() { return static_cast<ChunkCodec*>(std::calloc(1, sizeof(ChunkCodec))); }

void CloseChunkCodec(ChunkCodec* codec) {
    if (codec == nullptr) return;
    ReleaseHeld(codec);
    std::free(codec);
}

size_t CompressChunk(ChunkCodec* codec, const ChunkRequest& request, uint8_t* out, size_t outCapacity) {
    if (codec == nullptr || out == nullptr || request.samples == nullptr) return 0;
    const size_t rawBytes = ChunkRawBytes(request);
    if (rawBytes == 0 || outCapacity < rawBytes) return 0;
    // Kept compressed only when smaller than raw: a reader takes a chunk whose size equals the
    // raw size for raw data.
    const size_t outLimit = rawBytes - 1;
    const size_t channelCount = ChannelCount(request.channelNames);
    if (codec->compression != request.compression || codec->width != request.width ||
        codec->channelCount != channelCount) {
        ReleaseHeld(codec);
        codec->compression = request.compression;
        codec->width = request.width;
        codec->channelCount = channelCount;
    }
    size_t packed = 0;
    switch (request.compression) {
        case kCompressionRle:
            if (!GrowScratch(codec, rawBytes)) return 0;
            packed = CompressRle(request, rawBytes, codec->scratch, out, outLimit);
            break;
        case kCompressionZips:
        case kCompressionZip:
        case kCompressionPxr24:
            if (!GrowScratch(codec, rawBytes)) return 0;
            packed = CompressWithDeflate(&codec->deflate, request, rawBytes, codec->scratch, out, outLimit);
            break;
        case kCompressionB44:
        case kCompressionB44a:
            packed = CompressB44(request, rawBytes, out, outLimit);
            break;
        case kCompressionPiz:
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
