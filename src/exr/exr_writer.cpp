// The fixed EXR layout: a constant header with the two windows patched in, an offset table
// known in advance, then one block per row with the samples regrouped by channel.
#include "exr/exr_writer.h"

#include <stdlib.h>
#include <string.h>

#include "exr/exr_writer_path.h"
#include "platform/file.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "samples are stored in the file as they lie in memory: little-endian only"
#endif

namespace {

constexpr uint32_t kExrMagic = 20000630;
constexpr uint32_t kExrVersion = 2;  // version 2, no flags: single-part scanline, short names
constexpr int32_t kPixelTypeHalf = 1;
constexpr int kChannelCount = 4;
constexpr int kChannelEntryBytes = 2 + 4 + 1 + 3 + 4 + 4;  // name, type, pLinear, reserved, sampling
constexpr int kChannelListBytes = kChannelCount * kChannelEntryBytes + 1;
constexpr int kBox2iBytes = 16;
static_assert(kChannelEntryBytes == 18 && kChannelListBytes == 73, "chlist layout");

// The file's channels in their sorted order; ChannelRuns takes the HF64 samples 3, 2, 1, 0 in
// that order.
constexpr char kChannelNames[kChannelCount] = {'A', 'B', 'G', 'R'};

constexpr size_t kHeaderTemplateCapacity = 512;

struct HeaderTemplate {
    uint8_t bytes[kHeaderTemplateCapacity];
    size_t length;
    size_t dataWindowAt;     // offset of the dataWindow value
    size_t displayWindowAt;  // offset of the displayWindow value
};

constexpr void PutByte(HeaderTemplate& header, uint32_t byte) {
    header.bytes[header.length++] = static_cast<uint8_t>(byte);
}

constexpr void PutUint32(HeaderTemplate& header, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) PutByte(header, value >> shift);
}

constexpr void PutName(HeaderTemplate& header, const char* text) {
    for (; *text != 0; ++text) PutByte(header, static_cast<uint8_t>(*text));
    PutByte(header, 0);
}

constexpr void PutAttribute(HeaderTemplate& header, const char* name, const char* type, int32_t size) {
    PutName(header, name);
    PutName(header, type);
    PutUint32(header, static_cast<uint32_t>(size));
}

constexpr HeaderTemplate BuildHeaderTemplate() {
    HeaderTemplate header{};
    PutUint32(header, kExrMagic);
    PutUint32(header, kExrVersion);
    PutAttribute(header, "channels", "chlist", kChannelListBytes);
    for (char name : kChannelNames) {
        PutByte(header, static_cast<uint8_t>(name));
        PutByte(header, 0);
        PutUint32(header, kPixelTypeHalf);
        for (int i = 0; i < 4; ++i) PutByte(header, 0);  // pLinear and three reserved bytes
        PutUint32(header, 1);                             // x sampling
        PutUint32(header, 1);                             // y sampling
    }
    PutByte(header, 0);
    PutAttribute(header, "compression", "compression", 1);
    PutByte(header, 0);  // none
    PutAttribute(header, "dataWindow", "box2i", kBox2iBytes);
    header.dataWindowAt = header.length;
    for (int i = 0; i < kBox2iBytes; ++i) PutByte(header, 0);
    PutAttribute(header, "displayWindow", "box2i", kBox2iBytes);
    header.displayWindowAt = header.length;
    for (int i = 0; i < kBox2iBytes; ++i) PutByte(header, 0);
    PutAttribute(header, "lineOrder", "lineOrder", 1);
    PutByte(header, 0);  // increasing y
    PutAttribute(header, "pixelAspectRatio", "float", 4);
    PutUint32(header, 0x3F800000);  // 1.0
    PutAttribute(header, "screenWindowCenter", "v2f", 8);
    PutUint32(header, 0);
    PutUint32(header, 0);
    PutAttribute(header, "screenWindowWidth", "float", 4);
    PutUint32(header, 0x3F800000);  // 1.0
    PutByte(header, 0);             // end of the header
    return header;
}

constexpr HeaderTemplate kHeaderTemplate = BuildHeaderTemplate();
static_assert(kHeaderTemplate.length == kExrHeaderBytes, "the EXR header is 331 bytes");

