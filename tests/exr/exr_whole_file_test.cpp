// The check of whole frame files: every file the writer makes passes it, and the same files cut,
// padded, with a broken table or chunk prefix, or checked against another format, do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "codec/chunk_codec.h"
#include "exr/exr_whole_file.h"
#include "frame_writer.h"
#include "exr/frame_plan.h"
#include "test_files.h"

namespace {

using testing_files::ReadBytes;
using testing_files::ScratchDirectory;
using testing_files::Text;

// Gradients with some noise: some chunks compress, and the frame's chunks differ in size.
std::vector<uint16_t> FramePixels(int32_t width, int32_t height) {
    std::vector<uint16_t> pixels;
    uint32_t noise = 12345;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            for (int s = 0; s < 3; ++s) pixels.push_back(static_cast<uint16_t>(0x3000 + 0x20 * y + 0x10 * x + (noise >> (28 - s))));
            pixels.push_back(0x3C00);
        }
    }
    return pixels;
}

// Writes a frame of format to path through the writer. Returns its bytes.
std::vector<uint8_t> WriteFrame(const ExrFrameFormat& format, const std::string& path) {
    const std::vector<uint16_t> pixels = FramePixels(format.width, format.height);
    EXPECT_EQ(WriteExrFrameAs(pixels.data(), format, Text(path).c_str(), format.divideByAlpha), 1);
    return ReadBytes(path);
}

void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool IsWhole(const std::string& path, const ExrFrameFormat& format) { return IsWholeExrFile(Text(path).c_str(), format); }

const char* NameOf(int32_t compression) {
    static const char* const names[kCompressionCount] = {"none", "rle",   "zips", "zip",  "piz",
                                                         "pxr24", "b44", "b44a", "dwaa", "dwab"};
    return names[compression];
}

TEST(IsWholeExrFile, EveryFileTheWriterMakes) {
    ScratchDirectory directory;
    const std::string path = directory.File("frame.exr");
    const int32_t sizes[][2] = {{1, 1}, {7, 5}, {33, 17}, {5, 65}};
    for (int32_t compression = 0; compression < kCompressionCount; ++compression) {
        for (const int32_t writeAlpha : {1, 0}) {
            for (const int32_t divide : {0, 1}) {
                for (const auto& size : sizes) {
                    const ExrFrameFormat format{size[0], size[1], compression, 45, writeAlpha, divide};
                    WriteFrame(format, path);
                    EXPECT_TRUE(IsWhole(path, format)) << NameOf(compression) << (writeAlpha ? " RGBA " : " RGB ")
                                                       << (divide ? "divided " : "") << size[0] << " x " << size[1];
                }
            }
        }
    }
}

// A written file's parts, for the damage below.
struct Written {
    ExrFrameFormat format;
    std::vector<uint8_t> bytes;
    size_t tableAt;  // the header's length
    int32_t chunkCount;
    uint64_t Offset(int32_t chunk) const {
        uint64_t offset = 0;
        std::memcpy(&offset, bytes.data() + tableAt + 8 * static_cast<size_t>(chunk), 8);
        return offset;
    }
    void SetOffset(int32_t chunk, uint64_t offset) {
        std::memcpy(bytes.data() + tableAt + 8 * static_cast<size_t>(chunk), &offset, 8);
    }
    uint64_t LastChunk() const { return Offset(chunkCount - 1); }
};

struct Damage {
    const char* what;
    std::function<bool(Written&)> apply;  // false: does not apply to this format
    bool whole;
};

void AddToUint32(std::vector<uint8_t>& bytes, uint64_t at, int32_t change) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    value += static_cast<uint32_t>(change);
    std::memcpy(bytes.data() + at, &value, 4);
}

