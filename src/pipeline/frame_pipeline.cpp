// One lock guards the pipeline's shared state; the work itself (turns, copying, encoding, writing)
// runs outside it. Every frame is claimed before its fetch, by a turn taken on the pool ahead of
// the caller (ForeseeFrameTurn) or on the caller's thread, and never while an earlier frame of the
// same temporary file is not yet committed, so a later frame never overtakes an earlier one of its
// name. Bands are taken in the order the frames were handed over and written in that order by the
// writer thread, through a ring of band buffers, so that memory stays bounded whatever the frame's
// size; the pool commits each filled file behind the writer, in order, and the writer commits only
// when it has nothing to write.
// Buffers are allocated when first needed and the most recently freed one is used again first, so
// an export touches only the memory its frames in flight fill.
#include "pipeline/frame_pipeline.h"

#include <stdlib.h>
#include <string.h>

#include "codec/chunk_codec.h"
#include "common/text.h"
#include "exr/exr_writer.h"
#include "exr/pixel_rows.h"
#include "pipeline/copy_choice.h"
#include "pipeline/frame_turn.h"
#include "platform/clock.h"
#include "platform/temporary_path.h"
#include "platform/thread.h"

namespace {

// Threads that encode an uncompressed frame: regrouping is bound by memory bandwidth, which three
// fill (1080p: 3.1 ms alone, 1.5 ms with three, no better with seven); more only take processor
// time from the writer and the host.
constexpr int32_t kUncompressedThreads = 3;

// Band buffers per pool thread: one being filled while the writer writes the one before.
constexpr int32_t kBandsPerThread = 2;

// Band buffers a pipeline without frame copies starts with.
constexpr int64_t kBandsAtStartOnePass = 3;

// Pool threads a pipeline without frame copies starts with: with the caller's thread, which
// regroups too while it waits, two regroup a 1080p frame in 1.3 ms, well within its 4-5 ms write.
// The rest start only once the writer has waited for the host, whose wait they then shorten: a
// thread first costs Wine some 240 fresh pages (about 3 ms here), a tenth of a 30-frame export.
constexpr int64_t kPoolThreadsAtStartOnePass = 1;

// Frames handed over and not yet written: a ring of their names and sources.
constexpr int32_t kFrameRing = kMaxFramesInFlight + 1;

// An export of unknown length is taken as one this long when weighing copies against one pass.
constexpr int64_t kFramesExpectedWhenUnknown = 1000;

// One thread's work per pixel, in ns, as pipeline_bench --only costs measured it on 1920 x 1080
// frames (8-core virtual machine under load from other work; the slowest of the sample clip, 8-bit
// video and noisy float): regrouping with the division on, its slower case, on each row path (the
// SSE2 and scalar ones from whole single-call frames less their plain write), and each
// compression's work beyond it; and one thread's copy of the frame. A frame goes through in one
// pass where its work spread over the pool takes no longer than the copy: uncompressed frames
// (1.25 ns over 3 threads against 0.55 on AVX2); no compression comes near (RLE: 13.5 ns over
// its 16 bands).
constexpr double kRegroupNsPerPixel[kRowPathCount] = {23.0, 6.2, 1.3, 1.25};
constexpr double kCompressNsPerPixel[kCompressionCount] = {0, 13, 158, 226, 250, 378, 170, 106, 1065, 510};
constexpr double kCopyNsPerPixel = 0.55;

enum BandState : int32_t {
    kBandFree,
    kBandEncoding,
    kBandReady,
};

struct BandBuffer {
    uint8_t* bytes;     // plan.bandBytes
    size_t used;
    uint64_t sequence;  // the band's place in the order of writing
    uint64_t frame;     // the frame's number in handing-over order
    int32_t band;
    int32_t state;
};

struct FrameEntry {
    const uint16_t* source;  // the copy in a frame buffer, or the host's frame while the caller waits
    int32_t frameBuffer;     // -1: the host's frame
    int32_t divideByAlpha;
    int32_t bandsEncoded;
    uint64_t encodeMicroseconds;  // the pool's time on the frame's bands so far
    int32_t frameNumber;  // the caller's, for its failure
    bool fileWhole;       // every byte is written: the writer's word at the frame's last band
    FrameFailureReason failure;  // why the first failed write failed
    OutputFile file;             // claimed by the frame's turn
    TextUnit path[kPathCapacity];
};

// Where the turn the caller foresaw stands.
enum AheadState : int32_t {
    kAheadNone,
    kAheadAsked,   // for a pool thread to take
    kAheadTaking,  // a pool thread takes it, outside the lock
    kAheadTaken,   // its answer waits for the caller's TakeFrameTurn
};

// A frame's turn: its name, and once taken, its answer and the file claimed for it.
struct TurnSlot {
    int32_t state;  // an AheadState for the foreseen turn; kAheadTaken or kAheadNone for the claimed frame
    bool keepWhole;
    FrameTurn turn;
    OutputFile file;
    TextUnit path[kPathCapacity];
};

// A thread's means to encode: its codec workspace and room for one chunk's raw lines.
struct Encoder {
    ChunkCodec* codec;
    uint8_t* scratch;
};

}  // namespace

struct FramePipeline {
    FramePlan plan;
    void* (*allocate)(size_t bytes);
    RowPath rowPath;
    PipelineShape shape;