// Used when not even the heap buffer can be had: small enough for any host thread's stack.
constexpr size_t kStackWriteBufferBytes = 64 * 1024;
static_assert(kStackWriteBufferBytes >= kExrHeaderBytes + 8, "the header and a block prefix fit");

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

void StoreBox(uint8_t* at, int32_t width, int32_t height) {
    StoreUint32(at, 0);
    StoreUint32(at + 4, 0);
    StoreUint32(at + 8, static_cast<uint32_t>(width) - 1u);
    StoreUint32(at + 12, static_cast<uint32_t>(height) - 1u);
}

// Pixels regrouped at a time when a row's block is larger than the whole buffer.
constexpr size_t kTilePixels = 1024;

// Appends one row's four channel runs. A block that fits in the buffer is regrouped straight
// into it; a wider one goes channel by channel through a small tile.
void PutRowChannels(ByteWriter* writer, RowPath path, const uint16_t* row, size_t width, int32_t divideByAlpha) {
    const size_t runBytes = width * kBytesPerSample;
    if (kChannelCount * runBytes <= writer->capacity) {
        uint8_t* at = Reserve(writer, kChannelCount * runBytes);
        SplitPixelsIntoChannels(path, row, width, divideByAlpha,
                                ChannelRuns{at, at + runBytes, at + 2 * runBytes, at + 3 * runBytes});
        writer->used += kChannelCount * runBytes;
        return;
    }
    uint8_t tile[kChannelCount][kTilePixels * kBytesPerSample];
    for (int channel = 0; channel < kChannelCount; ++channel) {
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
            memcpy(writer->buffer + writer->used, tile[channel], pixels * kBytesPerSample);
            writer->used += pixels * kBytesPerSample;
            x += pixels;
        }
    }
}

// The one place a file's header is made: writes it at bytes (capacity at least its length) and
// returns its length.
size_t PutFrameHeader(uint8_t* bytes, int32_t width, int32_t height) {
    memcpy(bytes, kHeaderTemplate.bytes, kExrHeaderBytes);
    StoreBox(bytes + kHeaderTemplate.dataWindowAt, width, height);
    StoreBox(bytes + kHeaderTemplate.displayWindowAt, width, height);
    return kExrHeaderBytes;
}

void PutHeader(ByteWriter* writer, int32_t width, int32_t height) {
    writer->used += PutFrameHeader(Reserve(writer, kExrHeaderBytes), width, height);
}

// Closes the file; a frame that did not reach the disk whole leaves no file.
int32_t Finish(ByteWriter* writer, const TextUnit* path) {
    Flush(writer);
    const bool closed = CloseOutputFile(writer->file);
    if (writer->failed || !closed) {
        RemoveOutputFile(path);
        return 0;
    }
    return 1;
}

int32_t WriteFrame(const uint16_t* pixels, int32_t width, int32_t height, const TextUnit* path, int32_t divideByAlpha,
                   RowPath rowPath, uint8_t* writeBuffer, size_t capacity);

// Kept out of line so that its buffer takes stack only when the heap had none to give.
__attribute__((noinline)) int32_t WriteFrameOnStack(const uint16_t* pixels, int32_t width, int32_t height,
                                                    const TextUnit* path, int32_t divideByAlpha, RowPath rowPath) {
    uint8_t buffer[kStackWriteBufferBytes];
    return WriteFrame(pixels, width, height, path, divideByAlpha, rowPath, buffer, kStackWriteBufferBytes);
}

