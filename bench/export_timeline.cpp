// The timeline of one pipelined export through the core, natively and under Wine (the module's own
// core and file layer; no fault counts per thread there): when the host's thread renders,
// waits and hands over, when the pool regroups each band, when the writer writes and waits, and
// every file call (claim, write, commit) with its time and the fresh pages each touched. The trace
// lives in this bench alone: the file calls go through the file layer's table of calls, and the
// pipeline's own calls (band encoding, waits, thread starts, hand-overs) are reached through the
// linker's --wrap (see bench/CMakeLists.txt), so the module and the core are the ones shipped; a
// changed signature of a wrapped call fails this bench's link, where its mangled name is to follow.
//
// It prints, for exports of a host that renders each frame for R (W, one frame's plain write, by
// default): the export against max(n (R + copy), plain write) in several variants run in turn
// (buffers fresh as the module takes them, buffers already touched, ...), then for one export the
// per-frame figures, the totals per thread, where the host's thread spent the export (it is the
// critical path when R >= W), and a readable timeline of a few frames.
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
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
#include "bench_memory.h"
#include "bench_stats.h"
#include "exr/exr_writer.h"
#include "pipeline/frame_pipeline.h"
#include "platform/file_calls.h"
#include "platform/thread.h"
#include "plugin/output_entry.h"
#include "settings/settings.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The calling thread's minor page faults so far (first touches of fresh pages) and its processor
// time in seconds: an event whose processor time falls short of its wall time was descheduled.
struct ThreadUsage {
    int64_t faults;
    double cpu;
};
#if defined(_WIN32)
// Under Wine neither is told per thread at this resolution: the figures stay 0 there.
ThreadUsage ThreadNow() { return ThreadUsage{0, 0}; }

// The process's minor page faults so far, from the kernel's account of Wine's process.
int64_t ProcessFaults() { return static_cast<int64_t>(WineMinorFaults("export_timeline")); }
#else
ThreadUsage ThreadNow() {
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    timespec cpu;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    return ThreadUsage{usage.ru_minflt, static_cast<double>(cpu.tv_sec) + 1e-9 * static_cast<double>(cpu.tv_nsec)};
}

// The process's minor page faults so far.
int64_t ProcessFaults() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}
#endif

enum EventKind : int32_t {
    kRender,         // the host's fetch: R of CPU on its thread
    kTakeTurn,       // TakeFrameTurn on the host's thread
    kSubmit,         // SubmitFrame: the hand-over
    kForesee,        // ForeseeFrameTurn
    kEncode,         // EncodeExrBand: one band regrouped (by the pool or the host's thread)
    kWait,           // WaitSignal: a thread asleep until woken
    kStartThread,    // StartThread
    kStartPipeline,  // StartPipeline
    kFinishPipeline, // FinishPipeline: the tail of the export, joins included
    kClaim,          // the file calls, through the file layer's table
    kWrite,
    kWriteAt,
    kCommit,
    kDiscard,
    kFolderFree,
    kFileBytes,
    kLock,           // AcquireLock that did not get the lock at once (over 2 us)
    kTraceOwn,       // the trace's own reading of the process's faults (under Wine)
    kEventKinds,
};
constexpr const char* kEventNames[kEventKinds] = {"render",  "take turn", "hand-over", "foresee", "encode band",
                                                  "wait",    "start thread", "start pipeline", "finish pipeline",
                                                  "claim",   "write",   "write at", "commit (rename)", "discard",
                                                  "folder free bytes", "file bytes at", "lock (contended)", "trace's own reads"};

struct Event {
    double start, end;
    int32_t thread, kind, frame, band;
    int64_t bytes, faults;
    double cpu;      // the thread's processor time in the event
    int32_t within;  // the host thread's enclosing event kind for a wait; -1 otherwise
};

constexpr size_t kMaxEvents = 1 << 16;
Event events[kMaxEvents];
std::atomic<size_t> eventCount{0};
bool tracing = false;
bool countFaults = true;
std::atomic<int32_t> threadsSeen{0};
thread_local int32_t threadIndex = -1;
thread_local int32_t enclosing = -1;  // the outer event this thread is in (host: turn, hand-over, finish)

int32_t ThisThread() {
    if (threadIndex < 0) threadIndex = threadsSeen++;
    return threadIndex;
}

#if defined(_WIN32)
// ProcessFaults, recorded as the trace's own event: a read of /proc through Wine takes a while.
int64_t TimedProcessFaults() {
    const double start = Now();
    const int64_t faults = ProcessFaults();
    const size_t at = eventCount++;
    if (at < kMaxEvents) events[at] = Event{start, Now(), ThisThread(), kTraceOwn, -1, -1, 0, 0, 0, -1};
    return faults;
}
#endif