const Damage kDamages[] = {
    {"none", [](Written&) { return true; }, true},
    {"empty", [](Written& w) { w.bytes.clear(); return true; }, false},
    {"the header alone", [](Written& w) { w.bytes.resize(w.tableAt); return true; }, false},
    {"cut in the offset table", [](Written& w) { w.bytes.resize(w.tableAt + 12); return true; }, false},
    {"cut after the offset table", [](Written& w) { w.bytes.resize(w.tableAt + 8 * w.chunkCount); return true; }, false},
    {"cut after the first chunk", [](Written& w) { w.bytes.resize(w.Offset(1)); return true; }, false},
    {"cut in the last chunk's prefix", [](Written& w) { w.bytes.resize(w.LastChunk() + 4); return true; }, false},
    {"cut by its last byte", [](Written& w) { w.bytes.pop_back(); return true; }, false},
    {"one byte more", [](Written& w) { w.bytes.push_back(0); return true; }, false},
    {"a header byte changed", [](Written& w) { w.bytes[20] ^= 1; return true; }, false},
    {"the offset table left empty, as by a writer that fills it last",
     [](Written& w) {
         for (int32_t chunk = 0; chunk < w.chunkCount; ++chunk) w.SetOffset(chunk, 0);
         return true;
     },
     false},
    {"the first two offsets swapped",
     [](Written& w) {
         const uint64_t first = w.Offset(0);
         w.SetOffset(0, w.Offset(1));
         w.SetOffset(1, first);
         return true;
     },
     false},
    {"the first offset moved by two bytes", [](Written& w) { w.SetOffset(0, w.Offset(0) + 2); return true; }, false},
    {"the last offset past the end", [](Written& w) { w.SetOffset(w.chunkCount - 1, w.bytes.size()); return true; }, false},
    {"the last offset on the one before", [](Written& w) { w.SetOffset(w.chunkCount - 1, w.Offset(w.chunkCount - 2)); return true; }, false},
    {"the last chunk's first line changed", [](Written& w) { AddToUint32(w.bytes, w.LastChunk(), 1); return true; }, false},
    {"the last chunk's size one more", [](Written& w) { AddToUint32(w.bytes, w.LastChunk() + 4, 1); return true; }, false},
    {"the last chunk's size one less", [](Written& w) { AddToUint32(w.bytes, w.LastChunk() + 4, -1); return true; }, false},
    {"a middle chunk moved by two bytes, uncompressed",
     [](Written& w) {
         if (w.format.compression != kCompressionNone) return false;
         w.SetOffset(1, w.Offset(1) + 2);
         return true;
     },
     false},
    {"a sample of an uncompressed chunk changed: every byte is a sample",
     [](Written& w) {
         if (w.format.compression != kCompressionNone) return false;
         w.bytes[w.Offset(1) + 8] ^= 0xFF;
         return true;
     },
     true},
    {"a middle chunk's prefix names another line", [](Written& w) { AddToUint32(w.bytes, w.Offset(1), 1); return true; }, false},
    {"a middle chunk's prefix gives another size", [](Written& w) { AddToUint32(w.bytes, w.Offset(1) + 4, -1); return true; }, false},
};

TEST(IsWholeExrFile, DamagedFiles) {
    ScratchDirectory directory;
    const ExrFrameFormat formats[] = {
        {7, 5, kCompressionNone, 45, 1, 0},   {7, 5, kCompressionNone, 45, 0, 0},  {9, 40, kCompressionZip, 45, 1, 0},
        {9, 5, kCompressionRle, 45, 0, 0},    {9, 40, kCompressionPiz, 45, 1, 0},  {9, 40, kCompressionDwaa, 45, 0, 0},
    };
    for (const ExrFrameFormat& format : formats) {
        const std::string original = directory.File("original.exr");
        FramePlan plan;
        ASSERT_EQ(MakeFramePlan(format, &plan), kFramePlanAccepted);
        const Written written{format, WriteFrame(format, original), ExrHeaderBytes(format), plan.chunkCount};
        ASSERT_GE(written.chunkCount, 2);
        for (const Damage& damage : kDamages) {
            Written damaged = written;
            if (!damage.apply(damaged)) continue;
            const std::string path = directory.File("damaged.exr");
            Put(path, damaged.bytes);
            EXPECT_EQ(IsWhole(path, format), damage.whole)
                << damage.what << ": " << NameOf(format.compression) << (format.writeAlpha ? " RGBA " : " RGB ") << format.width
                << " x " << format.height;
        }
    }
}

// Each setting that changes a file's bytes, changed alone: a file made with it one way is not
// whole to an export that asks for it the other way, in both directions.
// Damage inside chunks of a whole-looking file, where each codec's structure shows it: every
// chunk's prefix and the start its codec writes, and the last chunk's every byte for the codecs
// whose every byte can be checked (inflated with its checksum, runs counted, blocks walked). A
// compression absent from a row's list may keep the file: its bytes there are free samples or
// code the check does not decode.
struct ChunkDamage {
    const char* what;
    bool lastChunk;      // the last chunk, or the middle one
    size_t from;         // bytes after the chunk's prefix; SIZE_MAX: from the chunk's middle
    size_t count;        // SIZE_MAX: to the end of the file
    uint8_t flip;        // XORed into each byte; 0: the bytes are zeroed
    uint32_t seenBy;     // compressions (bit n: ExrCompression n) whose check sees it
};

