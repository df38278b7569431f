// The writer's files byte for byte: header, offset table, blocks, channel and row order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "division_cases.h"
#include "exr_header_bytes.h"
#include "fixed_layout_file.h"
#include "frame_writer.h"
#include "test_files.h"

namespace {

using testing_files::ReadBytes;
using testing_files::ScratchDirectory;
using testing_files::Text;

// Each pair of hex digits becomes one byte. Reading stops at the terminator, or before a lone last
// digit, so an odd-length string drops its final digit. std::stoi throws on a pair that is not
// hex.
std::vector<uint8_t> Hex(const char* text) {
    std::vector<uint8_t> bytes;
    // Checking text[1] as well as text[0] keeps each two-character read inside the string when its
    // length is odd.
    for (; text[0] != 0 && text[1] != 0; text += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(text, 2), nullptr, 16)));
    return bytes;
}


// Pixels whose every sample is distinct: row y, pixel x, sample s holds 0x1000·s + 0x100·y + x.
std::vector<uint16_t> DistinctPixels(int width, int height) {
    // Samples come in R, G, B, A order, four per pixel, rows from the top. For example, y = 1, x =
    // 2, s = 3 gives 0x3102. Values stay distinct only while width is at most 256 and height at
    // most 16; larger frames, such as the 64 × 64 one below, repeat values.
    std::vector<uint16_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < 4; ++s) pixels.push_back(static_cast<uint16_t>(0x1000 * s + 0x100 * y + x));
    return pixels;
}

// Writes little-endian, low byte first, and keeps only the low 16 bits of value.
void Append16(std::vector<uint8_t>& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// The 2 × 2 frame written out by hand: the header of kHeader2x2, offsets 347 and 371, two blocks
// of y, size and the A, B, G and R runs; 395 bytes, the colour divided by alpha or not.
TEST(WriteExrFrame, TwoByTwoFrameByteForByte) {
    const std::vector<uint16_t> distinct = DistinctPixels(2, 2);
    // Four cases of the division, with their colours as worked out by hand.
    std::vector<uint16_t> special, divided;
    for (const int row : {3, 4, 8, 10}) {
        const division_cases::PixelCase& c = division_cases::kPixelCases[row];
        special.insert(special.end(), {c.r, c.g, c.b, c.a});
        divided.insert(divided.end(), {c.writtenR, c.writtenG, c.writtenB, c.a});
    }
    // The members are references, so the vectors above must outlive the loop. The written member
    // holds the samples the file must carry after the writer applies its division.
    const struct {
        const char* what;
        const std::vector<uint16_t>& pixels;
        int32_t divideByAlpha;
        const std::vector<uint16_t>& written;
    } cases[] = {
        {"plain", distinct, 0, distinct},
        {"divided", special, 1, divided},
    };
    // A fresh scratch directory for each case, so no file from the first case remains.
    for (const auto& c : cases) {
        ScratchDirectory directory;
        const std::string path = directory.File("frame.exr");
        ASSERT_EQ(WriteExrFrame(c.pixels.data(), 2, 2, Text(path).c_str(), c.divideByAlpha), 1) << c.what;

        // The expected file is built as header, then offset table, then blocks. 331 header bytes
        // plus a two-entry table of 16 bytes puts the first block at 347.
        std::vector<uint8_t> expected = Hex(kHeader2x2);
        ASSERT_EQ(expected.size(), 331u);
        for (const char* entry : {"5b01000000000000", "7301000000000000"}) {  // 347 and 371
            const std::vector<uint8_t> offset = Hex(entry);
            expected.insert(expected.end(), offset.begin(), offset.end());
        }
        // Each block is an 8-byte prefix of line and size, then 16 sample bytes. Sample indices 3,
        // 2, 1, 0 give the channel order A, B, G, R, each channel holding both pixels of the line.
        // So each block is 24 bytes: 347 + 24 = 371.
        for (uint32_t y = 0; y < 2; ++y) {
            const std::vector<uint8_t> prefix = Hex(y == 0 ? "0000000010000000" : "0100000010000000");
            expected.insert(expected.end(), prefix.begin(), prefix.end());
            for (uint32_t sample : {3u, 2u, 1u, 0u})
                for (uint32_t x = 0; x < 2; ++x) Append16(expected, c.written[(2 * y + x) * 4 + sample]);
        }
        // 347 + 2 × 24 = 395.
        ASSERT_EQ(expected.size(), 395u);
        const std::vector<uint8_t> written = ReadBytes(path);
        ASSERT_EQ(written.size(), expected.size()) << c.what;
        // ASSERT stops at the first differing byte and reports its index.
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(written[i], expected[i]) << c.what << ", byte " << i;
    }
}

// The helper other tests build the fixed layout with agrees with the header written out by hand.
TEST(WriteExrFrame, TheFixedLayoutOfTheTestsIsTheHandWrittenOne) {
    EXPECT_EQ(fixed_layout::Header(2, 2), Hex(kHeader2x2));
}

// Little-endian. The loop starts at the highest byte and shifts left, so bytes[at] ends up lowest.
// at + 8 must not exceed the vector's size.
uint64_t Load64(const std::vector<uint8_t>& bytes, size_t at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
}

uint32_t Load32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
}