// Opens an event; Close records it. Zero-cost apart from a flag test when not tracing.
struct Span {
    double start = 0;
    ThreadUsage usage{0, 0};
    int32_t kind, frame, band, outer = -1;
    int64_t bytes;
    bool on, nests;
    Span(int32_t kind_, int32_t frame_ = -1, int32_t band_ = -1, int64_t bytes_ = 0, bool nests_ = false)
        : kind(kind_), frame(frame_), band(band_), bytes(bytes_), on(tracing), nests(nests_) {
        if (!on) return;
        if (nests) {
            outer = enclosing;
            enclosing = kind;
        }
        if (countFaults && kind != kWait) usage = ThreadNow();
#if defined(_WIN32)
        // No account per thread under Wine: the process's, around each hand-over.
        if (countFaults && kind == kSubmit) usage.faults = TimedProcessFaults();
#endif
        start = Now();
    }
    ~Span() {
        if (!on) return;
        const double end = Now();
        ThreadUsage after = countFaults && kind != kWait ? ThreadNow() : ThreadUsage{0, 0};
#if defined(_WIN32)
        if (countFaults && kind == kSubmit) after.faults = TimedProcessFaults();
#endif
        if (nests) enclosing = outer;
        const size_t at = eventCount++;
        if (at < kMaxEvents) {
            events[at] = Event{start, end, ThisThread(), kind, frame, band, bytes, after.faults - usage.faults,
                               after.cpu - usage.cpu, kind == kWait ? enclosing : -1};
        }
    }
};

// The frame number in a frame's name ("…_00012.exr"), -1 when there is none.
int32_t FrameOfPath(const TextUnit* path) {
    if (path == nullptr) return -1;
    size_t length = 0;
    while (path[length] != 0) ++length;
    size_t dot = length;
    while (dot > 0 && path[dot - 1] != u'.') --dot;
    if (dot == 0) return -1;
    size_t first = dot - 1;
    while (first > 0 && path[first - 1] >= u'0' && path[first - 1] <= u'9') --first;
    if (first == dot - 1) return -1;
    int32_t number = 0;
    for (size_t i = first; i < dot - 1; ++i) number = number * 10 + (path[i] - u'0');
    return number;
}

// Each band's encodings in order: the k-th encoding of band b is frame k's, since bands are taken
// in the order of the frames.
std::atomic<int32_t> bandEncodings[kMaxBandsInFlight];

// The file layer's calls, timed around the system's.
FrameTurn TimedClaim(const TextUnit* path, OutputFile* file) {
    Span span(kClaim, FrameOfPath(path));
    return kSystemFileCalls.claimOutput(path, file);
}
FileResult TimedWrite(OutputFile file, const void* bytes, size_t byteCount) {
    Span span(kWrite, FrameOfPath(file.path), -1, static_cast<int64_t>(byteCount));
    return kSystemFileCalls.writeOutput(file, bytes, byteCount);
}
FileResult TimedWriteAt(OutputFile file, uint64_t offset, const void* bytes, size_t byteCount) {
    Span span(kWriteAt, FrameOfPath(file.path), -1, static_cast<int64_t>(byteCount));
    return kSystemFileCalls.writeOutputAt(file, offset, bytes, byteCount);
}
FileResult TimedCommit(OutputFile file) {
    Span span(kCommit, FrameOfPath(file.path));
    return kSystemFileCalls.commitOutput(file);
}
void TimedDiscard(OutputFile file) {
    Span span(kDiscard, FrameOfPath(file.path));
    kSystemFileCalls.discardOutput(file);
}
FileResult TimedFolderFree(const TextUnit* path, uint64_t* byteCount) {
    Span span(kFolderFree, FrameOfPath(path));
    return kSystemFileCalls.folderFreeBytes(path, byteCount);
}
FileResult TimedFileBytes(const TextUnit* path, uint64_t* byteCount) {
    Span span(kFileBytes, FrameOfPath(path));
    return kSystemFileCalls.fileBytesAt(path, byteCount);
}

}  // namespace