    uint8_t* frameBuffers[kMaxFramesInFlight];  // null until first used
    bool frameBufferBusy[kMaxFramesInFlight];
    int32_t frameBuffersAllocated;
    bool copying;                     // frames are copied into frame buffers (shape.framesHeld > 0)
    OnePassFigures onePass;           // frames read in one pass while copies might still pay
    uint64_t handedBackMicroseconds;  // when the caller's last hand-over returned; 0 before
    int64_t framesExpected;           // the export's frames still to come at the start

    FrameEntry frames[kFrameRing];
    uint64_t framesSubmitted;
    TurnSlot ahead;          // the turn foreseen for the caller's next frame
    TurnSlot claimed;        // the caller's frame whose turn claimed it, not yet handed over
    FolderRoom room;         // touched by one turn at a time: the foreseen one or the caller's
    uint64_t framesFilled;    // every band written, the file to be committed
    bool committing;
    uint64_t framesFinished;  // committed, or failed and removed

    BandBuffer bands[kMaxBandsInFlight];       // [0, bandsAllocated) hold memory
    int32_t bandsAllocated;
    int32_t freeBands[kMaxBandsInFlight];      // a stack: the buffer freed last, its pages warm, is taken first
    int32_t freeBandCount;
    int32_t bandOfSequence[kMaxBandsInFlight]; // the buffer of each band taken and not yet written
    bool writerWaitedForHost;  // the writer went idle with every frame handed over written
    bool ringMayGrow;          // the frame being encoded may take buffers beyond shape.bandsAtStart
    uint64_t nextBandFrame;  // the next band to take: frame and band
    int32_t nextBand;
    uint64_t bandsTaken;
    uint64_t bandsWritten;

    // The writer's (the writer thread's, or the caller's when there is none).
    uint64_t* offsets;
    ExrFileWriter file;

    int32_t failedFrames;
    FrameFailures failures;  // every failed frame, by the file layer's reason

    bool stopping;
    Lock lock;
    Signal workWaiting;    // the pool: a band to take, or stopping
    Signal writerWaiting;  // the writer: the next band is ready, or stopping
    Signal callerWaiting;  // the caller: a frame encoded or written, or a frame buffer freed

    Thread writer;
    bool writerStarted;
    Thread pool[kMaxPoolThreads];
    int32_t poolStarted;
    Encoder callerEncoder;  // opened at the first frame encoded on the caller's thread
    bool callerEncoderOpen;
};