// Writes through a heap buffer of the call's own, or the stack buffer when there is none.
int32_t WriteFrameWithOwnBuffer(const uint16_t* pixels, int32_t width, int32_t height, const TextUnit* path,
                                int32_t divideByAlpha, RowPath rowPath) {
    uint8_t* buffer = static_cast<uint8_t*>(malloc(kExrWriteBufferBytes));
    if (buffer == nullptr) return WriteFrameOnStack(pixels, width, height, path, divideByAlpha, rowPath);
    const int32_t written = WriteFrame(pixels, width, height, path, divideByAlpha, rowPath, buffer, kExrWriteBufferBytes);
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

int32_t WriteExrFrameThrough(const uint16_t* pixels, int32_t width, int32_t height, const TextUnit* path,
                             int32_t divideByAlpha, uint8_t* writeBuffer, size_t capacity) {
    if (writeBuffer == nullptr) return WriteFrameOnStack(pixels, width, height, path, divideByAlpha, FastestRowPath());
    return WriteFrame(pixels, width, height, path, divideByAlpha, FastestRowPath(), writeBuffer, capacity);
}

namespace {

int32_t WriteFrame(const uint16_t* pixels, int32_t width, int32_t height, const TextUnit* path, int32_t divideByAlpha,
                   RowPath rowPath, uint8_t* writeBuffer, size_t capacity) {
    if (width < 0 || width > kExrMaxWidth) return 0;
    const int32_t rows = height > 0 ? height : 0;
    if (pixels == nullptr && rows > 0 && width > 0) return 0;

    OutputFile file;
    if (!CreateOutputFile(path, &file)) return 0;
    ByteWriter writer{file, writeBuffer, capacity, 0, false};
    PutHeader(&writer, width, height);

    const uint32_t dataBytes = 8u * static_cast<uint32_t>(width);
    const uint64_t blockBytes = 8 + static_cast<uint64_t>(dataBytes);
    uint64_t blockOffset = kExrHeaderBytes + 8 * static_cast<uint64_t>(rows);
    for (int32_t y = 0; y < rows; ++y, blockOffset += blockBytes) {
        StoreUint64(Reserve(&writer, 8), blockOffset);
        writer.used += 8;
    }

    const size_t rowSamples = static_cast<size_t>(width) * kSamplesPerPixel;
    const FloatMode floatMode = EnterDefaultFloatMode();
    for (int32_t y = 0; y < rows; ++y) {
        const uint16_t* row = pixels + static_cast<size_t>(y) * rowSamples;
        uint8_t* blockStart = Reserve(&writer, 8);
        StoreUint32(blockStart, static_cast<uint32_t>(y));
        StoreUint32(blockStart + 4, dataBytes);
        writer.used += 8;
        PutRowChannels(&writer, rowPath, row, static_cast<size_t>(width), divideByAlpha);
    }
    RestoreFloatMode(floatMode);
    return Finish(&writer, path);
}

}  // namespace

uint64_t ExrLineBytes(int32_t width) { return 8 * static_cast<uint64_t>(width > 0 ? width : 0); }

void RegroupLines(const uint16_t* pixels, int32_t width, int32_t firstRow, int32_t endRow, int32_t divideByAlpha,
                  uint8_t* firstLine) {
    const RowPath rowPath = FastestRowPath();
    const size_t lineBytes = static_cast<size_t>(ExrLineBytes(width));
    const size_t runBytes = lineBytes / kChannelCount;
    const size_t rowSamples = static_cast<size_t>(width) * kSamplesPerPixel;
    const FloatMode floatMode = EnterDefaultFloatMode();
    uint8_t* at = firstLine;
    for (int32_t y = firstRow; y < endRow; ++y, at += lineBytes) {
        SplitPixelsIntoChannels(rowPath, pixels + static_cast<size_t>(y) * rowSamples, static_cast<size_t>(width),
                                divideByAlpha, ChannelRuns{at, at + runBytes, at + 2 * runBytes, at + 3 * runBytes});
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

int32_t WriteExrChunks(const TextUnit* path, int32_t width, int32_t height, int32_t linesPerChunk,
                       const ExrChunk* chunks, uint8_t* writeBuffer, size_t capacity) {
    if (width < 0 || width > kExrMaxWidth || height <= 0 || linesPerChunk <= 0) return 0;
    OutputFile file;
    if (!CreateOutputFile(path, &file)) return 0;
    ByteWriter writer{file, writeBuffer, capacity, 0, false};
    PutHeader(&writer, width, height);

    const int32_t chunkCount = static_cast<int32_t>((static_cast<int64_t>(height) + linesPerChunk - 1) / linesPerChunk);
    uint64_t chunkOffset = kExrHeaderBytes + 8 * static_cast<uint64_t>(chunkCount);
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
    return Finish(&writer, path);
}
