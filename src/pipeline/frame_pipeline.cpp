// One lock guards the pipeline's shared state; the work itself (regrouping, encoding, writing)
// runs outside it. Frames go through a ring of slots in the order they were handed over, so
// files are written in that order and a later frame never overtakes an earlier one of the same name.
#include "pipeline/frame_pipeline.h"

#include <stdlib.h>
#include <string.h>

#include "codec/chunk_codec.h"
#include "common/text.h"
#include "exr/exr_writer.h"
#include "platform/thread.h"

namespace {

// A regroup band is at least this many bytes of lines, so that handing it to another thread
// costs far less than the band itself; a frame of less than two bands is regrouped by the
// caller alone. Each thread gets about four bands, so that a slow one delays the frame little.
constexpr uint64_t kMinBandBytes = 256 * 1024;
constexpr int32_t kBandsPerThread = 4;
// Pool threads that help regroup. Regrouping is bound by memory bandwidth, which three helpers and
// the caller fill (1080p: 3.1 ms alone, 1.5 ms with three helpers, no better with seven); more
// only take processor time from the writer and the host.
constexpr int32_t kRegroupHelpers = 3;

// The writer's buffer when it gathers only the header and the offset table.
constexpr size_t kHeaderWriteBufferBytes = 64 * 1024;

// Consecutive chunks a pool thread takes at once, so that one-line chunks do not make every
// chunk a trip through the lock.
constexpr uint64_t kMinEncodeBatchBytes = 256 * 1024;

enum SlotState : int32_t {
    kSlotFree,      // may be filled by the caller
    kSlotEncoding,  // chunks waiting for, or on, the pool
    kSlotReady,     // every chunk ready: the writer's next, in ring order
    kSlotWriting,
};

// A frame's memory: its chunk table, then its lines, then room for its encoded chunks. The lines of
// a chunk lie together, 8 bytes after the previous chunk's, so that a chunk stored as it is gets
// its y and size in front of it and uncompressed lines go to the file as they lie.
struct FrameSlot {
    uint8_t* memory;  // null until first used
    ExrChunk* chunks;
    uint8_t* lines;    // chunk c's lines at lines + c × chunkStride + 8
    uint8_t* encoded;  // chunk c's encoded bytes at encoded + c × (8 + outputBytesPerChunk) + 8
    TextUnit path[kFramePathCapacity];
    int32_t state;
    int32_t nextChunk;   // first chunk no thread has taken yet
    int32_t chunksDone;
};

}  // namespace

struct FramePipeline {
    int32_t width;
    int32_t height;
    ExrFrameFormat format;
    bool compressed;
    int32_t linesPerChunk;
    size_t outputBytesPerChunk;  // room held for each chunk's compressed bytes: its raw size
    char channelNames[kExrMaxChannels + 1];
    int32_t chunkCount;
    size_t lineBytes;
    size_t chunkStride;  // 8 + linesPerChunk × lineBytes
    size_t slotBytes;
    int32_t batchChunks;
    void* (*allocate)(size_t bytes);

    int32_t slotCount;  // 0: every frame is written on the caller's thread
    int32_t slotsAllocated;
    FrameSlot slots[kMaxFramesInFlight];
    uint64_t submitted;  // frames handed to the writer; the next one goes to slot submitted % slotCount
    uint64_t written;    // frames the writer is done with, written or failed
    int32_t failedFrames;

    // The frame being regrouped, while the caller waits: its bands are taken by number.
    const uint16_t* regroupPixels;
    uint8_t* regroupLines;
    int32_t regroupDivide;
    int32_t bandChunks;
    int32_t bandCount;
    int32_t regroupHelpers;  // pool threads that take bands
    int32_t nextBand;
    int32_t bandsDone;

    bool stopping;
    Lock lock;
    Signal workWaiting;   // the pool: a band or a chunk to take, or stopping
    Signal frameWaiting;  // the writer: the oldest frame is ready, or stopping
    Signal callerWaiting; // the caller: a band finished or a slot freed

