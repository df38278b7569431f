// The file layout: the header of the frame's format, an offset table, then the chunks, each its
// lines' samples regrouped by channel, compressed or as they are.
#include "exr/exr_writer.h"

#include <stdlib.h>
#include <string.h>

#include "codec/chunk_codec.h"
#include "exr/exr_writer_path.h"
#include "platform/file.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "samples are stored in the file as they lie in memory: little-endian only"
#endif

namespace {

// Used when not even the heap buffer can be had: small enough for any host thread's stack.
constexpr size_t kStackWriteBufferBytes = 64 * 1024;
static_assert(kStackWriteBufferBytes >= kExrHeaderCapacity + 8, "the header and a block prefix fit");

struct ByteWriter {
    OutputFile file;
    uint8_t* buffer;
    size_t capacity;
    size_t used;
    bool failed;
};

void Flush(ByteWriter* writer) {
    if (writer->used > 0 && !writer->failed) {
        writer->failed = !WriteOutputFile(writer->file, writer->buffer, writer->used);
    }
    writer->used = 0;
}

// Returns room for at least `bytes` (at most the buffer's capacity) at the buffer's end.
uint8_t* Reserve(ByteWriter* writer, size_t bytes) {
    if (writer->capacity - writer->used < bytes) Flush(writer);
    return writer->buffer + writer->used;
}

// Appends bytes owned by the caller; a run at least as large as the buffer goes straight to the file.
void PutBytes(ByteWriter* writer, const uint8_t* bytes, size_t count) {
    if (writer->capacity - writer->used < count) Flush(writer);
    if (count >= writer->capacity) {
        if (!writer->failed) writer->failed = !WriteOutputFile(writer->file, bytes, count);
        return;
    }
    memcpy(writer->buffer + writer->used, bytes, count);
    writer->used += count;
}

void StoreUint32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void StoreUint64(uint8_t* at, uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Pixels regrouped at a time through a tile: a row's block larger than the whole buffer, or the
// alpha samples of a file that has no A channel.
constexpr size_t kTilePixels = 1024;

// Where the row path puts each HF64 sample (R 0, G 1, B 2, A 3): ChannelRuns lists A, B, G, R.
int RunOfSample(int32_t sample) { return 3 - sample; }

// Regroups count pixels into the runs of the format's channels, run c at runs[c]. Alpha goes to
// a scratch tile when the file has no A channel: the row paths always produce all four runs.
void SplitIntoFileChannels(RowPath path, const uint16_t* pixels, size_t count, int32_t divideByAlpha,
                           const ExrChannelList& channels, uint8_t* const* runs) {
    if (channels.count == 4) {
        SplitPixelsIntoChannels(path, pixels, count, divideByAlpha, ChannelRuns{runs[0], runs[1], runs[2], runs[3]});
        return;
    }
    uint8_t alphaTile[kTilePixels * kBytesPerSample];
    for (size_t x = 0; x < count; x += kTilePixels) {
        const size_t piece = count - x < kTilePixels ? count - x : kTilePixels;
        uint8_t* tileRuns[4] = {alphaTile, alphaTile, alphaTile, alphaTile};
        for (int32_t c = 0; c < channels.count; ++c) tileRuns[RunOfSample(channels.sourceSample[c])] = runs[c] + x * kBytesPerSample;
        SplitPixelsIntoChannels(path, pixels + x * kSamplesPerPixel, piece, divideByAlpha,
                                ChannelRuns{tileRuns[0], tileRuns[1], tileRuns[2], tileRuns[3]});
    }
}

// Regroups one row into one line of the file at line (its channel runs one after another).
void RegroupLine(RowPath path, const uint16_t* row, size_t width, int32_t divideByAlpha, const ExrChannelList& channels,
                 uint8_t* line) {
    uint8_t* runs[kExrMaxChannels];
    for (int32_t c = 0; c < channels.count; ++c) runs[c] = line + static_cast<size_t>(c) * width * kBytesPerSample;
    SplitIntoFileChannels(path, row, width, divideByAlpha, channels, runs);
}

// Appends one row's channel runs. A line that fits in the buffer is regrouped straight into it;
// a wider one goes channel by channel through a small tile.
void PutRowChannels(ByteWriter* writer, RowPath path, const uint16_t* row, size_t width, int32_t divideByAlpha,
                    const ExrChannelList& channels) {
    const size_t lineBytes = static_cast<size_t>(channels.count) * width * kBytesPerSample;
    if (lineBytes <= writer->capacity) {
        RegroupLine(path, row, width, divideByAlpha, channels, Reserve(writer, lineBytes));
        writer->used += lineBytes;
        return;
    }
    uint8_t tile[4][kTilePixels * kBytesPerSample];
    for (int32_t channel = 0; channel < channels.count; ++channel) {
        const uint8_t* run = tile[RunOfSample(channels.sourceSample[channel])];
        for (size_t x = 0; x < width;) {
            size_t pixels = (writer->capacity - writer->used) / kBytesPerSample;
            if (pixels == 0) {
                Flush(writer);
                pixels = writer->capacity / kBytesPerSample;
            }
            if (pixels > kTilePixels) pixels = kTilePixels;
            if (pixels > width - x) pixels = width - x;
            SplitPixelsIntoChannels(path, row + x * kSamplesPerPixel, pixels, divideByAlpha,
                                    ChannelRuns{tile[0], tile[1], tile[2], tile[3]});
            memcpy(writer->buffer + writer->used, run, pixels * kBytesPerSample);
            writer->used += pixels * kBytesPerSample;
            x += pixels;
        }
    }
}

// The one place a file's header is put: returns its length (0 when the format has none).
uint64_t PutHeader(ByteWriter* writer, const ExrFrameFormat& format) {
    const size_t length = BuildExrHeader(format, Reserve(writer, kExrHeaderCapacity), kExrHeaderCapacity);
    writer->used += length;
    return length;
}

void PutChunkPrefix(ByteWriter* writer, int32_t firstLine, uint64_t byteCount) {
    uint8_t* prefix = Reserve(writer, 8);
    StoreUint32(prefix, static_cast<uint32_t>(firstLine));
    StoreUint32(prefix + 4, static_cast<uint32_t>(byteCount));
    writer->used += 8;
}

// Puts the whole file under the frame's name; a frame that was not written whole leaves no file.
int32_t Finish(ByteWriter* writer) {
    Flush(writer);
    if (writer->failed) {
        DiscardOutputFile(writer->file);
        return 0;
    }
    return CommitOutputFile(writer->file) ? 1 : 0;
}

int32_t LinesOfChunk(const ExrFrameFormat& format, int32_t linesPerChunk, int32_t chunk) {
    const int32_t firstLine = chunk * linesPerChunk;
    return format.height - firstLine < linesPerChunk ? format.height - firstLine : linesPerChunk;
}

// What the caller's thread needs to compress a frame's chunks itself: the stored size of every
// chunk, found in a first pass, and room for one raw chunk and its compressed form.
struct ChunkSizes {
    uint32_t* storedBytes;  // chunkCount entries; a chunk stored raw has its raw size
    uint8_t* raw;
    uint8_t* compressed;
    size_t rawCapacity;
};

ChunkRequest RequestOf(const ExrFrameFormat& format, const char* channelNames, int32_t firstLine, int32_t lineCount,
                       const uint8_t* samples) {
    return ChunkRequest{format.compression, static_cast<float>(format.dwaLevel), format.width, firstLine,
                        lineCount, channelNames, samples};
}

// Regroups and compresses one chunk into sizes->compressed. Returns its compressed length, or 0
// when it is stored raw.
size_t CompressChunkOfFrame(const uint16_t* pixels, const ExrFrameFormat& format, int32_t divideByAlpha, RowPath path,
                            ChunkCodec* codec, int32_t firstLine, int32_t lineCount, ChunkSizes* sizes) {
    const ExrChannelList channels = ExrChannels(format);
    const size_t lineBytes = static_cast<size_t>(ExrLineBytes(format));
    const size_t rowSamples = static_cast<size_t>(format.width) * kSamplesPerPixel;
    for (int32_t line = 0; line < lineCount; ++line) {
        RegroupLine(path, pixels + static_cast<size_t>(firstLine + line) * rowSamples, static_cast<size_t>(format.width),
                    divideByAlpha, channels, sizes->raw + static_cast<size_t>(line) * lineBytes);
    }
    const char names[kExrMaxChannels + 1] = {channels.names[0], channels.names[1], channels.names[2],
                                             channels.count == 4 ? channels.names[3] : '\0', 0};
    return CompressChunk(codec, RequestOf(format, names, firstLine, lineCount, sizes->raw), sizes->compressed,
                         sizes->rawCapacity);
}

// Takes the first pass's memory; returns false (nothing held) when the chunks are to be stored raw.
bool MeasureChunks(const uint16_t* pixels, const ExrFrameFormat& format, int32_t divideByAlpha, RowPath path,
                   ChunkCodec* codec, int32_t chunkCount, ChunkSizes* sizes) {
    if (format.compression == kCompressionNone || codec == nullptr || chunkCount == 0 || format.width == 0) return false;
    const int32_t linesPerChunk = ChunkLines(format.compression);
    const uint64_t rawCapacity = static_cast<uint64_t>(linesPerChunk) * ExrLineBytes(format);
    if (rawCapacity > kCodecMaxRawBytes) return false;
    sizes->rawCapacity = static_cast<size_t>(rawCapacity);
    sizes->storedBytes = static_cast<uint32_t*>(malloc(static_cast<size_t>(chunkCount) * sizeof(uint32_t)));
    sizes->raw = static_cast<uint8_t*>(malloc(2 * sizes->rawCapacity));
    sizes->compressed = sizes->raw + sizes->rawCapacity;
    if (sizes->storedBytes == nullptr || sizes->raw == nullptr) {
        free(sizes->storedBytes);
        free(sizes->raw);
        return false;
    }
    for (int32_t chunk = 0; chunk < chunkCount; ++chunk) {
        const int32_t lineCount = LinesOfChunk(format, linesPerChunk, chunk);
        const size_t rawBytes = static_cast<size_t>(lineCount) * static_cast<size_t>(ExrLineBytes(format));
        const size_t compressed = CompressChunkOfFrame(pixels, format, divideByAlpha, path, codec, chunk * linesPerChunk,
                                                       lineCount, sizes);
        sizes->storedBytes[chunk] = static_cast<uint32_t>(compressed > 0 ? compressed : rawBytes);
    }
    return true;
}

int32_t WriteFrame(const uint16_t* pixels, const ExrFrameFormat& format, const TextUnit* path, int32_t divideByAlpha,
                   RowPath rowPath, uint8_t* writeBuffer, size_t capacity, ChunkCodec* codec) {
    if (format.width < 0 || format.width > kExrMaxWidth) return 0;
    if (format.compression < kCompressionNone || format.compression >= kCompressionCount) return 0;
    const int32_t rows = format.height > 0 ? format.height : 0;
    if (pixels == nullptr && rows > 0 && format.width > 0) return 0;

    const ExrChannelList channels = ExrChannels(format);
    const uint64_t lineBytes = ExrLineBytes(format);
    const int32_t linesPerChunk = ChunkLines(format.compression);
    const int32_t chunkCount = ExrChunkCount(format);
    const FloatMode floatMode = EnterDefaultFloatMode();
    ChunkSizes sizes{};
    const bool measured = MeasureChunks(pixels, format, divideByAlpha, rowPath, codec, chunkCount, &sizes);

    OutputFile file;
    if (ClaimOutputFile(path, &file) != kOutputCreated) {
        RestoreFloatMode(floatMode);
        if (measured) {
            free(sizes.storedBytes);
            free(sizes.raw);
        }
        return 0;
    }
    ByteWriter writer{file, writeBuffer, capacity, 0, false};
    const uint64_t headerBytes = PutHeader(&writer, format);

    uint64_t chunkOffset = headerBytes + 8 * static_cast<uint64_t>(chunkCount);
    for (int32_t chunk = 0; chunk < chunkCount; ++chunk) {
        StoreUint64(Reserve(&writer, 8), chunkOffset);
        writer.used += 8;
        const uint64_t rawBytes = static_cast<uint64_t>(LinesOfChunk(format, linesPerChunk, chunk)) * lineBytes;
        chunkOffset += 8 + (measured ? sizes.storedBytes[chunk] : rawBytes);
    }

    const size_t rowSamples = static_cast<size_t>(format.width) * kSamplesPerPixel;
    for (int32_t chunk = 0; chunk < chunkCount && !writer.failed; ++chunk) {
        const int32_t firstLine = chunk * linesPerChunk;
        const int32_t lineCount = LinesOfChunk(format, linesPerChunk, chunk);
        const uint64_t rawBytes = static_cast<uint64_t>(lineCount) * lineBytes;
        if (measured && sizes.storedBytes[chunk] < rawBytes) {
            // The same chunk compresses to the same bytes; anything else would break the table.
            const size_t compressed = CompressChunkOfFrame(pixels, format, divideByAlpha, rowPath, codec, firstLine,
                                                           lineCount, &sizes);
            if (compressed != sizes.storedBytes[chunk]) {
                writer.failed = true;
                break;
            }
            PutChunkPrefix(&writer, firstLine, compressed);
            PutBytes(&writer, sizes.compressed, compressed);
            continue;
        }
        PutChunkPrefix(&writer, firstLine, rawBytes);
        for (int32_t y = firstLine; y < firstLine + lineCount; ++y) {
            PutRowChannels(&writer, rowPath, pixels + static_cast<size_t>(y) * rowSamples,
                           static_cast<size_t>(format.width), divideByAlpha, channels);
        }
    }
    RestoreFloatMode(floatMode);
    if (measured) {
        free(sizes.storedBytes);
        free(sizes.raw);
    }
    return Finish(&writer);
}

// Kept out of line so that its buffer takes stack only when the heap had none to give.
__attribute__((noinline)) int32_t WriteFrameOnStack(const uint16_t* pixels, const ExrFrameFormat& format,
                                                    const TextUnit* path, int32_t divideByAlpha, RowPath rowPath,
                                                    ChunkCodec* codec) {
    uint8_t buffer[kStackWriteBufferBytes];
    return WriteFrame(pixels, format, path, divideByAlpha, rowPath, buffer, kStackWriteBufferBytes, codec);
}

// Writes an uncompressed four-channel file through a heap buffer of the call's own, or the stack
// buffer when there is none.
int32_t WriteFrameWithOwnBuffer(const uint16_t* pixels, int32_t width, int32_t height, const TextUnit* path,
                                int32_t divideByAlpha, RowPath rowPath) {
    const ExrFrameFormat format{width, height, kCompressionNone, kDwaLevelDefault, 1};
    uint8_t* buffer = static_cast<uint8_t*>(malloc(kExrWriteBufferBytes));
    if (buffer == nullptr) return WriteFrameOnStack(pixels, format, path, divideByAlpha, rowPath, nullptr);
    const int32_t written = WriteFrame(pixels, format, path, divideByAlpha, rowPath, buffer, kExrWriteBufferBytes, nullptr);
    free(buffer);
    return written;
}

}  // namespace

uint64_t ExrFileBytes(int32_t width, int32_t height) {
    const uint64_t rows = height > 0 ? static_cast<uint64_t>(height) : 0;
    const uint64_t blockBytes = 8 + 8 * static_cast<uint64_t>(width > 0 ? width : 0);
    return kExrHeaderBytes + rows * 8 + rows * blockBytes;
}

int32_t WriteExrFrame(const uint16_t* pixels, int32_t width, int32_t height, const TextUnit* path,
                      int32_t divideByAlpha) {
    return WriteFrameWithOwnBuffer(pixels, width, height, path, divideByAlpha, FastestRowPath());
}

int32_t WriteExrFrameOnPath(const uint16_t* pixels, int32_t width, int32_t height, const TextUnit* path,
                            int32_t divideByAlpha, RowPath rowPath) {
    if (!IsRowPathSupported(rowPath)) return 0;
    return WriteFrameWithOwnBuffer(pixels, width, height, path, divideByAlpha, rowPath);
}

int32_t WriteExrFrameThrough(const uint16_t* pixels, const ExrFrameFormat& format, const TextUnit* path,
                             int32_t divideByAlpha, uint8_t* writeBuffer, size_t capacity, ChunkCodec* codec) {
    if (writeBuffer == nullptr) return WriteFrameOnStack(pixels, format, path, divideByAlpha, FastestRowPath(), codec);
    return WriteFrame(pixels, format, path, divideByAlpha, FastestRowPath(), writeBuffer, capacity, codec);
}

uint64_t ExrLineBytes(const ExrFrameFormat& format) {
    const uint64_t width = static_cast<uint64_t>(format.width > 0 ? format.width : 0);
    return static_cast<uint64_t>(ExrChannels(format).count) * width * kBytesPerSample;
}

int32_t ExrChunkCount(const ExrFrameFormat& format) {
    if (format.height <= 0) return 0;
    const int64_t linesPerChunk = ChunkLines(format.compression);
    return static_cast<int32_t>((static_cast<int64_t>(format.height) + linesPerChunk - 1) / linesPerChunk);
}

void RegroupLines(const uint16_t* pixels, const ExrFrameFormat& format, int32_t firstRow, int32_t endRow,
                  int32_t divideByAlpha, uint8_t* firstLine) {
    const RowPath rowPath = FastestRowPath();
    const ExrChannelList channels = ExrChannels(format);
    const size_t width = static_cast<size_t>(format.width);
    const size_t lineBytes = static_cast<size_t>(ExrLineBytes(format));
    const size_t rowSamples = width * kSamplesPerPixel;
    const FloatMode floatMode = EnterDefaultFloatMode();
    uint8_t* at = firstLine;
    for (int32_t y = firstRow; y < endRow; ++y, at += lineBytes) {
        RegroupLine(rowPath, pixels + static_cast<size_t>(y) * rowSamples, width, divideByAlpha, channels, at);
    }
    RestoreFloatMode(floatMode);
}

namespace {

// Chunks that lie one after another in memory, prefixes included, are written as they lie when
// they make at least this many bytes; fewer are gathered in the write buffer with their neighbours.
constexpr size_t kDirectRunBytes = 256 * 1024;

// Sends bytes … end to the file: straight from where they lie, in writes of kExrWriteBufferBytes,
// or gathered when they are few.
void PutRun(ByteWriter* writer, const uint8_t* bytes, const uint8_t* end) {
    const size_t count = static_cast<size_t>(end - bytes);
    if (count < kDirectRunBytes) {
        PutBytes(writer, bytes, count);
        return;
    }
    Flush(writer);
    for (size_t at = 0; at < count && !writer->failed; at += kExrWriteBufferBytes) {
        const size_t piece = count - at < kExrWriteBufferBytes ? count - at : kExrWriteBufferBytes;
        writer->failed = !WriteOutputFile(writer->file, bytes + at, piece);
    }
}

}  // namespace

int32_t WriteExrChunks(const TextUnit* path, const ExrFrameFormat& format, const ExrChunk* chunks,
                       uint8_t* writeBuffer, size_t capacity) {
    if (format.width < 0 || format.width > kExrMaxWidth || format.height <= 0) return 0;
    if (format.compression < kCompressionNone || format.compression >= kCompressionCount) return 0;
    OutputFile file;
    if (ClaimOutputFile(path, &file) != kOutputCreated) return 0;
    ByteWriter writer{file, writeBuffer, capacity, 0, false};
    const uint64_t headerBytes = PutHeader(&writer, format);

    const int32_t linesPerChunk = ChunkLines(format.compression);
    const int32_t chunkCount = ExrChunkCount(format);
    uint64_t chunkOffset = headerBytes + 8 * static_cast<uint64_t>(chunkCount);
    for (int32_t chunk = 0; chunk < chunkCount; ++chunk) {
        StoreUint64(Reserve(&writer, 8), chunkOffset);
        writer.used += 8;
        chunkOffset += 8 + static_cast<uint64_t>(chunks[chunk].byteCount);
    }
    const uint8_t* runStart = nullptr;
    const uint8_t* runEnd = nullptr;
    for (int32_t chunk = 0; chunk < chunkCount; ++chunk) {
        uint8_t* prefix = chunks[chunk].bytes - 8;
        StoreUint32(prefix, static_cast<uint32_t>(chunk * linesPerChunk));
        StoreUint32(prefix + 4, chunks[chunk].byteCount);
        if (prefix != runEnd) {
            if (runStart != nullptr) PutRun(&writer, runStart, runEnd);
            runStart = prefix;
        }
        runEnd = chunks[chunk].bytes + chunks[chunk].byteCount;
    }
    PutRun(&writer, runStart, runEnd);
    return Finish(&writer);
}