namespace {

FrameEntry* EntryOf(FramePipeline* pipeline, uint64_t frame) { return &pipeline->frames[frame % kFrameRing]; }

// Bands in flight are fewer than kMaxBandsInFlight, so their sequences map to distinct entries.
BandBuffer* BandOfSequence(FramePipeline* pipeline, uint64_t sequence) {
    return &pipeline->bands[pipeline->bandOfSequence[sequence % kMaxBandsInFlight]];
}

void* AllocateFromBudget(FramePipeline* pipeline, uint64_t bytes) {
    // One byte at least, so that an empty buffer is not taken for a failed one.
    return bytes < SIZE_MAX ? pipeline->allocate(static_cast<size_t>(bytes) + 1) : nullptr;
}

// Opens a thread's encoder. Either part may be missing when memory is short: its chunks are
// then stored raw, still a valid file.
Encoder OpenEncoder(FramePipeline* pipeline) {
    if (!pipeline->plan.compressed) return Encoder{nullptr, nullptr};
    return Encoder{OpenChunkCodec(), static_cast<uint8_t*>(AllocateFromBudget(pipeline, pipeline->plan.chunkScratchBytes))};
}

void CloseEncoder(Encoder* encoder) {
    CloseChunkCodec(encoder->codec);
    free(encoder->scratch);
    *encoder = Encoder{};
}

// Returns, with the lock held, a free band buffer, taking a new one when none is free and the ring
// may grow: up to shape.bandsAtStart always, beyond (up to shape.bandsInFlight) only for a frame
// handed over after the writer waited for the host, whom a larger ring would let go on sooner.
// Returns -1 when the band must wait for the writer to free one.
int32_t TakeBandBuffer(FramePipeline* pipeline) {
    if (pipeline->freeBandCount > 0) return pipeline->freeBands[--pipeline->freeBandCount];
    const int32_t next = pipeline->bandsAllocated;
    const int32_t limit = pipeline->ringMayGrow ? pipeline->shape.bandsInFlight : pipeline->shape.bandsAtStart;
    if (next >= limit) return -1;
    // Under the lock: the allocator is called by one thread at a time.
    uint8_t* bytes = static_cast<uint8_t*>(AllocateFromBudget(pipeline, pipeline->plan.bandBytes));
    if (bytes == nullptr) {
        // Memory is short: the buffers already held carry on alone.
        pipeline->shape.bandsInFlight = next;
        pipeline->shape.bandsAtStart = next < pipeline->shape.bandsAtStart ? next : pipeline->shape.bandsAtStart;
        return -1;
    }
    pipeline->bands[next].bytes = bytes;
    pipeline->bandsAllocated = next + 1;
    return next;
}

// Takes the next band, when its frame has been handed over and a buffer is free, and encodes
// it. Called and returns with the lock held; returns false when there was none to take.
bool EncodeOneBand(FramePipeline* pipeline, Encoder* encoder) {
    if (pipeline->nextBandFrame >= pipeline->framesSubmitted) return false;
    const int32_t slot = TakeBandBuffer(pipeline);
    if (slot < 0) return false;
    BandBuffer* buffer = &pipeline->bands[slot];
    pipeline->bandOfSequence[pipeline->bandsTaken % kMaxBandsInFlight] = slot;
    buffer->state = kBandEncoding;
    buffer->sequence = pipeline->bandsTaken;
    buffer->frame = pipeline->nextBandFrame;
    buffer->band = pipeline->nextBand;
    ++pipeline->bandsTaken;
    if (++pipeline->nextBand == pipeline->plan.bandCount) {
        pipeline->nextBand = 0;
        ++pipeline->nextBandFrame;
    }
    FrameEntry* entry = EntryOf(pipeline, buffer->frame);
    ReleaseLock(&pipeline->lock);
    const uint64_t began = MonotonicMicroseconds();
    const size_t used = EncodeExrBand(pipeline->plan, entry->source, entry->divideByAlpha, buffer->band,
                                      encoder->codec, encoder->scratch, buffer->bytes, pipeline->rowPath);
    const uint64_t took = MonotonicMicroseconds() - began;
    AcquireLock(&pipeline->lock);
    entry->encodeMicroseconds += took;
    buffer->used = used;
    buffer->state = kBandReady;
    if (buffer->sequence == pipeline->bandsWritten) WakeOne(&pipeline->writerWaiting);
    if (++entry->bandsEncoded == pipeline->plan.bandCount) {
        // The frame's source is not read again: its buffer, or the host's frame, is free.
        if (entry->frameBuffer >= 0) pipeline->frameBufferBusy[entry->frameBuffer] = false;
        entry->source = nullptr;
        WakeAll(&pipeline->callerWaiting);
    }
    return true;
}

// Returns whether a frame handed over and not yet committed has the temporary file of the frame
// at path, whose claim must then wait for that commit. Called with the lock held.
bool EarlierFrameHoldsFile(FramePipeline* pipeline, const TextUnit* path) {
    for (uint64_t earlier = pipeline->framesFinished; earlier < pipeline->framesSubmitted; ++earlier) {
        if (SameTemporaryFile(EntryOf(pipeline, earlier)->path, path)) return true;
    }
    return false;
}

// Returns the room a frame of the pipeline's plan needs at least: an uncompressed file's length;
// for a compressed one the least any file of the plan can take (header, table, chunk prefixes),
// since a frame's compressed size is known only once it is rendered, and the frames written so
// far bound nothing: a cut to a plainer picture makes a file many times smaller.
uint64_t RoomNeeded(const FramePipeline* pipeline) { return pipeline->plan.smallestFileBytes; }

// Returns the room the frames handed over and not yet committed may still take. Called with the
// lock held.
uint64_t RoomPending(const FramePipeline* pipeline) {
    return RoomNeeded(pipeline) * (pipeline->framesSubmitted - pipeline->framesFinished);
}

// Takes the foreseen turn when the caller has asked for it and no earlier frame holds its
// temporary file. Called and returns with the lock held; returns false when there was none to take.
bool TakeTurnAhead(FramePipeline* pipeline) {
    TurnSlot* ahead = &pipeline->ahead;
    if (ahead->state != kAheadAsked || pipeline->stopping || EarlierFrameHoldsFile(pipeline, ahead->path)) return false;
    ahead->state = kAheadTaking;
    const uint64_t needed = RoomNeeded(pipeline);
    const uint64_t pending = RoomPending(pipeline);
    ReleaseLock(&pipeline->lock);
    OutputFile file{};
    const FrameTurn turn = DecideFrameTurn(ahead->path, pipeline->plan.format, ahead->keepWhole, needed, pending,
                                           &pipeline->room, &file);
    AcquireLock(&pipeline->lock);
    ahead->turn = turn;
    ahead->file = file;
    ahead->state = kAheadTaken;
    WakeAll(&pipeline->callerWaiting);
    return true;
}

// Lets go of the slot's claimed file, if its turn claimed one. Returns nothing.
void LetGoOfTurn(TurnSlot* slot) {
    if (slot->state == kAheadTaken && slot->turn.state == kFrameClaimed) DiscardOutputFile(slot->file);
    slot->state = kAheadNone;
}

// Appends the band to its frame's file, starting the file at the first band and completing it at
// the last, when the frame keeps the reason of the file's first failed call.
void WriteBand(FramePipeline* pipeline, FrameEntry* entry, const BandBuffer* buffer, bool lastBand) {
    ExrFileWriter* file = &pipeline->file;
    if (buffer->band == 0) BeginExrFile(file, pipeline->plan, entry->file, pipeline->offsets);
    PutExrBand(file, buffer->bytes, buffer->used);
    if (!lastBand) return;
    entry->fileWhole = CompleteExrFile(file);
    entry->failure = file->failure;
}

// Writes the next band when it is ready. Called and returns with the lock held; returns false
// when it was not.
bool WriteOneBand(FramePipeline* pipeline) {
    if (pipeline->bandsWritten >= pipeline->bandsTaken) return false;
    BandBuffer* buffer = BandOfSequence(pipeline, pipeline->bandsWritten);
    if (buffer->state != kBandReady) return false;
    FrameEntry* entry = EntryOf(pipeline, buffer->frame);
    const bool lastBand = buffer->band == pipeline->plan.bandCount - 1;
    ReleaseLock(&pipeline->lock);
    WriteBand(pipeline, entry, buffer, lastBand);
    AcquireLock(&pipeline->lock);
    buffer->state = kBandFree;
    pipeline->freeBands[pipeline->freeBandCount++] = static_cast<int32_t>(buffer - pipeline->bands);
    ++pipeline->bandsWritten;
    // One buffer is free: one thread can take it.
    WakeOne(&pipeline->workWaiting);
    if (lastBand) {
        ++pipeline->framesFilled;
        // Its file is to be committed.
        WakeOne(&pipeline->workWaiting);
    }
    return true;
}

// Commits the next filled frame, in order: a whole file takes its name; any other is removed,
// leaving the earlier file of its name. Called and returns with the lock held; returns false
// when there was none.
bool CommitNextFile(FramePipeline* pipeline) {
    if (pipeline->committing || pipeline->framesFinished >= pipeline->framesFilled) return false;
    FrameEntry* entry = EntryOf(pipeline, pipeline->framesFinished);
    pipeline->committing = true;
    ReleaseLock(&pipeline->lock);
    FileResult committed = FileFailed(entry->failure);
    if (!entry->fileWhole) {
        DiscardOutputFile(entry->file);
    } else {
        committed = CommitOutputFile(entry->file);
    }
    AcquireLock(&pipeline->lock);
    pipeline->committing = false;
    if (!committed.ok) {
        ++pipeline->failedFrames;
        NoteFrameFailure(&pipeline->failures, committed.reason, entry->frameNumber, entry->path);
    }
    ++pipeline->framesFinished;
    // A turn of the same temporary file may have waited for this commit, on the caller's thread
    // or the pool.
    WakeAll(&pipeline->callerWaiting);
    WakeOne(&pipeline->writerWaiting);
    WakeOne(&pipeline->workWaiting);
    return true;
}

void RunPoolThread(void* context) {
    FramePipeline* pipeline = static_cast<FramePipeline*>(context);
    AcquireLock(&pipeline->lock);
    Encoder encoder = OpenEncoder(pipeline);
    for (;;) {
        // Files first: a commit frees a name, a turn taken ahead keeps the caller from waiting.
        if (CommitNextFile(pipeline) || TakeTurnAhead(pipeline) || EncodeOneBand(pipeline, &encoder)) continue;
        if (pipeline->stopping && pipeline->nextBandFrame >= pipeline->framesSubmitted) break;
        WaitSignal(&pipeline->workWaiting, &pipeline->lock);
    }
    ReleaseLock(&pipeline->lock);
    CloseEncoder(&encoder);
}

void RunWriterThread(void* context) {
    FramePipeline* pipeline = static_cast<FramePipeline*>(context);
    AcquireLock(&pipeline->lock);
    for (;;) {
        // Commits only when there is nothing to write: the pool commits meanwhile.
        if (WriteOneBand(pipeline) || CommitNextFile(pipeline)) continue;
        if (pipeline->stopping && pipeline->framesFinished == pipeline->framesSubmitted) break;
        // Idle with every frame handed over written: the host is slower than the writer just now.
        if (pipeline->framesFilled > 0 && pipeline->framesFilled == pipeline->framesSubmitted) {
            pipeline->writerWaitedForHost = true;
        }
        WaitSignal(&pipeline->writerWaiting, &pipeline->lock);
    }
    ReleaseLock(&pipeline->lock);
}

// Returns, with the lock held, a free frame buffer (allocated on first use), or -1 when none can
// be had and the frame is to be read from the host's own while the caller waits.
int32_t WaitForFrameBuffer(FramePipeline* pipeline) {
    for (;;) {
        if (pipeline->shape.framesHeld == 0) return -1;
        for (int32_t i = 0; i < pipeline->frameBuffersAllocated; ++i) {
            if (!pipeline->frameBufferBusy[i]) return i;
        }
        const int32_t next = pipeline->frameBuffersAllocated;
        if (next < pipeline->shape.framesHeld) {
            // Under the lock, as band buffers are: the allocator is called by one thread at a time.
            uint8_t* memory = static_cast<uint8_t*>(AllocateFromBudget(pipeline, pipeline->plan.hostFrameBytes));
            if (memory != nullptr) {
                pipeline->frameBuffers[next] = memory;
                pipeline->frameBuffersAllocated = next + 1;
                return next;
            }
            // Memory is short: the buffers already held carry on alone.
            pipeline->shape.framesHeld = next;
            continue;
        }
        WaitSignal(&pipeline->callerWaiting, &pipeline->lock);
    }
}

void StopThreads(FramePipeline* pipeline) {
    AcquireLock(&pipeline->lock);
    pipeline->stopping = true;
    WakeAll(&pipeline->workWaiting);
    WakeAll(&pipeline->writerWaiting);
    ReleaseLock(&pipeline->lock);
    if (pipeline->writerStarted) JoinThread(pipeline->writer);
    for (int32_t i = 0; i < pipeline->poolStarted; ++i) JoinThread(pipeline->pool[i]);
    pipeline->writerStarted = false;
    pipeline->poolStarted = 0;
}

// Returns whether the pool's work on a frame of plan, spread over threads (no more than the frame
// has bands), takes no longer than one thread's copy of the frame: the frame then costs the host's
// thread no more read from its own memory, and one pass over the memory instead of two.
bool PoolKeepsUpWithCopy(const FramePlan& plan, int64_t threads) {
    const int64_t working = threads < plan.bandCount ? threads : plan.bandCount;
    const double work = kRegroupNsPerPixel[FastestRowPath()] + kCompressNsPerPixel[plan.format.compression];
    return work <= kCopyNsPerPixel * static_cast<double>(working);
}

// Chooses frame buffers, pool threads and band buffers within the budget. Threads come first:
// a pipeline holds as many frames as fit beside the threads the frame can use, down to none, when
// the caller waits while the pool reads the host's frame; a frame whose pool work keeps up with a
// copy holds none by choice. Without frame copies the ring may grow to hold a whole frame's bands
// beside those being encoded, so that the host goes on while the writer writes. A budget that
// cannot hold one thread's encoder and bands leaves everything to the caller's thread.
PipelineShape ChooseShape(const FramePlan& plan, const PipelineLimits& limits) {
    const uint64_t encoderBytes = plan.chunkScratchBytes + plan.codecWorkspaceBytes;
    const uint64_t perThread = encoderBytes + kBandsPerThread * plan.bandBytes;
    const uint64_t fixed = plan.offsetTableBytes;
    if (limits.framesInFlight <= 0 || fixed + perThread > limits.budgetBytes) {
        return PipelineShape{0, 0, 1, 1, fixed + encoderBytes + plan.bandBytes, 0};
    }
    int32_t processors = limits.poolThreads > 0 ? limits.poolThreads : LogicalProcessorCount();
    if (!plan.compressed) {
        // Regrouping leaves a processor to the writer and the host on a small machine.
        if (limits.poolThreads <= 0) processors -= 1;
        if (processors > kUncompressedThreads) processors = kUncompressedThreads;
    }
    int64_t framesWanted = limits.framesInFlight;
    // A compressed frame of fewer bands than the pool has threads leaves threads idle while its
    // slowest band finishes; one frame more in flight gives them the next frame's bands (DWAB at
    // 1080p, 5 chunks, 8 threads: 47 ms per frame with two frames held, 34 ms with three).
    if (plan.compressed && plan.bandCount < processors) ++framesWanted;
    if (framesWanted > kMaxFramesInFlight) framesWanted = kMaxFramesInFlight;
    // Threads beyond the bands that can be in flight would only wait.
    int64_t threadsWanted = processors < 1 ? 1 : processors;
    if (threadsWanted > kMaxPoolThreads) threadsWanted = kMaxPoolThreads;
    const int64_t bandsAvailable = static_cast<int64_t>(plan.bandCount) * (framesWanted + 1);
    if (threadsWanted > bandsAvailable) threadsWanted = bandsAvailable;
    const bool onePass = limits.framePass == kFramePassOne ||
                         (limits.framePass == kFramePassByCost && PoolKeepsUpWithCopy(plan, threadsWanted));
    if (onePass) framesWanted = 0;

    int64_t frames = framesWanted;
    int64_t threads = 0;
    for (; frames >= 0; --frames) {
        const uint64_t held = static_cast<uint64_t>(frames) * plan.hostFrameBytes;
        if (held > limits.budgetBytes - fixed) continue;
        const uint64_t fit = (limits.budgetBytes - fixed - held) / perThread;
        threads = fit < static_cast<uint64_t>(threadsWanted) ? static_cast<int64_t>(fit) : threadsWanted;
        if (threads == threadsWanted || frames == 0) break;
    }
    int64_t bands = threads * kBandsPerThread;
    int64_t bandsAtStart = bands;
    int64_t threadsAtStart = threads;
    uint64_t budgeted = fixed + static_cast<uint64_t>(frames) * plan.hostFrameBytes + static_cast<uint64_t>(threads) * perThread;
    if (frames == 0) {
        // One band being written, one ready and one being filled keep the writer busy while the
        // pool regroups faster than it writes; more are taken only when the writer has waited.
        bandsAtStart = kBandsAtStartOnePass < bands ? kBandsAtStartOnePass : bands;
        threadsAtStart = kPoolThreadsAtStartOnePass < threads ? kPoolThreadsAtStartOnePass : threads;
        const int64_t spare = plan.bandBytes > 0 ? static_cast<int64_t>((limits.budgetBytes - budgeted) / plan.bandBytes)
                                                 : kMaxBandsInFlight;
        int64_t grown = plan.bandCount + bands;
        if (grown > bands + spare) grown = bands + spare;
        if (grown > kMaxBandsInFlight) grown = kMaxBandsInFlight;
        if (grown > bands) {
            budgeted += static_cast<uint64_t>(grown - bands) * plan.bandBytes;
            bands = grown;
        }
    }
    return PipelineShape{static_cast<int32_t>(frames), static_cast<int32_t>(threads), static_cast<int32_t>(bands),
                         static_cast<int32_t>(bandsAtStart), budgeted, static_cast<int32_t>(threadsAtStart)};
}

// Leaves every frame to the caller's thread, with one band buffer.
void BecomeSynchronous(FramePipeline* pipeline) {
    StopThreads(pipeline);
    for (int32_t i = 1; i < pipeline->bandsAllocated; ++i) {
        free(pipeline->bands[i].bytes);
        pipeline->bands[i].bytes = nullptr;
    }
    pipeline->bandsAllocated = pipeline->bandsAllocated < 1 ? pipeline->bandsAllocated : 1;
    pipeline->freeBandCount = pipeline->bandsAllocated;
    pipeline->freeBands[0] = 0;
    pipeline->shape.bandsInFlight = 1;
    pipeline->shape.bandsAtStart = 1;
    pipeline->shape.poolThreads = 0;
    pipeline->shape.poolThreadsAtStart = 0;
    pipeline->shape.framesHeld = 0;
    pipeline->stopping = false;
}

// Starts pool threads up to count; a thread that cannot be started leaves the pool as it is.
void StartPoolThreads(FramePipeline* pipeline, int32_t count) {
    while (pipeline->poolStarted < count && StartThread(RunPoolThread, pipeline, &pipeline->pool[pipeline->poolStarted])) {
        ++pipeline->poolStarted;
    }
    if (pipeline->poolStarted < count) pipeline->shape.poolThreads = pipeline->poolStarted;
}

bool StartThreads(FramePipeline* pipeline) {
    if (!StartThread(RunWriterThread, pipeline, &pipeline->writer)) return false;
    pipeline->writerStarted = true;
    StartPoolThreads(pipeline, pipeline->shape.poolThreadsAtStart > 0 ? pipeline->shape.poolThreadsAtStart : 1);
    return pipeline->poolStarted > 0;
}

// Returns true when the claimed frame can be written: its turn, its source and a band buffer
// are all there. Otherwise lets go of its turn and counts it as failed. Called with the lock held.
bool AcceptClaimedFrame(FramePipeline* pipeline, const uint16_t* pixels, int32_t frameNumber) {
    TurnSlot* claimed = &pipeline->claimed;
    const bool hasTurn = claimed->state == kAheadTaken && claimed->turn.state == kFrameClaimed;
    const bool writable = hasTurn && pipeline->offsets != nullptr && pipeline->bands[0].bytes != nullptr &&
                          (pixels != nullptr || pipeline->plan.chunkRawBytes == 0);
    if (writable) return true;
    LetGoOfTurn(claimed);
    NoteFrameFailure(&pipeline->failures, hasTurn ? kFailureOutOfMemory : kFailureDeviceError, frameNumber,
                     hasTurn ? claimed->path : nullptr);
    return false;
}

// Moves the claimed frame, its file with it, into the next entry of the ring once the ring has
// room, and starts the rest of the pool when the writer has waited for the host. Returns the
// entry, its source not yet set. Called and returns with the lock held.
FrameEntry* EnterClaimedFrame(FramePipeline* pipeline, int32_t divideByAlpha, int32_t frameNumber) {
    while (pipeline->framesSubmitted - pipeline->framesFinished >= kFrameRing) {
        WaitSignal(&pipeline->callerWaiting, &pipeline->lock);
    }
    TurnSlot* claimed = &pipeline->claimed;
    FrameEntry* entry = EntryOf(pipeline, pipeline->framesSubmitted);
    // The turn's path fits the entry's, which has the same capacity.
    CopyBounded(entry->path, kPathCapacity, claimed->path, nullptr);
    entry->file = claimed->file;
    entry->file.path = entry->path;
    claimed->state = kAheadNone;
    entry->fileWhole = false;
    entry->failure = kFailureDeviceError;
    entry->divideByAlpha = divideByAlpha;
    entry->bandsEncoded = 0;
    entry->encodeMicroseconds = 0;
    pipeline->ringMayGrow = pipeline->writerWaitedForHost;
    pipeline->writerWaitedForHost = false;
    // Started under the lock: a new thread takes it before any work.
    if (pipeline->ringMayGrow && pipeline->poolStarted < pipeline->shape.poolThreads) {
        StartPoolThreads(pipeline, pipeline->shape.poolThreads);
    }
    entry->frameNumber = frameNumber;
    return entry;
}

// Gives entry its pixels: a copy in a frame buffer when one can be had, otherwise the host's
// frame itself, which the pool then reads while the caller waits. Called and returns with the
// lock held; copies outside it.
void TakeFrameSource(FramePipeline* pipeline, FrameEntry* entry, const uint16_t* pixels) {
    entry->frameBuffer = pipeline->shape.poolThreads > 0 && pipeline->copying ? WaitForFrameBuffer(pipeline) : -1;
    if (entry->frameBuffer < 0) {
        entry->source = pixels;
        return;
    }
    // The host's frame is copied at memcpy speed and not read again once this returns.
    pipeline->frameBufferBusy[entry->frameBuffer] = true;
    uint8_t* copy = pipeline->frameBuffers[entry->frameBuffer];
    ReleaseLock(&pipeline->lock);
    if (pipeline->plan.hostFrameBytes > 0) memcpy(copy, pixels, static_cast<size_t>(pipeline->plan.hostFrameBytes));
    AcquireLock(&pipeline->lock);
    entry->source = reinterpret_cast<const uint16_t*>(copy);
}

// Without a pool: encodes, writes and commits frame's bands here, one after another, through the
// same bands. Returns false when a frame failed meanwhile. Called and returns with the lock held.
bool WriteOnCallersThread(FramePipeline* pipeline, uint64_t frame) {
    if (!pipeline->callerEncoderOpen) {
        pipeline->callerEncoder = OpenEncoder(pipeline);
        pipeline->callerEncoderOpen = true;
    }
    while (pipeline->framesFinished <= frame) {
        if (!EncodeOneBand(pipeline, &pipeline->callerEncoder) && !WriteOneBand(pipeline) && !CommitNextFile(pipeline)) {
            break;
        }
    }
    const bool written = pipeline->failedFrames == 0;
    pipeline->failedFrames = 0;
    return written;
}

// Waits while the pool reads the host's frame: it must be done with it before the host goes on.
// Bands with nothing to compress are regrouped here too meanwhile, so that the frame does not
// wait for a pool thread to be scheduled when the processors are busy. Called and returns with
// the lock held.
void WaitWhilePoolReadsHostFrame(FramePipeline* pipeline, uint64_t frame) {
    Encoder regrouper{nullptr, nullptr};
    while (EntryOf(pipeline, frame)->source != nullptr && pipeline->framesFinished <= frame) {
        if (!pipeline->plan.compressed && EncodeOneBand(pipeline, &regrouper)) continue;
        WaitSignal(&pipeline->callerWaiting, &pipeline->lock);
    }
}

// Adds the frame just read in one pass to what such frames measured, and has the frames after it
// copied once copies pay. The first frame is not counted: no render went before it, and it pays
// for the pool's start. Called with the lock held.
void WeighCopies(FramePipeline* pipeline, const FrameEntry* entry, uint64_t handedOver) {
    if (pipeline->copying || pipeline->shape.framesHeld == 0) return;
    const uint64_t previous = pipeline->handedBackMicroseconds;
    if (previous == 0) return;
    OnePassFigures* figures = &pipeline->onePass;
    figures->hostMicroseconds += handedOver - previous;
    figures->waitMicroseconds += MonotonicMicroseconds() - handedOver;
    figures->encodeMicroseconds += entry->encodeMicroseconds;
    ++figures->frames;
    const double pixels = static_cast<double>(pipeline->plan.format.width) * pipeline->plan.format.height;
    const CopyCosts costs{kCopyNsPerPixel * pixels / 1000.0, pipeline->plan.hostFrameBytes, pipeline->shape.framesHeld,
                          pipeline->poolStarted};
    const int64_t framesLeft = pipeline->framesExpected - static_cast<int64_t>(pipeline->framesSubmitted);
    pipeline->copying = CopiesPay(*figures, framesLeft, costs);
}

}  // namespace

