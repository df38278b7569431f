// Headers of every channel set and compression, read back by OpenEXR from files whose chunks
// are stored raw (a chunk whose byte count equals its raw size is read as raw by any reader).
#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfCheckFile.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/compression.h"
#include "exr/exr_header.h"
#include "exr_header_bytes.h"
#include "test_files.h"

namespace {

using testing_files::ScratchDirectory;

struct CompressionCase {
    ExrCompression compression;
    Imf::Compression openExr;
    int32_t linesPerChunk;  // as the file format fixes them
};

const CompressionCase kCompressions[] = {
    {kCompressionNone, Imf::NO_COMPRESSION, 1},     {kCompressionRle, Imf::RLE_COMPRESSION, 1},
    {kCompressionZips, Imf::ZIPS_COMPRESSION, 1},   {kCompressionZip, Imf::ZIP_COMPRESSION, 16},
    {kCompressionPiz, Imf::PIZ_COMPRESSION, 32},    {kCompressionPxr24, Imf::PXR24_COMPRESSION, 16},
    {kCompressionB44, Imf::B44_COMPRESSION, 32},    {kCompressionB44a, Imf::B44A_COMPRESSION, 32},
    {kCompressionDwaa, Imf::DWAA_COMPRESSION, 32},  {kCompressionDwab, Imf::DWAB_COMPRESSION, 256},
};

// The sample of channel c ('A', 'B', 'G', 'R') at x, y: distinct everywhere.
uint16_t Sample(char channel, int x, int y) { return static_cast<uint16_t>(0x1000 * (channel - 'A') + 0x40 * y + x); }

void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A whole file: the built header, the offset table, and raw chunks of planar lines.
std::vector<uint8_t> RawFile(const ExrFrameFormat& format, int32_t linesPerChunk) {
    std::vector<uint8_t> bytes(kExrHeaderCapacity);
    bytes.resize(BuildExrHeader(format, bytes.data(), bytes.size()));
    const ExrChannelList channels = ExrChannels(format);
    const int32_t chunkCount = (format.height + linesPerChunk - 1) / linesPerChunk;
    const size_t tableAt = bytes.size();
    bytes.resize(tableAt + 8 * static_cast<size_t>(chunkCount));
    for (int32_t chunk = 0; chunk < chunkCount; ++chunk) {
        const uint64_t offset = bytes.size();
        std::memcpy(&bytes[tableAt + 8 * static_cast<size_t>(chunk)], &offset, 8);
        const int32_t firstLine = chunk * linesPerChunk;
        const int32_t lines = std::min(linesPerChunk, format.height - firstLine);
        Put32(bytes, static_cast<uint32_t>(firstLine));
        Put32(bytes, static_cast<uint32_t>(lines * channels.count * format.width * 2));
        for (int32_t y = firstLine; y < firstLine + lines; ++y) {
            for (int32_t c = 0; c < channels.count; ++c) {
                for (int32_t x = 0; x < format.width; ++x) {
                    const uint16_t sample = Sample(channels.names[c], x, y);
                    bytes.push_back(static_cast<uint8_t>(sample));
                    bytes.push_back(static_cast<uint8_t>(sample >> 8));
                }
            }
        }
    }
    return bytes;
}

// Divided or not, the uncompressed RGBA header is the fixed one.
TEST(BuildExrHeader, UncompressedRgbaIsTheFixedHeader) {
    std::vector<uint8_t> expected;
    for (const char* hex = kHeader2x2; hex[0] != 0; hex += 2) {
        expected.push_back(static_cast<uint8_t>(std::stoi(std::string(hex, 2), nullptr, 16)));
    }
    for (const int32_t divide : {0, 1}) {
        std::vector<uint8_t> header(kExrHeaderCapacity);
        ASSERT_EQ(BuildExrHeader(ExrFrameFormat{2, 2, kCompressionNone, kDwaLevelDefault, 1, divide}, header.data(),
                                 header.size()),
                  kExrHeaderBytes)
            << "division " << divide;
        header.resize(kExrHeaderBytes);
        EXPECT_EQ(header, expected) << "division " << divide;
        // The DWA level is no part of other formats' headers.
        EXPECT_EQ(ExrHeaderBytes(ExrFrameFormat{2, 2, kCompressionNone, 700, 1, divide}), kExrHeaderBytes);
    }
}

TEST(BuildExrHeader, RefusesUnknownCompressionAndSmallCapacity) {
    uint8_t header[kExrHeaderCapacity];
    EXPECT_EQ(BuildExrHeader(ExrFrameFormat{2, 2, kCompressionCount, 45, 1, 0}, header, sizeof header), 0u);
    EXPECT_EQ(BuildExrHeader(ExrFrameFormat{2, 2, -1, 45, 1, 0}, header, sizeof header), 0u);
    EXPECT_EQ(BuildExrHeader(ExrFrameFormat{2, 2, kCompressionNone, 45, 1, 0}, header, kExrHeaderCapacity - 1), 0u);
}

// Every compression with and without alpha: OpenEXR's checker passes, and the header says
// what was asked, down to the DWA level, with every pixel where it belongs.
TEST(BuildExrHeader, EveryFormatReadsBackThroughOpenExr) {
    ScratchDirectory directory;
    constexpr int32_t kWidth = 5;
    constexpr int32_t kHeight = 35;  // more than one chunk of 32 lines, and a short last chunk
    for (const CompressionCase& compression : kCompressions) {
        for (int32_t writeAlpha : {1, 0}) {
            for (int32_t divide : {0, 1}) {
                const ExrFrameFormat format{kWidth, kHeight, compression.compression, 350, writeAlpha, divide};
                SCOPED_TRACE(testing::Message() << "compression " << compression.compression << ", alpha " << writeAlpha
                                                << ", division " << divide);
                const std::string path = directory.File("frame.exr");
                const std::vector<uint8_t> bytes = RawFile(format, compression.linesPerChunk);
                std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                ASSERT_FALSE(Imf::checkOpenEXRFile(path.c_str(), false, true));

                Imf::InputFile file(path.c_str());
                const Imf::Header& header = file.header();
                EXPECT_EQ(header.compression(), compression.openExr);
                const Imf::FloatAttribute* level = header.findTypedAttribute<Imf::FloatAttribute>("dwaCompressionLevel");
                const bool isDwa = compression.compression == kCompressionDwaa || compression.compression == kCompressionDwab;
                ASSERT_EQ(level != nullptr, isDwa);
                if (isDwa) {
                    EXPECT_EQ(level->value(), 350.0f);
                }
                // Every header records the division but the fixed one of uncompressed RGBA.
                const bool fixedLayout = compression.compression == kCompressionNone && writeAlpha != 0;
                const Imf::StringAttribute* division = header.findTypedAttribute<Imf::StringAttribute>("dividedByAlpha");
                ASSERT_EQ(division != nullptr, divide != 0 && !fixedLayout);
                if (division != nullptr) {
                    EXPECT_EQ(division->value(), "RGB");
                }

                std::string names;
                for (auto channel = header.channels().begin(); channel != header.channels().end(); ++channel) {
                    names += channel.name();
                    EXPECT_EQ(channel.channel().type, Imf::HALF);
                }
                EXPECT_EQ(names, writeAlpha != 0 ? "ABGR" : "BGR");

                std::vector<uint16_t> read(static_cast<size_t>(kWidth) * kHeight * 4);
                Imf::FrameBuffer frameBuffer;
                for (int c = 0; c < 4; ++c) {
                    frameBuffer.insert(std::string(1, "ABGR"[c]),
                                       Imf::Slice(Imf::HALF, reinterpret_cast<char*>(read.data() + c), 8, 8 * kWidth));
                }
                file.setFrameBuffer(frameBuffer);
                file.readPixels(0, kHeight - 1);
                int wrong = 0;
                for (int y = 0; y < kHeight; ++y) {
                    for (int x = 0; x < kWidth; ++x) {
                        for (int c = writeAlpha != 0 ? 0 : 1; c < 4; ++c) {
                            wrong += read[(static_cast<size_t>(y) * kWidth + x) * 4 + c] != Sample("ABGR"[c], x, y);
                        }
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

// Division adds its attribute, whole and in its sorted place, and changes nothing else, to every
// header but the fixed one of uncompressed RGBA, which it leaves as it is.
TEST(BuildExrHeader, DivisionAddsOneStringAttributeAfterTheDisplayWindowOutsideTheFixedLayout) {
    const struct {
        const char* what;
        int32_t compression;
        int32_t writeAlpha;
        bool recorded;
    } cases[] = {
        {"uncompressed RGBA", kCompressionNone, 1, false},
        {"uncompressed RGB", kCompressionNone, 0, true},
        {"RLE RGBA", kCompressionRle, 1, true},
        {"DWAB RGBA", kCompressionDwab, 1, true},
        {"DWAB RGB", kCompressionDwab, 0, true},
    };
    // The name, the type, the size 3 and the value, without terminator.
    static const char kAttribute[] = "dividedByAlpha\0string\0\3\0\0\0RGB";
    const size_t attributeBytes = sizeof kAttribute - 1;
    ASSERT_EQ(attributeBytes, 29u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t plain[kExrHeaderCapacity];
        uint8_t divided[kExrHeaderCapacity];
        const size_t plainBytes = BuildExrHeader(ExrFrameFormat{2, 2, c.compression, 45, c.writeAlpha, 0}, plain, sizeof plain);
        const size_t dividedBytes =
            BuildExrHeader(ExrFrameFormat{2, 2, c.compression, 45, c.writeAlpha, 1}, divided, sizeof divided);
        EXPECT_EQ(ExrHeaderBytes(ExrFrameFormat{2, 2, c.compression, 45, c.writeAlpha, 1}), dividedBytes);
        if (!c.recorded) {
            ASSERT_EQ(dividedBytes, plainBytes);
            EXPECT_EQ(std::memcmp(divided, plain, plainBytes), 0);
            continue;
        }
        ASSERT_EQ(dividedBytes, plainBytes + attributeBytes);
        // Right after the display window, which the data window before it makes the second box2i.
        const uint8_t* displayWindow = static_cast<const uint8_t*>(memmem(plain, plainBytes, "displayWindow", 14));
        ASSERT_NE(displayWindow, nullptr);
        const size_t at = static_cast<size_t>(displayWindow - plain) + 14 + 6 + 4 + 16;
        EXPECT_EQ(std::memcmp(divided, plain, at), 0);
        EXPECT_EQ(std::memcmp(divided + at, kAttribute, attributeBytes), 0);
        EXPECT_EQ(std::memcmp(divided + at + attributeBytes, plain + at, plainBytes - at), 0);
    }
}

// The settings record becomes a file format as an export writes it: a compression outside the
// file format's writes uncompressed, any non-zero flag is on, the level passes as it is.
TEST(ExrFrameFormatOf, TakesTheSettingsAsAnExportWritesThem) {
    struct Case {
        const char* name;
        int32_t compression, dwaLevel, writeAlpha, divideByAlpha;
        ExrFrameFormat expected;
    };
    const Case cases[] = {
        {"defaults", kCompressionNone, kDwaLevelDefault, 1, 0, {7, 5, kCompressionNone, kDwaLevelDefault, 1, 0}},
        {"DWAB, its level kept", kCompressionDwab, 300, 1, 1, {7, 5, kCompressionDwab, 300, 1, 1}},
        {"no alpha, flags as 0 or 1", kCompressionPiz, 45, 0, 9, {7, 5, kCompressionPiz, 45, 0, 1}},
        {"compression past the last", kCompressionCount, 45, -3, 0, {7, 5, kCompressionNone, 45, 1, 0}},
        {"negative compression", -1, 45, 1, 0, {7, 5, kCompressionNone, 45, 1, 0}},
    };
    for (const Case& c : cases) {
        ExportSettings settings{};
        settings.compression = c.compression;
        settings.dwaLevel = c.dwaLevel;
        settings.writeAlpha = c.writeAlpha;
        settings.divideByAlpha = c.divideByAlpha;
        const ExrFrameFormat format = ExrFrameFormatOf(settings, 7, 5);
        EXPECT_EQ(format.width, c.expected.width) << c.name;
        EXPECT_EQ(format.height, c.expected.height) << c.name;
        EXPECT_EQ(format.compression, c.expected.compression) << c.name;
        EXPECT_EQ(format.dwaLevel, c.expected.dwaLevel) << c.name;
        EXPECT_EQ(format.writeAlpha, c.expected.writeAlpha) << c.name;
        EXPECT_EQ(format.divideByAlpha, c.expected.divideByAlpha) << c.name;
    }
}

}  // namespace