    Thread writer;
    bool writerStarted;
    Thread pool[kMaxPoolThreads];
    int32_t poolSize;

    uint8_t* writerBuffer;  // the writer's, writerBufferBytes long
    size_t writerBufferBytes;
    uint8_t* callerBuffer;  // kExrWriteBufferBytes, taken at the first frame written on the caller's thread
    ChunkCodec* writerCodec;  // the writer's, when it compresses for want of a pool
    ChunkCodec* callerCodec;  // the caller's, for frames it writes itself
};

namespace {

int32_t ChunkLineCount(const FramePipeline* pipeline, int32_t chunk) {
    const int32_t firstLine = chunk * pipeline->linesPerChunk;
    return pipeline->height - firstLine < pipeline->linesPerChunk ? pipeline->height - firstLine
                                                                  : pipeline->linesPerChunk;
}

uint8_t* ChunkLinesAt(const FramePipeline* pipeline, uint8_t* lines, int32_t chunk) {
    return lines + static_cast<size_t>(chunk) * pipeline->chunkStride + 8;
}

// Regroups chunks first … end − 1 of the frame into lines.
void RegroupChunks(const FramePipeline* pipeline, const uint16_t* pixels, int32_t divideByAlpha, uint8_t* lines,
                   int32_t first, int32_t end) {
    for (int32_t chunk = first; chunk < end; ++chunk) {
        const int32_t firstRow = chunk * pipeline->linesPerChunk;
        RegroupLines(pixels, pipeline->format, firstRow, firstRow + ChunkLineCount(pipeline, chunk), divideByAlpha,
                     ChunkLinesAt(pipeline, lines, chunk));
    }
}

// A band is bandChunks whole chunks.
void RegroupBand(FramePipeline* pipeline, int32_t band) {
    const int32_t first = band * pipeline->bandChunks;
    const int32_t end = pipeline->chunkCount - first > pipeline->bandChunks ? first + pipeline->bandChunks : pipeline->chunkCount;
    RegroupChunks(pipeline, pipeline->regroupPixels, pipeline->regroupDivide, pipeline->regroupLines, first, end);
}

// Takes a band of the frame being regrouped and does it. Called and returns with the lock held;
// returns false when there was none to take.
bool RegroupOneBand(FramePipeline* pipeline) {
    if (pipeline->regroupPixels == nullptr || pipeline->nextBand >= pipeline->bandCount) return false;
    const int32_t band = pipeline->nextBand++;
    ReleaseLock(&pipeline->lock);
    RegroupBand(pipeline, band);
    TakeLock(&pipeline->lock);
    if (++pipeline->bandsDone == pipeline->bandCount) WakeAll(&pipeline->callerWaiting);
    return true;
}

// The compression stage: every chunk of a frame goes through here once, on a pool thread (or the
// writer, when no pool thread started), with that thread's codec workspace.
void EncodeChunk(FramePipeline* pipeline, FrameSlot* slot, int32_t chunk, ChunkCodec* codec) {
    const int32_t lineCount = ChunkLineCount(pipeline, chunk);
    uint8_t* raw = ChunkLinesAt(pipeline, slot->lines, chunk);
    const size_t rawBytes = static_cast<size_t>(lineCount) * pipeline->lineBytes;
    uint8_t* output = slot->encoded + static_cast<size_t>(chunk) * (8 + pipeline->outputBytesPerChunk) + 8;
    const ChunkRequest request{pipeline->format.compression, static_cast<float>(pipeline->format.dwaLevel),
                               pipeline->width, chunk * pipeline->linesPerChunk, lineCount, pipeline->channelNames, raw};
    const size_t encodedBytes = CompressChunk(codec, request, output, pipeline->outputBytesPerChunk);
    // The file stores a chunk that encoding does not make smaller as it is.
    slot->chunks[chunk] = encodedBytes > 0 && encodedBytes < rawBytes
                              ? ExrChunk{output, static_cast<uint32_t>(encodedBytes)}
                              : ExrChunk{raw, static_cast<uint32_t>(rawBytes)};
}

// Takes a batch of chunks of the oldest frame that still has some and encodes them. Called and
// returns with the lock held; returns false when there was none to take.
bool EncodeOneBatch(FramePipeline* pipeline, ChunkCodec* codec) {
    for (uint64_t frame = pipeline->written; frame < pipeline->submitted; ++frame) {
        FrameSlot* slot = &pipeline->slots[frame % static_cast<uint64_t>(pipeline->slotCount)];
        if (slot->state != kSlotEncoding || slot->nextChunk >= pipeline->chunkCount) continue;
        const int32_t first = slot->nextChunk;
        const int32_t end = pipeline->chunkCount - first > pipeline->batchChunks ? first + pipeline->batchChunks
                                                                                 : pipeline->chunkCount;
        slot->nextChunk = end;
        ReleaseLock(&pipeline->lock);
        for (int32_t chunk = first; chunk < end; ++chunk) EncodeChunk(pipeline, slot, chunk, codec);
        TakeLock(&pipeline->lock);
        slot->chunksDone += end - first;
        if (slot->chunksDone == pipeline->chunkCount) {
            slot->state = kSlotReady;
            WakeOne(&pipeline->frameWaiting);
        }
        return true;
    }
    return false;
}

void RunPoolThread(void* context) {
    FramePipeline* pipeline = static_cast<FramePipeline*>(context);
    TakeLock(&pipeline->lock);
    const bool regroups = pipeline->regroupHelpers++ < kRegroupHelpers;
    // A workspace the system cannot give leaves this thread's chunks stored raw: still a valid file.
    ChunkCodec* codec = pipeline->compressed ? OpenChunkCodec() : nullptr;
    for (;;) {
        // The caller waits on a regrouping frame, so bands come before chunks.
        if ((regroups && RegroupOneBand(pipeline)) || EncodeOneBatch(pipeline, codec)) continue;
        if (pipeline->stopping) break;
        WaitSignal(&pipeline->workWaiting, &pipeline->lock);
    }
    ReleaseLock(&pipeline->lock);
    CloseChunkCodec(codec);
}

void RunWriterThread(void* context) {
    FramePipeline* pipeline = static_cast<FramePipeline*>(context);
    TakeLock(&pipeline->lock);
    for (;;) {
        if (pipeline->written < pipeline->submitted) {
            FrameSlot* slot = &pipeline->slots[pipeline->written % static_cast<uint64_t>(pipeline->slotCount)];
            if (slot->state == kSlotReady) {
                slot->state = kSlotWriting;
                ReleaseLock(&pipeline->lock);
                const int32_t fileWritten = WriteExrChunks(slot->path, pipeline->format, slot->chunks,
                                                           pipeline->writerBuffer, pipeline->writerBufferBytes);
                TakeLock(&pipeline->lock);
                if (fileWritten != 1) ++pipeline->failedFrames;
                slot->state = kSlotFree;
                ++pipeline->written;
                WakeAll(&pipeline->callerWaiting);
                continue;
            }
            // With no pool thread of its own the frame's chunks are encoded here.
            if (pipeline->poolSize == 0) {
                if (pipeline->writerCodec == nullptr) pipeline->writerCodec = OpenChunkCodec();
                if (EncodeOneBatch(pipeline, pipeline->writerCodec)) continue;
            }
        } else if (pipeline->stopping) {
            break;
        }
        WaitSignal(&pipeline->frameWaiting, &pipeline->lock);
    }
    ReleaseLock(&pipeline->lock);
}

// Returns the bytes of one slot (chunk table, lines, encoded chunks), or 0 when they do not fit
// in memory at all.
uint64_t SlotBytes(uint64_t chunkCount, uint64_t chunkStride, bool compressed) {
    const uint64_t table = chunkCount * sizeof(ExrChunk);
    const uint64_t lines = chunkCount * chunkStride;
    // Compressed chunks are held in room of their raw size: a chunk is kept compressed only when smaller.
    const uint64_t encodedStride = compressed ? chunkStride : 0;
    if (encodedStride > (UINT64_MAX >> 2) / chunkCount || chunkStride > (UINT64_MAX >> 2) / chunkCount) return 0;
    const uint64_t total = table + lines + chunkCount * encodedStride;
    return total > SIZE_MAX ? 0 : total;
}

// Lays out a slot's memory; uncompressed chunks point at their lines once and for all.
bool AllocateSlot(FramePipeline* pipeline, FrameSlot* slot) {
    slot->memory = static_cast<uint8_t*>(pipeline->allocate(pipeline->slotBytes));
    if (slot->memory == nullptr) return false;
    slot->chunks = reinterpret_cast<ExrChunk*>(slot->memory);
    slot->lines = slot->memory + static_cast<size_t>(pipeline->chunkCount) * sizeof(ExrChunk);
    slot->encoded = slot->lines + static_cast<size_t>(pipeline->chunkCount) * pipeline->chunkStride;
    if (!pipeline->compressed) {
        for (int32_t chunk = 0; chunk < pipeline->chunkCount; ++chunk) {
            slot->chunks[chunk] = ExrChunk{ChunkLinesAt(pipeline, slot->lines, chunk),
                                           static_cast<uint32_t>(ChunkLineCount(pipeline, chunk) * pipeline->lineBytes)};
        }
    }
    ++pipeline->slotsAllocated;
    return true;
}

// Waits, with the lock held, until the writer is done with every frame handed over.
void WaitForWriter(FramePipeline* pipeline) {
    while (pipeline->written < pipeline->submitted) WaitSignal(&pipeline->callerWaiting, &pipeline->lock);
}

bool WriteOnCallersThread(FramePipeline* pipeline, const uint16_t* pixels, const TextUnit* path, int32_t divideByAlpha) {
    if (pipeline->callerBuffer == nullptr) pipeline->callerBuffer = static_cast<uint8_t*>(malloc(kExrWriteBufferBytes));
    if (pipeline->compressed && pipeline->callerCodec == nullptr) pipeline->callerCodec = OpenChunkCodec();
    return WriteExrFrameThrough(pixels, pipeline->format, path, divideByAlpha, pipeline->callerBuffer,
                                kExrWriteBufferBytes, pipeline->callerCodec) == 1;
}

// Regroups the frame into lines, with the pool's help when it is large enough to share.
void Regroup(FramePipeline* pipeline, const uint16_t* pixels, int32_t divideByAlpha, uint8_t* lines) {
    if (pipeline->bandCount <= 1 || pipeline->poolSize == 0) {
        RegroupChunks(pipeline, pixels, divideByAlpha, lines, 0, pipeline->chunkCount);
        return;
    }
    TakeLock(&pipeline->lock);
    pipeline->regroupPixels = pixels;
    pipeline->regroupLines = lines;
    pipeline->regroupDivide = divideByAlpha;
    pipeline->nextBand = 0;
    pipeline->bandsDone = 0;
    WakeAll(&pipeline->workWaiting);
    while (RegroupOneBand(pipeline)) {
    }
    while (pipeline->bandsDone < pipeline->bandCount) WaitSignal(&pipeline->callerWaiting, &pipeline->lock);
    // The host's frame is not touched once this returns.
    pipeline->regroupPixels = nullptr;
    ReleaseLock(&pipeline->lock);
}

void StopThreads(FramePipeline* pipeline) {
    TakeLock(&pipeline->lock);
    pipeline->stopping = true;
    WakeAll(&pipeline->workWaiting);
    WakeAll(&pipeline->frameWaiting);
    ReleaseLock(&pipeline->lock);
    if (pipeline->writerStarted) JoinThread(pipeline->writer);
    for (int32_t i = 0; i < pipeline->poolSize; ++i) JoinThread(pipeline->pool[i]);
    pipeline->writerStarted = false;
    pipeline->poolSize = 0;
}

}  // namespace