// The pipeline's calls, reached through the linker's --wrap.
extern "C" {
size_t __real__Z13EncodeExrBandRK9FramePlanPKtiiP10ChunkCodecPhS6_7RowPath(const FramePlan&, const uint16_t*, int32_t,
                                                                          int32_t, ChunkCodec*, uint8_t*, uint8_t*,
                                                                          RowPath);
size_t __wrap__Z13EncodeExrBandRK9FramePlanPKtiiP10ChunkCodecPhS6_7RowPath(const FramePlan& plan, const uint16_t* pixels,
                                                                          int32_t divide, int32_t band,
                                                                          ChunkCodec* codec, uint8_t* scratch,
                                                                          uint8_t* out, RowPath path) {
    const int32_t frame = tracing ? bandEncodings[band % kMaxBandsInFlight]++ : -1;
    Span span(kEncode, frame, band, static_cast<int64_t>(plan.bandBytes));
    return __real__Z13EncodeExrBandRK9FramePlanPKtiiP10ChunkCodecPhS6_7RowPath(plan, pixels, divide, band, codec,
                                                                              scratch, out, path);
}
void __real__Z10WaitSignalP6SignalP4Lock(Signal*, Lock*);
void __wrap__Z10WaitSignalP6SignalP4Lock(Signal* signal, Lock* lock) {
    Span span(kWait);
    __real__Z10WaitSignalP6SignalP4Lock(signal, lock);
}
bool __real__Z11StartThreadPFvPvES_P6Thread(void (*)(void*), void*, Thread*);
bool __wrap__Z11StartThreadPFvPvES_P6Thread(void (*run)(void*), void* context, Thread* thread) {
    Span span(kStartThread);
    return __real__Z11StartThreadPFvPvES_P6Thread(run, context, thread);
}
FrameTurn __real__Z13TakeFrameTurnP13FramePipelinePKDsb(FramePipeline*, const TextUnit*, bool);
FrameTurn __wrap__Z13TakeFrameTurnP13FramePipelinePKDsb(FramePipeline* pipeline, const TextUnit* path, bool keep) {
    Span span(kTakeTurn, FrameOfPath(path), -1, 0, true);
    return __real__Z13TakeFrameTurnP13FramePipelinePKDsb(pipeline, path, keep);
}
void __real__Z16ForeseeFrameTurnP13FramePipelinePKDsb(FramePipeline*, const TextUnit*, bool);
void __wrap__Z16ForeseeFrameTurnP13FramePipelinePKDsb(FramePipeline* pipeline, const TextUnit* path, bool keep) {
    Span span(kForesee, FrameOfPath(path));
    __real__Z16ForeseeFrameTurnP13FramePipelinePKDsb(pipeline, path, keep);
}
bool __real__Z11SubmitFrameP13FramePipelinePKtii(FramePipeline*, const uint16_t*, int32_t, int32_t);
bool __wrap__Z11SubmitFrameP13FramePipelinePKtii(FramePipeline* pipeline, const uint16_t* pixels, int32_t divide,
                                                 int32_t frame) {
    Span span(kSubmit, frame, -1, 0, true);
    return __real__Z11SubmitFrameP13FramePipelinePKtii(pipeline, pixels, divide, frame);
}
void __real__Z11AcquireLockP4Lock(Lock*);
void __wrap__Z11AcquireLockP4Lock(Lock* lock) {
    if (!tracing) return __real__Z11AcquireLockP4Lock(lock);
    const double start = Now();
    __real__Z11AcquireLockP4Lock(lock);
    const double end = Now();
    if (end - start < 2e-6) return;
    const size_t at = eventCount++;
    if (at < kMaxEvents) events[at] = Event{start, end, ThisThread(), kLock, -1, -1, 0, 0, 0, enclosing};
}
FramePipeline* __real__Z13StartPipelineRK9FramePlanRK14PipelineLimits(const FramePlan&, const PipelineLimits&);
FramePipeline* __wrap__Z13StartPipelineRK9FramePlanRK14PipelineLimits(const FramePlan& plan,
                                                                      const PipelineLimits& limits) {
    Span span(kStartPipeline);
    return __real__Z13StartPipelineRK9FramePlanRK14PipelineLimits(plan, limits);
}
bool __real__Z14FinishPipelineP13FramePipelineP13FrameFailures(FramePipeline*, FrameFailures*);
bool __wrap__Z14FinishPipelineP13FramePipelineP13FrameFailures(FramePipeline* pipeline, FrameFailures* failures) {
    Span span(kFinishPipeline, -1, -1, 0, true);
    return __real__Z14FinishPipelineP13FramePipelineP13FrameFailures(pipeline, failures);
}
}