constexpr uint32_t Bit(int32_t compression) { return 1u << compression; }
constexpr uint32_t kEveryCompression = (1u << kCompressionCount) - 1;
constexpr uint32_t kDeflated = Bit(kCompressionZips) | Bit(kCompressionZip) | Bit(kCompressionPxr24);

const ChunkDamage kChunkDamages[] = {
    {"a middle chunk's first bytes zeroed", false, 0, 16, 0,
     kDeflated | Bit(kCompressionPiz) | Bit(kCompressionDwaa) | Bit(kCompressionDwab)},
    {"zeros from the middle of a middle chunk to the end, as a cut write leaves", false, SIZE_MAX, SIZE_MAX, 0,
     kEveryCompression},
    {"bytes flipped in the middle of the last chunk", true, SIZE_MAX, 64, 0xFF,
     kDeflated | Bit(kCompressionRle) | Bit(kCompressionB44) | Bit(kCompressionB44a)},
    {"zeros from the middle of the last chunk to the end", true, SIZE_MAX, SIZE_MAX, 0, kDeflated | Bit(kCompressionRle)},
    {"one bit of the last chunk's last byte", true, SIZE_MAX - 1, 1, 0x01, kDeflated},
};

TEST(IsWholeExrFile, DamageInsideChunks) {
    ScratchDirectory directory;
    const std::string path = directory.File("frame.exr");
    for (int32_t compression = kCompressionRle; compression < kCompressionCount; ++compression) {
        // Three chunks of smooth colour: every chunk compresses.
        const ExrFrameFormat format{64, 3 * ChunkLines(compression), compression, 45, 1, 0};
        std::vector<uint16_t> pixels;
        for (int32_t y = 0; y < format.height; ++y) {
            for (int32_t x = 0; x < format.width; ++x) {
                pixels.insert(pixels.end(), {static_cast<uint16_t>(0x3000 + x), static_cast<uint16_t>(0x3400 + y),
                                             static_cast<uint16_t>(0x3800 + x + y), 0x3C00});
            }
        }
        ASSERT_EQ(WriteExrFrameAs(pixels.data(), format, Text(path).c_str(), 0), 1);
        const std::vector<uint8_t> written = ReadBytes(path);
        ASSERT_TRUE(IsWhole(path, format)) << NameOf(compression);
        FramePlan plan;
        ASSERT_EQ(MakeFramePlan(format, &plan), kFramePlanAccepted);
        for (const ChunkDamage& damage : kChunkDamages) {
            const int32_t chunk = damage.lastChunk ? 2 : 1;
            uint64_t offset = 0;
            std::memcpy(&offset, written.data() + plan.headerBytes + 8 * chunk, 8);
            uint32_t stored = 0;
            std::memcpy(&stored, written.data() + offset + 4, 4);
            ASSERT_LT(stored, plan.chunkRawBytes) << NameOf(compression) << ": chunk " << chunk << " is stored raw";
            const size_t data = static_cast<size_t>(offset) + 8;
            const size_t from = damage.from == SIZE_MAX ? data + stored / 2
                                : damage.from == SIZE_MAX - 1 ? data + stored - 1
                                                              : data + damage.from;
            const size_t end = damage.count == SIZE_MAX ? written.size() : std::min(written.size(), from + damage.count);
            std::vector<uint8_t> damaged = written;
            for (size_t at = from; at < end; ++at) damaged[at] = damage.flip == 0 ? 0 : damaged[at] ^ damage.flip;
            Put(path, damaged);
            if ((damage.seenBy & Bit(compression)) != 0) {
                EXPECT_FALSE(IsWhole(path, format)) << damage.what << ": " << NameOf(compression);
            }
        }
    }
}

