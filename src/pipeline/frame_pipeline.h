// The frame pipeline of one export. The caller's thread only copies each frame into a buffer of
// the pipeline's own (or, when not even one such buffer fits the budget, waits while the pool
// reads the host's frame); a pool of threads regroups and encodes the frame in bands, and a writer
// thread appends the bands to the files in order. Threads and buffers live from StartPipeline to
// FinishPipeline, and everything they allocate stays within a byte budget.
#pragma once
#include "common/frame_failure.h"
#include "common/types.h"
#include "exr/frame_plan.h"
#include "platform/file.h"

// Default limits: two frames held (one encoded while the host renders the next) and never more
// than 512 MiB of frame buffers, bands, scratch and codec workspaces.
constexpr int32_t kDefaultFramesInFlight = 2;
constexpr uint64_t kDefaultBudgetBytes = 512ull << 20;

// Capacities of one pipeline.
constexpr int32_t kMaxFramesInFlight = 8;     // frames handed over and not yet written
constexpr int32_t kMaxPoolThreads = 64;
constexpr int32_t kMaxBandsInFlight = 2 * kMaxPoolThreads;
constexpr size_t kFramePathCapacity = 4096;  // a frame's file name, in units with the terminator

struct PipelineLimits {
    int32_t framesInFlight;           // copies of host frames held at most, one more for a compressed frame of
                                      // fewer bands than pool threads; 0 writes every frame on the caller's thread
    uint64_t budgetBytes;             // bytes the pipeline allocates at most, codec workspaces included
    int32_t poolThreads;              // 0: one per logical processor
    void* (*allocate)(size_t bytes);  // takes the pipeline's buffers (freed with free()); null: malloc
};

// Returns kDefaultFramesInFlight frames within kDefaultBudgetBytes, a thread per logical processor.
PipelineLimits DefaultPipelineLimits();

// What a pipeline chose within its limits.
struct PipelineShape {
    int32_t framesHeld;     // copies of host frames; 0: the caller waits while the pool reads its frame
    int32_t poolThreads;    // 0: the caller's thread encodes and writes every band itself
    int32_t bandsInFlight;  // band buffers
    uint64_t budgetedBytes; // what the choice accounts for: buffers, scratch and codec workspaces
};

struct FramePipeline;

// Starts the pipeline of an export's frames, all written as files of plan (accepted by
// MakeFramePlan; copied). Returns it, owned until FinishPipeline; null when not even its record
// could be allocated.
FramePipeline* StartPipeline(const FramePlan& plan, const PipelineLimits& limits);

// Returns what the pipeline chose (started threads, not the ones asked for).
PipelineShape DescribePipeline(const FramePipeline* pipeline);

// Hands over one frame to be written to path (both the caller's, read only during the call),
// divided by alpha when divideByAlpha is non-zero. claimed, when not null, is the frame's file,
// already claimed by the caller; the pipeline owns it from here. frameNumber is the caller's,
// kept with the frame's failure. Waits while the pipeline is full. Returns false when the frame
// was refused here (no pixels, a path that does not fit) or written on the caller's thread and
// failed; other failures come from FinishPipeline.
bool SubmitFrame(FramePipeline* pipeline, const uint16_t* pixels, const TextUnit* path, int32_t divideByAlpha,
                 const OutputFile* claimed, int32_t frameNumber = -1);

// Waits until every frame handed over is on disk, or failed and removed; joins the threads and
// frees everything. Adds every failed frame, with its reason, to failures when not null.
// Returns false when a frame could not be written (true for null).
bool FinishPipeline(FramePipeline* pipeline, FrameFailures* failures = nullptr);
