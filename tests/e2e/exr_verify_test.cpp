// The OpenEXR verification used on every exported file, run natively on files from the
// portable writer: sound files pass, and the faults it exists to catch are reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "codec/chunk_codec.h"
#include "frame_writer.h"
#include "exr_verify.h"
#include "test_files.h"

namespace {

using testing_files::ReadBytes;
using testing_files::ScratchDirectory;
using testing_files::Text;

// Writes frame `frame` of `clip` through the portable writer with its last argument 0 and returns
// the file's path. Every call with the same name overwrites the file, so each case reads back only
// its own frame.
std::string WriteFrame(const ScratchDirectory& directory, const std::string& name, ClipKind clip, int32_t width,
                       int32_t height, int32_t frame) {
    const std::string path = directory.File(name);
    // For an empty size (width or height 0) the buffer still holds one pixel of 4 samples, so it
    // is never empty. Otherwise it holds width × height × 4 halves, e.g. 4 × 3 gives 48.
    std::vector<uint16_t> pixels(static_cast<size_t>(width > 0 && height > 0 ? width * height : 1) * 4);
    FillClipFrame(clip, width, height, frame, pixels.data());
    EXPECT_EQ(WriteExrFrame(pixels.data(), width, height, Text(path).c_str(), 0), 1);
    return path;
}

// Toggles the lowest bit of the byte at `at` in place. The file is opened for reading and writing,
// so its other bytes stay as written.
void FlipByte(const std::string& path, long at) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(at);
    const char byte = static_cast<char>(file.get() ^ 0x01);
    // The get moved the position past the byte, so the write must seek back to `at`.
    file.seekp(at);
    file.put(byte);
}

TEST(VerifyExrFrame, AcceptsWrittenFrames) {
    ScratchDirectory directory;
    struct Case {
        ClipKind clip;
        int32_t width, height, frame;
    };
    // Tiny, odd and one-pixel sizes, with frames past 0, so the checked pixels depend on frame and
    // geometry.
    for (const Case c : {Case{kClipDistinct, 2, 3, 0}, Case{kClipDistinct, 97, 41, 5}, Case{kClipSample, 192, 108, 0},
                         Case{kClipSample, 192, 108, 47}, Case{kClipSample, 1, 1, 3}}) {
        const std::string path = WriteFrame(directory, "frame.exr", c.clip, c.width, c.height, c.frame);
        EXPECT_EQ(VerifyExrFrame({path, c.clip, c.width, c.height, c.frame, true}), "")
            << ClipKindName(c.clip) << " " << c.width << "x" << c.height;
    }
}

// Writing a 4 × 0 or 0 × 3 frame still succeeds. The verifier passes it only when the frame is
// expected to be refused by OpenEXR, and reports it when it is expected to be readable.
TEST(VerifyExrFrame, EmptyDataWindowsAreRefusedByOpenExr) {
    ScratchDirectory directory;
    for (const auto& size : {std::pair<int32_t, int32_t>{4, 0}, {0, 3}}) {
        const std::string path = WriteFrame(directory, "empty.exr", kClipDistinct, size.first, size.second, 0);
        EXPECT_EQ(VerifyExrFrame({path, kClipDistinct, size.first, size.second, 0, false}), "");
        EXPECT_NE(VerifyExrFrame({path, kClipDistinct, size.first, size.second, 0, true}), "");
    }
}

TEST(VerifyExrFrame, ReportsFaults) {
    ScratchDirectory directory;
    const std::string path = WriteFrame(directory, "frame.exr", kClipDistinct, 4, 3, 0);
    // Each expectation differs from the file in one respect (frame, clip, or width and height
    // swapped), and each must give a non-empty report.
    EXPECT_NE(VerifyExrFrame({path, kClipDistinct, 4, 3, 1, true}), "") << "another frame's pixels";
    EXPECT_NE(VerifyExrFrame({path, kClipSample, 4, 3, 0, true}), "") << "another clip";
    EXPECT_NE(VerifyExrFrame({path, kClipDistinct, 3, 4, 0, true}), "") << "another geometry";
    // An absent file gives exactly the text "missing", not a longer report.
    EXPECT_EQ(VerifyExrFrame({directory.File("absent.exr"), kClipDistinct, 4, 3, 0, true}), "missing");

    // 331 header bytes, 3 offsets of 8 bytes, and the line's 8 bytes of y and size lead to row 0's
    // block, 368 bytes in. The block's first run is channel A, 4 pixels of 2 bytes. Its byte 5 is
    // the high byte of pixel 2's half, so the report must name pixel (2,0) channel A.
    FlipByte(path, 331 + 8 * 3 + 8 + 5);  // one sample of row 0's A channel
    EXPECT_NE(VerifyExrFrame({path, kClipDistinct, 4, 3, 0, true}).find("pixel (2,0) channel A"), std::string::npos)
        << VerifyExrFrame({path, kClipDistinct, 4, 3, 0, true});
    // Flipping the same bit again restores the file. Then only the low byte of the first line's
    // offset is changed.
    FlipByte(path, 331 + 8 * 3 + 8 + 5);
    FlipByte(path, 331);  // the first line offset
    EXPECT_NE(VerifyExrFrame({path, kClipDistinct, 4, 3, 0, true}), "");
}

