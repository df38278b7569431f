// The frame pipeline against a single call of the writer: the same bytes whatever the limits and
// whether the pool reads a copy of the frame or the host's frame while it waits (one pass),
// frames in order, memory running short, frames that do not fit the budget, compressed chunks
// from the pool against those the caller's thread encodes itself, and everything the pipeline
// allocates within its budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/chunk_codec.h"
#include "frame_writer.h"
#include "pipeline/frame_pipeline.h"
#include "platform/clock.h"
#include "test_files.h"

namespace {

// Takes the frame's turn and hands it over, as an export does. Returns whether both went through.
bool HandOver(FramePipeline* pipeline, const uint16_t* pixels, const std::u16string& path, int32_t divideByAlpha) {
    return TakeFrameTurn(pipeline, path.c_str(), false).state == kFrameClaimed &&
           SubmitFrame(pipeline, pixels, divideByAlpha);
}

using testing_files::ReadBytes;
using testing_files::ScratchDirectory;
using testing_files::Text;

// Frame `frame`'s pixels: mostly distinct samples, with alphas that make the division do work.
std::vector<uint16_t> FramePixels(int32_t width, int32_t height, int32_t frame) {
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height * 4);
    uint32_t state = 0x9E3779B9u * static_cast<uint32_t>(frame + 1);
    for (uint16_t& sample : pixels) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<uint16_t>(state >> 16);
    }
    return pixels;
}

struct Geometry {
    int32_t width, height;
};

ExrFrameFormat Uncompressed(Geometry geometry) {
    return ExrFrameFormat{geometry.width, geometry.height, kCompressionNone, kDwaLevelDefault, 1, 0};
}

// Writes `frames` frames through a pipeline into directory (frame i to "f<i>.exr"), the host's
// buffer overwritten as soon as each hand-over returns. Returns FinishPipeline's result and
// whether every hand-over succeeded.
FramePlan PlanOf(const ExrFrameFormat& format) {
    FramePlan plan;
    EXPECT_EQ(MakeFramePlan(format, &plan), kFramePlanAccepted);
    return plan;
}

bool ExportFrames(const ScratchDirectory& directory, int32_t frames, int32_t divideByAlpha,
                  const PipelineLimits& limits, const ExrFrameFormat& format, PipelineShape* shape = nullptr) {
    const Geometry geometry{format.width, format.height};
    // The plan's header records the division the frames get.
    ExrFrameFormat planned = format;
    planned.divideByAlpha = divideByAlpha;
    FramePipeline* pipeline = StartPipeline(PlanOf(planned), limits);
    if (shape != nullptr) *shape = DescribePipeline(pipeline);
    EXPECT_NE(pipeline, nullptr);
    bool handedOver = true;
    std::vector<uint16_t> hostBuffer;
    for (int32_t frame = 0; frame < frames; ++frame) {
        hostBuffer = FramePixels(geometry.width, geometry.height, frame);
        handedOver = HandOver(pipeline, hostBuffer.data(), Text(directory.File("f" + std::to_string(frame) + ".exr")),
                              divideByAlpha) && handedOver;
        std::fill(hostBuffer.begin(), hostBuffer.end(), 0x7E00);  // the host renders the next frame into it
    }
    return FinishPipeline(pipeline) && handedOver;
}

std::vector<uint8_t> SingleCallFile(Geometry geometry, int32_t frame, int32_t divideByAlpha) {
    ScratchDirectory scratch;
    const std::vector<uint16_t> pixels = FramePixels(geometry.width, geometry.height, frame);
    EXPECT_EQ(WriteExrFrame(pixels.data(), geometry.width, geometry.height, Text(scratch.File("f.exr")).c_str(),
                            divideByAlpha), 1);
    return ReadBytes(scratch.File("f.exr"));
}

PipelineLimits Limits(int32_t framesInFlight, uint64_t budgetBytes, int32_t poolThreads,
                      int32_t framePass = kFramePassByCost) {
    return PipelineLimits{framesInFlight, budgetBytes, poolThreads, nullptr, framePass};
}

