// Whole exports through the core, natively, in one run:
//   1. at 1080p and 4K, files in memory (and at 1080p on disk with --disk-dir): the plain write
//      of the files' bytes, a one-thread memcpy of the host's frame, and the export with every
//      frame written on the host's thread (synchronous) and through the frame pipeline, with a
//      host that serves frames at once (R = 0) and one that renders each frame for one frame's
//      plain-write time (R = W); ZIP too, with a host slow enough that the pipeline never makes
//      it wait. Cases are shuffled in every repetition and ratios are taken within a repetition.
//   2. the peak resident memory of 8192 × 4320 exports of every compression, with 8 and with 64
//      pool threads, above what the process held before (the host's frame included);
//   3. the memory of repeated 1080p exports in one process;
//   4. one thread's pool work per pixel on a 1080p frame of each compression and kind of frame,
//      against one thread's copy of it, the figures the pipeline's choice of one pass rests on.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"
#include "bench_frames.h"
#include "bench_kinds.h"
#include "bench_memory.h"
#include "bench_stats.h"
#include "codec/chunk_codec.h"
#include "exr/exr_writer.h"
#include "platform/thread.h"
#include "plugin/output_entry.h"
#include "settings/settings.h"

namespace {

// Frames the host serves in turn, so that the source is not simply the last frame in cache.
constexpr int kDistinctFrames = 4;

constexpr const char* kCompressionNames[kCompressionCount] = {"none", "RLE",  "ZIPS", "ZIP",  "PIZ",
                                                              "PXR24", "B44", "B44A", "DWAA", "DWAB"};

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Host {
    std::vector<std::vector<uint16_t>> sources;
    double renderSeconds = 0;
    uint64_t peakPrivateBytes = 0;
    bool samplePrivateBytes = false;
    double servedAt = 0;            // when the last frame was served; 0: none yet in this export
    std::vector<double> handOvers;  // from a frame's serving to the next progress report
};
Host host;

// Private memory of this process in bytes: its private pages in memory (smaps_rollup).
uint64_t PrivateBytes() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string key;
    uint64_t total = 0, kib = 0;
    while (rollup >> key) {
        if (key == "Private_Clean:" || key == "Private_Dirty:") {
            rollup >> kib;
            total += kib * 1024;
        }
    }
    return total;
}

// A figure of /proc/self/status in bytes (VmRSS, VmHWM), 0 when missing.
uint64_t StatusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, length, key) == 0) return std::strtoull(line.c_str() + length, nullptr, 10) * 1024;
    }
    return 0;
}

// Starts a new peak of resident memory (VmHWM) from what is resident now. Returns false when
// the kernel does not allow it.
bool ResetResidentPeak() {
    std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
    if (file == nullptr) return false;
    const bool written = std::fputs("5", file) >= 0;
    return std::fclose(file) == 0 && written;
}

const void* HOST_CALL FetchFrame(int32_t frameIndex, uint32_t) {
    const double start = Now();
    while (Now() - start < host.renderSeconds) {
    }
    host.servedAt = Now();
    return host.sources[frameIndex % host.sources.size()].data();
}
bool HOST_CALL NeverAbort() { return false; }
// The time from serving a frame to the next progress report is the module's on the host's thread.
void HOST_CALL Progress(int32_t, int32_t) {
    if (host.servedAt > 0) host.handOvers.push_back(Now() - host.servedAt);
    if (host.samplePrivateBytes) host.peakPrivateBytes = std::max(host.peakPrivateBytes, PrivateBytes());
}

void UseSettings(int32_t compression, int32_t divideByAlpha) {
    ExportSettings settings = SnapshotSettings();
    settings.compression = compression;
    settings.divideByAlpha = divideByAlpha;
    settings.writeAlpha = 1;
    if (ReplaceSettings(settings) != kSettingsAccepted) std::abort();
}

bool Export(int32_t width, int32_t height, int32_t frames, const std::string& path, const PipelineLimits& limits) {
    host.servedAt = 0;
    return ExportFrames(width, height, frames, path, limits, BenchHostCalls{FetchFrame, NeverAbort, Progress});
}

// What the host's thread cannot do faster: one thread's memcpy of each frame the host serves,
// into a buffer already written once, as the pipeline's frame buffers are after its first frames.
void CopyFrames(std::vector<uint16_t>* into, int frames) {
    for (int frame = 0; frame < frames; ++frame) {
        const std::vector<uint16_t>& source = host.sources[frame % host.sources.size()];
        std::memcpy(into->data(), source.data(), source.size() * sizeof(uint16_t));
        asm volatile("" : : "r"(into->data()) : "memory");  // the copy is used
    }
}