// Lengths and offsets follow the geometry alone: the same divided or not.
TEST(WriteExrFrame, OffsetTableAndBlocksFollowTheGeometry) {
    // Worked example for 2 × 3: a block is 8 + 8·2 = 24 bytes and the table is 3·8 = 24 bytes.
    // That gives offsets 355, 379 and 403, and the file ends at 427. For width 0 the table is 16
    // bytes and each block is 8 bytes: 347, 355, 363.
    const struct {
        int32_t width, height;
        std::vector<uint64_t> offsets;
        size_t fileBytes;
    } cases[] = {
        {2, 3, {355, 379, 403}, 427},
        {1, 1, {339}, 355},
        {0, 2, {347, 355}, 363},  // a block of width 0 holds only y and a size of 0
        {5, 0, {}, 331},          // no rows: the header alone
        {5, -3, {}, 331},
    };
    // Both divisions run for every geometry, since sizes and offsets must not depend on the
    // division.
    for (const auto& c : cases) {
        for (const int32_t divideByAlpha : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (divideByAlpha ? ", divided" : ""));
            ScratchDirectory directory;
            const std::string path = directory.File("frame.exr");
            // A negative height gets an empty pixel buffer.
            const std::vector<uint16_t> pixels = DistinctPixels(c.width, c.height > 0 ? c.height : 0);
            ASSERT_EQ(WriteExrFrame(pixels.data(), c.width, c.height, Text(path).c_str(), divideByAlpha), 1);
            const std::vector<uint8_t> bytes = ReadBytes(path);
            ASSERT_EQ(bytes.size(), c.fileBytes);
            EXPECT_EQ(ExrFileBytes(c.width, c.height), c.fileBytes);
            // width − 1 is compared unsigned. Width 0 thus expects 0xFFFFFFFF, and height −3
            // expects −4 as unsigned.
            EXPECT_EQ(Load32(bytes, 0x9F), static_cast<uint32_t>(c.width - 1));   // dataWindow xMax
            EXPECT_EQ(Load32(bytes, 0xA3), static_cast<uint32_t>(c.height - 1));  // dataWindow yMax
            for (size_t y = 0; y < c.offsets.size(); ++y) {
                EXPECT_EQ(Load64(bytes, 331 + 8 * y), c.offsets[y]);
                // The prefix holds the line's own y, then a size of 8 bytes per pixel (four
                // channels of 2 bytes).
                EXPECT_EQ(Load32(bytes, c.offsets[y]), y);
                EXPECT_EQ(Load32(bytes, c.offsets[y] + 4), 8u * c.width);
            }
        }
    }
}

// Each line is found through its table entry. Past the 8-byte prefix, channel c starts 2·c·width
// bytes in. Channel 0 is A, so the expected sample index is 3 − channel. Every value of a 7 × 5
// frame is distinct, so any misplaced sample shows.
TEST(WriteExrFrame, ChannelsAndRowsLandWhereTheyBelong) {
    ScratchDirectory directory;
    const std::string path = directory.File("frame.exr");
    const int width = 7, height = 5;
    const std::vector<uint16_t> pixels = DistinctPixels(width, height);
    ASSERT_EQ(WriteExrFrame(pixels.data(), width, height, Text(path).c_str(), 0), 1);
    const std::vector<uint8_t> bytes = ReadBytes(path);
    for (int y = 0; y < height; ++y) {
        const size_t block = static_cast<size_t>(Load64(bytes, 331 + 8 * y));
        for (int channel = 0; channel < 4; ++channel) {  // A, B, G, R
            for (int x = 0; x < width; ++x) {
                const size_t at = block + 8 + 2 * (channel * width + x);
                const uint32_t sample = bytes[at] | bytes[at + 1] << 8;
                EXPECT_EQ(sample, static_cast<uint32_t>(0x1000 * (3 - channel) + 0x100 * y + x)) << y << " " << channel << " " << x;
            }
        }
    }
}

