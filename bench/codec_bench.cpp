// Chunk compression alone, one thread, on six kinds of 1920 × 1080 frame (the sample clip's
// graphics with alpha, a frame derived from 8-bit video, noisy float data, and the scene frames: a
// display-referred photo, a linear photo with grain, a title over transparency):
//   1. deflate of the format's filtered bytes by zlib and by libdeflate at their levels, in ZIP's
//      16-line and ZIPS's 1-line chunks, to choose ZIP's level; the same for PXR24's predicted
//      bytes in its 16-line chunks, to choose PXR24's;
//   2. every compression through CompressChunk next to OpenEXR's C++ compressor of the same chunks;
//      then PXR24 against ZIP and against OpenEXR's PXR24 (zlib), the three in turn;
//   3. the heap a codec workspace holds at its peak through a frame's chunks, counted by replacing
//      malloc (tests/codec/heap_meter.h), next to ChunkCodecWorkspaceBytes, up to 16384 wide.
// Cases alternate within each repetition; medians are printed.
#include <ImfCompressor.h>
#include <ImfHeader.h>
#include <ImfChannelList.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/chunk_codec.h"
#include "codec/codec_families.h"
#include "codec_images.h"
#include "scene_frames.h"
#include "workspace_peaks.h"

namespace {

using codec_images::PlanarImage;

// Every table is cut from frames of this one size; the CodecTable and Pxr24Table headings print
// "1920x1080" as literal text, so those headings do not follow a change here.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// A table column's label paired with the planar image whose chunks are compressed; columns appear
// in the order MakeFrames pushes them.
struct FrameKind {
    const char* name;
    PlanarImage image;
};

// Builds the three generated kinds, then one frame of each scene kind, all at kWidth × kHeight.
// The sample clip comes from frame 20 of the clip's interleaved host pixels, and each scene kind
// from its frame 0.
std::vector<FrameKind> MakeFrames() {
    std::vector<uint16_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    FillClipFrame(kClipSample, kWidth, kHeight, 20, pixels.data());
    PlanarImage sample = codec_images::FromHostPixels(pixels.data(), kWidth, kHeight, true);
    // Footage and renders are opaque: alpha 1.0.
    PlanarImage video = codec_images::MakeImage(codec_images::kVideo8Bit, kWidth, kHeight, "ABGR", 7);
    PlanarImage noisy = codec_images::MakeImage(codec_images::kNoisyFloat, kWidth, kHeight, "ABGR", 11);
    // With the "ABGR" order, plane 0 is alpha, so filling from Plane(0) up to Plane(1) covers
    // exactly the first plane when the planes lie back to back; 0x3C00 is half 1.0.
    std::fill(video.Plane(0), video.Plane(1), uint16_t{0x3C00});
    std::fill(noisy.Plane(0), noisy.Plane(1), uint16_t{0x3C00});
    std::vector<FrameKind> frames;
    frames.push_back({"sample clip", std::move(sample)});
    frames.push_back({"8-bit video", std::move(video)});
    frames.push_back({"noisy float", std::move(noisy)});
    for (int kind = 0; kind < scene_frames::kSceneKindCount; ++kind) {
        frames.push_back({scene_frames::kSceneKindNames[kind],
                          scene_frames::MakeSceneFrame(static_cast<scene_frames::SceneKind>(kind), kWidth, kHeight, 0)});
    }
    return frames;
}

// A frame cut into the raw chunks of a compression.
struct Chunks {
    // One entry per chunk, top to bottom, each holding the bytes ChunkBytes returns for that
    // chunk's lines.
    std::vector<std::vector<uint8_t>> raw;
    // The image line each chunk starts at, parallel to raw; both codecs take it as the chunk's
    // first line.
    std::vector<int32_t> firstLines;
    // The sum of all raw chunk sizes, the denominator of every "% of raw" and MB/s figure.
    size_t rawBytes = 0;
};

// Only the last chunk can be shorter: 1080 lines in 16-line chunks give 67 whole chunks (1072
// lines) and one of 8 lines, 68 in all; in 1-line chunks, 1080.
Chunks CutIntoChunks(const PlanarImage& image, int32_t linesPerChunk) {
    Chunks chunks;
    for (int32_t y = 0; y < image.height; y += linesPerChunk) {
        chunks.raw.push_back(codec_images::ChunkBytes(image, y, std::min(linesPerChunk, image.height - y)));
        chunks.firstLines.push_back(y);
        chunks.rawBytes += chunks.raw.back().size();
    }
    return chunks;
}

// Wall time of one call on the steady clock, so the std::function call itself is counted too.
double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Needs at least one value. For an even count it takes the upper of the two middle values: with
// four values, the third smallest.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One way of compressing a whole frame's chunks: returns the bytes it stores.
struct Method {
    Method(std::string methodName, std::function<size_t()> work) : name(std::move(methodName)), run(std::move(work)) {}
    std::string name;
    std::function<size_t()> run;
    // One entry per round, in round order, so seconds[r] of different methods come from the same
    // round.
    std::vector<double> seconds;
    // Overwritten on every run and kept from the last one.
    size_t storedBytes = 0;
};

// Each round runs every method once before the next round begins, so a change in machine load
// lands on all methods alike rather than on whichever ran last.
void Measure(std::vector<Method>& methods, int repetitions) {
    for (int r = 0; r < repetitions; ++r) {
        for (Method& method : methods) {
            size_t stored = 0;
            method.seconds.push_back(Seconds([&] { stored = method.run(); }));
            method.storedBytes = stored;
        }
    }
}

// The bytes a compression hands to deflate, made from a raw chunk of an image `width` samples wide.
void TransformChunk(int32_t compression, int32_t width, const std::vector<uint8_t>& raw, uint8_t* out) {
    // Width is the image width in samples, so this counts channel rows: a 16-line, 4-channel,
    // 1920-wide chunk of 245760 bytes gives 245760 / 3840 = 64 rows. Out must hold raw.size()
    // bytes.
    if (compression == kCompressionPxr24) {
        PredictHalfRows(raw.data(), raw.size() / (2 * static_cast<size_t>(width)), static_cast<size_t>(width), out);
    } else {
        FilterChunkBytes(raw.data(), raw.size(), out);
    }
}

// Times deflate alone: the filtering or prediction is done once beforehand, and each timed method
// only deflates the prepared bytes.
void DeflateTable(const std::vector<FrameKind>& frames, int32_t compression, int repetitions) {
    const int32_t linesPerChunk = ChunkLines(compression);
    const char* name = compression == kCompressionPxr24 ? "PXR24" : linesPerChunk == 1 ? "ZIPS" : "ZIP";
    // OpenEXR 3.1 deflates ZIP at its default ZIP level, PXR24 at zlib's default level.
    const int openExrLevel = compression == kCompressionPxr24 ? 6 : 4;
    std::printf("\n%s chunks (%d line%s): compressed size %% of raw | MB/s of raw input, one thread\n", name,
                linesPerChunk, linesPerChunk == 1 ? "" : "s");
    std::printf("| deflate |");
    for (const FrameKind& frame : frames) std::printf(" %s |", frame.name);
    std::printf("\n|---|");
    for (size_t i = 0; i < frames.size(); ++i) std::printf("---|");
    std::printf("\n");

    // One per frame: the prepared chunks, their raw total, and the 14 methods (4 zlib levels, then
    // 10 libdeflate levels) in the same order for every frame.
    struct Column {
        std::vector<std::vector<uint8_t>> filtered;
        size_t rawBytes = 0;
        std::vector<Method> methods;
    };
    // Sized once and never resized, so the pointers to each column's filtered chunks taken below
    // stay valid while the closures use them.
    std::vector<Column> columns(frames.size());
    // One output buffer shared by every closure through a reference; it only grows while the
    // columns are built, before any run, so each closure reads its final size.
    std::vector<uint8_t> out;
    const int zlibLevels[] = {1, 4, 6, 9};
    const int deflateLevels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12};
    for (size_t f = 0; f < frames.size(); ++f) {
        Column& column = columns[f];
        const Chunks chunks = CutIntoChunks(frames[f].image, linesPerChunk);
        column.rawBytes = chunks.rawBytes;
        size_t largest = 0;
        for (const std::vector<uint8_t>& raw : chunks.raw) {
            column.filtered.emplace_back(raw.size());
            TransformChunk(compression, frames[f].image.width, raw, column.filtered.back().data());
            largest = std::max(largest, raw.size());
        }
        // compressBound is zlib's worst case for the largest chunk of this frame, with 64 bytes
        // more; the buffer keeps the largest size any frame needed.
        out.resize(std::max(out.size(), compressBound(static_cast<uLong>(largest)) + 64));
        // Closures capture this pointer by value, so the prepared chunks are not copied into each
        // of the 14 closures.
        const std::vector<std::vector<uint8_t>>* filtered = &column.filtered;
        for (int level : zlibLevels) {
            column.methods.emplace_back("zlib " + std::to_string(level) + (level == openExrLevel ? " (OpenEXR 3.1)" : ""), [=, &out] {
                size_t stored = 0;
                for (const std::vector<uint8_t>& bytes : *filtered) {
                    uLongf length = static_cast<uLongf>(out.size());
                    compress2(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()), level);
                    // A chunk that deflate does not shrink is counted at its raw size, as if it
                    // were stored raw.
                    stored += std::min<size_t>(length, bytes.size());
                }
                return stored;
            });
        }
        for (int level : deflateLevels) {
            // Each level gets its own compressor; the shared_ptr lets the copies of the closure
            // share it and frees it with the last copy.
            std::shared_ptr<libdeflate_compressor> deflater(libdeflate_alloc_compressor(level), libdeflate_free_compressor);
            column.methods.emplace_back("libdeflate " + std::to_string(level), [=, &out] {
                size_t stored = 0;
                for (const std::vector<uint8_t>& bytes : *filtered) {
                    // As the codec calls it: room for less than the raw chunk, stored raw otherwise.
                    const size_t length =
                        libdeflate_zlib_compress(deflater.get(), bytes.data(), bytes.size(), out.data(), bytes.size() - 1);
                    stored += length == 0 ? bytes.size() : length;
                }
                return stored;
            });
        }
    }
    // Rounds go across all frames: in each round every frame's every method runs once, through
    // Measure with one repetition.
    for (int r = 0; r < repetitions; ++r) {
        for (Column& column : columns) Measure(column.methods, 1);
    }
    // Row names come from the first column, which works because every column holds the same
    // methods in the same order.
    for (size_t m = 0; m < columns[0].methods.size(); ++m) {
        std::printf("| %s |", columns[0].methods[m].name.c_str());
        for (const Column& column : columns) {
            const Method& method = column.methods[m];
            // For example, a four-channel frame's 16,588,800 raw bytes with a median of 0.05 s
            // print as 332 MB/s.
            std::printf(" %.2f %% | %.0f MB/s |", 100.0 * method.storedBytes / column.rawBytes,
                        column.rawBytes / 1e6 / Median(method.seconds));
        }
        std::printf("\n");
    }
}