PipelineLimits FramesInFlight(int32_t frames) {
    PipelineLimits limits = DefaultPipelineLimits();
    limits.framesInFlight = frames;
    return limits;
}

// Lets the allocator keep what the pipeline frees (from its heap, never trimmed), or makes it hand
// large blocks back to the system at once, as Windows' heap does for blocks this large. An export
// after one that kept its memory finds its buffers already touched.
void KeepFreedMemory(bool keep) {
    mallopt(M_MMAP_MAX, keep ? 0 : 65536);
    mallopt(M_TRIM_THRESHOLD, keep ? 1 << 30 : 128 * 1024);
    if (!keep) malloc_trim(0);
}

// Goal figures of every size and storage, printed together at the end.
std::vector<std::string> copyRows, overlapRows;

enum CaseKind { kPlainCase, kCopyCase, kExportCase };
// How long the host renders each frame: not at all, one frame's plain write (W), or a quarter
// longer than the export itself takes per frame at R = 0, so that it never waits for room.
enum Render { kNoRender, kRenderPlainWrite, kRenderPastExport };

void RunSize(int32_t width, int32_t height, int frames, int repetitions, const std::string& directory,
             const char* storage, bool onDisk, std::mt19937& order) {
    host.sources.clear();
    for (int i = 0; i < kDistinctFrames; ++i) {
        host.sources.push_back(MakeBenchFrame(width, height));
        host.sources.back()[0] = static_cast<uint16_t>(i);
    }
    std::vector<uint16_t> copy(host.sources[0].size(), 1);
    // Warm-up, untimed, which also gives the plain writes their bytes.
    host.renderSeconds = 0;
    UseSettings(kCompressionNone, 0);
    Export(width, height, kDistinctFrames, directory + "/warm.exr", DefaultPipelineLimits());
    std::vector<std::vector<uint8_t>> files;
    for (int i = 0; i < kDistinctFrames; ++i) {
        std::ifstream stream(FramePath(directory, "warm", i), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    DeleteFrames(directory, "warm", kDistinctFrames);
    // W: one frame's plain-write time, measured here.
    std::vector<double> plainRuns;
    for (int i = 0; i < 5; ++i) {
        const double start = Now();
        WritePlainly(files, directory, frames);
        plainRuns.push_back((Now() - start) / frames);
        DeleteFrames(directory, "plain", frames);
    }
    const double plainWrite = Median(plainRuns);

    struct Case {
        const char* name;
        CaseKind kind;
        int32_t compression, divide;
        PipelineLimits limits;
        Render render;
        bool onDisk;       // also run with the files on disk
        bool reuseMemory;  // after an untimed export whose freed buffers the allocator keeps
        double renderSeconds;
        std::vector<double> seconds, overPlain, overBound, handOvers, handOverOverCopy;
    };
    const PipelineLimits pipelined = DefaultPipelineLimits();
    const PipelineLimits synchronous = FramesInFlight(0);
    std::vector<Case> all = {
        {"plain write of the same bytes", kPlainCase, 0, 0, synchronous, kNoRender, true, false, 0, {}, {}, {}, {}, {}},
        {"one-thread memcpy of the host's frame", kCopyCase, 0, 0, synchronous, kNoRender, true, false, 0, {}, {}, {}, {}, {}},
        {"synchronous export, R = 0", kExportCase, 0, 0, synchronous, kNoRender, false, false, 0, {}, {}, {}, {}, {}},
        {"pipelined export, R = 0", kExportCase, 0, 0, pipelined, kNoRender, true, false, 0, {}, {}, {}, {}, {}},
        {"pipelined export, division on, R = 0", kExportCase, 0, 1, pipelined, kNoRender, false, false, 0, {}, {}, {}, {}, {}},
        {"synchronous export, R = W", kExportCase, 0, 0, synchronous, kRenderPlainWrite, true, false, 0, {}, {}, {}, {}, {}},
        {"pipelined export, R = W", kExportCase, 0, 0, pipelined, kRenderPlainWrite, true, false, 0, {}, {}, {}, {}, {}},
        {"pipelined export, R = 0, buffers reused", kExportCase, 0, 0, pipelined, kNoRender, false, true, 0, {}, {}, {}, {}, {}},
        {"pipelined export, R = W, buffers reused", kExportCase, 0, 0, pipelined, kRenderPlainWrite, true, true, 0, {}, {}, {}, {}, {}},
        {"pipelined export, 3 frames in flight, R = W", kExportCase, 0, 0, FramesInFlight(3), kRenderPlainWrite, false, false,
         0, {}, {}, {}, {}, {}},
        {"pipelined ZIP, R = 0", kExportCase, kCompressionZip, 0, pipelined, kNoRender, false, false, 0, {}, {}, {}, {}, {}},
        {"pipelined ZIP, R = 1.25 x its R = 0 time", kExportCase, kCompressionZip, 0, pipelined, kRenderPastExport, false,
         false, 0, {}, {}, {}, {}, {}},
    };
    std::vector<Case> cases;
    for (const Case& c : all) {
        if (c.onDisk || !onDisk) cases.push_back(c);
    }
    // Every export once more, untimed, at R = 0: the first touches of memory and files are behind,
    // and each compression's own time per frame sets the R of the host that must never wait.
    for (Case& c : cases) {
        if (c.kind != kExportCase) continue;
        UseSettings(c.compression, c.divide);
        const double start = Now();
        Export(width, height, frames, directory + "/export.exr", c.limits);
        const double perFrame = (Now() - start) / frames;
        DeleteFrames(directory, "export", frames);
        c.renderSeconds = c.render == kRenderPlainWrite   ? plainWrite
                          : c.render == kRenderPastExport ? std::max(plainWrite, 1.25 * perFrame)
                                                          : 0;
    }
    std::vector<size_t> sequence(cases.size());
    for (size_t i = 0; i < sequence.size(); ++i) sequence[i] = i;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        std::shuffle(sequence.begin(), sequence.end(), order);
        std::vector<double> taken(cases.size()), handOver(cases.size());
        for (size_t index : sequence) {
            Case& c = cases[index];
            UseSettings(c.compression, c.divide);
            host.renderSeconds = c.renderSeconds;
            if (c.reuseMemory) {
                KeepFreedMemory(true);
                Export(width, height, frames, directory + "/export.exr", c.limits);
                DeleteFrames(directory, "export", frames);
            }
            host.handOvers.clear();
            const double start = Now();
            if (c.kind == kPlainCase) WritePlainly(files, directory, frames);
            else if (c.kind == kCopyCase) CopyFrames(&copy, frames);
            else Export(width, height, frames, directory + "/export.exr", c.limits);
            taken[index] = Now() - start;
            c.handOvers.insert(c.handOvers.end(), host.handOvers.begin(), host.handOvers.end());
            handOver[index] = Median(host.handOvers);
            if (c.kind == kPlainCase) DeleteFrames(directory, "plain", frames);
            if (c.kind == kExportCase) DeleteFrames(directory, "export", frames);
            if (c.reuseMemory) KeepFreedMemory(false);
        }
        const double copyPerFrame = taken[1] / frames;
        for (size_t i = 0; i < cases.size(); ++i) {
            Case& c = cases[i];
            c.seconds.push_back(taken[i]);
            c.overPlain.push_back(taken[i] / taken[0]);
            c.overBound.push_back(taken[i] / std::max(frames * (c.renderSeconds + copyPerFrame), taken[0]));
            if (c.kind == kExportCase) c.handOverOverCopy.push_back(handOver[i] / copyPerFrame);
        }
    }
    UseSettings(kCompressionNone, 0);

    std::printf("\n%dx%d, files %s, %d frames of %zu bytes, W = %.2f ms, %d repetitions (median, min-max); "
                "bound = max(n (R + copy), plain write); first touch of fresh memory %.2f us per 4 KiB page\n",
                width, height, storage, frames, files[0].size(), 1e3 * plainWrite, repetitions, FirstTouchMicroseconds());
    std::printf("| case | R ms | ms per frame | x plain write | x bound | ms on the host's thread per frame "
                "| host's thread / copy |\n|---|---|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        std::printf("| %s | %.2f | %s | %s | %s | %s | %s |\n", c.name, 1e3 * c.renderSeconds,
                    Figure(c.seconds, 1e3 / frames, "%.2f").c_str(), Figure(c.overPlain, 1, "%.2f").c_str(),
                    Figure(c.overBound, 1, "%.2f").c_str(), Figure(c.handOvers, 1e3, "%.2f").c_str(),
                    Figure(c.handOverOverCopy, 1, "%.2f").c_str());
    }
    std::fflush(stdout);

    const std::string where = std::to_string(width) + "x" + std::to_string(height) + ", " + storage;
    const double copyMs = 1e3 * Median(cases[1].seconds) / frames;
    for (const Case& c : cases) {
        if (c.kind != kExportCase || c.render == kNoRender || c.limits.framesInFlight != kDefaultFramesInFlight) continue;
        const std::string buffers = c.reuseMemory ? " | reused" : " | fresh";
        copyRows.push_back("| " + where + buffers + " | " + kCompressionNames[c.compression] + " | " +
                           Plain(1e3 * c.renderSeconds, "%.1f") + " | " + Figure(c.handOvers, 1e3, "%.2f") + " | " +
                           Plain(copyMs, "%.2f") + " | " + Figure(c.handOverOverCopy, 1, "%.2f") + " |");
        if (c.render == kRenderPlainWrite) {
            overlapRows.push_back("| " + where + buffers + " | R = W = " + Plain(1e3 * c.renderSeconds, "%.2f") + " ms | " +
                                  Figure(c.overBound, 1, "%.2f") + " |");
        }
    }
    for (const Case& c : cases) {
        if (c.kind == kExportCase && c.render == kNoRender && c.compression == kCompressionNone && c.divide == 0 &&
            c.limits.framesInFlight == kDefaultFramesInFlight) {
            overlapRows.push_back("| " + where + (c.reuseMemory ? " | reused" : " | fresh") + " | R = 0 | " +
                                  Figure(c.overBound, 1, "%.2f") + " |");
        }
    }
}