namespace {

constexpr int kDistinctFrames = 4;

struct Host {
    std::vector<std::vector<uint16_t>> sources;
    double renderSeconds = 0;
};
Host host;

const void* HOST_CALL FetchFrame(int32_t frameIndex, uint32_t) {
    Span span(kRender, frameIndex);
    const double start = Now();
    while (Now() - start < host.renderSeconds) {
    }
    return host.sources[frameIndex % host.sources.size()].data();
}
bool HOST_CALL NeverAbort() { return false; }
void HOST_CALL Progress(int32_t, int32_t) {}

bool Export(int32_t width, int32_t height, int32_t frames, const std::string& path, const PipelineLimits& limits) {
    return ExportFrames(width, height, frames, path, limits, BenchHostCalls{FetchFrame, NeverAbort, Progress});
}

double CopyPerFrame(int frames) {
    std::vector<uint16_t> into(host.sources[0].size(), 1);
    const double start = Now();
    for (int frame = 0; frame < frames; ++frame) {
        const std::vector<uint16_t>& source = host.sources[frame % host.sources.size()];
        std::memcpy(into.data(), source.data(), source.size() * sizeof(uint16_t));
        asm volatile("" : : "r"(into.data()) : "memory");
    }
    return (Now() - start) / frames;
}

// 2 MiB-aligned blocks the kernel may back with huge pages (madvise), freed with free().
void* AllocateHuge(size_t bytes) {
#if defined(_WIN32)
    return malloc(bytes);  // no such memory without a privilege: as fresh
#else
    constexpr size_t kHuge = 2u << 20;
    void* memory = nullptr;
    const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    if (posix_memalign(&memory, kHuge, rounded) != 0) return nullptr;
    madvise(memory, rounded, MADV_HUGEPAGE);
    return memory;
#endif
}

// Blocks touched once before the exports, lent to the pipeline in place of fresh memory and taken
// back when it frees them (free is wrapped): an export without first touches, all else the same.
constexpr size_t kLentBytes = 2u << 20;
constexpr int32_t kLentBlocks = 48;
uint8_t* lentRegion = nullptr;
std::atomic<bool> lentBusy[kLentBlocks];

void LendTouchedMemory() {
#if defined(_WIN32)
    lentRegion = static_cast<uint8_t*>(VirtualAlloc(nullptr, kLentBytes * kLentBlocks, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (lentRegion == nullptr) std::abort();
#else
    lentRegion = static_cast<uint8_t*>(mmap(nullptr, kLentBytes * kLentBlocks, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (lentRegion == MAP_FAILED) std::abort();
#endif
    std::memset(lentRegion, 1, kLentBytes * kLentBlocks);
}

void* AllocateTouched(size_t bytes) {
    if (bytes <= kLentBytes) {
        for (int32_t i = 0; i < kLentBlocks; ++i) {
            bool expected = false;
            if (lentBusy[i].compare_exchange_strong(expected, true)) return lentRegion + i * kLentBytes;
        }
    }
    return malloc(bytes);
}

}  // namespace

extern "C" {
void __real_free(void*);
void __wrap_free(void* memory) {
    const uint8_t* at = static_cast<const uint8_t*>(memory);
    if (lentRegion != nullptr && at >= lentRegion && at < lentRegion + kLentBytes * kLentBlocks) {
        lentBusy[(at - lentRegion) / kLentBytes] = false;
        return;
    }
    __real_free(memory);
}
}

namespace {

enum Variant : int32_t {
    kFresh,      // the module's way: every buffer fresh (mmap'd by malloc, unmapped when freed)
    kTouched,    // buffers lent from memory touched before the exports: no first touches
    kHugePages,  // buffers 2 MiB aligned, madvise(MADV_HUGEPAGE)
    kPlainRender,  // R = 0 (the host serves frames at once), fresh buffers
    kVariantCount,
};
constexpr const char* kVariantNames[kVariantCount] = {"fresh buffers (as the module)", "buffers touched before the export",
                                                      "huge-page buffers", "R = 0, fresh buffers"};

// The export against n (R + copy), part by part, from the host's thread, its critical path when
// R >= W: each hand-over beyond one thread's copy (frames whose bands touched fresh pages apart),
// its render beyond R (descheduled), the pipeline's start and finish (the last frame's writes).
struct Parts {
    double renderOver, freshHandOvers, warmHandOvers, others, start, finish, traceOwn, total;
    int32_t freshFrames, lastFreshFrame;
    int64_t bandPages;
};
constexpr int32_t kPartCount = 8;
constexpr const char* kPartNames[kPartCount] = {
    "render beyond R (the host's thread descheduled)", "hand-overs beyond the copy, frames whose bands touched fresh pages",
    "hand-overs beyond the copy, the other frames", "take turn, foresee, naming, progress", "start pipeline",
    "finish pipeline: the last frames' writes and the joins", "the trace's own reads (Wine: faults)",
    "export (1 + the parts above)"};
double PartOf(const Parts& parts, int32_t part) {
    const double values[kPartCount] = {parts.renderOver, parts.freshHandOvers, parts.warmHandOvers, parts.others,
                                       parts.start, parts.finish, parts.traceOwn, parts.total};
    return values[part];
}

Parts Attribute(const Event* trace, size_t count, double exportStart, double exportEnd, int frames, double render,
                double copy) {
    Parts parts{};
    parts.total = exportEnd - exportStart;
    parts.lastFreshFrame = -1;
    std::vector<double> handOver(frames, 0), renderTime(frames, 0);
    std::vector<int64_t> pagesOf(frames, 0), handOverPages(frames, 0);
    double hostTime = 0;
    for (size_t i = 0; i < count; ++i) {
        const Event& e = trace[i];
        const double d = e.end - e.start;
        const bool ofFrame = e.frame >= 0 && e.frame < frames;
        if (e.kind == kEncode && ofFrame) pagesOf[e.frame] += e.faults;
        if (e.thread != 0) continue;
        if (e.kind == kSubmit && ofFrame) {
            handOver[e.frame] += d;
            handOverPages[e.frame] += e.faults;
        }
        if (e.kind == kRender && ofFrame) renderTime[e.frame] += d;
        if (e.kind == kStartPipeline) parts.start += d;
        if (e.kind == kFinishPipeline) parts.finish += d;
        if (e.kind == kTraceOwn) parts.traceOwn += d;
        if (e.kind == kSubmit || e.kind == kRender || e.kind == kStartPipeline || e.kind == kFinishPipeline ||
            e.kind == kTraceOwn) {
            hostTime += d;
        }
    }
    for (int32_t f = 0; f < frames; ++f) {
        parts.renderOver += renderTime[f] - render;
        // Natively the bands' own count (the host's hand-over faults are among them); under Wine,
        // the process's during the hand-over, beyond a few of Wine's own.
        if (handOverPages[f] > 16 && handOverPages[f] > pagesOf[f]) pagesOf[f] = handOverPages[f];
        if (pagesOf[f] > 0) {
            parts.freshHandOvers += handOver[f] - copy;
            ++parts.freshFrames;
            parts.lastFreshFrame = f;
            parts.bandPages += pagesOf[f];
        } else {
            parts.warmHandOvers += handOver[f] - copy;
        }
    }
    parts.others = parts.total - hostTime;
    return parts;
}

void PrintSummary(const std::vector<Event>& trace, double exportStart, double exportEnd, int frames, double render,
                  double copy, double plainWrite, double firstTouch) {
    auto ms = [](double seconds) { return 1e3 * seconds; };
    // Threads' roles: 0 the host's; the writer writes; the rest is the pool.
    int32_t threads = 0, writer = -1;
    for (const Event& e : trace) {
        threads = std::max(threads, e.thread + 1);
        if (e.kind == kWrite && writer < 0) writer = e.thread;
    }
    auto role = [&](int32_t thread) {
        return thread == 0 ? std::string("host") : thread == writer ? std::string("writer") : "pool" + std::to_string(thread);
    };
    const double total = exportEnd - exportStart;
    const double bound = std::max(frames * (render + copy), frames * plainWrite);
    std::printf("\nOne export: %d frames, R = %.2f ms, copy %.2f ms, plain write W = %.2f ms per frame; "
                "export %.1f ms, bound max(n (R + copy), n W) %.1f ms, ratio %.3f; first touch %.1f us per page\n",
                frames, ms(render), ms(copy), ms(plainWrite), ms(total), ms(bound), total / bound, firstTouch);

    // Per thread: busy time per kind, waits, faults.
    std::printf("\n| thread | kind | calls | total ms | median us | max us | fresh pages | processor ms |\n|---|---|---|---|---|---|---|---|\n");
    for (int32_t t = 0; t < threads; ++t) {
        for (int32_t kind = 0; kind < kEventKinds; ++kind) {
            std::vector<double> durations;
            int64_t faults = 0;
            double cpu = 0;
            for (const Event& e : trace) {
                if (e.thread != t || e.kind != kind) continue;
                durations.push_back(e.end - e.start);
                faults += e.faults;
                cpu += e.cpu;
            }
            if (durations.empty()) continue;
            double sum = 0;
            for (double d : durations) sum += d;
            std::printf("| %s | %s | %zu | %.2f | %.0f | %.0f | %lld | %.2f |\n", role(t).c_str(), kEventNames[kind],
                        durations.size(), ms(sum), 1e6 * Median(durations),
                        1e6 * *std::max_element(durations.begin(), durations.end()), static_cast<long long>(faults),
                        ms(cpu));
        }
    }

    // The host's thread is the export's critical path when R >= W: its time, whole.
    double hostRender = 0, hostTurn = 0, hostSubmit = 0, hostFinish = 0, hostStart = 0, hostForesee = 0;
    double submitWait = 0, submitEncode = 0, turnWait = 0, submitStartThread = 0;
    int64_t submitFaults = 0;
    for (const Event& e : trace) {
        if (e.thread != 0) continue;
        const double d = e.end - e.start;
        switch (e.kind) {
            case kRender: hostRender += d; break;
            case kTakeTurn: hostTurn += d; break;
            case kSubmit: hostSubmit += d; submitFaults += e.faults; break;
            case kFinishPipeline: hostFinish += d; break;
            case kStartPipeline: hostStart += d; break;
            case kForesee: hostForesee += d; break;
            case kWait:
                if (e.within == kSubmit) submitWait += d;
                if (e.within == kTakeTurn) turnWait += d;
                break;
            case kEncode: submitEncode += d; break;
            case kStartThread:
                if (e.start > exportStart && hostStart > 0) submitStartThread += d;
                break;
            default: break;
        }
    }
    const double accounted = hostRender + hostTurn + hostSubmit + hostFinish + hostStart + hostForesee;
    std::printf("\nWhere the host's thread spent the export (ms; the bound's own part: n R = %.1f, n copy = %.1f)\n"
                "| render | hand-over | of it: regrouping bands | of it: waiting | take turn (of it waiting) | "
                "start pipeline | finish pipeline (tail) | foresee | rest (naming, progress) | export |\n"
                "|---|---|---|---|---|---|---|---|---|---|\n"
                "| %.1f | %.1f | %.1f | %.1f | %.1f (%.1f) | %.1f | %.1f | %.2f | %.1f | %.1f |\n",
                ms(frames * render), ms(frames * copy), ms(hostRender), ms(hostSubmit), ms(submitEncode),
                ms(submitWait), ms(hostTurn), ms(turnWait), ms(hostStart), ms(hostFinish), ms(hostForesee),
                ms(total - accounted), ms(total));
    std::printf("The hand-over touched %lld fresh pages on the host's thread (x %.1f us = %.1f ms); thread starts "
                "within hand-overs %.2f ms\n",
                static_cast<long long>(submitFaults), firstTouch, 1e-3 * submitFaults * firstTouch,
                ms(submitStartThread));

    const Parts parts = Attribute(trace.data(), trace.size(), exportStart, exportEnd, frames, render, copy);
    const double nBound = frames * (render + copy);
    std::printf("\nThe export against n (R + copy) = %.1f ms, part by part (ms and share of n (R + copy)); %d frames' "
                "bands touched %lld fresh pages (the last frame %d): x first touch = %.1f ms\n| part | ms | share |\n|---|---|---|\n",
                ms(nBound), parts.freshFrames, static_cast<long long>(parts.bandPages), parts.lastFreshFrame,
                1e-3 * parts.bandPages * firstTouch);
    for (int32_t part = 0; part < kPartCount; ++part) {
        std::printf("| %s | %.1f | %+.3f |\n", kPartNames[part], ms(PartOf(parts, part)), PartOf(parts, part) / nBound);
    }

    // Per frame.
    std::printf("\nPer frame (ms from the export's start; durations in ms; pool: every band's regrouping by any "
                "thread; writer: from its first write of the frame to its last)\n"
                "| frame | render at | render | turn | hand-over | host regroups | host waits | pool bands (host's) "
                "| pool busy | pool pages | writes from | writes to | write busy | writer waited before | commit "
                "| claim |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (int32_t f = 0; f < frames; ++f) {
        double renderAt = -1, renderTime = 0, turn = 0, submit = 0, hostEncode = 0, hostWait = 0, pool = 0;
        double writeFrom = 1e30, writeTo = 0, writeBusy = 0, commit = 0, claim = 0;
        int bands = 0, hostBands = 0;
        int64_t poolPages = 0;
        double submitStart = 0, submitEnd = 0;
        for (const Event& e : trace) {
            const double d = e.end - e.start;
            if (e.kind == kRender && e.frame == f) {
                renderAt = e.start - exportStart;
                renderTime = d;
            }
            if (e.kind == kTakeTurn && e.frame == f) turn += d;
            if (e.kind == kSubmit && e.frame == f) {
                submit += d;
                submitStart = e.start;
                submitEnd = e.end;
            }
            if (e.kind == kEncode && e.frame == f) {
                pool += d;
                poolPages += e.faults;
                ++bands;
                if (e.thread == 0) {
                    hostEncode += d;
                    ++hostBands;
                }
            }
            if ((e.kind == kWrite || e.kind == kWriteAt) && e.frame == f) {
                writeFrom = std::min(writeFrom, e.start - exportStart);
                writeTo = std::max(writeTo, e.end - exportStart);
                writeBusy += d;
            }
            if (e.kind == kCommit && e.frame == f) commit += d;
            if (e.kind == kClaim && e.frame == f) claim += d;
        }
        for (const Event& e : trace) {
            if (e.thread == 0 && e.kind == kWait && e.start >= submitStart && e.end <= submitEnd) hostWait += e.end - e.start;
        }
        // The writer's sleep just before its first write of this frame.
        double writerWaited = 0;
        for (const Event& e : trace) {
            if (e.thread == writer && e.kind == kWait && e.end <= writeFrom + exportStart + 1e-6 &&
                e.end > writeFrom + exportStart - 2e-3) {
                writerWaited = std::max(writerWaited, e.end - e.start);
            }
        }
        std::printf("| %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %d (%d) | %.2f | %lld | %.2f | %.2f | %.2f | %.2f "
                    "| %.3f | %.3f |\n",
                    f, ms(renderAt), ms(renderTime), ms(turn), ms(submit), ms(hostEncode), ms(hostWait), bands,
                    hostBands, ms(pool), static_cast<long long>(poolPages), ms(writeFrom), ms(writeTo), ms(writeBusy),
                    ms(writerWaited), ms(commit), ms(claim));
    }

    // Per thread: busy, asleep, and the rest (runnable, or between calls).
    std::printf("\n| thread | busy in traced calls ms | of it on a processor | asleep ms | waiting for the lock ms "
                "| neither (runnable, or between calls) ms | fresh pages | pages x first touch ms |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (int32_t t = 0; t < threads; ++t) {
        double busy = 0, asleep = 0, cpu = 0, locked = 0, first = 1e30, last = 0;
        bool seen = false;
        int64_t faults = 0;
        for (const Event& e : trace) {
            if (e.thread != t) continue;
            seen = true;
            first = std::min(first, e.start);
            last = std::max(last, e.end);
            const double d = e.end - e.start;
            if (e.kind == kWait) {
                asleep += d;
            } else if (e.kind == kLock) {
                locked += d;
            } else if (e.kind == kEncode || e.kind == kWrite || e.kind == kWriteAt || e.kind == kCommit ||
                       e.kind == kClaim || e.kind == kRender || e.kind == kDiscard) {
                busy += d;
                cpu += e.cpu;
                faults += e.faults;
            }
        }
        if (!seen) continue;
        // The host's thread from the export's start to its end; the others from their first event to their last.
        const double span = t == 0 ? total : last - first;
        std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f | %lld | %.1f |\n", role(t).c_str(), ms(busy), ms(cpu),
                    ms(asleep), ms(locked), ms(span - busy - asleep - locked), static_cast<long long>(faults),
                    1e-3 * faults * firstTouch);
    }
}

void PrintTimeline(const std::vector<Event>& trace, double exportStart, int32_t firstFrame, int32_t lastFrame,
                   int32_t writer) {
    std::printf("\nTimeline of frames %d-%d (ms from the export's start; thread, event, frame/band, duration us "
                "(processor us), fresh pages)\n```\n",
                firstFrame, lastFrame);
    double from = 1e30, to = 0;
    for (const Event& e : trace) {
        if ((e.kind == kRender || e.kind == kSubmit) && e.frame >= firstFrame && e.frame <= lastFrame) {
            from = std::min(from, e.start);
            to = std::max(to, e.end);
        }
    }
    std::vector<Event> shown;
    for (const Event& e : trace) {
        if (e.end >= from && e.start <= to) shown.push_back(e);
    }
    std::sort(shown.begin(), shown.end(), [](const Event& a, const Event& b) { return a.start < b.start; });
    for (const Event& e : shown) {
        const std::string who = e.thread == 0 ? "host" : e.thread == writer ? "writer" : "pool" + std::to_string(e.thread);
        char where[32] = "";
        if (e.band >= 0) std::snprintf(where, sizeof where, "f%d b%d", e.frame, e.band);
        else if (e.frame >= 0) std::snprintf(where, sizeof where, "f%d", e.frame);
        char cpu[32] = "";
        if (e.kind != kWait && e.kind != kLock) std::snprintf(cpu, sizeof cpu, "(cpu %.0f)", 1e6 * e.cpu);
        std::printf("%9.3f %-7s %-16s %-9s %8.0f us %-11s %s\n", 1e3 * (e.start - exportStart), who.c_str(),
                    kEventNames[e.kind], where, 1e6 * (e.end - e.start), cpu,
                    e.faults > 0 ? (std::to_string(e.faults) + " pages").c_str() : "");
    }
    std::printf("```\n");
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(_WIN32)
    // As pipeline_bench: freed buffers go back to the system, as Windows' heap does with blocks this large.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    int32_t width = 1920, height = 1080, frames = 30, repetitions = 5;
    double renderOverPlain = 1.0;
    int32_t showFrom = 0, showTo = 3, showSteady = -1;
    bool noFaults = false;
    int32_t traced = kFresh;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) frames = std::atoi(argv[++i]);
        else if (arg == "--repetitions" && i + 1 < argc) repetitions = std::atoi(argv[++i]);
        else if (arg == "--size" && i + 2 < argc) {
            width = std::atoi(argv[++i]);
            height = std::atoi(argv[++i]);
        } else if (arg == "--render" && i + 1 < argc) renderOverPlain = std::atof(argv[++i]);
        else if (arg == "--show" && i + 2 < argc) {
            showFrom = std::atoi(argv[++i]);
            showTo = std::atoi(argv[++i]);
        } else if (arg == "--steady" && i + 1 < argc) showSteady = std::atoi(argv[++i]);
        else if (arg == "--no-faults") noFaults = true;
        else if (arg == "--trace" && i + 1 < argc) traced = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: export_timeline [--frames N] [--repetitions N] [--size W H] [--render R/W] "
                                 "[--show FIRST LAST] [--steady FRAME] [--no-faults] [--trace VARIANT]\n"
                                 "VARIANT: 0 fresh buffers, 1 buffers touched before, 2 huge pages, 3 R = 0\n"
                                 "files go to TAVELIN_BENCH_DIR (/dev/shm by default)\n");
            return 2;
        }
    }
    countFaults = !noFaults;
    const char* base = std::getenv("TAVELIN_BENCH_DIR");
#if defined(_WIN32)
    const std::string root = base != nullptr ? base : "Z:/dev/shm";
    const std::string directory = root + "/tavelin-timeline-" + std::to_string(GetCurrentProcessId());
#else
    const std::string root = base != nullptr ? base : "/dev/shm";
    const std::string directory = root + "/tavelin-timeline-" + std::to_string(getpid());
#endif
    std::filesystem::create_directories(directory);
    ThisThread();  // the host's thread is thread 0
    LendTouchedMemory();