PipelineLimits DefaultPipelineLimits() {
    return PipelineLimits{kDefaultFramesInFlight, kDefaultBudgetBytes, 0, nullptr};
}

FramePipeline* StartPipeline(const ExrFrameFormat& format, const PipelineLimits& limits) {
    FramePipeline* pipeline = static_cast<FramePipeline*>(calloc(1, sizeof(FramePipeline)));
    if (pipeline == nullptr) return nullptr;
    const int32_t width = format.width;
    const int32_t height = format.height;
    pipeline->width = width;
    pipeline->height = height;
    pipeline->format = format;
    pipeline->compressed = format.compression != kCompressionNone;
    pipeline->linesPerChunk = ChunkLines(format.compression);
    const ExrChannelList channels = ExrChannels(format);
    for (int32_t c = 0; c < channels.count; ++c) pipeline->channelNames[c] = channels.names[c];
    pipeline->allocate = limits.allocate != nullptr ? limits.allocate : malloc;
    InitLock(&pipeline->lock);
    InitSignal(&pipeline->workWaiting);
    InitSignal(&pipeline->frameWaiting);
    InitSignal(&pipeline->callerWaiting);

    // Frames the file cannot carry, frames with no samples and frames over the budget are written
    // on the caller's thread, which refuses or streams them as a single call does.
    const bool carried = width > 0 && width <= kExrMaxWidth && height > 0 && format.compression >= kCompressionNone &&
                         format.compression < kCompressionCount;
    if (!carried || limits.framesInFlight <= 0) return pipeline;
    pipeline->lineBytes = static_cast<size_t>(ExrLineBytes(format));
    pipeline->chunkCount = ExrChunkCount(format);
    pipeline->chunkStride = 8 + static_cast<size_t>(pipeline->linesPerChunk) * pipeline->lineBytes;
    pipeline->outputBytesPerChunk = pipeline->chunkStride - 8;
    const uint64_t slotBytes = SlotBytes(static_cast<uint64_t>(pipeline->chunkCount), pipeline->chunkStride,
                                         pipeline->compressed);
    if (slotBytes == 0 || slotBytes > limits.budgetBytes) return pipeline;
    int32_t threads = limits.poolThreads > 0 ? limits.poolThreads : LogicalProcessorCount();
    if (threads > kMaxPoolThreads) threads = kMaxPoolThreads;
    uint64_t framesWanted = static_cast<uint64_t>(limits.framesInFlight);
    // A compressed frame of fewer chunks than the pool has threads leaves threads idle while its
    // slowest chunk finishes; one frame more in flight gives them the next frame's chunks (DWAB at
    // 1080p, 5 chunks, 8 threads: 47 ms per frame with two frames held, 34 ms with three).
    if (pipeline->compressed && pipeline->chunkCount < threads) ++framesWanted;
    uint64_t slotCount = limits.budgetBytes / slotBytes;
    if (slotCount > framesWanted) slotCount = framesWanted;
    if (slotCount > kMaxFramesInFlight) slotCount = kMaxFramesInFlight;
    pipeline->slotBytes = static_cast<size_t>(slotBytes);

    // Uncompressed lines go to the file from the frame buffer; only the header and the offset
    // table pass through the writer's buffer then, so a small one does.
    pipeline->writerBufferBytes = pipeline->compressed ? kExrWriteBufferBytes : kHeaderWriteBufferBytes;
    pipeline->writerBuffer = static_cast<uint8_t*>(malloc(pipeline->writerBufferBytes));
    if (pipeline->writerBuffer == nullptr) return pipeline;
    pipeline->slotCount = static_cast<int32_t>(slotCount);
    if (!StartThread(RunWriterThread, pipeline, &pipeline->writer)) {
        pipeline->slotCount = 0;
        return pipeline;
    }
    pipeline->writerStarted = true;

    const uint64_t chunkCount = static_cast<uint64_t>(pipeline->chunkCount);
    const uint64_t bandChunks = (kMinBandBytes + pipeline->chunkStride - 1) / pipeline->chunkStride;
    const uint64_t bandsAtMost = static_cast<uint64_t>(kRegroupHelpers + 1) * kBandsPerThread;
    uint64_t bands = chunkCount / bandChunks;
    if (bands > bandsAtMost) bands = bandsAtMost;
    if (bands < 1) bands = 1;
    pipeline->bandChunks = static_cast<int32_t>((chunkCount + bands - 1) / bands);
    pipeline->bandCount = static_cast<int32_t>((chunkCount + pipeline->bandChunks - 1) / pipeline->bandChunks);
    const uint64_t chunkRawBytes = static_cast<uint64_t>(pipeline->linesPerChunk) * pipeline->lineBytes;
    const uint64_t batch = (kMinEncodeBatchBytes + chunkRawBytes - 1) / chunkRawBytes;
    pipeline->batchChunks = static_cast<int32_t>(batch < static_cast<uint64_t>(pipeline->chunkCount) ? batch : pipeline->chunkCount);

    // The pool is started only when there is work to share; a thread the system refuses leaves
    // the work to those that started (the writer encodes when none did). Without encoding it only
    // helps regroup, beside the caller: on a machine of few processors it gets what they leave.
    if (!pipeline->compressed) {
        if (limits.poolThreads <= 0) threads = LogicalProcessorCount() - 1;
        if (threads > kRegroupHelpers) threads = kRegroupHelpers;
    }
    if (pipeline->bandCount > 1 || pipeline->compressed) {
        while (pipeline->poolSize < threads &&
               StartThread(RunPoolThread, pipeline, &pipeline->pool[pipeline->poolSize])) {
            ++pipeline->poolSize;
        }
    }
    return pipeline;
}