// Every way through the pipeline gives the bytes of a single call, frame by frame: lines held
// whole or streamed, one to three frames in flight, bands regrouped on one or several threads
// from a copy or in one pass from the host's frame (with more bands than the ring starts with),
// lines wider than the write buffer, frames over the budget.
TEST(FramePipeline, WritesTheBytesOfASingleCall) {
    const Geometry geometries[] = {{1, 1}, {7, 5}, {300, 400}, {20000, 16}, {140000, 2}, {1920, 120}, {64, 8192}};
    const struct {
        const char* name;
        PipelineLimits limits;
    } modes[] = {
        {"synchronous", Limits(0, kDefaultBudgetBytes, 0)},
        {"default", DefaultPipelineLimits()},
        {"one frame, one pool thread", Limits(1, kDefaultBudgetBytes, 1)},
        {"three frames, three pool threads", Limits(3, kDefaultBudgetBytes, 3)},
        {"copies, two frames, three pool threads", Limits(2, kDefaultBudgetBytes, 3, kFramePassCopy)},
        {"one pass, three pool threads", Limits(2, kDefaultBudgetBytes, 3, kFramePassOne)},
        {"one pass, one pool thread", Limits(2, kDefaultBudgetBytes, 1, kFramePassOne)},
        {"budget of one byte", Limits(2, 1, 0)},
    };
    for (const Geometry& geometry : geometries) {
        for (int32_t divideByAlpha : {0, 1}) {
            std::vector<std::vector<uint8_t>> expected;
            for (int32_t frame = 0; frame < 4; ++frame) expected.push_back(SingleCallFile(geometry, frame, divideByAlpha));
            for (const auto& mode : modes) {
                const std::string label = std::to_string(geometry.width) + "x" + std::to_string(geometry.height) +
                                          (divideByAlpha ? " divided, " : ", ") + mode.name;
                ScratchDirectory directory;
                EXPECT_TRUE(ExportFrames(directory, 4, divideByAlpha, mode.limits, Uncompressed(geometry))) << label;
                for (int32_t frame = 0; frame < 4; ++frame) {
                    EXPECT_TRUE(ReadBytes(directory.File("f" + std::to_string(frame) + ".exr")) == expected[frame])
                        << label << ", frame " << frame;
                }
            }
        }
    }
}

// Allocations that fail. The pipeline takes its offset table and first band buffers at the start,
// frame buffers and more band buffers as frames need them: with the table and one band it writes
// every frame, reading the host's frame while the caller waits; with more it carries on with what
// it has. With not even that, every frame is refused and no file is left.
int allocationsLeft = 0;
void* AllocateWhileAllowed(size_t bytes) { return allocationsLeft-- > 0 ? std::malloc(bytes) : nullptr; }

TEST(FramePipeline, NoFrameIsLostWhenMemoryIsShort) {
    // Four bands per frame. Two pool threads start with four band buffers: 1 + 4 allocations, then
    // frame buffers (copies) or more band buffers (one pass).
    const Geometry geometry{300, 1600};
    for (int32_t framePass : {kFramePassCopy, kFramePassOne}) {
        for (int allowed : {2, 3, 5, 6, 7}) {
            allocationsLeft = allowed;
            PipelineLimits limits = Limits(3, kDefaultBudgetBytes, 2, framePass);
            limits.allocate = AllocateWhileAllowed;
            ScratchDirectory directory;
            EXPECT_TRUE(ExportFrames(directory, 5, 1, limits, Uncompressed(geometry))) << allowed;
            for (int32_t frame = 0; frame < 5; ++frame) {
                EXPECT_TRUE(ReadBytes(directory.File("f" + std::to_string(frame) + ".exr")) ==
                            SingleCallFile(geometry, frame, 1))
                    << "pass " << framePass << ", " << allowed << " allocations, frame " << frame;
            }
        }
    }
    for (int allowed : {0, 1}) {
        allocationsLeft = allowed;
        PipelineLimits limits = Limits(3, kDefaultBudgetBytes, 2);
        limits.allocate = AllocateWhileAllowed;
        ScratchDirectory directory;
        EXPECT_FALSE(ExportFrames(directory, 2, 1, limits, Uncompressed(geometry))) << allowed;
        EXPECT_FALSE(testing_files::Exists(directory.File("f0.exr"))) << allowed;
    }
}

