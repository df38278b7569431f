// The frame pipeline of one export, which owns each frame's file from its claim to its commit.
// Who does what:
// - claims: the frame's turn (whole already, no room, held by another, or claimed, see
//   frame_turn.h) is taken before the caller fetches the frame, by a pool thread when the caller
//   foresaw it (ForeseeFrameTurn), else on the caller's thread (TakeFrameTurn);
// - writes: the pool's threads regroup and encode each frame in bands, and the writer thread
//   appends the bands to the files in order;
// - commits: a pool thread commits each filled file in order behind the writer, the writer too
//   when it has nothing to write; a file not whole is discarded instead, as is a claimed file
//   never handed over (DropFrame, the next turn, FinishPipeline);
// - without threads (framesInFlight 0, a budget too small for them, or none could start) the
//   caller's thread does all of it within SubmitFrame.
// Where the pool's work on a frame takes no longer than one thread's copy of it, or no frame
// buffer can be had, the pool reads the host's frame while the caller's thread waits (one pass
// over the frame); otherwise the caller's thread copies the frame into a buffer of the pipeline's
// own and goes back to the host, from the first frame when the frame has fewer bands than the
// pool has threads, else from when the frames read in one pass measure that copies pay for
// their buffers' first touches (copy_choice.h). Threads and buffers live from StartPipeline to
// FinishPipeline, buffers are taken as the frames in flight need them, and everything allocated
// stays within a byte budget.
#pragma once
#include "common/frame_failure.h"
#include "common/frame_state.h"
#include "common/path.h"
#include "common/text.h"
#include "exr/frame_plan.h"
#include "exr/pixel_rows.h"
#include "platform/file.h"

// Default limits: two frames held (one encoded while the host renders the next) and never more
// than 512 MiB of frame buffers, bands, scratch and codec workspaces.
constexpr int32_t kDefaultFramesInFlight = 2;
constexpr uint64_t kDefaultBudgetBytes = 512ull << 20;

// Capacities of one pipeline.
constexpr int32_t kMaxFramesInFlight = 8;     // frames handed over and not yet written
constexpr int32_t kMaxPoolThreads = 64;
constexpr int32_t kMaxBandsInFlight = 512;  // a whole 8K frame's bands and those being encoded

// How the pool reaches a frame's pixels.
enum FramePass : int32_t {
    kFramePassByCost = 0,  // one pass where the pool's work takes no longer than one thread's copy, else
                           // copies from when they are measured to pay
    kFramePassCopy,        // the caller's thread copies the frame; the pool reads the copy
    kFramePassOne,         // the pool reads the host's frame while the caller's thread waits
};

struct PipelineLimits {
    int32_t framesInFlight;           // copies of host frames held at most, one more for a compressed frame of
                                      // fewer bands than pool threads; 0 writes every frame on the caller's thread
    uint64_t budgetBytes;             // bytes the pipeline allocates at most, codec workspaces included
    int32_t poolThreads;              // 0: one per logical processor
    void* (*allocate)(size_t bytes);  // takes the pipeline's buffers (freed with free()); null: malloc
    int32_t framePass = kFramePassByCost;
    RowPath rowPath = FastestRowPath();  // how rows are regrouped; tests and benches compare the paths
    int32_t framesExpected = 0;          // frames the export will hand over at most; 0: unknown, many
};

// Returns kDefaultFramesInFlight frames within kDefaultBudgetBytes, a thread per logical processor.
PipelineLimits DefaultPipelineLimits();

// What a pipeline chose within its limits.
struct PipelineShape {
    int32_t framesHeld;     // copies of host frames at most; 0: the caller waits while the pool reads its frame
    int32_t poolThreads;    // at most; 0: the caller's thread encodes and writes every band itself
    int32_t bandsInFlight;  // band buffers at most
    int32_t bandsAtStart;   // band buffers taken without the writer having waited for the host
    uint64_t budgetedBytes; // what the choice accounts for: buffers, scratch and codec workspaces
    int32_t poolThreadsAtStart;  // started with the pipeline; the rest once the writer has waited for the host
};

struct FramePipeline;

// Starts the pipeline of an export's frames, all written as files of plan (accepted by
// MakeFramePlan; copied). Returns it, owned until FinishPipeline; null when not even its record
// could be allocated.
FramePipeline* StartPipeline(const FramePlan& plan, const PipelineLimits& limits);

// Returns what the pipeline chose (started threads, not the ones asked for).
PipelineShape DescribePipeline(const FramePipeline* pipeline);

// Takes the turn of the frame at path (the caller's, read during the call) before its fetch: with
// keepWhole a frame already whole in the pipeline's format is kFrameWhole, left as it is; a frame
// whose folder lacks the room it needs at least fails (kFailureDiskFull); otherwise its temporary
// file is claimed, or found held (kFrameHeldByExport, kFrameHeldByProgram: left for now), or
// cannot be made (kFrameFailed with the reason: the frame is not to be fetched). Returns the turn;
// after kFrameClaimed the pipeline owns the frame's file until SubmitFrame hands the frame over or
// DropFrame lets it go. Waits while an earlier frame of the same temporary file is not committed.
FrameTurn TakeFrameTurn(FramePipeline* pipeline, const TextUnit* path, bool keepWhole);

// Asks the pool to take the turn of the frame at path (the caller's, copied), which the caller
// expects to take next, so that TakeFrameTurn finds it taken. Returns nothing; does nothing
// without a pool or while another turn is foreseen.
void ForeseeFrameTurn(FramePipeline* pipeline, const TextUnit* path, bool keepWhole);

// Lets go of the frame the last turn claimed without writing it: its temporary file is removed.
// Returns nothing.
void DropFrame(FramePipeline* pipeline);

// Hands over the frame the last turn claimed, to be written divided by alpha when divideByAlpha is
// non-zero; frameNumber is the caller's, kept with the frame's failure. pixels are the caller's,
// read until the call returns. Waits while the pipeline is full. Returns false when the frame was
// refused here (no claimed turn, no pixels, no memory) or written on the caller's thread and
// failed; other failures come from FinishPipeline.
bool SubmitFrame(FramePipeline* pipeline, const uint16_t* pixels, int32_t divideByAlpha, int32_t frameNumber = -1);

// Waits until every frame handed over is on disk, or failed and removed; lets go of turns never
// handed over, joins the threads and frees everything. Adds every failed frame, with its reason, to failures when not null.
// Returns false when a frame could not be written (true for null).
bool FinishPipeline(FramePipeline* pipeline, FrameFailures* failures = nullptr);