// One thread's pool work on a 1080p frame (every band through EncodeExrBand, division on and
// off), per pixel, for each compression and kind of frame, against one thread's memcpy of the
// frame into a buffer written before; and the pipeline's choice for the frame with its default
// limits on this machine (frames held 0: one pass).
void RunPoolCosts(int repetitions) {
    constexpr int32_t kWidth = 1920, kHeight = 1080;
    const double pixels = static_cast<double>(kWidth) * kHeight;
    std::vector<std::vector<uint16_t>> frames;
    for (int kind = 0; kind < kBenchKindCount; ++kind) frames.push_back(MakeKindFrame(kind, kWidth, kHeight, 0));
    std::vector<uint16_t> copy(frames[0].size(), 1);
    std::vector<double> copies;
    for (int r = 0; r < 2 * repetitions + 1; ++r) {
        for (const std::vector<uint16_t>& frame : frames) {
            const double start = Now();
            std::memcpy(copy.data(), frame.data(), frame.size() * sizeof(uint16_t));
            asm volatile("" : : "r"(copy.data()) : "memory");
            copies.push_back(1e9 * (Now() - start) / pixels);
        }
    }
    const double copyNs = Median(copies);
    std::printf("\nPool work per pixel on one thread, 1920x1080 (ns per pixel, median of %d; division off / on); "
                "one-thread memcpy of the frame %s ns per pixel; the pipeline's choice with its default limits "
                "(%d logical processors)\n| compression | %s | %s | %s | pool threads | work / threads / copy, "
                "slowest | frames held (0: one pass) |\n|---|---|---|---|---|---|---|\n",
                repetitions, Figure(copies, 1, "%.2f").c_str(), LogicalProcessorCount(), kBenchKindNames[0],
                kBenchKindNames[1], kBenchKindNames[2]);
    for (int32_t compression = 0; compression < kCompressionCount; ++compression) {
        FramePlan plan;
        MakeFramePlan(ExrFrameFormat{kWidth, kHeight, compression, kDwaLevelDefault, 1, 0}, &plan);
        std::vector<uint8_t> band(plan.bandBytes + 1), scratch(plan.chunkScratchBytes + 1);
        ChunkCodec* codec = plan.compressed ? OpenChunkCodec() : nullptr;
        std::string cells;
        double slowest = 0;
        for (const std::vector<uint16_t>& frame : frames) {
            std::string cell;
            for (int32_t divide : {0, 1}) {
                std::vector<double> runs;
                for (int r = 0; r < repetitions; ++r) {
                    const double start = Now();
                    for (int32_t b = 0; b < plan.bandCount; ++b) {
                        EncodeExrBand(plan, frame.data(), divide, b, codec, scratch.data(), band.data(), FastestRowPath());
                    }
                    runs.push_back(1e9 * (Now() - start) / pixels);
                }
                slowest = std::max(slowest, Median(runs));
                cell += (divide ? " / " : "") + Plain(Median(runs), "%.2f");
            }
            cells += " " + cell + " |";
        }
        CloseChunkCodec(codec);
        FramePipeline* probe = StartPipeline(plan, DefaultPipelineLimits());
        const PipelineShape shape = DescribePipeline(probe);
        FinishPipeline(probe);
        const int32_t working = std::min(std::max(shape.poolThreads, 1), plan.bandCount);
        std::printf("| %s |%s %d | %.2f | %d |\n", kCompressionNames[compression], cells.c_str(), shape.poolThreads,
                    slowest / working / copyNs, shape.framesHeld);
        std::fflush(stdout);
    }
}