// Frames under one name are written in the order handed over, also when memory runs short in
// the middle and the pipeline goes on with fewer buffers: the last frame's file stays. Names that
// differ only in case share one temporary file, so a frame waits for the earlier one's commit
// before its file is claimed instead of failing on the earlier one's hold.
TEST(FramePipeline, FramesOfOneNameEndWithTheLast) {
    const Geometry geometry{300, 400};
    const std::vector<std::vector<std::string>> sequences = {
        {"same.exr"},
        {"same.exr", "SAME.exr"},
    };
    for (const std::vector<std::string>& names : sequences) {
        for (int allowed : {2, 8}) {
            const std::string label = std::to_string(names.size()) + " names, " + std::to_string(allowed) + " allocations";
            allocationsLeft = allowed;
            PipelineLimits limits = Limits(2, kDefaultBudgetBytes, 2);
            limits.allocate = AllocateWhileAllowed;
            ScratchDirectory directory;
            FramePipeline* pipeline = StartPipeline(PlanOf(Uncompressed(geometry)), limits);
            constexpr int32_t kFrames = 6;
            for (int32_t frame = 0; frame < kFrames; ++frame) {
                const std::vector<uint16_t> pixels = FramePixels(geometry.width, geometry.height, frame);
                const std::u16string path = Text(directory.File(names[frame % names.size()]));
                EXPECT_TRUE(HandOver(pipeline, pixels.data(), path, 0)) << label;
            }
            EXPECT_TRUE(FinishPipeline(pipeline)) << label;
            for (size_t name = 0; name < names.size(); ++name) {
#if defined(_WIN32)
                // Windows takes both names for one file: it holds the last frame of either.
                const int32_t last = kFrames - 1;
#else
                const int32_t last = kFrames - static_cast<int32_t>(names.size()) + static_cast<int32_t>(name);
#endif
                EXPECT_TRUE(ReadBytes(directory.File(names[name])) == SingleCallFile(geometry, last, 0)) << label << ", " << names[name];
            }
        }
    }
}

// A frame whose folder is missing fails its turn, before anything would be fetched, with that
// reason; the frames after it are written, and a turn foreseen for it on the pool says the same.
TEST(FramePipeline, AFrameWhoseFolderIsMissingFailsItsTurn) {
    const Geometry geometry{64, 64};
    for (bool foreseen : {false, true}) {
        ScratchDirectory directory;
        FramePipeline* pipeline = StartPipeline(PlanOf(Uncompressed(geometry)), DefaultPipelineLimits());
        const std::vector<uint16_t> pixels = FramePixels(geometry.width, geometry.height, 0);
        const std::u16string missing = Text(directory.File("missing/a.exr"));
        if (foreseen) ForeseeFrameTurn(pipeline, missing.c_str(), false);
        const FrameTurn turn = TakeFrameTurn(pipeline, missing.c_str(), false);
        EXPECT_EQ(turn.state, kFrameFailed) << foreseen;
        EXPECT_EQ(turn.reason, kFailureFolderMissing) << foreseen;
        EXPECT_TRUE(HandOver(pipeline, pixels.data(), Text(directory.File("b.exr")), 0));
        EXPECT_TRUE(FinishPipeline(pipeline));
        EXPECT_FALSE(testing_files::Exists(directory.File("missing/a.exr")));
        EXPECT_TRUE(ReadBytes(directory.File("b.exr")) == SingleCallFile(geometry, 0, 0));
    }
}

// Everything the pipeline allocates, with its threads' codec workspaces, stays within the budget,
// whatever the frame, compression and number of pool threads; a budget too small for one thread
// leaves the frames to the caller's thread, and every frame is still written.
std::atomic<uint64_t> allocatedBytes{0};
void* CountingAllocate(size_t bytes) {
    allocatedBytes += bytes;
    return std::malloc(bytes);
}

TEST(FramePipeline, AllocatesWithinItsBudget) {
    const Geometry geometry{960, 100};
    for (int32_t compression : {kCompressionNone, kCompressionZips, kCompressionPiz, kCompressionDwab}) {
        const ExrFrameFormat format{geometry.width, geometry.height, compression, kDwaLevelDefault, 1, 0};
        const FramePlan plan = PlanOf(format);
        for (uint64_t budget : {uint64_t{1} << 20, uint64_t{8} << 20, uint64_t{24} << 20, uint64_t{512} << 20}) {
            for (int32_t threads : {8, 64}) {
                const std::string label = "compression " + std::to_string(compression) + ", budget " +
                                          std::to_string(budget >> 20) + " MiB, " + std::to_string(threads) + " threads";
                allocatedBytes = 0;
                PipelineLimits limits = Limits(3, budget, threads);
                limits.allocate = CountingAllocate;
                ScratchDirectory directory;
                PipelineShape shape;
                EXPECT_TRUE(ExportFrames(directory, 2, 0, limits, format, &shape)) << label;
                const uint64_t workspaces = static_cast<uint64_t>(shape.poolThreads) * plan.codecWorkspaceBytes;
                if (shape.poolThreads > 0) {
                    EXPECT_LE(allocatedBytes + workspaces, budget) << label;
                    EXPECT_LE(shape.budgetedBytes, budget) << label;
                } else {
                    // The least any frame needs: the table, one band, one encoder.
                    EXPECT_LE(allocatedBytes, plan.offsetTableBytes + plan.bandBytes + plan.chunkScratchBytes + 3)
                        << label;
                }
                EXPECT_LE(shape.poolThreads, threads) << label;
                EXPECT_TRUE(ReadBytes(directory.File("f1.exr")).size() > plan.headerBytes) << label;
            }
        }
    }
}

