// Whole exports through the core, natively, in one run: the plain write of the files' bytes, the
// export with every frame written on the host's thread (synchronous) and through the frame
// pipeline, each with a host that serves frames at once (R = 0) and one that renders each frame
// for about one frame's plain-write time (R ≈ W). Cases are shuffled in every repetition and
// ratios are taken within a repetition. Then the memory of 200 exports in one process.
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

#include "bench_frames.h"
#include "export/output_sequence.h"

namespace {

// Frames the host serves in turn, so that the source is not simply the last frame in cache.
constexpr int kDistinctFrames = 4;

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

const void* HOST_CALL FetchFrame(int32_t frameIndex, uint32_t) {
    const double start = Now();
    while (Now() - start < host.renderSeconds) {
    }
    host.servedAt = Now();
    return host.sources[frameIndex % kDistinctFrames].data();
}
bool HOST_CALL NeverAbort() { return false; }
// The time from serving a frame to the next progress report is the module's on the host's thread.
void HOST_CALL Progress(int32_t, int32_t) {
    if (host.servedAt > 0) host.handOvers.push_back(Now() - host.servedAt);
    if (host.samplePrivateBytes) host.peakPrivateBytes = std::max(host.peakPrivateBytes, PrivateBytes());
}

bool Export(int32_t width, int32_t height, int32_t frames, const std::string& path, const PipelineLimits& limits) {
    const std::u16string text(path.begin(), path.end());
    HostOutputRecord record{};
    record.width = width;
    record.height = height;
    record.frameCount = frames;
    record.outputPath = text.c_str();
    record.fetchFrame = FetchFrame;
    record.abortRequested = NeverAbort;
    record.reportProgress = Progress;
    host.servedAt = 0;
    return ExportSequence(&record, limits);
}

std::string FramePath(const std::string& directory, const char* base, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%05d.exr", base, frame);
    return directory + "/" + name;
}

void DeleteFrames(const std::string& directory, const char* base, int frames) {
    for (int frame = 0; frame < frames; ++frame) std::remove(FramePath(directory, base, frame).c_str());
}

// The limit: each file's finished bytes written front to back in 1 MiB chunks.
void WritePlainly(const std::vector<std::vector<uint8_t>>& files, const std::string& directory, int frames) {
    constexpr size_t kChunk = 1 << 20;
    for (int frame = 0; frame < frames; ++frame) {
        const std::vector<uint8_t>& bytes = files[frame % kDistinctFrames];
        const int descriptor = open(FramePath(directory, "plain", frame).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (size_t at = 0; at < bytes.size(); at += kChunk) {
            if (write(descriptor, bytes.data() + at, std::min(kChunk, bytes.size() - at)) < 0) std::abort();
        }
        close(descriptor);
    }
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::string Figure(const std::vector<double>& values, double scale, const char* format) {
    char text[96];
    const std::string f = std::string(format) + " (" + format + "-" + format + ")";
    std::snprintf(text, sizeof text, f.c_str(), scale * Median(values), scale * *std::min_element(values.begin(), values.end()),
                  scale * *std::max_element(values.begin(), values.end()));
    return text;
}

PipelineLimits FramesInFlight(int32_t frames) {
    PipelineLimits limits = DefaultPipelineLimits();
    limits.framesInFlight = frames;
    return limits;
}
PipelineLimits Synchronous() { return FramesInFlight(0); }

void RunSize(int32_t width, int32_t height, int frames, int repetitions, const std::string& directory, std::mt19937& order) {
    host.sources.clear();
    for (int i = 0; i < kDistinctFrames; ++i) {
        host.sources.push_back(MakeBenchFrame(width, height));
        host.sources.back()[0] = static_cast<uint16_t>(i);
    }
    // Warm-up, untimed, which also gives the plain writes their bytes.
    host.renderSeconds = 0;
    Export(width, height, kDistinctFrames, directory + "/warm.exr", DefaultPipelineLimits());
    std::vector<std::vector<uint8_t>> files;
    for (int i = 0; i < kDistinctFrames; ++i) {
        std::ifstream stream(FramePath(directory, "warm", i), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    DeleteFrames(directory, "warm", kDistinctFrames);
    // R: one frame's plain-write time, measured here.
    std::vector<double> plainRuns;
    for (int i = 0; i < 5; ++i) {
        const double start = Now();
        WritePlainly(files, directory, frames);
        plainRuns.push_back((Now() - start) / frames);
        DeleteFrames(directory, "plain", frames);
    }
    const double render = Median(plainRuns);

    struct Case {
        const char* name;
        bool plain;
        PipelineLimits limits;
        double renderSeconds;
        std::vector<double> seconds, overPlain, overBound, handOvers;
    };
    std::vector<Case> cases = {
        {"plain write of the same bytes", true, Synchronous(), 0, {}, {}, {}, {}},
        {"synchronous export, R = 0", false, Synchronous(), 0, {}, {}, {}, {}},
        {"pipelined export, R = 0", false, DefaultPipelineLimits(), 0, {}, {}, {}, {}},
        {"synchronous export, R = W", false, Synchronous(), render, {}, {}, {}, {}},
        {"pipelined export, R = W", false, DefaultPipelineLimits(), render, {}, {}, {}, {}},
        {"pipelined export, 3 frames in flight, R = W", false, FramesInFlight(3), render, {}, {}, {}, {}},
    };
    std::vector<size_t> sequence(cases.size());
    for (size_t i = 0; i < sequence.size(); ++i) sequence[i] = i;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        std::shuffle(sequence.begin(), sequence.end(), order);
        std::vector<double> taken(cases.size());
        for (size_t index : sequence) {
            Case& c = cases[index];
            host.renderSeconds = c.renderSeconds;
            host.handOvers.clear();
            const double start = Now();
            if (c.plain) WritePlainly(files, directory, frames);
            else Export(width, height, frames, directory + "/export.exr", c.limits);
            taken[index] = Now() - start;
            c.handOvers.insert(c.handOvers.end(), host.handOvers.begin(), host.handOvers.end());
            DeleteFrames(directory, c.plain ? "plain" : "export", frames);
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            cases[i].seconds.push_back(taken[i]);
            cases[i].overPlain.push_back(taken[i] / taken[0]);
            cases[i].overBound.push_back(taken[i] / std::max(frames * cases[i].renderSeconds, taken[0]));
        }
    }
    std::printf("\n%dx%d, %d frames of %zu bytes, R = W = %.2f ms, %d repetitions (median, min-max)\n", width, height,
                frames, files[0].size(), 1e3 * render, repetitions);
    std::printf("| case | ms per frame | x plain write | x max(n R, plain write) | ms on the host's thread per frame |\n"
                "|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        std::printf("| %s | %s | %s | %s | %s |\n", c.name, Figure(c.seconds, 1e3 / frames, "%.2f").c_str(),
                    Figure(c.overPlain, 1, "%.2f").c_str(), Figure(c.overBound, 1, "%.2f").c_str(),
                    c.handOvers.empty() ? "" : Figure(c.handOvers, 1e3, "%.2f").c_str());
    }
    std::fflush(stdout);
}

// 200 exports of two 1080p frames in one process: private bytes before, at their highest while
// exporting (sampled at every progress report) and after.
void RunMemory(int exports, const std::string& directory) {
    constexpr int32_t kWidth = 1920, kHeight = 1080;
    host.sources.clear();
    for (int i = 0; i < kDistinctFrames; ++i) host.sources.push_back(MakeBenchFrame(kWidth, kHeight));
    host.renderSeconds = 0;
    Export(kWidth, kHeight, 2, directory + "/memory.exr", DefaultPipelineLimits());  // the process's first use
    DeleteFrames(directory, "memory", 2);
    const uint64_t before = PrivateBytes();
    host.peakPrivateBytes = before;
    host.samplePrivateBytes = true;
    for (int i = 0; i < exports; ++i) {
        Export(kWidth, kHeight, 3, directory + "/memory.exr", DefaultPipelineLimits());
        DeleteFrames(directory, "memory", 3);
    }
    host.samplePrivateBytes = false;
    const uint64_t after = PrivateBytes();
    const double frameBytes = 8.0 * kWidth * kHeight;
    const double budget = std::min(kDefaultFramesInFlight * frameBytes, static_cast<double>(kDefaultBudgetBytes));
    std::printf("\nmemory: %d exports of 3 frames of 1920x1080 in one process; private bytes before %.1f MiB, "
                "after %.1f MiB (%+.1f MiB); highest while exporting: %.1f MiB above before "
                "(budget %.1f MiB + 2 MiB = %.1f MiB)\n",
                exports, before / 1048576.0, after / 1048576.0, (static_cast<double>(after) - before) / 1048576.0,
                (static_cast<double>(host.peakPrivateBytes) - before) / 1048576.0, budget / 1048576.0,
                budget / 1048576.0 + 2);
}

}  // namespace

int main(int argc, char** argv) {
    // glibc raises its mmap threshold after the first large block is freed and then keeps freed
    // frame buffers in its heap; a fixed threshold hands them back, so that the figures show what
    // the exports hold rather than what the allocator caches.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else {
            std::fprintf(stderr, "usage: pipeline_bench [--quick]\n");
            return 2;
        }
    }
    // Memory-backed storage, as the other benchmarks: no disk writeback in the middle of a run.
    const char* base = std::getenv("TAVELIN_BENCH_DIR");
    const std::string root = base != nullptr ? base : std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    const std::string directory = root + "/tavelin-pipeline-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    std::mt19937 order(20261214);
    RunSize(1920, 1080, quick ? 12 : 24, quick ? 3 : 7, directory, order);
    RunSize(3840, 2160, quick ? 6 : 12, quick ? 3 : 7, directory, order);
    RunMemory(quick ? 50 : 200, directory);
    std::filesystem::remove_all(directory);
    return 0;
}
