// A host for tests and benchmarks: serves frames of a chosen geometry through a real
// HostOutputRecord, records every callback, and can deliver null frames or too-small buffers on
// chosen frames, or frames of the caller's own memory as they are.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plugin/host_contract.h"

namespace testing_host {

struct FakeHost {
    int32_t width = 2;
    int32_t height = 2;
    int32_t frameCount = 3;
    std::u16string path;
    std::set<int32_t> nullFrames;                    // fetchFrame returns null for these
    std::set<int32_t> onlyFrames;                    // when not empty, null for every other frame
    std::function<void(int32_t)> beforeFetch;        // runs just before a frame is served
    int32_t abortFrom = -1;                          // abortRequested answers true once progress reached this frame
    size_t servedPixels = SIZE_MAX;                  // pixels in each served buffer; SIZE_MAX: width × height
    std::function<void(int32_t, uint16_t*)> fill;    // when set, fills frame i's pixels instead of Sample
    std::function<const void*(int32_t)> serve;       // when set, what frame i is served as (the caller's, not copied)
    std::function<void(int32_t)> onProgress;         // when set, runs on every progress report

    std::vector<int32_t> fetched;                    // frame indices asked for, in order
    std::vector<uint32_t> formats;                   // format codes asked for
    std::vector<int32_t> progress;                   // `current` of every progress report
    int32_t aborts = 0;                              // abortRequested calls

    // Frame i's pixels: every sample distinct within the frame and different between frames.
    static uint16_t Sample(int32_t frame, size_t pixel, int sample) {
        return static_cast<uint16_t>(0x3C00 + ((frame * 7 + static_cast<int32_t>(pixel) * 4 + sample) & 0x3FF));
    }

    // Runs one export through OutputSequence-like entry `output` and returns its result.
    bool Run(bool(HOST_CALL* output)(HostOutputRecord*)) {
        HostOutputRecord record;
        std::memset(&record, 0xA5, sizeof record);  // fields the module must not rely on
        record.width = width;
        record.height = height;
        record.frameCount = frameCount;
        record.outputPath = path.c_str();
        record.fetchFrame = &Fetch;
        record.abortRequested = &Abort;
        record.reportProgress = &Progress;
        active = this;
        const bool result = output(&record);
        active = nullptr;
        return result;
    }

  private:
    std::unique_ptr<uint16_t[]> frame;  // exactly the served size, so overruns are caught by ASan

    // The module calls back on the thread that called `output`, so each thread serves its own export.
    static inline thread_local FakeHost* active = nullptr;

    static const void* HOST_CALL Fetch(int32_t frameIndex, uint32_t formatCode) {
        FakeHost& host = *active;
        host.fetched.push_back(frameIndex);
        host.formats.push_back(formatCode);
        if (host.beforeFetch) host.beforeFetch(frameIndex);
        if (host.nullFrames.count(frameIndex) != 0) return nullptr;
        if (!host.onlyFrames.empty() && host.onlyFrames.count(frameIndex) == 0) return nullptr;
        if (host.serve) return host.serve(frameIndex);
        size_t pixels = host.servedPixels;
        if (pixels == SIZE_MAX) {
            pixels = host.width > 0 && host.height > 0
                         ? static_cast<size_t>(host.width) * static_cast<size_t>(host.height) : 0;
        }
        // new[] of zero units still gives a non-null pointer, which must not be read through.
        host.frame.reset(new uint16_t[pixels * 4]);
        if (host.fill) {
            host.fill(frameIndex, host.frame.get());
            return host.frame.get();
        }
        for (size_t p = 0; p < pixels; ++p)
            for (int s = 0; s < 4; ++s) host.frame[p * 4 + s] = Sample(frameIndex, p, s);
        return host.frame.get();
    }
    static bool HOST_CALL Abort() {
        ++active->aborts;
        return active->abortFrom >= 0 && !active->progress.empty() && active->progress.back() >= active->abortFrom;
    }
    static void HOST_CALL Progress(int32_t current, int32_t /*total*/) {
        active->progress.push_back(current);
        if (active->onProgress) active->onProgress(current);
    }
};

// Indices 0 … count − 1.
inline std::vector<int32_t> Indices(int32_t count) {
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < count; ++i) indices.push_back(i);
    return indices;
}

}  // namespace testing_host
