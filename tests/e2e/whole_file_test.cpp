// Whole files from the writer on the caller's thread (WriteExrFrameAs, through the same bands
// as the frame pipeline), each read back by OpenEXR through the verifier: every compression with and
// without alpha at the sizes where chunks begin and end, frames of nothing but NaNs,
// infinities, subnormals and zeros, their division by alpha, and the uncompressed files of
// both channel sets byte for byte as OpenEXR's library writes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/chunk_codec.h"
#include "codec_images.h"
#include "frame_writer.h"
#include "exr_memory.h"
#include "exr_verify.h"
#include "test_files.h"

namespace {

using testing_files::ReadBytes;
using testing_files::ScratchDirectory;
using testing_files::Text;

std::string Label(const ExrFrameFormat& format, bool divideByAlpha) {
    return "compression " + std::to_string(format.compression) + ", " + std::to_string(format.width) + " x " +
           std::to_string(format.height) + (format.writeAlpha != 0 ? ", RGBA" : ", RGB") +
           (divideByAlpha ? ", divided" : "");
}

class WholeFile : public testing::Test {
protected:
    // Writes pixels as a file of format. Returns its path, empty when the writer failed.
    std::string Write(const std::string& name, const std::vector<uint16_t>& pixels, const ExrFrameFormat& format,
                      bool divideByAlpha) {
        const std::string path = directory.File(name);
        const int32_t written = WriteExrFrameAs(pixels.data(), format, Text(path).c_str(), divideByAlpha ? 1 : 0);
        return written == 1 ? path : std::string();
    }

    // The verifier's finding on the file of pixels written in format.
    std::string WriteAndVerify(const std::vector<uint16_t>& pixels, const ExrFrameFormat& format, bool divideByAlpha) {
        const std::string path = Write("frame.exr", pixels, format, divideByAlpha);
        if (path.empty()) return "not written";
        const ExpectedFrame expected{path, kClipDistinct, format.width, format.height, 0, true, format.compression,
                                     format.dwaLevel, format.writeAlpha != 0, divideByAlpha};
        return VerifyExrPixels(expected, pixels.data());
    }

    ScratchDirectory directory;
};

std::vector<uint16_t> ClipPixels(ClipKind clip, int32_t width, int32_t height, int32_t frame) {
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height * 4);
    FillClipFrame(clip, width, height, frame, pixels.data());
    return pixels;
}

// Width 1 and odd widths, each one line taller than the compression's chunk (the last chunk
// holds one line).
TEST_F(WholeFile, EveryCompressionAndChannelSetAtTheEdgesOfItsChunks) {
    for (int32_t compression = kCompressionNone; compression < kCompressionCount; ++compression) {
        const int32_t tall = ChunkLines(compression) + 1;
        const struct {
            int32_t width, height;
        } sizes[] = {{1, 1}, {3, tall}, {33, tall}, {1001, tall}};
        for (const auto& size : sizes) {
            for (const int32_t writeAlpha : {1, 0}) {
                const ExrFrameFormat format{size.width, size.height, compression, writeAlpha != 0 ? 45 : 250, writeAlpha, 0};
                const std::vector<uint16_t> pixels = ClipPixels(kClipDistinct, size.width, size.height, compression);
                EXPECT_EQ(WriteAndVerify(pixels, format, false), "") << Label(format, false);
                // Chunks were compressed indeed, not all stored raw (narrow lines may not shrink).
                if (compression != kCompressionNone && size.width > 3) {
                    const ExrFrameFormat uncompressed{size.width, size.height, kCompressionNone, 45, writeAlpha, 0};
                    EXPECT_LT(ReadBytes(directory.File("frame.exr")).size(),
                              ReadBytes(Write("none.exr", pixels, uncompressed, false)).size())
                        << Label(format, false);
                }
            }
        }
    }
}

