// The file layout: the header of the frame's format, an offset table, then the chunks, each its
// lines' samples regrouped by channel, compressed or as they are.
#include "exr/exr_writer.h"

#include <stdlib.h>
#include <string.h>

#include "codec/chunk_codec.h"
#include "common/byte_order.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "samples and the offset table are stored in the file as they lie in memory: little-endian only"
#endif

namespace {

// Pixels regrouped at a time through a tile when the file has no A channel.
constexpr size_t kTilePixels = 1024;

// Where the row path puts each HF64 sample (R 0, G 1, B 2, A 3): ChannelRuns lists A, B, G, R.
int RunOfSample(int32_t sample) { return 3 - sample; }

// Regroups one row into one line of the file at line (its channel runs one after another). Alpha
// goes to a scratch tile when the file has no A channel: the row paths always produce all four runs.
void RegroupLine(RowPath path, const uint16_t* row, size_t width, int32_t divideByAlpha, const ExrChannelList& channels,
                 uint8_t* line) {
    uint8_t* runs[kMaxChannels];
    for (int32_t c = 0; c < channels.count; ++c) runs[c] = line + static_cast<size_t>(c) * width * kBytesPerSample;
    if (channels.count == 4) {
        SplitPixelsIntoChannels(path, row, width, divideByAlpha, ChannelRuns{runs[0], runs[1], runs[2], runs[3]});
        return;
    }
    uint8_t alphaTile[kTilePixels * kBytesPerSample];
    for (size_t x = 0; x < width; x += kTilePixels) {
        const size_t piece = width - x < kTilePixels ? width - x : kTilePixels;
        uint8_t* tileRuns[4] = {alphaTile, alphaTile, alphaTile, alphaTile};
        for (int32_t c = 0; c < channels.count; ++c) tileRuns[RunOfSample(channels.sourceSample[c])] = runs[c] + x * kBytesPerSample;
        SplitPixelsIntoChannels(path, row + x * kSamplesPerPixel, piece, divideByAlpha,
                                ChannelRuns{tileRuns[0], tileRuns[1], tileRuns[2], tileRuns[3]});
    }
}

// Fails the file for reason, unless it failed before. Returns nothing.
void Fail(ExrFileWriter* writer, FrameFailureReason reason) {
    if (writer->failed) return;
    writer->failed = true;
    writer->failure = reason;
}

void Append(ExrFileWriter* writer, const void* bytes, size_t count) {
    if (writer->failed || count == 0) return;
    const FileResult written = WriteOutputFile(writer->file, bytes, count);
    if (!written.ok) Fail(writer, written.reason);
    writer->fileBytes += count;
}

}  // namespace

size_t EncodeExrBand(const FramePlan& plan, const uint16_t* pixels, int32_t divideByAlpha, int32_t band,
                     ChunkCodec* codec, uint8_t* scratch, uint8_t* out, RowPath rowPath) {
    int32_t endChunk;
    const int32_t firstChunk = PlanBandChunks(plan, band, &endChunk);
    const size_t width = static_cast<size_t>(plan.format.width);
    const size_t lineBytes = static_cast<size_t>(plan.lineBytes);
    const size_t rowSamples = width * kSamplesPerPixel;
    const bool compress = plan.compressed && codec != nullptr && scratch != nullptr && width > 0;
    const FloatMode floatMode = EnterDefaultFloatMode();
    uint8_t* at = out;
    for (int32_t chunk = firstChunk; chunk < endChunk; ++chunk) {
        const int32_t firstLine = chunk * plan.linesPerChunk;
        const int32_t lineCount = PlanChunkLines(plan, chunk);
        const size_t rawBytes = static_cast<size_t>(PlanChunkRawBytes(plan, chunk));
        uint8_t* data = at + kExrChunkPrefixBytes;
        uint8_t* lines = compress ? scratch : data;
        for (int32_t line = 0; line < lineCount; ++line) {
            RegroupLine(rowPath, pixels + static_cast<size_t>(firstLine + line) * rowSamples, width, divideByAlpha,
                        plan.channels, lines + static_cast<size_t>(line) * lineBytes);
        }
        size_t storedBytes = rawBytes;
        if (compress) {
            const ChunkRequest request{plan.format.compression, static_cast<float>(plan.format.dwaLevel),
                                       plan.format.width, firstLine, lineCount, plan.channelNames, scratch};
            // Kept compressed only when smaller: a reader takes a chunk of its raw size as raw.
            const size_t packed = CompressChunk(codec, request, data, rawBytes);
            if (packed > 0 && packed < rawBytes) {
                storedBytes = packed;
            } else {
                memcpy(data, scratch, rawBytes);
            }
        }
        StoreUint32(at, static_cast<uint32_t>(firstLine));
        StoreUint32(at + 4, static_cast<uint32_t>(storedBytes));
        at = data + storedBytes;
    }
    RestoreFloatMode(floatMode);
    return static_cast<size_t>(at - out);
}