PipelineLimits DefaultPipelineLimits() {
    return PipelineLimits{kDefaultFramesInFlight, kDefaultBudgetBytes, 0, nullptr};
}

FramePipeline* StartPipeline(const FramePlan& plan, const PipelineLimits& limits) {
    FramePipeline* pipeline = static_cast<FramePipeline*>(calloc(1, sizeof(FramePipeline)));
    if (pipeline == nullptr) return nullptr;
    pipeline->plan = plan;
    pipeline->allocate = limits.allocate != nullptr ? limits.allocate : malloc;
    pipeline->rowPath = IsRowPathSupported(limits.rowPath) ? limits.rowPath : FastestRowPath();
    InitLock(&pipeline->lock);
    InitSignal(&pipeline->workWaiting);
    InitSignal(&pipeline->writerWaiting);
    InitSignal(&pipeline->callerWaiting);

    pipeline->shape = ChooseShape(pipeline->plan, limits);
    pipeline->offsets = static_cast<uint64_t*>(AllocateFromBudget(pipeline, plan.offsetTableBytes));
    // The buffers the pool starts with are taken now, so that a shortage shows before any frame;
    // their pages are touched only as bands fill them.
    while (pipeline->bandsAllocated < pipeline->shape.bandsAtStart) {
        uint8_t* bytes = static_cast<uint8_t*>(AllocateFromBudget(pipeline, plan.bandBytes));
        if (bytes == nullptr) break;
        pipeline->bands[pipeline->bandsAllocated++].bytes = bytes;
    }
    // Pushed so that buffer 0 is taken first.
    for (int32_t i = pipeline->bandsAllocated - 1; i >= 0; --i) pipeline->freeBands[pipeline->freeBandCount++] = i;
    if (pipeline->bandsAllocated < pipeline->shape.bandsAtStart) {
        pipeline->shape.bandsAtStart = pipeline->bandsAllocated;
        pipeline->shape.bandsInFlight = pipeline->bandsAllocated;
    }
    // Fewer band buffers than threads would leave threads waiting for them: as many threads as buffers.
    if (pipeline->shape.poolThreads > pipeline->shape.bandsInFlight) pipeline->shape.poolThreads = pipeline->shape.bandsInFlight;
    if (pipeline->shape.poolThreadsAtStart > pipeline->shape.poolThreads) pipeline->shape.poolThreadsAtStart = pipeline->shape.poolThreads;
    if (pipeline->shape.poolThreads == 0 || !StartThreads(pipeline)) BecomeSynchronous(pipeline);
    // A frame of fewer bands than threads leaves threads idle in one pass: copied from the first.
    pipeline->copying = pipeline->shape.framesHeld > 0 &&
                        (limits.framePass == kFramePassCopy || plan.bandCount < pipeline->shape.poolThreads);
    pipeline->framesExpected = limits.framesExpected > 0 ? limits.framesExpected : kFramesExpectedWhenUnknown;
    return pipeline;
}

