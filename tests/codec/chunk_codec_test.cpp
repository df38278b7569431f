// The codec's chunks, put into a file behind the writer's own header and decoded by OpenEXR's C++
// library: the lossless compressions give back every bit, the lossy ones exactly what the library
// decodes from its own file of the same pixels, compression and level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "codec/chunk_codec.h"
#include "codec/codec_families.h"
#include "codec_images.h"
#include "exr_memory.h"
#include "scene_frames.h"

namespace {

using codec_images::ChunkBytes;
using codec_images::MakeImage;
using codec_images::MakeRequest;
using codec_images::PlanarImage;
using exr_memory::StoredChunk;

struct Variant {
    const char* name;
    int32_t compression;
    float dwaLevel;
    bool lossless;
    bool alphaExact;  // what the user guides promise: DWA changes colour only, B44 alpha too
};

const Variant kVariants[] = {
    {"Rle", kCompressionRle, 45, true, true},
    {"Zips", kCompressionZips, 45, true, true},
    {"Zip", kCompressionZip, 45, true, true},
    {"Piz", kCompressionPiz, 45, true, true},
    {"Pxr24", kCompressionPxr24, 45, true, true},
    {"B44", kCompressionB44, 45, false, false},
    {"B44a", kCompressionB44a, 45, false, false},
    {"Dwaa", kCompressionDwaa, 45, false, true},
    {"Dwab", kCompressionDwab, 45, false, true},
    {"DwaaLevel1000", kCompressionDwaa, 1000, false, true},
    {"DwabLevel0", kCompressionDwab, 0, false, true},
};

struct Shape {
    const char* name;
    int32_t width;
    int32_t fullChunks;  // the height: this many chunks of the compression's lines ...
    int32_t extraLines;  // ... and these lines in a last, shorter chunk
    codec_images::Content content;
    const char* channels;
    bool shrinks;  // every compression stores it smaller than raw
};

const Shape kShapes[] = {
    {"OnePixel", 1, 0, 1, codec_images::kNoiseBits, "ABGR", false},
    {"OddWidthFullChunk", 37, 1, 0, codec_images::kSmooth, "ABGR", true},
    {"OddWidthShortLastChunk", 101, 2, 5, codec_images::kVideo8Bit, "BGR", true},
    {"Lines4KOnePastAChunk", 3840, 1, 1, codec_images::kVideo8Bit, "ABGR", true},
    {"NanInfinitySubnormals", 64, 1, 3, codec_images::kSpecialValues, "ABGR", false},
    {"Constant", 200, 1, 0, codec_images::kConstant, "BGR", true},
    {"NoiseBits", 257, 1, 7, codec_images::kNoiseBits, "ABGR", false},
    {"NoisyFloatBelowAChunk", 130, 0, 9, codec_images::kNoisyFloat, "ABGR", false},
    {"RunsAndNoise", 1029, 2, 0, codec_images::kRuns, "ABGR", false},
};

// Parameters print as their names.
void PrintTo(const Variant& variant, std::ostream* os) { *os << variant.name; }
void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

struct Compressed {
    std::vector<StoredChunk> chunks;
    size_t rawBytes = 0;
    size_t storedBytes = 0;
};

// Every chunk of the image through CompressChunk, kept raw where it returns 0.
Compressed CompressImage(ChunkCodec* codec, const PlanarImage& image, int32_t compression, float dwaLevel) {
    Compressed result;
    const int32_t chunkLines = ChunkLines(compression);
    for (int32_t y = 0; y < image.height; y += chunkLines) {
        const int32_t lines = std::min(chunkLines, image.height - y);
        const std::vector<uint8_t> raw = ChunkBytes(image, y, lines);
        const ChunkRequest request = MakeRequest(image, compression, dwaLevel, y, lines, raw);
        EXPECT_EQ(ChunkRawBytes(request), raw.size());
        std::vector<uint8_t> out(ChunkCompressBound(request));
        const size_t packed = CompressChunk(codec, request, out.data(), out.size());
        EXPECT_LT(packed, raw.size()) << "line " << y;
        if (packed == 0) {
            out = raw;
        } else {
            out.resize(packed);
        }
        result.rawBytes += raw.size();
        result.storedBytes += out.size();
        result.chunks.push_back(StoredChunk{y, std::move(out)});
    }
    return result;
}

// Index of the first sample whose bits differ, or -1.
long FirstDifference(const PlanarImage& a, const PlanarImage& b) {
    if (a.samples.size() != b.samples.size()) return 0;
    for (size_t i = 0; i < a.samples.size(); ++i) {
        if (a.samples[i] != b.samples[i]) return static_cast<long>(i);
    }
    return -1;
}

class ChunkCodecRoundTrip : public ::testing::TestWithParam<std::tuple<Variant, Shape>> {
  protected:
    // One workspace for the whole suite: switching compressions, levels, widths and channels on
    // one workspace is how a worker thread meets them.
    static void SetUpTestSuite() { codec_ = OpenChunkCodec(); }
    static void TearDownTestSuite() {
        CloseChunkCodec(codec_);
        codec_ = nullptr;
    }
    static ChunkCodec* codec_;
};
ChunkCodec* ChunkCodecRoundTrip::codec_ = nullptr;

TEST_P(ChunkCodecRoundTrip, DecodesAsOpenExrDoes) {
    const Variant& variant = std::get<0>(GetParam());
    const Shape& shape = std::get<1>(GetParam());
    ASSERT_NE(codec_, nullptr);
    const int32_t height = shape.fullChunks * ChunkLines(variant.compression) + shape.extraLines;
    const PlanarImage image = MakeImage(shape.content, shape.width, height, shape.channels);

    const Compressed compressed = CompressImage(codec_, image, variant.compression, variant.dwaLevel);
    if (shape.shrinks) {
        EXPECT_LT(compressed.storedBytes, compressed.rawBytes);
    }
    const std::vector<uint8_t> file = exr_memory::WrapChunksWithHeader(
        image, variant.compression, static_cast<int32_t>(variant.dwaLevel), compressed.chunks);

    PlanarImage decoded;
    try {
        decoded = exr_memory::ReadImage(file, image.channels);
    } catch (const std::exception& error) {
        FAIL() << "OpenEXR cannot read the chunks: " << error.what();
    }
    if (variant.lossless) {
        EXPECT_EQ(FirstDifference(decoded, image), -1);
    } else {
        const PlanarImage expected = exr_memory::ReadImage(
            exr_memory::WriteWithLibrary(image, variant.compression, variant.dwaLevel), image.channels);
        EXPECT_EQ(FirstDifference(decoded, expected), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(AllCompressions, ChunkCodecRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kVariants), ::testing::ValuesIn(kShapes)),
                         [](const ::testing::TestParamInfo<std::tuple<Variant, Shape>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The channels that come back bit for bit, as the user guides tell them, on noisy float samples,
// which no lossy compression keeps.
TEST(ChunkCodecChannels, ExactWhereTheGuidesSay) {
    const PlanarImage image = MakeImage(codec_images::kNoisyFloat, 64, 64, "ABGR");
    const size_t planeSamples = static_cast<size_t>(image.width) * image.height;
    ChunkCodec* codec = OpenChunkCodec();
    ASSERT_NE(codec, nullptr);
    for (const Variant& variant : kVariants) {
        const Compressed compressed = CompressImage(codec, image, variant.compression, variant.dwaLevel);
        const PlanarImage decoded = exr_memory::ReadImage(
            exr_memory::WrapChunksWithHeader(image, variant.compression, static_cast<int32_t>(variant.dwaLevel),
                                             compressed.chunks),
            image.channels);
        ASSERT_EQ(decoded.samples.size(), image.samples.size()) << variant.name;
        const uint16_t* in = image.samples.data();  // A is the first plane, then B, G and R
        const uint16_t* out = decoded.samples.data();
        const bool alphaExact = std::equal(in, in + planeSamples, out);
        const bool colourExact = std::equal(in + planeSamples, in + image.samples.size(), out + planeSamples);
        EXPECT_EQ(alphaExact, variant.alphaExact) << variant.name;
        // DWA at level 0 quantises nothing, and may give these samples back whole.
        if (variant.dwaLevel > 0) {
            EXPECT_EQ(colourExact, variant.lossless) << variant.name;
        }
    }
    CloseChunkCodec(codec);
}

// Workspaces of different threads share nothing: four threads compressing the same image at once
// produce the bytes one thread does alone.
TEST(ChunkCodecThreads, ConcurrentWorkspacesMatchOneThread) {
    const PlanarImage image = MakeImage(codec_images::kVideo8Bit, 160, 70, "ABGR");
    for (const Variant& variant : kVariants) {
        ChunkCodec* alone = OpenChunkCodec();
        ASSERT_NE(alone, nullptr);
        const Compressed expected = CompressImage(alone, image, variant.compression, variant.dwaLevel);
        CloseChunkCodec(alone);

        std::vector<Compressed> results(4);
        std::vector<std::thread> threads;
        for (Compressed& result : results) {
            threads.emplace_back([&result, &image, &variant] {
                ChunkCodec* codec = OpenChunkCodec();
                for (int repeat = 0; repeat < 3; ++repeat) {
                    result = CompressImage(codec, image, variant.compression, variant.dwaLevel);
                }
                CloseChunkCodec(codec);
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (const Compressed& result : results) {
            ASSERT_EQ(result.chunks.size(), expected.chunks.size()) << variant.name;
            for (size_t i = 0; i < result.chunks.size(); ++i) {
                EXPECT_EQ(result.chunks[i].bytes, expected.chunks[i].bytes) << variant.name << " chunk " << i;
            }
        }
    }
}

// Requests the codec must refuse: nothing compressed, and nothing written into out.
TEST(ChunkCodecRequests, MalformedRequestsAreStoredRaw) {
    const PlanarImage image = MakeImage(codec_images::kConstant, 64, 16, "ABGR");
    const std::vector<uint8_t> raw = ChunkBytes(image, 0, 16);
    const ChunkRequest valid = MakeRequest(image, kCompressionZip, 45, 0, 16, raw);
    struct Case {
        const char* name;
        void (*change)(ChunkRequest&);
        size_t rawBytes;  // what ChunkRawBytes says
    };
    const Case cases[] = {
        {"valid", [](ChunkRequest&) {}, raw.size()},
        {"no compression", [](ChunkRequest& r) { r.compression = kCompressionNone; r.lineCount = 1; }, 64 * 4 * 2},
        {"unknown compression", [](ChunkRequest& r) { r.compression = kCompressionCount; r.lineCount = 1; }, 64 * 4 * 2},
        {"zero width", [](ChunkRequest& r) { r.width = 0; }, 0},
        {"negative width", [](ChunkRequest& r) { r.width = -64; }, 0},
        {"no lines", [](ChunkRequest& r) { r.lineCount = 0; }, 0},
        {"more lines than a chunk", [](ChunkRequest& r) { r.lineCount = 17; }, 0},
        {"negative first line", [](ChunkRequest& r) { r.firstLine = -16; }, 0},
        {"first line near the end of int32", [](ChunkRequest& r) { r.firstLine = INT32_MAX - 8; }, 0},
        {"no channels", [](ChunkRequest& r) { r.channelNames = ""; }, 0},
        {"null channels", [](ChunkRequest& r) { r.channelNames = nullptr; }, 0},
        {"five channels", [](ChunkRequest& r) { r.channelNames = "ABGRZ"; }, 0},
        {"chunk over the size limit", [](ChunkRequest& r) { r.width = INT32_MAX; }, 0},
        {"null samples", [](ChunkRequest& r) { r.samples = nullptr; }, raw.size()},
        {"DWA level above 1000", [](ChunkRequest& r) { r.compression = kCompressionDwaa; r.dwaLevel = 1000.5f; }, raw.size()},
        {"DWA level below 0", [](ChunkRequest& r) { r.compression = kCompressionDwab; r.dwaLevel = -1; }, raw.size()},
        {"DWA level NaN", [](ChunkRequest& r) { r.compression = kCompressionDwaa; r.dwaLevel = std::nanf(""); }, raw.size()},
    };
    ChunkCodec* codec = OpenChunkCodec();
    ASSERT_NE(codec, nullptr);
    for (const Case& c : cases) {
        ChunkRequest request = valid;
        c.change(request);
        EXPECT_EQ(ChunkRawBytes(request), c.rawBytes) << c.name;
        std::vector<uint8_t> out(raw.size(), 0xA5);
        const size_t packed = CompressChunk(codec, request, out.data(), out.size());
        if (std::string(c.name) == "valid") {
            EXPECT_GT(packed, 0u);
            // The same request with one byte less room than the bound is refused.
            EXPECT_EQ(CompressChunk(codec, request, out.data(), ChunkCompressBound(request) - 1), 0u);
            continue;
        }
        EXPECT_EQ(packed, 0u) << c.name;
        if (c.rawBytes == 0) {
            EXPECT_EQ(out, std::vector<uint8_t>(raw.size(), 0xA5)) << c.name;
        }
    }
    EXPECT_EQ(CompressChunk(nullptr, valid, std::vector<uint8_t>(raw.size()).data(), raw.size()), 0u);
    CloseChunkCodec(codec);
    CloseChunkCodec(nullptr);
}

// The workspace bound refuses what ChunkRawBytes refuses, and never wraps for the largest chunk
// it accepts.
TEST(ChunkCodecWorkspaceBytes, RefusesMalformedGeometryAndHoldsTheLargest) {
    // 4 channels × 2 bytes: the widest line that is one chunk of at most kMaxChunkBytes.
    constexpr int32_t kWidestLine = static_cast<int32_t>(kMaxChunkBytes / 8);
    struct Case {
        const char* name;
        int32_t compression, width, lineCount, channelCount;
        bool accepted;
    };
    const Case cases[] = {
        {"ZIP at 1080p", kCompressionZip, 1920, 16, 4, true},
        {"no compression", kCompressionNone, 1920, 1, 4, false},
        {"unknown compression", kCompressionCount, 1920, 1, 4, false},
        {"negative compression", -1, 1920, 1, 4, false},
        {"zero width", kCompressionZip, 0, 16, 4, false},
        {"no lines", kCompressionPiz, 1920, 0, 4, false},
        {"more lines than a chunk", kCompressionPiz, 1920, 33, 4, false},
        {"no channels", kCompressionDwab, 1920, 256, 0, false},
        {"five channels", kCompressionDwab, 1920, 256, 5, false},
        {"the largest chunk", kCompressionRle, kWidestLine, 1, 4, true},
        {"a chunk over the largest", kCompressionRle, kWidestLine + 1, 1, 4, false},
        {"DWAB's whole chunk of 512 GiB behind the largest line", kCompressionDwab, kWidestLine, 1, 4, true},
        {"the widest line", kCompressionDwab, INT32_MAX, 1, 1, false},
    };
    for (const Case& c : cases) {
        const size_t bound = ChunkCodecWorkspaceBytes(c.compression, c.width, c.lineCount, c.channelCount);
        if (!c.accepted) {
            EXPECT_EQ(bound, 0u) << c.name;
            continue;
        }
        const uint64_t rawBytes = uint64_t{2} * c.width * c.lineCount * c.channelCount;
        EXPECT_GT(bound, rawBytes) << c.name;  // every workspace holds a copy or more of the chunk
    }
    // DWA sizes its buffers for its whole chunk, whatever the lines of the chunk at hand.
    EXPECT_EQ(ChunkCodecWorkspaceBytes(kCompressionDwaa, 1920, 1, 4), ChunkCodecWorkspaceBytes(kCompressionDwaa, 1920, 32, 4));
    EXPECT_LT(ChunkCodecWorkspaceBytes(kCompressionPiz, 1920, 1, 4), ChunkCodecWorkspaceBytes(kCompressionPiz, 1920, 32, 4));
}

// ZIP and PXR24 deflate each chunk at the level its entropy calls for: the estimate tells noise and
// grain from video, and video from photos, titles and graphics; short chunks keep the base level.
// A level too low for a chunk makes the file more than
// 1 % larger than OpenEXR's; one too high makes it slower than it need be.
TEST(DeflateLevels, EntropyChoosesTheLevel) {
    auto transformed = [](int32_t compression, const codec_images::PlanarImage& image, int32_t lines) {
        const std::vector<uint8_t> raw = ChunkBytes(image, 0, lines);
        std::vector<uint8_t> out(raw.size());
        if (compression == kCompressionPxr24) {
            PredictHalfRows(raw.data(), raw.size() / (2 * static_cast<size_t>(image.width)),
                            static_cast<size_t>(image.width), out.data());
        } else {
            FilterChunkBytes(raw.data(), raw.size(), out.data());
        }
        return out;
    };
    auto content = [](codec_images::Content kind, int32_t width, int32_t lines, const char* channels) {
        codec_images::PlanarImage image = codec_images::MakeImage(kind, width, lines, channels, 3);
        if (image.channels == "ABGR") std::fill(image.Plane(0), image.Plane(1), uint16_t{0x3C00});  // opaque
        return image;
    };
    auto scene = [](scene_frames::SceneKind kind) {
        codec_images::PlanarImage frame = scene_frames::MakeSceneFrame(kind, 1920, 64, 0);
        return frame;
    };
    std::vector<uint8_t> everyValueOnce(256);
    for (int i = 0; i < 256; ++i) everyValueOnce[i] = static_cast<uint8_t>(i);
    struct Case {
        const char* name;
        codec_images::PlanarImage image;  // empty: the bytes below as they are
        std::vector<uint8_t> bytes;
        int zipLevel, pxr24Level;
    };
    const Case cases[] = {
        {"nothing", {}, {}, kDeflateBaseLevel, kDeflateBaseLevel},
        {"one byte", {}, {7}, kDeflateBaseLevel, kDeflateBaseLevel},
        {"every byte value once, too short to matter", {}, everyValueOnce, kDeflateBaseLevel, kDeflateBaseLevel},
        {"a constant run", {}, std::vector<uint8_t>(100000, 0x3C), kDeflateBaseLevel, kDeflateBaseLevel},
        {"video, opaque", content(codec_images::kVideo8Bit, 1920, 16, "ABGR"), {}, 3, kDeflateBaseLevel},
        {"video without alpha", content(codec_images::kVideo8Bit, 1920, 16, "BGR"), {}, 2, 3},
        {"smooth, short", content(codec_images::kSmooth, 100, 3, "BGR"), {}, kDeflateBaseLevel, kDeflateBaseLevel},
        {"noisy float, opaque", content(codec_images::kNoisyFloat, 1920, 16, "ABGR"), {}, 2, 1},
        {"noisy float without alpha", content(codec_images::kNoisyFloat, 1920, 16, "BGR"), {}, 2, 1},
        {"noisy float, short", content(codec_images::kNoisyFloat, 100, 3, "BGR"), {}, kDeflateBaseLevel, kDeflateBaseLevel},
        {"noisy float, 4 KiB", content(codec_images::kNoisyFloat, 683, 1, "BGR"), {}, 2, 1},
        {"every bit pattern", content(codec_images::kNoiseBits, 1920, 16, "ABGR"), {}, 2, 1},
        {"display-referred photo", scene(scene_frames::kDisplayPhoto), {}, kDeflateBaseLevel, kDeflateBaseLevel},
        {"linear photo with grain", scene(scene_frames::kGrainPhoto), {}, 2, 3},
        {"title over transparency", scene(scene_frames::kTitle), {}, kDeflateBaseLevel, kDeflateBaseLevel},
    };
    for (const Case& c : cases) {
        for (int32_t compression : {kCompressionZip, kCompressionPxr24}) {
            const std::vector<uint8_t> bytes =
                c.image.samples.empty() ? c.bytes : transformed(compression, c.image, std::min(c.image.height, 16));
            const int expected = compression == kCompressionZip ? c.zipLevel : c.pxr24Level;
            EXPECT_EQ(DeflateLevel(compression, bytes.data(), bytes.size()), expected)
                << c.name << (compression == kCompressionZip ? ", ZIP" : ", PXR24");
        }
        EXPECT_EQ(DeflateLevel(kCompressionZips, c.bytes.data(), c.bytes.size()), kDeflateBaseLevel) << c.name;
    }
}

// ZIPS, ZIP and PXR24 give the bytes of the last chunk of one repeated sample again for the next
// such chunk of the same size: every chunk of a sequence through one workspace must come out as a
// fresh workspace writes it alone. The sequences break the repetition where a check could miss it:
// another sample, a shorter last chunk, one sample changed at the start, the end, or in the tail
// past the last whole 16 bytes (width 37), a change of width.
TEST(DeflateFlatChunks, RepeatedAsAFreshWorkspaceWritesThem) {
    struct Chunk {
        int32_t width, lines;
        uint16_t sample;
        long changedAt;  // the sample changed to sample ^ 1 (-1: none, -2: the last one)
    };
    const struct {
        const char* name;
        std::vector<Chunk> chunks;
    } sequences[] = {
        {"the same flat chunk, then another sample, then the first again",
         {{1920, 16, 0, -1}, {1920, 16, 0, -1}, {1920, 16, 0x3C00, -1}, {1920, 16, 0, -1}, {1920, 16, 0, -1}}},
        {"a shorter last chunk of the same sample", {{1920, 16, 0, -1}, {1920, 5, 0, -1}, {1920, 16, 0, -1}}},
        {"one sample changed", {{1920, 16, 0, -1}, {1920, 16, 0, 0}, {1920, 16, 0, -2}, {1920, 16, 0, 4000},
                                 {1920, 16, 0, -1}}},
        {"a width whose rows end past whole 16 bytes", {{37, 16, 0x3C00, -1}, {37, 16, 0x3C00, -2}, {37, 16, 0x3C00, 1},
                                                        {37, 16, 0x3C00, -1}}},
        {"another width of the same raw size", {{40, 16, 0, -1}, {80, 8, 0, -1}, {40, 16, 0, -1}}},
    };
    for (int32_t compression : {kCompressionZips, kCompressionZip, kCompressionPxr24}) {
        for (const auto& sequence : sequences) {
            ChunkCodec* codec = OpenChunkCodec();
            ASSERT_NE(codec, nullptr);
            for (size_t i = 0; i < sequence.chunks.size(); ++i) {
                const Chunk& c = sequence.chunks[i];
                const int32_t lines = std::min(c.lines, ChunkLines(compression));
                PlanarImage image = MakeImage(codec_images::kConstant, c.width, lines, "ABGR", 1);
                std::fill(image.samples.begin(), image.samples.end(), c.sample);
                if (c.changedAt != -1) {
                    const size_t at = c.changedAt == -2 ? image.samples.size() - 1 : static_cast<size_t>(c.changedAt);
                    image.samples[at] ^= 1;
                }
                const std::vector<uint8_t> raw = ChunkBytes(image, 0, lines);
                const ChunkRequest request = MakeRequest(image, compression, 45, 0, lines, raw);
                std::vector<uint8_t> kept(raw.size()), fresh(raw.size());
                kept.resize(CompressChunk(codec, request, kept.data(), kept.size()));
                ChunkCodec* alone = OpenChunkCodec();
                ASSERT_NE(alone, nullptr);
                fresh.resize(CompressChunk(alone, request, fresh.data(), fresh.size()));
                CloseChunkCodec(alone);
                EXPECT_FALSE(fresh.empty());
                EXPECT_EQ(kept, fresh) << sequence.name << ", chunk " << i << ", compression " << compression;
            }
            CloseChunkCodec(codec);
        }
    }
}

}  // namespace