// Neither the pixels nor the division change a byte of the header or the offset table.
TEST(WriteExrFrame, HeaderDependsOnlyOnTheWindows) {
    // b.exr has different pixels (all 0x3C00); c.exr has the same pixels as a.exr but divided.
    ScratchDirectory directory;
    std::vector<uint16_t> first = DistinctPixels(3, 2), second(first.size(), 0x3C00);
    ASSERT_EQ(WriteExrFrame(first.data(), 3, 2, Text(directory.File("a.exr")).c_str(), 0), 1);
    ASSERT_EQ(WriteExrFrame(second.data(), 3, 2, Text(directory.File("b.exr")).c_str(), 0), 1);
    ASSERT_EQ(WriteExrFrame(first.data(), 3, 2, Text(directory.File("c.exr")).c_str(), 1), 1);
    const std::vector<uint8_t> a = ReadBytes(directory.File("a.exr"));
    for (const char* other : {"b.exr", "c.exr"}) {
        const std::vector<uint8_t> bytes = ReadBytes(directory.File(other));
        ASSERT_EQ(bytes.size(), a.size()) << other;
        // 331 + 16 covers the header and the two-entry table of a 3 × 2 frame. The blocks after it
        // may differ.
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + 331 + 16, bytes.begin())) << other;
    }
}

TEST(WriteExrFrame, FullHdFrameHasTheExpectedLength) {
    ScratchDirectory directory;
    const std::string path = directory.File("hd.exr");
    const std::vector<uint16_t> pixels(1920 * 1080 * 4, 0x3C00);
    for (const int32_t divideByAlpha : {0, 1}) {
        ASSERT_EQ(WriteExrFrame(pixels.data(), 1920, 1080, Text(path).c_str(), divideByAlpha), 1);
        const std::vector<uint8_t> bytes = ReadBytes(path);
        ASSERT_EQ(bytes.size(), 16606411u) << "division " << divideByAlpha;
        EXPECT_EQ(Load64(bytes, 331 + 8 * 1079), 331u + 8 * 1080 + 1079u * (8 + 8 * 1920));
        EXPECT_EQ(Load32(bytes, bytes.size() - 15368), 1079u);
    }
}

// The 1 × 1 file is 355 bytes, so the larger 64 × 64 file must be cut back rather than overwritten
// in place.
TEST(WriteExrFrame, ReplacesAnExistingFile) {
    ScratchDirectory directory;
    const std::string path = directory.File("frame.exr");
    const std::vector<uint16_t> big = DistinctPixels(64, 64), small = DistinctPixels(1, 1);
    ASSERT_EQ(WriteExrFrame(big.data(), 64, 64, Text(path).c_str(), 0), 1);
    ASSERT_EQ(WriteExrFrame(small.data(), 1, 1, Text(path).c_str(), 0), 1);
    EXPECT_EQ(ReadBytes(path).size(), 355u);
}

TEST(WriteExrFrame, RefusesWhatItCannotWriteAndLeavesNoFile) {
    ScratchDirectory directory;
    const std::vector<uint16_t> pixels = DistinctPixels(2, 2);
    const struct {
        std::string path;
        int32_t width, height;
    } cases[] = {
        {directory.File("missing/frame.exr"), 2, 2},
        {directory.File("negative.exr"), -1, 2},
        {directory.File("wide.exr"), kExrMaxWidth + 1, 1},
        {directory.path.string(), 2, 2},  // an existing directory
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteExrFrame(pixels.data(), c.width, c.height, Text(c.path).c_str(), 0), 0) << c.path;
        // The directory case is skipped here: that path existed before the call and still exists
        // after it.
        if (c.path != directory.path.string()) {
            EXPECT_FALSE(testing_files::Exists(c.path)) << c.path;
        }
    }
    // A block of kExrMaxWidth pixels, 8 bytes each plus the 8-byte prefix, fits in a signed 32-bit
    // size; one pixel more does not. kExrMaxWidth is therefore the widest such width.
    static_assert(8 * static_cast<int64_t>(kExrMaxWidth) + 8 <= INT32_MAX, "widest block fits");
    static_assert(8 * static_cast<int64_t>(kExrMaxWidth + 1) + 8 > INT32_MAX, "one more does not");
}

}  // namespace