PipelineShape DescribePipeline(const FramePipeline* pipeline) { return pipeline->shape; }

FrameTurn TakeFrameTurn(FramePipeline* pipeline, const TextUnit* path, bool keepWhole) {
    AcquireLock(&pipeline->lock);
    // A frame claimed and never handed over is let go first.
    LetGoOfTurn(&pipeline->claimed);
    TurnSlot* ahead = &pipeline->ahead;
    while (ahead->state == kAheadTaking) WaitSignal(&pipeline->callerWaiting, &pipeline->lock);
    const bool foreseen = ahead->state != kAheadNone && ahead->keepWhole == keepWhole &&
                          TextEquals(ahead->path, path);
    // A turn left undecided for want of room while frames were written is decided here, after them.
    if (foreseen && ahead->state == kAheadTaken && ahead->turn.state != kFrameOpen) {
        pipeline->claimed = *ahead;
        ahead->state = kAheadNone;
    } else {
        // Not foreseen, or not yet begun: taken here rather than waiting for a pool thread.
        LetGoOfTurn(ahead);
        TurnSlot* claimed = &pipeline->claimed;
        if (!CopyBounded(claimed->path, kPathCapacity, path, nullptr)) {
            ReleaseLock(&pipeline->lock);
            return FrameTurn{kFrameFailed, kFailureNameRefused};
        }
        claimed->keepWhole = keepWhole;
        // Only the writer's and the pool's threads leave frames in flight; without them every frame
        // handed over is committed before SubmitFrame returns.
        while (pipeline->writerStarted && EarlierFrameHoldsFile(pipeline, path)) {
            WaitSignal(&pipeline->callerWaiting, &pipeline->lock);
        }
        FrameTurn turn{kFrameOpen, kFailureDiskFull};
        OutputFile file{};
        while (turn.state == kFrameOpen) {
            const uint64_t needed = RoomNeeded(pipeline);
            const uint64_t pending = RoomPending(pipeline);
            ReleaseLock(&pipeline->lock);
            turn = DecideFrameTurn(claimed->path, pipeline->plan.format, keepWhole, needed, pending, &pipeline->room, &file);
            AcquireLock(&pipeline->lock);
            // Short of room only while frames are written: decided again once they are on disk.
            if (turn.state != kFrameOpen) break;
            while (pipeline->framesFinished < pipeline->framesSubmitted) WaitSignal(&pipeline->callerWaiting, &pipeline->lock);
        }
        claimed->turn = turn;
        claimed->file = file;
        claimed->state = kAheadTaken;
    }
    const FrameTurn turn = pipeline->claimed.turn;
    if (turn.state != kFrameClaimed) pipeline->claimed.state = kAheadNone;
    ReleaseLock(&pipeline->lock);
    return turn;
}