bool SubmitFrame(FramePipeline* pipeline, const uint16_t* pixels, const TextUnit* path, int32_t divideByAlpha) {
    if (pipeline->slotCount == 0 || pixels == nullptr) {
        return WriteOnCallersThread(pipeline, pixels, path, divideByAlpha);
    }
    TakeLock(&pipeline->lock);
    FrameSlot* slot;
    for (;;) {
        slot = &pipeline->slots[pipeline->submitted % static_cast<uint64_t>(pipeline->slotCount)];
        while (slot->state != kSlotFree) WaitSignal(&pipeline->callerWaiting, &pipeline->lock);
        if (slot->memory != nullptr || AllocateSlot(pipeline, slot)) break;
        // Memory is short: the frames already held carry on alone, or, with none, this frame is
        // written here once every earlier frame is on disk, so that none overtakes another.
        WaitForWriter(pipeline);
        if (pipeline->slotsAllocated == 0) {
            ReleaseLock(&pipeline->lock);
            return WriteOnCallersThread(pipeline, pixels, path, divideByAlpha);
        }
        pipeline->slotCount = pipeline->slotsAllocated;
    }
    ReleaseLock(&pipeline->lock);

    // A name that does not fit is never written cut; the slot stays free for the next frame.
    if (!CopyBounded(slot->path, kFramePathCapacity, path, nullptr)) return false;
    Regroup(pipeline, pixels, divideByAlpha, slot->lines);

    TakeLock(&pipeline->lock);
    if (!pipeline->compressed) {
        slot->state = kSlotReady;
    } else {
        slot->state = kSlotEncoding;
        slot->nextChunk = 0;
        slot->chunksDone = 0;
        WakeAll(&pipeline->workWaiting);
    }
    ++pipeline->submitted;
    WakeOne(&pipeline->frameWaiting);
    ReleaseLock(&pipeline->lock);
    return true;
}

bool FinishPipeline(FramePipeline* pipeline) {
    if (pipeline == nullptr) return true;
    StopThreads(pipeline);
    const bool everyFrameWritten = pipeline->failedFrames == 0;
    for (FrameSlot& slot : pipeline->slots) free(slot.memory);
    free(pipeline->writerBuffer);
    free(pipeline->callerBuffer);
    CloseChunkCodec(pipeline->writerCodec);
    CloseChunkCodec(pipeline->callerCodec);
    DestroySignal(&pipeline->callerWaiting);
    DestroySignal(&pipeline->frameWaiting);
    DestroySignal(&pipeline->workWaiting);
    DestroyLock(&pipeline->lock);
    free(pipeline);
    return everyFrameWritten;
}
