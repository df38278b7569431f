// The frame pipeline of one export. Each frame is regrouped into lines in a buffer of the
// pipeline's own while the caller waits (a pool of threads shares the work), its chunks are
// encoded on the pool, and a writer thread writes the files in order while the caller goes on.
// Threads and buffers live from StartPipeline to FinishPipeline, within a byte budget.
#pragma once
#include "common/types.h"
#include "exr/exr_header.h"

// Default limits: two frames in flight (one written while the next is regrouped) and never
// more than 512 MiB of frame buffers.
constexpr int32_t kDefaultFramesInFlight = 2;
constexpr uint64_t kDefaultBudgetBytes = 512ull << 20;

// Capacities of one pipeline.
constexpr int32_t kMaxFramesInFlight = 8;
constexpr int32_t kMaxPoolThreads = 64;
constexpr size_t kFramePathCapacity = 4096;  // a frame's file name, in units with the terminator

struct PipelineLimits {
    int32_t framesInFlight;           // frame buffers at most, one more for a compressed frame of fewer
                                      // chunks than pool threads; 0 writes every frame on the caller's thread
    uint64_t budgetBytes;             // their bytes at most; a frame larger than this is written on the caller's thread
    int32_t poolThreads;              // 0: one per logical processor
    void* (*allocate)(size_t bytes);  // takes frame buffers (freed with free()); null: malloc
};

// Returns kDefaultFramesInFlight frames within kDefaultBudgetBytes, a thread per logical processor.
PipelineLimits DefaultPipelineLimits();

struct FramePipeline;

// Starts the pipeline of an export's frames, all written as files of format (its threads, when the
// limits let a frame be held; for a compressed format a pool that compresses chunks with a codec
// workspace per thread). Returns it, owned until FinishPipeline; null when not even its record
// could be allocated, and the caller then writes each frame itself.
FramePipeline* StartPipeline(const ExrFrameFormat& format, const PipelineLimits& limits);

// Hands over one frame to be written to path (both the caller's, read only during the call),
// divided by alpha when divideByAlpha is non-zero. Waits while the budget is full. Returns false
// when the frame was written on the caller's thread and failed; writer failures come from
// FinishPipeline.
bool SubmitFrame(FramePipeline* pipeline, const uint16_t* pixels, const TextUnit* path, int32_t divideByAlpha);

// Waits until every frame handed over is on disk, or failed and removed; joins the threads and
// frees everything. Returns false when the writer could not write a frame (true for null).
bool FinishPipeline(FramePipeline* pipeline);