uint64_t Load(const std::vector<uint8_t>& bytes, size_t at, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
}

// Chunks compressed on the pool reach the file in order, behind an offset table filled from their
// sizes, each with its first line's y and a size no larger than its lines: the same bytes as the
// caller's thread writes when it encodes every band itself (no pool), as the pool writes in one
// pass, and as it writes when the budget holds no copy of the frame and it reads the host's frame
// while the caller waits. Formats of every chunk height, with and without alpha, division on and
// off, on pools of one thread and of several.
TEST(FramePipeline, CompressedFilesMatchThoseWrittenOnTheCallersThread) {
    const struct {
        Geometry geometry;
        ExrCompression compression;
        int32_t writeAlpha;
        PipelineLimits limits;
    } cases[] = {
        {{300, 40}, kCompressionZips, 1, Limits(2, kDefaultBudgetBytes, 3)},
        {{300, 40}, kCompressionRle, 0, Limits(3, kDefaultBudgetBytes, 1)},
        {{33, 17}, kCompressionZip, 1, Limits(1, kDefaultBudgetBytes, 2)},  // a last chunk of one line
        {{200, 97}, kCompressionPiz, 0, Limits(2, kDefaultBudgetBytes, 8)},
        {{64, 70}, kCompressionB44a, 1, Limits(2, kDefaultBudgetBytes, 4)},
        {{61, 40}, kCompressionDwaa, 1, Limits(2, kDefaultBudgetBytes, 4)},
        {{61, 300}, kCompressionDwab, 0, Limits(2, kDefaultBudgetBytes, 4)},
    };
    for (const auto& c : cases) {
        for (int32_t divideByAlpha : {0, 1}) {
            const ExrFrameFormat format{c.geometry.width, c.geometry.height, c.compression, kDwaLevelDefault,
                                        c.writeAlpha, divideByAlpha};
            const std::string label = "compression " + std::to_string(c.compression) + ", alpha " +
                                      std::to_string(c.writeAlpha) + ", division " + std::to_string(divideByAlpha);
            const FramePlan plan = PlanOf(format);
            ScratchDirectory pooled;
            ScratchDirectory callers;
            ScratchDirectory onePass;
            ScratchDirectory streamed;
            PipelineShape shape;
            EXPECT_TRUE(ExportFrames(pooled, 3, divideByAlpha, c.limits, format, &shape)) << label;
            EXPECT_GT(shape.framesHeld, 0) << label;
            EXPECT_TRUE(ExportFrames(callers, 3, divideByAlpha, Limits(0, 0, 1), format, &shape)) << label;
            EXPECT_EQ(shape.poolThreads, 0) << label;
            PipelineLimits inOnePass = c.limits;
            inOnePass.framePass = kFramePassOne;
            EXPECT_TRUE(ExportFrames(onePass, 3, divideByAlpha, inOnePass, format, &shape)) << label;
            EXPECT_EQ(shape.framesHeld, 0) << label;
            // Room for a pool thread's encoder and bands, not for a copy of the frame beside them.
            const uint64_t perThread = plan.chunkScratchBytes + plan.codecWorkspaceBytes + 2 * plan.bandBytes;
            PipelineLimits overBudget = c.limits;
            overBudget.budgetBytes = plan.offsetTableBytes + perThread + plan.hostFrameBytes - 1;
            EXPECT_TRUE(ExportFrames(streamed, 3, divideByAlpha, overBudget, format, &shape)) << label;
            EXPECT_EQ(shape.framesHeld, 0) << label;
            EXPECT_GT(shape.poolThreads, 0) << label;
            const size_t headerBytes = ExrHeaderBytes(format);
            const int32_t chunks = plan.chunkCount;
            const int32_t linesPerChunk = ChunkLines(c.compression);
            for (int32_t frame = 0; frame < 3; ++frame) {
                const std::string name = "f" + std::to_string(frame) + ".exr";
                const std::vector<uint8_t> file = ReadBytes(pooled.File(name));
                EXPECT_TRUE(file == ReadBytes(callers.File(name))) << label << " frame " << frame;
                EXPECT_TRUE(file == ReadBytes(onePass.File(name))) << label << " frame " << frame;
                EXPECT_TRUE(file == ReadBytes(streamed.File(name))) << label << " frame " << frame;
                ASSERT_GT(file.size(), headerBytes + 8 * static_cast<size_t>(chunks)) << label;
                size_t at = headerBytes + 8 * static_cast<size_t>(chunks);
                for (int32_t chunk = 0; chunk < chunks; ++chunk) {
                    ASSERT_EQ(Load(file, headerBytes + 8 * chunk, 8), at) << label << " chunk " << chunk;
                    const int32_t firstLine = chunk * linesPerChunk;
                    const int32_t lines = std::min(linesPerChunk, c.geometry.height - firstLine);
                    EXPECT_EQ(Load(file, at, 4), static_cast<uint64_t>(firstLine)) << label << " chunk " << chunk;
                    const uint64_t stored = Load(file, at + 4, 4);
                    EXPECT_LE(stored, plan.lineBytes * lines) << label << " chunk " << chunk;
                    at += 8 + stored;
                }
                EXPECT_EQ(at, file.size()) << label;
            }
        }
    }
}