// Writes frame 0 of the distinct clip in format through the caller's-thread writer.
std::string WriteFormat(const ScratchDirectory& directory, const std::string& name, const ExrFrameFormat& format,
                        bool divideByAlpha) {
    const std::string path = directory.File(name);
    // The width is widened to size_t before multiplying, so the pixel count is not computed in
    // int32_t.
    std::vector<uint16_t> pixels(static_cast<size_t>(format.width) * format.height * 4);
    FillClipFrame(kClipDistinct, format.width, format.height, 0, pixels.data());
    EXPECT_EQ(WriteExrFrameAs(pixels.data(), format, Text(path).c_str(), divideByAlpha ? 1 : 0), 1);
    return path;
}

// Writes `bytes` over the file at `at`. The in|out open keeps the rest of the file and its length.
void OverwriteBytes(const std::string& path, size_t at, const std::vector<uint8_t>& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Returns the index of the first occurrence of `text`, or bytes.size() when it is absent.
size_t Find(const std::vector<uint8_t>& bytes, const std::string& text) {
    return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) - bytes.begin());
}

// The faults a compressed or RGB file can have, each reported: another compression, level,
// channel set or division than expected, a chunk under another y, a damaged chunk, and lossy
// pixels encoded at another level than the header says.
TEST(VerifyExrFrame, ReportsFaultsOfCompressedAndRgbFiles) {
    ScratchDirectory directory;
    const int32_t width = 37, height = 40;
    // The trailing fields take their defaults: DWA level 45 in the manifest's terms, alpha on, no
    // division.
    const ExpectedFrame zips{directory.File("zips.exr"), kClipDistinct, width, height, 0, true, kCompressionZips};
    WriteFormat(directory, "zips.exr", {width, height, kCompressionZips, 45, 1, 0}, false);
    ASSERT_EQ(VerifyExrFrame(zips), "");
    ExpectedFrame other = zips;
    other.compression = kCompressionZip;
    EXPECT_NE(VerifyExrFrame(other), "") << "another compression";
    other = zips;
    other.divideByAlpha = true;
    // The file was written undivided. Expecting division is reported as the header lacking a
    // dividedByAlpha attribute.
    EXPECT_NE(VerifyExrFrame(other).find("no dividedByAlpha"), std::string::npos) << "divided";
    other = zips;
    other.alpha = false;
    EXPECT_NE(VerifyExrFrame(other), "") << "RGBA read as RGB";

    // The fifth format field 0 writes no alpha, so the expectation sets alpha false.
    const ExpectedFrame rgb{WriteFormat(directory, "rgb.exr", {width, height, kCompressionPiz, 45, 0, 0}, false),
                            kClipDistinct, width, height, 0, true, kCompressionPiz, 45, false};
    ASSERT_EQ(VerifyExrFrame(rgb), "");
    other = rgb;
    other.alpha = true;
    EXPECT_NE(VerifyExrFrame(other), "") << "RGB read as RGBA";

    // The second chunk of the PIZ file (32 lines each) moved to y 31.
    const std::vector<uint8_t> piz = ReadBytes(rgb.path);
    // The end of the last attribute is found by skipping its name with NUL (18 bytes), the type
    // "float" with NUL (6), the 4-byte size and the 4-byte value. One more byte skips the NUL that
    // ends the header, which leaves the start of the offset table.
    const size_t headerEnd = Find(piz, "screenWindowWidth") + 18 + 6 + 4 + 4 + 1;
    uint64_t second = 0;
    // The second 8-byte entry, read little-endian, is chunk 1's file position.
    for (int i = 7; i >= 0; --i) second = second << 8 | piz[headerEnd + 8 + i];
    // The chunk begins with its y as a little-endian int. PIZ chunks hold 32 lines, so chunk 1
    // starts at y 32 and its low byte is 32.
    ASSERT_EQ(piz[second], 32);
    OverwriteBytes(rgb.path, second, {31});
    EXPECT_NE(VerifyExrFrame(rgb).find("chunk 1 says y 31"), std::string::npos) << VerifyExrFrame(rgb);
    OverwriteBytes(rgb.path, second, {32});
    ASSERT_EQ(VerifyExrFrame(rgb), "");
    // Byte 40 lies past the chunk's 4 bytes of y and 4 of size, inside its compressed data.
    OverwriteBytes(rgb.path, second + 40, {static_cast<uint8_t>(piz[second + 40] ^ 0x10)});
    EXPECT_NE(VerifyExrFrame(rgb), "") << "a damaged chunk";

    const ExpectedFrame dwaa{WriteFormat(directory, "dwaa.exr", {width, height, kCompressionDwaa, 45, 1, 0}, true),
                             kClipDistinct, width, height, 0, true, kCompressionDwaa, 45, true, true};
    ASSERT_EQ(VerifyExrFrame(dwaa), "");
    other = dwaa;
    // The file's header says 45, so expecting 300 is reported with the level the file holds.
    other.dwaLevel = 300;
    EXPECT_NE(VerifyExrFrame(other).find("DWA level 45"), std::string::npos) << VerifyExrFrame(other);
    // The header says 300 while the pixels were quantised at 45: OpenEXR's own file at 300 differs.
    const size_t level = Find(ReadBytes(dwaa.path), "dwaCompressionLevel") + 20 + 6 + 4;
    OverwriteBytes(dwaa.path, level, {0x00, 0x00, 0x96, 0x43});  // 300.0f
    // The header now matches 300, so the fault shows only in the pixels. OpenEXR's encoding at 300
    // differs from the samples quantised at 45.
    EXPECT_NE(VerifyExrFrame(other).find("pixel"), std::string::npos) << VerifyExrFrame(other);
}