// Peak resident memory of exports of 8192 × 4320 frames of every compression, with 8 and with 64
// pool threads, above the resident memory just before the export (the host's frame and
// everything else the process holds). The goal: within the pipeline's budget + 8 MiB.
void RunMemoryPeaks(int frames, const std::string& directory) {
    constexpr int32_t kWidth = 8192, kHeight = 4320;
    constexpr int32_t kPoolThreads[] = {8, 64};
    host.sources.clear();
    host.sources.push_back(MakeKindFrame(kNoisyKind, kWidth, kHeight, 0));
    host.renderSeconds = 0;
    const uint64_t budget = DefaultPipelineLimits().budgetBytes;
    std::printf("\nPeak resident memory of exports of %d frames of %dx%d (noisy float, RGBA) above the process's "
                "before each export, which holds the host's frame of %.1f MiB; budget %.0f MiB, goal budget + 8 MiB; "
                "first touch of fresh memory %.2f us per 4 KiB page\n",
                frames, kWidth, kHeight, 8.0 * kWidth * kHeight / 1048576.0, budget / 1048576.0, FirstTouchMicroseconds());
    if (!ResetResidentPeak()) {
        std::printf("(not measured: this kernel does not let a process reset its peak resident memory)\n");
        return;
    }
    std::printf("| compression | pool threads asked | frames held | pool threads | band buffers | budgeted MiB "
                "| peak MiB above | ms per frame | goal |\n|---|---|---|---|---|---|---|---|---|\n");
    for (int32_t threads : kPoolThreads) {
        for (int32_t compression = 0; compression < kCompressionCount; ++compression) {
            UseSettings(compression, 0);
            PipelineLimits limits = DefaultPipelineLimits();
            limits.poolThreads = threads;
            FramePlan plan;
            MakeFramePlan(ExrFrameFormat{kWidth, kHeight, compression, kDwaLevelDefault, 1, 0}, &plan);
            FramePipeline* probe = StartPipeline(plan, limits);
            const PipelineShape shape = DescribePipeline(probe);
            FinishPipeline(probe);
            malloc_trim(0);
            const uint64_t before = StatusBytes("VmRSS:");
            ResetResidentPeak();
            const double start = Now();
            const bool written = Export(kWidth, kHeight, frames, directory + "/peak.exr", limits);
            const double seconds = Now() - start;
            const uint64_t peak = StatusBytes("VmHWM:");
            DeleteFrames(directory, "peak", frames);
            const double above = (static_cast<double>(peak) - static_cast<double>(before)) / 1048576.0;
            std::printf("| %s | %d | %d | %d | %d | %.1f | %.1f | %.0f | %s |\n", kCompressionNames[compression], threads,
                        shape.framesHeld, shape.poolThreads, shape.bandsInFlight, shape.budgetedBytes / 1048576.0, above,
                        1e3 * seconds / frames,
                        !written ? "export failed" : above <= budget / 1048576.0 + 8 ? "met" : "not met");
            std::fflush(stdout);
        }
    }
    UseSettings(kCompressionNone, 0);
    host.sources.clear();
}