void ForeseeFrameTurn(FramePipeline* pipeline, const TextUnit* path, bool keepWhole) {
    AcquireLock(&pipeline->lock);
    TurnSlot* ahead = &pipeline->ahead;
    if (pipeline->poolStarted > 0 && ahead->state == kAheadNone &&
        CopyBounded(ahead->path, kPathCapacity, path, nullptr)) {
        ahead->keepWhole = keepWhole;
        ahead->state = kAheadAsked;
        WakeOne(&pipeline->workWaiting);
    }
    ReleaseLock(&pipeline->lock);
}

void DropFrame(FramePipeline* pipeline) {
    AcquireLock(&pipeline->lock);
    LetGoOfTurn(&pipeline->claimed);
    ReleaseLock(&pipeline->lock);
}

bool SubmitFrame(FramePipeline* pipeline, const uint16_t* pixels, int32_t divideByAlpha, int32_t frameNumber) {
    const uint64_t handedOver = MonotonicMicroseconds();
    AcquireLock(&pipeline->lock);
    if (!AcceptClaimedFrame(pipeline, pixels, frameNumber)) {
        ReleaseLock(&pipeline->lock);
        return false;
    }
    FrameEntry* entry = EnterClaimedFrame(pipeline, divideByAlpha, frameNumber);
    TakeFrameSource(pipeline, entry, pixels);
    const uint64_t frame = pipeline->framesSubmitted++;
    WakeAll(&pipeline->workWaiting);
    bool written = true;
    if (pipeline->shape.poolThreads == 0) {
        written = WriteOnCallersThread(pipeline, frame);
    } else if (entry->frameBuffer < 0) {
        WaitWhilePoolReadsHostFrame(pipeline, frame);
        WeighCopies(pipeline, entry, handedOver);
    }
    pipeline->handedBackMicroseconds = MonotonicMicroseconds();
    ReleaseLock(&pipeline->lock);
    return written;
}

bool FinishPipeline(FramePipeline* pipeline, FrameFailures* failures) {
    if (pipeline == nullptr) return true;
    StopThreads(pipeline);
    // Turns taken and never handed over leave nothing behind.
    LetGoOfTurn(&pipeline->ahead);
    LetGoOfTurn(&pipeline->claimed);
    const bool everyFrameWritten = pipeline->failedFrames == 0;
    if (failures != nullptr) AddFrameFailures(failures, pipeline->failures);
    for (uint8_t* buffer : pipeline->frameBuffers) free(buffer);
    for (int32_t i = 0; i < pipeline->bandsAllocated; ++i) free(pipeline->bands[i].bytes);
    free(pipeline->offsets);
    CloseEncoder(&pipeline->callerEncoder);
    DestroySignal(&pipeline->callerWaiting);
    DestroySignal(&pipeline->writerWaiting);
    DestroySignal(&pipeline->workWaiting);
    DestroyLock(&pipeline->lock);
    free(pipeline);
    return everyFrameWritten;
}