// Every NaN kind (quiet, signalling, negative, payloads), both infinities, subnormals, both
// zeros and the extremes, mixed and in runs, in every channel including alpha.
std::vector<uint16_t> SpecialPixels(int32_t width, int32_t height) {
    static const uint16_t kSpecials[] = {0x7E00, 0x7C01, 0xFE00, 0x7FFF, 0xFDFF, 0x7C00, 0xFC00, 0x0001, 0x03FF,
                                         0x8001, 0x83FF, 0x0200, 0x0000, 0x8000, 0x7BFF, 0xFBFF, 0x0400, 0x3C00};
    constexpr uint32_t kCount = sizeof kSpecials / sizeof kSpecials[0];
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const size_t pixel = i / 4;
        const bool run = (pixel / static_cast<size_t>(width)) % 3 == 0;  // every third row in runs of 5 pixels
        pixels[i] = kSpecials[run ? (pixel / 5 + i % 4) % kCount : (i * 7 + i / 11) % kCount];
    }
    return pixels;
}

TEST_F(WholeFile, NanInfinitySubnormalsAndZerosLosslessBitForBitLossyAsOpenExr) {
    const std::vector<uint16_t> pixels = SpecialPixels(67, 37);
    for (int32_t compression = kCompressionNone; compression < kCompressionCount; ++compression) {
        for (const int32_t writeAlpha : {1, 0}) {
            const ExrFrameFormat format{67, 37, compression, 45, writeAlpha, 0};
            EXPECT_EQ(WriteAndVerify(pixels, format, false), "") << Label(format, false);
        }
    }
}

// Divided by alpha (NaN, infinite, zero and subnormal alphas among them), a lossless file holds
// the samples of the uncompressed file of the same settings, and those of the division's rules.
TEST_F(WholeFile, DividedSpecialValuesAsInTheUncompressedFile) {
    const std::vector<uint16_t> pixels = SpecialPixels(67, 37);
    for (const int32_t writeAlpha : {1, 0}) {
        const std::string channels = writeAlpha != 0 ? "ABGR" : "BGR";
        const ExrFrameFormat uncompressed{67, 37, kCompressionNone, 45, writeAlpha, 0};
        const std::string reference = Write("none.exr", pixels, uncompressed, true);
        ASSERT_FALSE(reference.empty());
        const codec_images::PlanarImage wanted = exr_memory::ReadImage(ReadBytes(reference), channels);
        for (int32_t compression = kCompressionRle; compression <= kCompressionPxr24; ++compression) {
            const ExrFrameFormat format{67, 37, compression, 45, writeAlpha, 0};
            EXPECT_EQ(WriteAndVerify(pixels, format, true), "") << Label(format, true);
            EXPECT_TRUE(exr_memory::ReadImage(ReadBytes(directory.File("frame.exr")), channels).samples ==
                        wanted.samples)
                << Label(format, true);
        }
    }
}

// An uncompressed file is exactly OpenEXR's own of the same pixels and channels: the header,
// the offset table and each line's block, A B G R or B G R runs of halves. Its length: header
// (331 bytes with alpha, one channel entry of 18 fewer without), 8 bytes per line of offset
// table, then per line 8 bytes of y and size and 8 or 6 bytes per pixel.
TEST_F(WholeFile, UncompressedFilesAreOpenExrsOwnBytes) {
    const struct {
        int32_t width, height, writeAlpha;
        size_t fileBytes;
    } cases[] = {
        {3, 2, 1, 331 + 2 * 8 + 2 * (8 + 8 * 3)},
        {3, 2, 0, 313 + 2 * 8 + 2 * (8 + 6 * 3)},
        {1001, 3, 1, 331 + 3 * 8 + 3 * (8 + 8 * 1001)},
        {1001, 3, 0, 313 + 3 * 8 + 3 * (8 + 6 * 1001)},
    };
    for (const auto& c : cases) {
        const ExrFrameFormat format{c.width, c.height, kCompressionNone, 45, c.writeAlpha, 0};
        const std::vector<uint16_t> pixels = ClipPixels(kClipSample, c.width, c.height, 5);
        const std::vector<uint8_t> written = ReadBytes(Write("frame.exr", pixels, format, false));
        EXPECT_EQ(written.size(), c.fileBytes) << Label(format, false);
        const codec_images::PlanarImage image =
            codec_images::FromHostPixels(pixels.data(), c.width, c.height, c.writeAlpha != 0);
        EXPECT_TRUE(written == exr_memory::WriteWithLibrary(image, kCompressionNone, 45)) << Label(format, false);
    }
}

}  // namespace