// An uncompressed RGBA file has the fixed layout whatever the division, which shows in its colour
// alone: a divided file passes as divided and fails as plain, and one whose header records the
// division (as 0.3.0 wrote them, every offset moved past the attribute) is reported.
TEST(VerifyExrFrame, TheFixedLayoutHoldsTheDivisionOnlyInItsColour) {
    ScratchDirectory directory;
    const int32_t width = 7, height = 5;
    ExpectedFrame divided{WriteFormat(directory, "divided.exr", UncompressedFormat(width, height), true), kClipDistinct,
                          width, height, 0, true};
    divided.divideByAlpha = true;
    ASSERT_EQ(VerifyExrFrame(divided), "");
    ExpectedFrame plain = divided;
    plain.divideByAlpha = false;
    // Without division the expected colour differs, so the report names a channel.
    EXPECT_NE(VerifyExrFrame(plain).find("channel"), std::string::npos) << VerifyExrFrame(plain);

    std::vector<uint8_t> bytes = ReadBytes(divided.path);
    // One attribute: the name "dividedByAlpha" with NUL (15 bytes), "string" with NUL (7), the
    // size 3 as a little-endian int (4) and "RGB" (3). That is 29 bytes, leaving out the literal's
    // own final NUL.
    static const char kAttribute[] = "dividedByAlpha\0string\0\3\0\0\0RGB";
    constexpr size_t kAttributeBytes = sizeof kAttribute - 1;
    // Inserting ahead of the lineOrder attribute keeps the attribute inside the header and shifts
    // every later byte by 29.
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(Find(bytes, "lineOrder")), kAttribute,
                 kAttribute + kAttributeBytes);
    // The offset table now starts at 331 + 29 = 360 and has 5 entries. Each offset is read
    // little-endian, raised by 29 and written back, so every line block is still found.
    for (size_t entry = 331 + kAttributeBytes; entry < 331 + kAttributeBytes + 8 * height; entry += 8) {
        uint64_t offset = 0;
        for (int i = 7; i >= 0; --i) offset = offset << 8 | bytes[entry + i];
        offset += kAttributeBytes;
        for (int i = 0; i < 8; ++i) bytes[entry + i] = static_cast<uint8_t>(offset >> (8 * i));
    }
    const std::string recorded = directory.File("recorded.exr");
    std::ofstream(recorded, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    divided.path = recorded;
    // The file's blocks are intact, but its header is no longer 331 bytes long.
    EXPECT_NE(VerifyExrFrame(divided).find("not the fixed 331"), std::string::npos) << VerifyExrFrame(divided);
}