// Exports of three 1080p frames in one process: private bytes before, at their highest while
// exporting (sampled at every progress report) and after.
void RunMemory(int exports, const std::string& directory) {
    constexpr int32_t kWidth = 1920, kHeight = 1080;
    host.sources.clear();
    for (int i = 0; i < kDistinctFrames; ++i) host.sources.push_back(MakeBenchFrame(kWidth, kHeight));
    host.renderSeconds = 0;
    UseSettings(kCompressionNone, 0);
    Export(kWidth, kHeight, 2, directory + "/memory.exr", DefaultPipelineLimits());  // the process's first use
    DeleteFrames(directory, "memory", 2);
    FramePlan plan;
    MakeFramePlan(ExrFrameFormat{kWidth, kHeight, kCompressionNone, kDwaLevelDefault, 1, 0}, &plan);
    FramePipeline* probe = StartPipeline(plan, DefaultPipelineLimits());
    const PipelineShape shape = DescribePipeline(probe);
    FinishPipeline(probe);
    const uint64_t before = PrivateBytes();
    host.peakPrivateBytes = before;
    host.samplePrivateBytes = true;
    for (int i = 0; i < exports; ++i) {
        Export(kWidth, kHeight, 3, directory + "/memory.exr", DefaultPipelineLimits());
        DeleteFrames(directory, "memory", 3);
    }
    host.samplePrivateBytes = false;
    const uint64_t after = PrivateBytes();
    std::printf("\nmemory: %d exports of 3 frames of 1920x1080 in one process; private bytes before %.1f MiB, "
                "after %.1f MiB (%+.2f MiB); highest while exporting (sampled at progress reports): %.1f MiB above "
                "before; the pipeline budgets %.1f MiB (%d frame copies, %d pool threads, %d band buffers)\n",
                exports, before / 1048576.0, after / 1048576.0, (static_cast<double>(after) - before) / 1048576.0,
                (static_cast<double>(host.peakPrivateBytes) - before) / 1048576.0, shape.budgetedBytes / 1048576.0,
                shape.framesHeld, shape.poolThreads, shape.bandsInFlight);
}

