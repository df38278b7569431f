// Sizes of a frame's file and of the memory that writes it, each computed once, in 64 bits.
#include "exr/frame_plan.h"

namespace {

// a × b, or false when it does not fit in 64 bits.
bool Multiply(uint64_t a, uint64_t b, uint64_t* product) {
    // Checks b against UINT64_MAX / a before multiplying, so the product can never wrap. When a is
    // 0 the check is skipped, which also avoids dividing by zero, and the product is 0.
    if (a != 0 && b > UINT64_MAX / a) return false;
    *product = a * b;
    return true;
}

// Fails exactly when a + b would wrap past UINT64_MAX. For example, a = UINT64_MAX with b = 1
// returns false, and *sum is left untouched.
bool Add(uint64_t a, uint64_t b, uint64_t* sum) {
    if (b > UINT64_MAX - a) return false;
    *sum = a + b;
    return true;
}

}  // namespace

// Clears plan first, so a refused verdict leaves a zeroed plan rather than a half-filled one.
FramePlanVerdict MakeFramePlan(const ExrFrameFormat& format, FramePlan* plan) {
    *plan = FramePlan{};
    if (format.width < 0 || format.compression < kCompressionNone || format.compression >= kCompressionCount) {
        return kFramePlanRefusedFormat;
    }
    plan->format = format;
    // Formats that differ only in a DWA level their compression ignores, or in a non-zero division
    // flag, get the same plan and so the same header bytes.
    if (!IsDwaFamily(format.compression)) plan->format.dwaLevel = kDwaLevelDefault;
    plan->format.divideByAlpha = format.divideByAlpha != 0 ? 1 : 0;
    plan->channels = ExrChannels(format);
    for (int32_t c = 0; c < plan->channels.count; ++c) plan->channelNames[c] = plan->channels.names[c];
    plan->compressed = format.compression != kCompressionNone;
    plan->linesPerChunk = ChunkLines(format.compression);

    const uint64_t width = static_cast<uint64_t>(format.width);
    const uint64_t height = format.height > 0 ? static_cast<uint64_t>(format.height) : 0;
    plan->lineBytes = ChunkSampleBytes(format.width, plan->channels.count, 1);
    const uint64_t linesPerChunk = static_cast<uint64_t>(plan->linesPerChunk);
    // Lines in the first, fullest chunk. Height 10 with 16 lines per chunk gives 10, and height 0
    // gives 0.
    const uint64_t chunkLines = height < linesPerChunk ? height : linesPerChunk;
    // The largest chunk, judged as one line when the frame has none, so that no width the file
    // cannot carry gets a file.
    const int32_t largestChunkLines = static_cast<int32_t>(chunkLines == 0 ? 1 : chunkLines);
    // Judges the worst case, a chunk stored raw, against the chunk's 32-bit byte-count field.
    if (ChunkSampleBytes(format.width, plan->channels.count, largestChunkLines) > kMaxChunkBytes) {
        return kFramePlanRefusedChunkSize;
    }
    plan->chunkRawBytes = ChunkSampleBytes(format.width, plan->channels.count, static_cast<int32_t>(chunkLines));

    // Rounds up, so a short last chunk still counts. Height 100 with 16 lines per chunk gives 7
    // chunks, the last of 4 lines.
    const uint64_t chunkCount = (height + linesPerChunk - 1) / linesPerChunk;
    plan->chunkCount = static_cast<int32_t>(chunkCount);
    plan->headerBytes = ExrHeaderBytes(plan->format);
    plan->offsetTableBytes = kExrOffsetEntryBytes * chunkCount;
    uint64_t sampleBytes;
    uint64_t fileBytes;
    // Each failing check refuses the file. The host frame is also held to half the address space.
    if (!Multiply(plan->lineBytes, height, &sampleBytes) ||
        !Add(plan->headerBytes + plan->offsetTableBytes + kExrChunkPrefixBytes * chunkCount, sampleBytes, &fileBytes) ||
        !Multiply(width * kBytesPerPixel, height, &plan->hostFrameBytes) || plan->hostFrameBytes > SIZE_MAX / 2 ||
        fileBytes > static_cast<uint64_t>(INT64_MAX)) {
        return kFramePlanRefusedFileSize;
    }
    plan->largestFileBytes = fileBytes;
    // A compressed file's floor is the header, the table and one prefix per chunk, with no sample
    // bytes.
    plan->smallestFileBytes = plan->compressed ? plan->headerBytes + plan->offsetTableBytes + chunkCount * kExrChunkPrefixBytes
                                               : fileBytes;

    // Chunks of no samples (a frame of width 0) all go in one band.
    const uint64_t bandChunks = plan->chunkRawBytes == 0 ? chunkCount
                                                         : (kExrMinBandRawBytes + plan->chunkRawBytes - 1) / plan->chunkRawBytes;
    // Takes enough chunks to reach kExrMinBandRawBytes, capped at chunkCount. At 300000 raw bytes
    // per chunk this is ceil(1048576 / 300000) = 4 chunks.
    plan->bandChunks = static_cast<int32_t>(chunkCount == 0 ? 1 : (bandChunks < chunkCount ? bandChunks : chunkCount));
    // 7 chunks at 4 per band give 2 bands, the second holding 3 chunks.
    plan->bandCount = chunkCount == 0 ? 1 : static_cast<int32_t>((chunkCount + plan->bandChunks - 1) / plan->bandChunks);
    // Sized for every chunk stored raw, the most EncodeExrBand can write.
    plan->bandBytes = static_cast<uint64_t>(plan->bandChunks) * (kExrChunkPrefixBytes + plan->chunkRawBytes);
    if (plan->compressed) {
        plan->chunkScratchBytes = plan->chunkRawBytes;
        plan->codecWorkspaceBytes = ChunkCodecWorkspaceBytes(format.compression, format.width,
                                                             static_cast<int32_t>(chunkLines), plan->channels.count);
    }
    return kFramePlanAccepted;
}

// Computed in 64 bits, so chunk × linesPerChunk cannot overflow. With height 100, 16 lines per
// chunk and chunk 6, the first line is 96 and 4 lines are left.
int32_t PlanChunkLines(const FramePlan& plan, int32_t chunk) {
    const int64_t firstLine = static_cast<int64_t>(chunk) * plan.linesPerChunk;
    const int64_t left = static_cast<int64_t>(plan.format.height) - firstLine;
    return static_cast<int32_t>(left < plan.linesPerChunk ? left : plan.linesPerChunk);
}

uint64_t PlanChunkRawBytes(const FramePlan& plan, int32_t chunk) {
    return ChunkSampleBytes(plan.format.width, plan.channels.count, PlanChunkLines(plan, chunk));
}

// With band 1, 4 chunks per band and 7 chunks in all, this returns 4 with *endChunk 7 (clamped
// from 8). With no chunks, band 0 gives the empty range 0 to 0.
int32_t PlanBandChunks(const FramePlan& plan, int32_t band, int32_t* endChunk) {
    const int64_t first = static_cast<int64_t>(band) * plan.bandChunks;
    const int64_t end = first + plan.bandChunks;
    *endChunk = static_cast<int32_t>(end < plan.chunkCount ? end : plan.chunkCount);
    return static_cast<int32_t>(first < plan.chunkCount ? first : plan.chunkCount);
}