// Each setting that changes a file's header, changed alone: a file made with it one way is not
// whole to an export that asks for it the other way, in both directions. The division is no part
// of the fixed uncompressed RGBA layout, whose file is whole for either division.
TEST(IsWholeExrFile, AFileOfOtherSettingsIsNotWhole) {
    ScratchDirectory directory;
    const std::string path = directory.File("frame.exr");
    struct Case {
        const char* what;
        ExrFrameFormat one;
        ExrFrameFormat other;
        bool toldApart;
    };
    const Case cases[] = {
        {"width", {9, 40, kCompressionZip, 45, 1, 0}, {10, 40, kCompressionZip, 45, 1, 0}, true},
        {"height", {9, 40, kCompressionZip, 45, 1, 0}, {9, 39, kCompressionZip, 45, 1, 0}, true},
        {"height, uncompressed", {9, 40, kCompressionNone, 45, 1, 0}, {9, 39, kCompressionNone, 45, 1, 0}, true},
        {"alpha", {9, 40, kCompressionDwaa, 45, 1, 0}, {9, 40, kCompressionDwaa, 45, 0, 0}, true},
        {"compression", {9, 40, kCompressionDwaa, 45, 1, 0}, {9, 40, kCompressionDwab, 45, 1, 0}, true},
        {"compressed or not", {9, 40, kCompressionDwaa, 45, 1, 0}, {9, 40, kCompressionNone, 45, 1, 0}, true},
        {"ZIP of 1 or 16 lines", {9, 40, kCompressionZips, 45, 1, 0}, {9, 40, kCompressionZip, 45, 1, 0}, true},
        {"DWA level", {9, 40, kCompressionDwaa, 45, 1, 0}, {9, 40, kCompressionDwaa, 46, 1, 0}, true},
        {"division, uncompressed RGBA", {9, 40, kCompressionNone, 45, 1, 0}, {9, 40, kCompressionNone, 45, 1, 1}, false},
        {"division, RGB", {9, 40, kCompressionNone, 45, 0, 0}, {9, 40, kCompressionNone, 45, 0, 1}, true},
        {"division, ZIP", {9, 40, kCompressionZip, 45, 1, 0}, {9, 40, kCompressionZip, 45, 1, 1}, true},
        {"division, PIZ", {9, 40, kCompressionPiz, 45, 1, 0}, {9, 40, kCompressionPiz, 45, 1, 1}, true},
        {"division, DWAB", {9, 40, kCompressionDwab, 45, 1, 0}, {9, 40, kCompressionDwab, 45, 1, 1}, true},
    };
    for (const Case& c : cases) {
        for (const bool swap : {false, true}) {
            const ExrFrameFormat& written = swap ? c.other : c.one;
            const ExrFrameFormat& asked = swap ? c.one : c.other;
            WriteFrame(written, path);
            EXPECT_TRUE(IsWhole(path, written)) << c.what;
            EXPECT_EQ(IsWhole(path, asked), !c.toldApart) << c.what << (swap ? ", the other way" : "");
        }
    }
}

TEST(IsWholeExrFile, NoLinesUnknownCompressionOrNoFile) {
    ScratchDirectory directory;
    const std::string path = directory.File("frame.exr");
    const ExrFrameFormat written{9, 40, kCompressionDwaa, 45, 1, 0};
    WriteFrame(written, path);
    EXPECT_FALSE(IsWhole(path, ExrFrameFormat{9, 0, kCompressionDwaa, 45, 1, 0}));
    EXPECT_FALSE(IsWhole(path, ExrFrameFormat{9, 40, kCompressionCount, 45, 1, 0}));
    EXPECT_TRUE(IsWhole(path, written));

    EXPECT_FALSE(IsWhole(directory.File("missing.exr"), written));
    std::filesystem::create_directory(directory.File("folder.exr"));
    EXPECT_FALSE(IsWhole(directory.File("folder.exr"), written));
}

// A table longer than one block of the check's reads.
TEST(IsWholeExrFile, TallFrames) {
    ScratchDirectory directory;
    const std::string path = directory.File("frame.exr");
    const ExrFrameFormat format{2, 9000, kCompressionNone, 45, 1, 0};
    std::vector<uint8_t> bytes = WriteFrame(format, path);
    EXPECT_TRUE(IsWhole(path, format));
    // An entry in the table's second block out of order.
    const size_t entry = ExrHeaderBytes(format) + 8 * 5000;
    std::vector<uint8_t> swapped = bytes;
    std::swap_ranges(swapped.begin() + entry, swapped.begin() + entry + 8, swapped.begin() + entry + 8);
    Put(path, swapped);
    EXPECT_FALSE(IsWhole(path, format));
    // Of 9,000 chunks, the prefixes of about one in 71 are read: zeros over 71 lines or more
    // always cover one.
    const size_t lineBytes = 8 + 8 * 2;
    for (const size_t lines : {71, 200}) {
        std::vector<uint8_t> zeroed = bytes;
        const size_t from = ExrHeaderBytes(format) + 8 * 9000 + 4000 * lineBytes + 5;
        std::fill(zeroed.begin() + from, zeroed.begin() + from + lines * lineBytes, 0);
        Put(path, zeroed);
        EXPECT_FALSE(IsWhole(path, format)) << lines << " lines zeroed";
    }
}

}  // namespace