std::string MakeDirectory(const std::string& root) {
    const std::string directory = root + "/tavelin-pipeline-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    return directory;
}

}  // namespace

int main(int argc, char** argv) {
    // glibc raises its mmap threshold after the first large block is freed and then keeps freed
    // frame buffers in its heap; a fixed threshold hands them back, so that the figures show what
    // the exports hold rather than what the allocator caches.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    bool quick = false;
    std::string diskRoot;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--disk-dir") == 0 && i + 1 < argc) {
            diskRoot = argv[++i];
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: pipeline_bench [--quick] [--disk-dir DIR] [--only overlap|peaks|memory|costs]\n"
                                 "--disk-dir also runs the 1080p exports with their files in DIR (on disk)\n");
            return 2;
        }
    }
    // Memory-backed storage by default: no disk writeback in the middle of a run.
    const char* base = std::getenv("TAVELIN_BENCH_DIR");
    const std::string root = base != nullptr ? base : std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    const std::string directory = MakeDirectory(root);
    std::mt19937 order(20261214);
    if (only.empty() || only == "overlap") {
        RunSize(1920, 1080, quick ? 12 : 24, quick ? 3 : 7, directory, "in memory", false, order);
        RunSize(3840, 2160, quick ? 6 : 12, quick ? 3 : 7, directory, "in memory", false, order);
        if (!diskRoot.empty()) {
            const std::string disk = MakeDirectory(diskRoot);
            RunSize(1920, 1080, quick ? 12 : 24, quick ? 2 : 5, disk, "on disk", true, order);
            std::filesystem::remove_all(disk);
        }
        std::printf("\nHost's thread per frame against a one-thread memcpy of the frame in the same run (goal <= 1.5 x)\n"
                    "| size, files | buffers | compression | R ms | host's thread ms | memcpy ms | host's thread / memcpy |\n"
                    "|---|---|---|---|---|---|---|\n");
        for (const std::string& row : copyRows) std::printf("%s\n", row.c_str());
        std::printf("\nOverlap: pipelined export time / max(n (R + copy), plain write) (goal <= 1.15 x at R = W)\n"
                    "| size, files | buffers | host | x bound |\n|---|---|---|---|\n");
        for (const std::string& row : overlapRows) std::printf("%s\n", row.c_str());
        std::fflush(stdout);
    }
    if (only.empty() || only == "peaks") RunMemoryPeaks(quick ? 1 : 2, directory);
    if (only.empty() || only == "memory") RunMemory(quick ? 50 : 200, directory);
    if (only.empty() || only == "costs") RunPoolCosts(quick ? 3 : 7);
    std::filesystem::remove_all(directory);
    return 0;
}
