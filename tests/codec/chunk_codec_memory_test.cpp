// A workspace's heap, counted around every CompressChunk call, stays within
// ChunkCodecWorkspaceBytes: through the chunks of a frame (its last chunk shorter, for which DWA
// remakes its compressor) and the next frame's first, for every compression, and when the chunks'
// geometry changes under one workspace.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codec/chunk_codec.h"
#include "workspace_peaks.h"

namespace {

using workspace_peaks::Bound;
using workspace_peaks::Call;
using workspace_peaks::Describe;
using workspace_peaks::FrameCalls;
using workspace_peaks::Geometry;
using workspace_peaks::PeakOfCall;

std::vector<Geometry> Geometries() {
    std::vector<Geometry> table;
    for (int32_t compression = kCompressionRle; compression < kCompressionCount; ++compression) {
        const int32_t lines = ChunkLines(compression);
        for (int32_t width : {1, 37, 1920, 8192}) {
            for (const char* channels : {"ABGR", "BGR"}) {
                // Two whole chunks and a last one of half as many lines (of one line for 1-line chunks).
                table.push_back({compression, 45, width, 2 * lines + std::max(1, lines / 2), channels});
            }
        }
        // An image shorter than one chunk.
        table.push_back({compression, 45, 1920, std::max(1, lines / 4), "ABGR"});
    }
    for (int32_t compression : {kCompressionDwaa, kCompressionDwab}) {
        const int32_t height = ChunkLines(compression) + 3;
        for (float level : {0.0f, 1000.0f}) table.push_back({compression, level, 1920, height, "ABGR"});
        // DWA's costliest channel per byte (alone), and channels it knows nothing of.
        table.push_back({compression, 45, 1920, height, "A"});
        table.push_back({compression, 45, 1920, height, "UV"});
    }
    // The widest frames the codec's largest chunks meet.
    table.push_back({kCompressionDwab, 45, 16384, 256 + 17, "ABGR"});
    table.push_back({kCompressionPiz, 45, 16384, 32 + 17, "ABGR"});
    return table;
}

class ChunkCodecMemory : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { workspace_peaks::MakeProcessWideTables(); }
};

TEST_F(ChunkCodecMemory, PeakOfEveryCallWithinTheBound) {
    if (!heap_meter::Available()) GTEST_SKIP() << "the heap is not counted under sanitizers";
    for (const Geometry& g : Geometries()) {
        const size_t bound = Bound(g);
        ASSERT_GT(bound, 0u) << Describe(g);
        const int64_t baseline = heap_meter::LiveBytes();
        ChunkCodec* codec = OpenChunkCodec();
        ASSERT_NE(codec, nullptr);
        for (const Call& call : FrameCalls(g)) {
            const int64_t peak = PeakOfCall(codec, g, call, baseline);
            EXPECT_LE(peak, static_cast<int64_t>(bound)) << Describe(g) << ", chunk at line " << call.firstLine;
        }
        CloseChunkCodec(codec);
        EXPECT_EQ(heap_meter::LiveBytes(), baseline) << Describe(g) << ": the workspace left blocks behind";
    }
}

// One workspace meets geometries in turn, the largest first. After each call it holds no more than
// the bound of that call's geometry, whatever it held before; during a call, no more than the
// larger bound of the old and the new geometry.
TEST_F(ChunkCodecMemory, GeometryChangesReleaseWhatTheyNoLongerNeed) {
    if (!heap_meter::Available()) GTEST_SKIP() << "the heap is not counted under sanitizers";
    const Geometry sequence[] = {
        {kCompressionDwab, 45, 8192, 300, "ABGR"},  {kCompressionDwab, 45, 1920, 300, "ABGR"},
        {kCompressionDwab, 45, 1920, 300, "BGR"},   {kCompressionDwab, 1000, 1920, 300, "BGR"},
        {kCompressionDwaa, 1000, 1920, 40, "BGR"},  {kCompressionPiz, 45, 8192, 40, "ABGR"},
        {kCompressionPiz, 45, 37, 40, "ABGR"},      {kCompressionB44, 45, 8192, 40, "BGR"},
        {kCompressionPxr24, 45, 8192, 20, "ABGR"},  {kCompressionZip, 45, 8192, 20, "ABGR"},
        {kCompressionZip, 45, 1920, 20, "ABGR"},    {kCompressionZips, 45, 1920, 3, "BGR"},
        {kCompressionRle, 45, 8192, 3, "ABGR"},     {kCompressionRle, 45, 1, 3, "ABGR"},
        {kCompressionDwaa, 45, 1, 40, "A"},
    };
    const int64_t baseline = heap_meter::LiveBytes();
    ChunkCodec* codec = OpenChunkCodec();
    ASSERT_NE(codec, nullptr);
    size_t previousBound = 0;
    for (const Geometry& g : sequence) {
        const size_t bound = Bound(g);
        size_t allowed = std::max(bound, previousBound);  // the first call frees the old geometry's state
        for (const Call& call : FrameCalls(g)) {
            const int64_t peak = PeakOfCall(codec, g, call, baseline);
            EXPECT_LE(peak, static_cast<int64_t>(allowed)) << Describe(g) << ", chunk at line " << call.firstLine;
            EXPECT_LE(heap_meter::LiveBytes() - baseline, static_cast<int64_t>(bound))
                << Describe(g) << ", chunk at line " << call.firstLine;
            allowed = bound;
        }
        previousBound = bound;
    }
    CloseChunkCodec(codec);
    EXPECT_EQ(heap_meter::LiveBytes(), baseline);
}

}  // namespace