void BeginExrFile(ExrFileWriter* writer, const FramePlan& plan, OutputFile file, uint64_t* offsets) {
    *writer = ExrFileWriter{&plan, file, offsets, 0, 0, false, kFailureDeviceError};
    uint8_t header[kExrHeaderCapacity];
    const size_t headerBytes = BuildExrHeader(plan.format, header, sizeof header);
    if (headerBytes != plan.headerBytes) Fail(writer, kFailureDeviceError);
    Append(writer, header, headerBytes);
    // Every uncompressed chunk has its raw size, so its table goes in its place at once and the
    // file is written front to back; compressed sizes are known only once each chunk is encoded.
    uint64_t chunkOffset = plan.headerBytes + plan.offsetTableBytes;
    for (int32_t chunk = 0; chunk < plan.chunkCount; ++chunk) {
        offsets[chunk] = plan.compressed ? 0 : chunkOffset;
        chunkOffset += kExrChunkPrefixBytes + PlanChunkRawBytes(plan, chunk);
    }
    Append(writer, offsets, static_cast<size_t>(plan.offsetTableBytes));
}

void PutExrBand(ExrFileWriter* writer, const uint8_t* band, size_t bytes) {
    if (writer->failed) return;
    const FramePlan& plan = *writer->plan;
    // The band's chunks must be the ones the table expects next, each within its raw size.
    size_t at = 0;
    while (at < bytes) {
        const int32_t chunk = writer->chunksPut;
        if (chunk >= plan.chunkCount || bytes - at < kExrChunkPrefixBytes ||
            LoadUint32(band + at) != static_cast<uint32_t>(chunk * plan.linesPerChunk)) {
            Fail(writer, kFailureDeviceError);
            return;
        }
        const uint64_t storedBytes = LoadUint32(band + at + 4);
        if (storedBytes > PlanChunkRawBytes(plan, chunk) ||
            storedBytes > bytes - at - kExrChunkPrefixBytes) {
            Fail(writer, kFailureDeviceError);
            return;
        }
        writer->offsets[chunk] = writer->fileBytes + at;
        at += kExrChunkPrefixBytes + static_cast<size_t>(storedBytes);
        ++writer->chunksPut;
    }
    Append(writer, band, bytes);
}

bool CompleteExrFile(ExrFileWriter* writer) {
    const FramePlan& plan = *writer->plan;
    if (writer->chunksPut != plan.chunkCount) Fail(writer, kFailureDeviceError);
    if (!writer->failed && plan.compressed && plan.offsetTableBytes > 0) {
        const FileResult filled = WriteOutputFileAt(writer->file, plan.headerBytes, writer->offsets,
                                                    static_cast<size_t>(plan.offsetTableBytes));
        if (!filled.ok) Fail(writer, filled.reason);
    }
    return !writer->failed;
}
