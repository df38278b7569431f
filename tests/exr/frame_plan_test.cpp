// The frame plan: which formats the file can carry, and the sizes everything else takes from it.
#include <gtest/gtest.h>

#include <string>

#include "codec/chunk_codec.h"
#include "exr/frame_plan.h"

namespace {

const char* VerdictName(FramePlanVerdict verdict) {
    switch (verdict) {
        case kFramePlanAccepted: return "accepted";
        case kFramePlanRefusedFormat: return "refused format";
        case kFramePlanRefusedChunkSize: return "refused chunk size";
        case kFramePlanRefusedFileSize: return "refused file size";
    }
    return "?";
}

// Sizes × compressions × channel sets: the verdict, and for accepted plans the chunk geometry
// and the sizes of the file and of the memory that writes it.
TEST(FramePlan, JudgesWhatTheFileCanCarryAndSizesIt) {
    const struct {
        int32_t width, height, compression, writeAlpha;
        FramePlanVerdict verdict;
        int32_t chunkCount;
        uint64_t chunkRawBytes;
    } cases[] = {
        {1920, 1080, kCompressionNone, 1, kFramePlanAccepted, 1080, 1920 * 8},
        {1920, 1080, kCompressionZip, 0, kFramePlanAccepted, 68, 1920 * 6 * 16},
        {1920, 1080, kCompressionPiz, 1, kFramePlanAccepted, 34, 1920 * 8 * 32},
        {1920, 1080, kCompressionDwab, 1, kFramePlanAccepted, 5, 1920 * 8 * 256},
        {8192, 4320, kCompressionDwab, 1, kFramePlanAccepted, 17, 8192ull * 8 * 256},
        {61, 10, kCompressionDwab, 1, kFramePlanAccepted, 1, 61 * 8 * 10},  // fewer lines than a chunk
        {5, 0, kCompressionZip, 1, kFramePlanAccepted, 0, 0},                // no lines: the header alone
        {0, 7, kCompressionZip, 1, kFramePlanAccepted, 1, 0},                // no samples
        // The widest line of each chunk height, and one pixel more.
        {kExrMaxWidth, 1, kCompressionNone, 1, kFramePlanAccepted, 1, 8ull * kExrMaxWidth},
        {kExrMaxWidth + 1, 1, kCompressionNone, 1, kFramePlanRefusedChunkSize, 0, 0},
        {kExrMaxWidth + 1, 0, kCompressionNone, 1, kFramePlanRefusedChunkSize, 0, 0},
        {kExrMaxWidth / 16, 16, kCompressionZip, 1, kFramePlanAccepted, 1, 8ull * (kExrMaxWidth / 16) * 16},
        {kExrMaxWidth / 16 + 1, 16, kCompressionZip, 1, kFramePlanRefusedChunkSize, 0, 0},
        // A frame too wide for its compression's chunks: DWAB's 256 lines wrap 32 bits.
        {1048576, 256, kCompressionDwab, 1, kFramePlanRefusedChunkSize, 0, 0},
        {8388608, 32, kCompressionPiz, 1, kFramePlanRefusedChunkSize, 0, 0},
        {8388608, 32, kCompressionPiz, 0, kFramePlanAccepted, 1, 8388608ull * 6 * 32},  // RGB still fits
        {16777216, 16, kCompressionZip, 1, kFramePlanRefusedChunkSize, 0, 0},
        {-1, 4, kCompressionNone, 1, kFramePlanRefusedFormat, 0, 0},
        {4, 4, kCompressionCount, 1, kFramePlanRefusedFormat, 0, 0},
        {4, 4, -1, 1, kFramePlanRefusedFormat, 0, 0},
    };
    for (const auto& c : cases) {
        const ExrFrameFormat format{c.width, c.height, c.compression, 45, c.writeAlpha, 0};
        const std::string label = std::to_string(c.width) + " x " + std::to_string(c.height) + ", compression " +
                                  std::to_string(c.compression) + (c.writeAlpha ? ", RGBA" : ", RGB");
        FramePlan plan;
        const FramePlanVerdict verdict = MakeFramePlan(format, &plan);
        EXPECT_STREQ(VerdictName(verdict), VerdictName(c.verdict)) << label;
        if (verdict != kFramePlanAccepted) continue;
        EXPECT_EQ(plan.chunkCount, c.chunkCount) << label;
        EXPECT_EQ(plan.chunkRawBytes, c.chunkRawBytes) << label;
        EXPECT_EQ(plan.offsetTableBytes, 8ull * c.chunkCount) << label;
        const uint64_t height = c.height > 0 ? static_cast<uint64_t>(c.height) : 0;
        EXPECT_EQ(plan.largestFileBytes,
                  plan.headerBytes + plan.offsetTableBytes + 8ull * c.chunkCount + plan.lineBytes * height) << label;
        EXPECT_EQ(plan.hostFrameBytes, 8ull * static_cast<uint64_t>(c.width) * height) << label;
        // Chunks' raw bytes: none above the largest, all of them the frame's samples.
        uint64_t rawSum = 0;
        for (int32_t chunk = 0; chunk < plan.chunkCount; ++chunk) {
            EXPECT_LE(PlanChunkRawBytes(plan, chunk), plan.chunkRawBytes) << label << " chunk " << chunk;
            rawSum += PlanChunkRawBytes(plan, chunk);
        }
        EXPECT_EQ(rawSum, plan.lineBytes * height) << label;
        // Bands: whole chunks, every chunk in exactly one, each band's room holding its chunks raw.
        int32_t next = 0;
        for (int32_t band = 0; band < plan.bandCount; ++band) {
            int32_t end;
            const int32_t first = PlanBandChunks(plan, band, &end);
            EXPECT_EQ(first, next) << label;
            EXPECT_LE(static_cast<uint64_t>(end - first) * (8 + plan.chunkRawBytes), plan.bandBytes) << label;
            next = end;
        }
        EXPECT_EQ(next, plan.chunkCount) << label;
        EXPECT_GE(plan.bandCount, 1) << label;
        const bool compressed = c.compression != kCompressionNone;
        EXPECT_EQ(plan.chunkScratchBytes, compressed ? plan.chunkRawBytes : 0) << label;
        if (!compressed) {
            EXPECT_EQ(plan.codecWorkspaceBytes, 0u) << label;
        } else if (plan.chunkRawBytes > 0) {
            EXPECT_GT(plan.codecWorkspaceBytes, 0u) << label;
        }
    }
}

// The DWA level belongs to the file only for DWAA and DWAB: other plans carry the default, so
// that a level changed under another compression leaves the format as it was.
TEST(FramePlan, KeepsTheDwaLevelOnlyForDwa) {
    for (int32_t compression = kCompressionNone; compression < kCompressionCount; ++compression) {
        FramePlan plan;
        ASSERT_EQ(MakeFramePlan(ExrFrameFormat{64, 64, compression, 300, 1, 0}, &plan), kFramePlanAccepted);
        const bool dwa = compression == kCompressionDwaa || compression == kCompressionDwab;
        EXPECT_EQ(plan.format.dwaLevel, dwa ? 300 : kDwaLevelDefault) << compression;
        EXPECT_EQ(plan.linesPerChunk, ChunkLines(compression)) << compression;
    }
}

}  // namespace
