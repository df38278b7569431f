// ffmpeg's own EXR decoder, independent of OpenEXR, reads the codec's RLE, ZIPS, ZIP and PIZ
// chunks back to the very values (as 32-bit floats; NaN stays NaN).
#include <gtest/gtest.h>

#include <half.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "codec/chunk_codec.h"
#include "codec_images.h"
#include "exr_memory.h"
#include "test_files.h"

namespace {

using codec_images::PlanarImage;

// The decoded frame as ffmpeg's planar float formats lay it out: G, B, R, then A if present.
std::vector<float> DecodeWithFfmpeg(const std::string& path, bool withAlpha) {
    // ffmpeg writes the decoded frame to stdout as raw little-endian 32-bit float planes, with an
    // alpha plane only when one is asked for; -v error keeps its log to errors.
    const std::string command = std::string(TAVELIN_FFMPEG) + " -v error -i '" + path + "' -f rawvideo -pix_fmt " +
                                (withAlpha ? "gbrapf32le" : "gbrpf32le") + " -";
    std::vector<float> samples;
    FILE* pipe = popen(command.c_str(), "r");
    // If the pipe cannot be opened, the empty result fails the size check in the test.
    if (pipe == nullptr) return samples;
    float buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, sizeof(float), 4096, pipe)) > 0) samples.insert(samples.end(), buffer, buffer + count);
    // ffmpeg's exit status is not checked; a failed decode shows up only as too few samples.
    pclose(pipe);
    return samples;
}

// One parametrised run: which compression, and the size, content and channels of the image it
// packs.
struct Case {
    const char* name;
    int32_t compression;
    int32_t width;
    int32_t height;
    codec_images::Content content;
    const char* channels;
};

const Case kCases[] = {
    {"Rle", kCompressionRle, 67, 9, codec_images::kVideo8Bit, "ABGR"},
    {"RleSpecialValues", kCompressionRle, 40, 5, codec_images::kSpecialValues, "BGR"},
    {"Zips", kCompressionZips, 67, 9, codec_images::kVideo8Bit, "ABGR"},
    {"ZipsSpecialValues", kCompressionZips, 40, 5, codec_images::kSpecialValues, "ABGR"},
    {"ZipShortLastChunk", kCompressionZip, 131, 37, codec_images::kVideo8Bit, "BGR"},
    {"ZipSpecialValues", kCompressionZip, 40, 20, codec_images::kSpecialValues, "ABGR"},
    {"PizShortLastChunk", kCompressionPiz, 131, 37, codec_images::kVideo8Bit, "ABGR"},
    {"PizSpecialValues", kCompressionPiz, 300, 33, codec_images::kSpecialValues, "BGR"},
};

// Lets gtest name a failing parameter by its name instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FfmpegDecode : public ::testing::TestWithParam<Case> {};

TEST_P(FfmpegDecode, ReadsTheSameValues) {
    const Case& c = GetParam();
    const PlanarImage image = codec_images::MakeImage(c.content, c.width, c.height, c.channels);
    ChunkCodec* codec = OpenChunkCodec();
    ASSERT_NE(codec, nullptr);
    std::vector<exr_memory::StoredChunk> chunks;
    size_t compressedChunks = 0;
    // Steps one chunk at a time; the last chunk takes whatever lines are left, so it may be
    // shorter.
    for (int32_t y = 0; y < image.height; y += ChunkLines(c.compression)) {
        const int32_t lines = std::min(ChunkLines(c.compression), image.height - y);
        const std::vector<uint8_t> raw = codec_images::ChunkBytes(image, y, lines);
        const ChunkRequest request = codec_images::MakeRequest(image, c.compression, 45, y, lines, raw);
        std::vector<uint8_t> out(ChunkCompressBound(request));
        const size_t packed = CompressChunk(codec, request, out.data(), out.size());
        // A return of 0 means nothing was packed: the raw bytes go into the file as that chunk
        // instead.
        if (packed == 0) {
            out = raw;
        } else {
            out.resize(packed);
            ++compressedChunks;
        }
        chunks.push_back({y, out});
    }
    CloseChunkCodec(codec);
    // Without at least one packed chunk, the test would not exercise the decoder on this
    // compression at all.
    EXPECT_GT(compressedChunks, 0u) << "nothing was compressed: the decoder would read raw chunks only";

    testing_files::ScratchDirectory directory;
    const std::string path = directory.File("frame.exr");
    const std::vector<uint8_t> file = exr_memory::WrapChunksWithHeader(image, c.compression, 45, chunks);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());

    // Four channel names mean the image has alpha, so ffmpeg is asked for its format with alpha.
    const bool withAlpha = image.channels.size() == 4;
    const std::vector<float> decoded = DecodeWithFfmpeg(path, withAlpha);
    const size_t planeSamples = static_cast<size_t>(image.width) * image.height;
    // Catches ffmpeg failing to start, failing to decode, or decoding to another size.
    ASSERT_EQ(decoded.size(), planeSamples * image.channels.size()) << "ffmpeg could not decode " << path;
    // ffmpeg's planes in order, as channel indices of the image (A, B, G, R or B, G, R).
    const std::vector<int32_t> planes = withAlpha ? std::vector<int32_t>{2, 1, 3, 0} : std::vector<int32_t>{1, 0, 2};
    // Every mismatch is counted, but only the first five are reported.
    size_t mismatches = 0;
    for (size_t p = 0; p < planes.size(); ++p) {
        for (size_t i = 0; i < planeSamples; ++i) {
            Imath::half expected;
            expected.setBits(image.Plane(planes[p])[i]);
            const float value = decoded[p * planeSamples + i];
            // NaN never compares equal, so NaN only needs to stay NaN; any other half converts to
            // float exactly, so equality is exact.
            const bool same = expected.isNan() ? std::isnan(value) : value == static_cast<float>(expected);
            if (!same && mismatches++ < 5) {
                ADD_FAILURE() << "channel " << image.channels[planes[p]] << " sample " << i << ": expected "
                              << static_cast<float>(expected) << ", ffmpeg read " << value;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Each instance is named after its case, for example FfmpegDecode/ReadsTheSameValues/Zips.
INSTANTIATE_TEST_SUITE_P(Compressions, FfmpegDecode, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
