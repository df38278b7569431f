// The files of the export benches: frames named base_00000.exr … in a directory, removed after
// each case, the plain write every export is measured against, and the export itself through the
// module's `output` with chosen limits.
#pragma once
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pipeline/frame_pipeline.h"
#include "plugin/host_contract.h"
#include "plugin/output_entry.h"

// Returns directory/base_NNNNN.exr.
inline std::string FramePath(const std::string& directory, const char* base, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%05d.exr", base, frame);
    return directory + "/" + name;
}

// Removes frames 0 … frames - 1 of base. Returns nothing.
inline void DeleteFrames(const std::string& directory, const char* base, int frames) {
    for (int frame = 0; frame < frames; ++frame) std::remove(FramePath(directory, base, frame).c_str());
}

// The limit: each file's finished bytes written front to back in 1 MiB calls (WriteFile on
// Windows), as frames plain_NNNNN.exr. Returns nothing; aborts when a write fails.
inline void WritePlainly(const std::vector<std::vector<uint8_t>>& files, const std::string& directory, int frames) {
    constexpr size_t kChunk = 1 << 20;
    for (int frame = 0; frame < frames; ++frame) {
        const std::vector<uint8_t>& bytes = files[frame % files.size()];
#if defined(_WIN32)
        const HANDLE file = CreateFileA(FramePath(directory, "plain", frame).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        for (size_t at = 0; at < bytes.size(); at += kChunk) {
            DWORD written = 0;
            if (!WriteFile(file, bytes.data() + at, static_cast<DWORD>(std::min(kChunk, bytes.size() - at)), &written,
                           nullptr)) {
                std::abort();
            }
        }
        CloseHandle(file);
#else
        const int descriptor = open(FramePath(directory, "plain", frame).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (size_t at = 0; at < bytes.size(); at += kChunk) {
            if (write(descriptor, bytes.data() + at, std::min(kChunk, bytes.size() - at)) < 0) std::abort();
        }
        close(descriptor);
#endif
    }
}

// The host's callbacks of an export bench.
struct BenchHostCalls {
    const void*(HOST_CALL* fetchFrame)(int32_t frameIndex, uint32_t formatCode);
    bool(HOST_CALL* abortRequested)();
    void(HOST_CALL* reportProgress)(int32_t frameIndex, int32_t frameCount);
};

// Exports frames frames of width × height to path (an ASCII path; frames path_00000.exr …)
// through the module's `output` with limits. Returns what `output` returned.
inline bool ExportFrames(int32_t width, int32_t height, int32_t frames, const std::string& path,
                         const PipelineLimits& limits, const BenchHostCalls& calls) {
    const std::u16string text(path.begin(), path.end());
    HostOutputRecord record{};
    record.width = width;
    record.height = height;
    record.frameCount = frames;
    record.outputPath = text.c_str();
    record.fetchFrame = calls.fetchFrame;
    record.abortRequested = calls.abortRequested;
    record.reportProgress = calls.reportProgress;
    return ExportForHost(&record, limits);
}
