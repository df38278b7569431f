// The DWA encoder the module links against OpenEXR's as released: whole DWAA and DWAB chunks of
// the scene frames (DWAA's Huffman tables kept from chunk to chunk by the patched library,
// cmake/patches) against checksums of the chunks the released library wrote. Natively the module
// links Debian's library as released, so there the checksums check themselves; the Windows build
// links the patched one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "codec/chunk_codec.h"
#include "codec_images.h"
#include "scene_frames.h"

namespace {

// FNV-1a over every chunk's size and bytes (a chunk stored raw counts as size 0).
struct ChunkDigest {
    uint64_t hash = 0xCBF29CE484222325ull;
    uint64_t bytes = 0;
    void Add(const uint8_t* data, size_t size) {
        const uint64_t sized[1] = {size};
        for (size_t i = 0; i < sizeof(sized); ++i) Mix(reinterpret_cast<const uint8_t*>(sized)[i]);
        for (size_t i = 0; i < size; ++i) Mix(data[i]);
        bytes += size;
    }
    void Mix(uint8_t byte) { hash = (hash ^ byte) * 0x100000001B3ull; }
};

struct ReleasedChunks {
    scene_frames::SceneKind kind;
    int32_t compression;
    float level;
    uint64_t hash;   // ChunkDigest of every chunk of the frame, top to bottom, as the released library wrote them
    uint64_t bytes;  // their compressed bytes
};

// Frames of 264 lines: eight DWAA chunks and a short one, a DWAB chunk and a short one.
constexpr int32_t kFrameWidth = 960, kFrameHeight = 264;

const ReleasedChunks kReleasedChunks[] = {
    {scene_frames::kDisplayPhoto, kCompressionDwaa, 45, 0xebe85dbf7898c56aull, 140309},
    {scene_frames::kDisplayPhoto, kCompressionDwab, 45, 0xd6f5b58a17b60c81ull, 136603},
    {scene_frames::kGrainPhoto, kCompressionDwaa, 45, 0xbc719d65a25a8ef8ull, 412858},
    {scene_frames::kGrainPhoto, kCompressionDwab, 45, 0x389236e2ac751a30ull, 407736},
    {scene_frames::kTitle, kCompressionDwaa, 45, 0xe6c5d7ef70d7b5daull, 33697},
    {scene_frames::kTitle, kCompressionDwab, 45, 0x7f5328955fcab7c1ull, 29658},
    {scene_frames::kGrainPhoto, kCompressionDwaa, 1000, 0x217a6f3fa01e091cull, 50517},
    {scene_frames::kDisplayPhoto, kCompressionDwab, 5, 0xf79e80bc8a3a12b4ull, 453287},
};

TEST(DwaEncoder, ChunksOfSceneFramesMatchTheReleasedLibrary) {
    std::vector<codec_images::PlanarImage> frames;
    for (int kind = 0; kind < scene_frames::kSceneKindCount; ++kind) {
        frames.push_back(scene_frames::MakeSceneFrame(static_cast<scene_frames::SceneKind>(kind), kFrameWidth, kFrameHeight, 0));
    }
    std::vector<uint8_t> out;
    for (const ReleasedChunks& expected : kReleasedChunks) {
        const codec_images::PlanarImage& image = frames[expected.kind];
        ChunkCodec* codec = OpenChunkCodec();
        ASSERT_NE(codec, nullptr);
        // Twice through one workspace, as a pool thread meets frame after frame: the second
        // frame's chunks come after the first one's shorter last chunk.
        for (int pass = 0; pass < 2; ++pass) {
            ChunkDigest digest;
            const int32_t lines = ChunkLines(expected.compression);
            for (int32_t y = 0; y < image.height; y += lines) {
                const int32_t count = std::min(lines, image.height - y);
                const std::vector<uint8_t> raw = codec_images::ChunkBytes(image, y, count);
                const ChunkRequest request =
                    codec_images::MakeRequest(image, expected.compression, expected.level, y, count, raw);
                out.resize(ChunkCompressBound(request));
                digest.Add(out.data(), CompressChunk(codec, request, out.data(), out.size()));
            }
            EXPECT_EQ(digest.hash, expected.hash)
                << scene_frames::kSceneKindKeys[expected.kind] << (expected.compression == kCompressionDwaa ? " DWAA" : " DWAB")
                << " level " << expected.level << ", frame " << pass << ": 0x" << std::hex << digest.hash << std::dec
                << ", " << digest.bytes << " bytes";
            EXPECT_EQ(digest.bytes, expected.bytes);
        }
        CloseChunkCodec(codec);
    }
}

}  // namespace