// A host that renders each frame for a while: the pipeline reads the first frames in one pass,
// measures them, and copies the rest into buffers of its own so that the host renders the next
// frame while the pool encodes; the files are those of an export that never copies.
std::atomic<int32_t> framesHandedOver{0};
std::atomic<int32_t> firstCopiedFrame{-1};
uint64_t frameBufferBytes = 0;
void* AllocateNotingCopies(size_t bytes) {
    int32_t none = -1;
    if (bytes == frameBufferBytes + 1) firstCopiedFrame.compare_exchange_strong(none, framesHandedOver.load());
    return std::malloc(bytes);
}

TEST(FramePipeline, CopiesFramesOnceTheHostsRendersMakeThemPay) {
    // Three bands of 16 chunks.
    const ExrFrameFormat format{512, 640, kCompressionZip, kDwaLevelDefault, 1, 0};
    const FramePlan plan = PlanOf(format);
    constexpr int32_t kFrames = 8;
    constexpr int32_t kPoolThreads = 2;
    ASSERT_GE(plan.bandCount, kPoolThreads);  // else every frame is copied from the first
    frameBufferBytes = plan.hostFrameBytes;
    framesHandedOver = 0;
    firstCopiedFrame = -1;
    PipelineLimits limits = Limits(2, kDefaultBudgetBytes, kPoolThreads);
    limits.allocate = AllocateNotingCopies;
    limits.framesExpected = kFrames;
    ScratchDirectory copied;
    FramePipeline* pipeline = StartPipeline(plan, limits);
    ASSERT_NE(pipeline, nullptr);
    std::vector<uint16_t> hostBuffer;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        SleepMilliseconds(20);  // the host renders
        hostBuffer = FramePixels(format.width, format.height, frame);
        EXPECT_TRUE(HandOver(pipeline, hostBuffer.data(), Text(copied.File("f" + std::to_string(frame) + ".exr")), 0));
        std::fill(hostBuffer.begin(), hostBuffer.end(), 0x7E00);
        ++framesHandedOver;
    }
    EXPECT_TRUE(FinishPipeline(pipeline));
    // Frame 0 pays for the pool's start and has no render before it; frame 1 is measured.
    EXPECT_GE(firstCopiedFrame.load(), 2);
    EXPECT_LT(firstCopiedFrame.load(), kFrames);
    ScratchDirectory onePass;
    ASSERT_TRUE(ExportFrames(onePass, kFrames, 0, Limits(2, kDefaultBudgetBytes, kPoolThreads, kFramePassOne), format));
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        const std::string name = "f" + std::to_string(frame) + ".exr";
        EXPECT_TRUE(ReadBytes(copied.File(name)) == ReadBytes(onePass.File(name))) << "frame " << frame;
    }
}

}  // namespace