// Codes are cast straight to Imf::Compression below, which relies on the module's compression
// codes having OpenEXR's enum values.
const struct {
    const char* name;
    int32_t compression;
} kCompressions[] = {{"RLE", kCompressionRle},     {"ZIPS", kCompressionZips}, {"ZIP", kCompressionZip},
                     {"PIZ", kCompressionPiz},     {"PXR24", kCompressionPxr24}, {"B44", kCompressionB44},
                     {"B44A", kCompressionB44a},   {"DWAA", kCompressionDwaa}, {"DWAB", kCompressionDwab}};

void CodecTable(const std::vector<FrameKind>& frames, int repetitions) {
    std::printf("\nEvery compression, chunks of one 1920x1080 frame, one thread: ms per frame and size %% of raw,\n"
                "CompressChunk next to OpenEXR 3.1's C++ compressor (ZIP at its default level 4, DWA level 45)\n");
    std::printf("| compression | frame | ours ms | OpenEXR ms | OpenEXR / ours | ours size | OpenEXR size |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    // One codec serves every compression and frame of the table and is closed after the last row.
    ChunkCodec* codec = OpenChunkCodec();
    for (const auto& compression : kCompressions) {
        for (const FrameKind& frame : frames) {
            const PlanarImage& image = frame.image;
            const Chunks chunks = CutIntoChunks(image, ChunkLines(compression.compression));
            // The first chunk is always a whole one and thus the largest, so this buffer fits any
            // raw chunk; CompressChunk returning 0 is counted at the raw size.
            std::vector<uint8_t> out(chunks.raw.front().size());
            Imf::Header header(image.width, image.height);
            header.compression() = static_cast<Imf::Compression>(compression.compression);
            for (char name : image.channels) header.channels().insert(std::string(1, name), Imf::Channel(Imf::HALF));
            // Bytes of one image line across all channels: 4 × 2 × 1920 = 15360 for a four-channel
            // frame; it is the line size the OpenEXR compressor is made for.
            const size_t lineBytes = image.channels.size() * 2 * static_cast<size_t>(image.width);
            std::unique_ptr<Imf::Compressor> library(
                Imf::newCompressor(static_cast<Imf::Compression>(compression.compression), lineBytes, header));
            std::vector<Method> methods;
            methods.emplace_back("ours", [&] {
                size_t stored = 0;
                for (size_t i = 0; i < chunks.raw.size(); ++i) {
                    const ChunkRequest request =
                        codec_images::MakeRequest(image, compression.compression, kDwaLevelDefault, chunks.firstLines[i],
                                                  static_cast<int32_t>(chunks.raw[i].size() / lineBytes), chunks.raw[i]);
                    const size_t packed = CompressChunk(codec, request, out.data(), out.size());
                    stored += packed == 0 ? chunks.raw[i].size() : packed;
                }
                return stored;
            });
            methods.emplace_back("OpenEXR", [&] {
                size_t stored = 0;
                for (size_t i = 0; i < chunks.raw.size(); ++i) {
                    const char* packed = nullptr;
                    const int length = library->compress(reinterpret_cast<const char*>(chunks.raw[i].data()),
                                                         static_cast<int>(chunks.raw[i].size()), chunks.firstLines[i], packed);
                    // Output larger than the raw chunk is counted at the raw size, the same rule
                    // the module's side uses.
                    stored += std::min(static_cast<size_t>(length), chunks.raw[i].size());
                }
                return stored;
            });
            Measure(methods, repetitions);
            const double ours = Median(methods[0].seconds);
            const double theirs = Median(methods[1].seconds);
            // The OpenEXR / ours column is their time over ours, so a value above 1 means
            // CompressChunk was faster.
            std::printf("| %s | %s | %.1f | %.1f | %.2f | %.2f %% | %.2f %% |\n", compression.name, frame.name, 1e3 * ours,
                        1e3 * theirs, theirs / ours, 100.0 * methods[0].storedBytes / chunks.rawBytes,
                        100.0 * methods[1].storedBytes / chunks.rawBytes);
            // Flushed per row so rows appear while the long table is still running.
            std::fflush(stdout);
        }
    }
    CloseChunkCodec(codec);
}

// Ours against the ZIP it is to keep up with and the PXR24 it replaces (OpenEXR's compressor,
// whose zlib at its default level the core used too), alternating within each repetition.
void Pxr24Table(const std::vector<FrameKind>& frames, int repetitions) {
    std::printf("\nPXR24 against ZIP and OpenEXR's PXR24, chunks of one 1920x1080 frame, one thread, in turn:\n"
                "ms per frame and size %% of raw (medians), ratios within a repetition (median, min-max)\n");
    std::printf("| frame | ZIP | PXR24 | OpenEXR PXR24 | PXR24 ÷ ZIP, time | PXR24 ÷ OpenEXR's, time | PXR24 ÷ OpenEXR's, size |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    ChunkCodec* codec = OpenChunkCodec();
    for (const FrameKind& frame : frames) {
        const PlanarImage& image = frame.image;
        const Chunks chunks = CutIntoChunks(image, ChunkLines(kCompressionPxr24));
        const size_t lineBytes = image.channels.size() * 2 * static_cast<size_t>(image.width);
        std::vector<uint8_t> out(chunks.raw.front().size());
        Imf::Header header(image.width, image.height);
        header.compression() = Imf::PXR24_COMPRESSION;
        for (char name : image.channels) header.channels().insert(std::string(1, name), Imf::Channel(Imf::HALF));
        std::unique_ptr<Imf::Compressor> library(Imf::newCompressor(Imf::PXR24_COMPRESSION, lineBytes, header));
        // ZIP and PXR24 rows both go through this, on the chunks cut at PXR24's line count, so the
        // two are compared on identical chunks and differ only in the compression in the request.
        auto ours = [&](int32_t compression) {
            size_t stored = 0;
            for (size_t i = 0; i < chunks.raw.size(); ++i) {
                const ChunkRequest request = codec_images::MakeRequest(
                    image, compression, kDwaLevelDefault, chunks.firstLines[i],
                    static_cast<int32_t>(chunks.raw[i].size() / lineBytes), chunks.raw[i]);
                const size_t packed = CompressChunk(codec, request, out.data(), out.size());
                stored += packed == 0 ? chunks.raw[i].size() : packed;
            }
            return stored;
        };
        std::vector<Method> methods;
        methods.emplace_back("ZIP", [&] { return ours(kCompressionZip); });
        methods.emplace_back("PXR24", [&] { return ours(kCompressionPxr24); });
        methods.emplace_back("OpenEXR PXR24", [&] {
            size_t stored = 0;
            for (size_t i = 0; i < chunks.raw.size(); ++i) {
                const char* packed = nullptr;
                const int length = library->compress(reinterpret_cast<const char*>(chunks.raw[i].data()),
                                                     static_cast<int>(chunks.raw[i].size()), chunks.firstLines[i], packed);
                stored += std::min(static_cast<size_t>(length), chunks.raw[i].size());
            }
            return stored;
        });
        Measure(methods, repetitions);
        std::vector<double> overZip;
        std::vector<double> overOld;
        // Ratios pair the methods' times from the same round, relying on Measure adding one entry
        // per method per round.
        for (int r = 0; r < repetitions; ++r) {
            overZip.push_back(methods[1].seconds[r] / methods[0].seconds[r]);
            overOld.push_back(methods[1].seconds[r] / methods[2].seconds[r]);
        }
        // Prints the middle value with the minimum and maximum; main passes an odd repetition
        // count, so the middle value is the exact median.
        const auto range = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            char text[64];
            std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", values[values.size() / 2], values.front(), values.back());
            return std::string(text);
        };
        std::printf("| %s |", frame.name);
        for (const Method& method : methods) {
            std::printf(" %.1f ms, %.2f %% |", 1e3 * Median(method.seconds), 100.0 * method.storedBytes / chunks.rawBytes);
        }
        std::printf(" %s | %s | %.4f |\n", range(overZip).c_str(), range(overOld).c_str(),
                    static_cast<double>(methods[1].storedBytes) / static_cast<double>(methods[2].storedBytes));
        std::fflush(stdout);
    }
    CloseChunkCodec(codec);
}

// Quick runs measure only the 8192 width, in both channel sets; the header and separator loops
// skip the same widths so the columns line up.
void MemoryTable(bool quick) {
    std::printf("\nA workspace's heap at its peak through a frame's chunks (two whole chunks, a shorter last\n"
                "one, the next frame's first; noise and ramps in turn), MiB measured / ChunkCodecWorkspaceBytes\n");
    const int32_t widths[] = {1920, 7680, 8192, 16384};
    std::printf("| compression |");
    for (int32_t width : widths) {
        if (quick && width != 8192) continue;
        std::printf(" %d, 4 channels | %d, 3 channels |", width, width);
    }
    std::printf(" measured ÷ bound, worst |\n|---|");
    for (int32_t width : widths) {
        if (!quick || width == 8192) std::printf("---|---|");
    }
    std::printf("---|\n");
    // Called once, before the first FramePeak of any row.
    workspace_peaks::MakeProcessWideTables();
    const struct {
        const char* name;
        int32_t compression;
        float level;
    } rows[] = {{"RLE", kCompressionRle, 45},     {"ZIPS", kCompressionZips, 45},     {"ZIP", kCompressionZip, 45},
                {"PIZ", kCompressionPiz, 45},     {"PXR24", kCompressionPxr24, 45},   {"B44", kCompressionB44, 45},
                {"B44A", kCompressionB44a, 45},   {"DWAA 45", kCompressionDwaa, 45},  {"DWAA 0", kCompressionDwaa, 0},
                {"DWAB 45", kCompressionDwab, 45}, {"DWAB 1000", kCompressionDwab, 1000}};
    for (const auto& row : rows) {
        std::printf("| %s |", row.name);
        double worst = 0;
        for (int32_t width : widths) {
            if (quick && width != 8192) continue;
            for (const char* channels : {"ABGR", "BGR"}) {
                const int32_t lines = ChunkLines(row.compression);
                // Frame height is two whole chunks and a half-size last one: with 16-line chunks,
                // 32 + 8 = 40 lines; with 1-line chunks the last is still one line, so 3.
                const workspace_peaks::Geometry geometry{row.compression, row.level, width, 2 * lines + std::max(1, lines / 2),
                                                         channels};
                const double peak = static_cast<double>(workspace_peaks::FramePeak(geometry));
                const double bound = static_cast<double>(workspace_peaks::Bound(geometry));
                // Worst ratio of the row across every width and channel set measured; above 1
                // means a peak exceeded the bound.
                worst = std::max(worst, peak / bound);
                std::printf(" %.2f / %.2f |", peak / (1 << 20), bound / (1 << 20));
                std::fflush(stdout);
            }
        }
        std::printf(" %.3f |\n", worst);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Only a first argument of exactly "--quick" counts; any other arguments are ignored.
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int repetitions = quick ? 3 : 7;
    const std::vector<FrameKind> frames = MakeFrames();
    std::printf("codec_bench: %d repetitions, medians; libdeflate level %d for ZIPS and for the ZIP and PXR24 chunks "
                "no entropy step takes (codec/codec_families.h)\n",
                repetitions, kDeflateBaseLevel);
    DeflateTable(frames, kCompressionZip, repetitions);
    DeflateTable(frames, kCompressionZips, repetitions);
    DeflateTable(frames, kCompressionPxr24, repetitions);
    CodecTable(frames, repetitions);
    // 2 × repetitions + 1 gives 7 or 15, an odd count, so the ratio ranges print a true median.
    Pxr24Table(frames, 2 * repetitions + 1);
    // The memory table needs the replaced malloc of heap_meter and is left out when it is not
    // available.
    if (heap_meter::Available()) MemoryTable(quick);
    return 0;
}