TEST(VerifyExrFrame, ManifestLinesAndTheirOptions) {
    ExpectedFrame expected;
    // No options: the path is joined to the root with "/" and every option takes its default.
    ASSERT_TRUE(ParseManifestLine("a/f.exr distinct 3 2 5 readable", "root", &expected));
    EXPECT_EQ(expected.path, "root/a/f.exr");
    EXPECT_EQ(expected.clip, kClipDistinct);
    EXPECT_EQ(expected.compression, kCompressionNone);
    EXPECT_EQ(expected.dwaLevel, 45);
    EXPECT_TRUE(expected.alpha);
    EXPECT_FALSE(expected.divideByAlpha);
    ASSERT_TRUE(ParseManifestLine("f.exr sample 3 2 5 refused compression=dwab dwa-level=300 alpha=off divide=on", ".",
                                  &expected));
    EXPECT_FALSE(expected.readable);
    EXPECT_EQ(expected.compression, kCompressionDwab);
    EXPECT_EQ(expected.dwaLevel, 300);
    EXPECT_FALSE(expected.alpha);
    EXPECT_TRUE(expected.divideByAlpha);
    // Rejected lines: an unknown compression name, alpha other than on or off, a negative level,
    // an unknown option, a missing FRAME field and an unknown clip name.
    for (const char* line : {"f.exr sample 3 2 5 readable compression=zip16", "f.exr sample 3 2 5 readable alpha=no",
                             "f.exr sample 3 2 5 readable dwa-level=-1", "f.exr sample 3 2 5 readable level=3",
                             "f.exr sample 3 2 readable", "f.exr other 3 2 5 readable"}) {
        EXPECT_FALSE(ParseManifestLine(line, ".", &expected)) << line;
    }
}

TEST(SampleClip, HoldsWhatTheDemoPromises) {
    // Values above 1.0, fully and partly transparent pixels, and motion between frames.
    const int32_t width = 192, height = 108;
    std::vector<uint16_t> first(width * height * 4), later(width * height * 4);
    FillClipFrame(kClipSample, width, height, 0, first.data());
    FillClipFrame(kClipSample, width, height, 24, later.data());
    float brightest = 0;
    int transparent = 0, partial = 0;
    // Steps one pixel at a time. Samples 0 to 2 are colour and sample 3 is alpha.
    for (size_t i = 0; i < first.size(); i += 4) {
        for (int s = 0; s < 3; ++s) brightest = std::max(brightest, FloatFromHalf(first[i + s]));
        const float alpha = FloatFromHalf(first[i + 3]);
        transparent += alpha == 0.0f ? 1 : 0;
        partial += alpha > 0.0f && alpha < 1.0f ? 1 : 0;
    }
    EXPECT_GT(brightest, 1.0f);
    // More than a tenth means more than 2073 of the 20736 pixels.
    EXPECT_GT(transparent, width * height / 10);
    EXPECT_GT(partial, width * height / 10);
    EXPECT_NE(first, later);
}

TEST(SampleClip, DistinctPatternRepeatsNoSampleAndHoldsNoInfinityOrNan) {
    // Half has 65536 patterns, of which 2048 have an all-ones exponent. That leaves 63488 finite
    // patterns, exactly the 128 × 124 × 4 samples.
    const int32_t width = 128, height = 124;  // 63488 samples: every finite pattern once
    std::vector<uint16_t> pixels(width * height * 4);
    FillClipFrame(kClipDistinct, width, height, 7, pixels.data());
    std::vector<bool> seen(65536, false);
    for (const uint16_t sample : pixels) {
        // An exponent field of all ones (0x7C00) marks infinities and NaNs.
        EXPECT_NE(sample & 0x7C00, 0x7C00) << sample;
        // With as many samples as finite patterns and no repeats, each finite pattern occurs
        // exactly once.
        EXPECT_FALSE(seen[sample]) << sample;
        seen[sample] = true;
    }
}

TEST(SampleClip, HalfFromFloatRoundsToNearestEven) {
    struct Case {
        float value;
        uint16_t half;
    };
    // 65520 lies halfway between 65504 and the next step up, and ties to even give infinity. 1 +
    // 1/2048 and 1 + 3/2048 are ties that round to the even 0x3C00 and 0x3C02. 2^-24 is the
    // smallest subnormal. 2^-25 ties between 0 and 2^-24 and gives 0.
    for (const Case c : {Case{0.0f, 0x0000}, Case{1.0f, 0x3C00}, Case{-2.0f, 0xC000}, Case{65504.0f, 0x7BFF},
                         Case{65520.0f, 0x7C00}, Case{1.0f + 1.0f / 2048, 0x3C00}, Case{1.0f + 3.0f / 2048, 0x3C02},
                         Case{5.9604645e-8f, 0x0001}, Case{2.9802322e-8f, 0x0000}, Case{6.097555e-5f, 0x03FF}}) {
        EXPECT_EQ(HalfFromFloat(c.value), c.half) << c.value;
        // Infinity is left out of the round trip. Every finite half must convert back to its own
        // bits.
        if ((c.half & 0x7C00) != 0x7C00) {
            EXPECT_EQ(HalfFromFloat(FloatFromHalf(c.half)), c.half);
        }
    }
}

}  // namespace