    for (int i = 0; i < kDistinctFrames; ++i) {
        host.sources.push_back(MakeBenchFrame(width, height));
        host.sources.back()[0] = static_cast<uint16_t>(i);
    }
    ExportSettings settings = SnapshotSettings();
    settings.compression = kCompressionNone;
    settings.divideByAlpha = 0;
    settings.writeAlpha = 1;
    if (ReplaceSettings(settings) != kSettingsAccepted) return 1;
    static const FileCalls timed = {TimedClaim,      TimedWrite,     TimedWriteAt,
                                    kSystemFileCalls.flushOutput, TimedCommit, TimedDiscard,
                                    kSystemFileCalls.removeLeftoverOutput, TimedFolderFree, TimedFileBytes,
                                    kSystemFileCalls.openInput, kSystemFileCalls.inputBytes,
                                    kSystemFileCalls.readInputAt, kSystemFileCalls.closeInput};
    ReplaceFileCalls(&timed);

    // The plain write's bytes from a warm-up export, and W.
    Export(width, height, kDistinctFrames, directory + "/warm.exr", DefaultPipelineLimits());
    std::vector<std::vector<uint8_t>> files;
    for (int i = 0; i < kDistinctFrames; ++i) {
        std::ifstream stream(FramePath(directory, "warm", i), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    DeleteFrames(directory, "warm", kDistinctFrames);
    std::vector<double> plainRuns, copies;
    for (int i = 0; i < 5; ++i) {
        const double start = Now();
        WritePlainly(files, directory, frames);
        plainRuns.push_back((Now() - start) / frames);
        DeleteFrames(directory, "plain", frames);
        copies.push_back(CopyPerFrame(frames));
    }
    const double plainWrite = Median(plainRuns);
    const double renderFixed = renderOverPlain * plainWrite;
    const double firstTouch = FirstTouchMicroseconds();

    // Variants in turn, shuffled per repetition; each against the plain write run just before it.
    std::mt19937 order(20261215);
    std::vector<std::vector<double>> ratios(kVariantCount), exportMs(kVariantCount), plainMs(kVariantCount),
        pages(kVariantCount), bandPages(kVariantCount), freshFrameCounts(kVariantCount);
    std::vector<std::vector<std::vector<double>>> shares(kVariantCount, std::vector<std::vector<double>>(kPartCount));
    std::vector<double> copyMs;
    std::vector<Event> kept;
    double keptStart = 0, keptEnd = 0, keptRatio = 0, keptCopy = 0, keptPlain = 0;
    std::vector<double> freshRatios;
    for (int r = 0; r < repetitions; ++r) {
        std::vector<int32_t> sequence;
        for (int32_t v = 0; v < kVariantCount; ++v) {
#if defined(_WIN32)
            if (v == kHugePages) continue;  // no such memory under Windows without a privilege
#endif
            sequence.push_back(v);
        }
        std::shuffle(sequence.begin(), sequence.end(), order);
        for (int32_t v : sequence) {
            const double copy = CopyPerFrame(frames);
            copyMs.push_back(1e3 * copy);
            double start = Now();
            WritePlainly(files, directory, frames);
            const double plain = Now() - start;
            DeleteFrames(directory, "plain", frames);
            PipelineLimits limits = DefaultPipelineLimits();
            if (v == kHugePages) limits.allocate = AllocateHuge;
            if (v == kTouched) limits.allocate = AllocateTouched;
            host.renderSeconds = v == kPlainRender ? 0 : renderFixed;
            for (auto& counter : bandEncodings) counter = 0;
            eventCount = 0;
            tracing = true;
            const int64_t faultsBefore = ProcessFaults();
            start = Now();
            Export(width, height, frames, directory + "/export.exr", limits);
            const double end = Now();
            tracing = false;
            pages[v].push_back(static_cast<double>(ProcessFaults() - faultsBefore));
            const double nBound = frames * (host.renderSeconds + copy);
            const Parts parts = Attribute(events, std::min<size_t>(eventCount, kMaxEvents), start, end, frames,
                                          host.renderSeconds, copy);
            for (int32_t part = 0; part < kPartCount; ++part) shares[v][part].push_back(PartOf(parts, part) / nBound);
            bandPages[v].push_back(static_cast<double>(parts.bandPages));
            freshFrameCounts[v].push_back(parts.freshFrames);
            DeleteFrames(directory, "export", frames);
            const double bound = std::max(frames * (host.renderSeconds + copy), plain);
            ratios[v].push_back((end - start) / bound);
            exportMs[v].push_back(1e3 * (end - start) / frames);
            plainMs[v].push_back(1e3 * plain / frames);
            if (v == traced) {
                freshRatios.push_back((end - start) / bound);
                // Keep the trace of the export nearest the fresh median so far.
                const double median = Median(freshRatios);
                if (kept.empty() || std::abs((end - start) / bound - median) < std::abs(keptRatio - median)) {
                    kept.assign(events, events + std::min<size_t>(eventCount, kMaxEvents));
                    keptStart = start;
                    keptEnd = end;
                    keptRatio = (end - start) / bound;
                    keptCopy = copy;
                    keptPlain = plain / frames;
                }
            }
        }
    }
    std::printf("%dx%d, %d frames, files in %s, R = %.2f x W = %.2f ms, %d repetitions (median, min-max); "
                "first touch %.1f us per 4 KiB page; one-thread copy %s ms per frame\n",
                width, height, frames, root.c_str(), renderOverPlain, 1e3 * plainWrite, repetitions, firstTouch,
                Figure(copyMs, 1, "%.2f").c_str());
    std::printf("| variant | export ms per frame | plain write ms per frame | x max(n (R + copy), plain write) "
                "| fresh pages per export (process) |\n|---|---|---|---|---|\n");
    for (int32_t v = 0; v < kVariantCount; ++v) {
        std::printf("| %s | %s | %s | %s | %s |\n", kVariantNames[v], Figure(exportMs[v], 1, "%.2f").c_str(),
                    Figure(plainMs[v], 1, "%.2f").c_str(), Figure(ratios[v], 1, "%.3f").c_str(),
                    Figure(pages[v], 1, "%.0f").c_str());
    }
    std::printf("\nEach export against n (R + copy), part by part: share of n (R + copy), median (min-max) of the "
                "repetitions; the host's thread is the critical path when R >= W\n| part |");
    // R = 0 has no place here: the plain write bounds it, not the host's thread.
    for (int32_t v = 0; v < kPlainRender; ++v) std::printf(" %s |", kVariantNames[v]);
    std::printf("\n|---|");
    for (int32_t v = 0; v < kPlainRender; ++v) std::printf("---|");
    std::printf("\n");
    for (int32_t part = 0; part < kPartCount; ++part) {
        std::printf("| %s |", kPartNames[part]);
        for (int32_t v = 0; v < kPlainRender; ++v) std::printf(" %s |", Figure(shares[v][part], 1, "%+.3f").c_str());
        std::printf("\n");
    }
    std::printf("| pages the bands touched first |");
    for (int32_t v = 0; v < kPlainRender; ++v) std::printf(" %s |", Figure(bandPages[v], 1, "%.0f").c_str());
    std::printf("\n| frames whose bands touched fresh pages |");
    for (int32_t v = 0; v < kPlainRender; ++v) std::printf(" %s |", Figure(freshFrameCounts[v], 1, "%.0f").c_str());
    std::printf("\n");
    std::printf("(traced below: the %s export nearest its variant's median)\n", kVariantNames[traced]);
    PrintSummary(kept, keptStart, keptEnd, frames, traced == kPlainRender ? 0 : renderFixed, keptCopy, keptPlain, firstTouch);
    int32_t writer = -1;
    for (const Event& e : kept) {
        if (e.kind == kWrite) {
            writer = e.thread;
            break;
        }
    }
    PrintTimeline(kept, keptStart, showFrom, showTo, writer);
    if (showSteady >= 0) PrintTimeline(kept, keptStart, showSteady, showSteady, writer);
    std::filesystem::remove_all(directory);
    return 0;
}
