// End to end under Wine: the built module exports N frames through its table as the host would
// drive it, and in the same run this program writes the very same bytes itself with
// CreateFileW/WriteFile, the limit. The module is run twice over: as built (the frame pipeline)
// and as tavelin_synchronous.auo2 (every frame written on the host's thread), each with a host
// that serves frames at once (R = 0) and one that renders each frame for about one frame's
// plain-write time (R = W); the pipelined one also with the division on. Cases are shuffled in
// every repetition; ratios are taken within each repetition. Then compressed exports (ZIPS and PIZ
// by default) of three kinds of 1080p frame with a host that renders R = 30 ms per frame, against
// n × R; and the process's private bytes over 200 exports.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "../tests/settings/dialog_driver.h"
#include "bench_frames.h"
#include "codec_images.h"
#include "sample_clip.h"
#include "pipeline/frame_pipeline.h"
#include "plugin/host_contract.h"

namespace {

// Frames the host serves in turn, so that the source is not simply the last frame in cache.
constexpr int kDistinctFrames = 4;

struct Job {
    int32_t width = 1920, height = 1080, frames = 24, repetitions = 7;
    std::wstring directory;
    std::vector<std::vector<uint16_t>> sources;
    double renderSeconds = 0;
    bool samplePrivateBytes = false;
    SIZE_T peakPrivateBytes = 0;
    double servedAt = 0;            // when the last frame was served; 0: none yet in this export
    std::vector<double> handOvers;  // from a frame's serving to the next progress report
};
Job job;

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The process's private bytes (its commit charge). Wine leaves PrivateUsage at 0 and gives the
// same figure as PagefileUsage, which is what Windows reports there too.
SIZE_T PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

// The host renders the frame (R of CPU on its own thread) before serving it.
const void* HOST_CALL FetchFrame(int32_t frameIndex, uint32_t) {
    const double start = Now();
    while (Now() - start < job.renderSeconds) {
    }
    job.servedAt = Now();
    return job.sources[frameIndex % kDistinctFrames].data();
}
bool HOST_CALL NeverAbort() { return false; }
// The time from serving a frame to the next progress report is the module's on the host's thread.
void HOST_CALL Progress(int32_t, int32_t) {
    if (job.servedAt > 0) job.handOvers.push_back(Now() - job.servedAt);
    if (job.samplePrivateBytes) job.peakPrivateBytes = std::max(job.peakPrivateBytes, PrivateBytes());
}

std::wstring FramePath(const wchar_t* base, int frame) {
    wchar_t name[64];
    std::swprintf(name, 64, L"%ls_%05d.exr", base, frame);
    return job.directory + L"\\" + name;
}

void DeleteFrames(const wchar_t* base, int frames) {
    for (int frame = 0; frame < frames; ++frame) DeleteFileW(FramePath(base, frame).c_str());
}

void ExportThroughModule(const dialog_driver::LoadedModule& loaded, const wchar_t* base, int32_t frames) {
    const std::wstring path = job.directory + L"\\" + base + L".exr";
    const std::u16string text(path.begin(), path.end());
    HostOutputRecord record{};
    record.width = job.width;
    record.height = job.height;
    record.frameCount = frames;
    record.outputPath = text.c_str();
    record.fetchFrame = FetchFrame;
    record.abortRequested = NeverAbort;
    record.reportProgress = Progress;
    job.servedAt = 0;
    loaded.table->output(&record);
}

// The limit: each file's finished bytes written front to back in 1 MiB WriteFile calls.
void WriteFilesPlainly(const std::vector<std::vector<uint8_t>>& files, const wchar_t* base) {
    constexpr DWORD kChunk = 1 << 20;
    for (int frame = 0; frame < job.frames; ++frame) {
        const std::vector<uint8_t>& bytes = files[frame % kDistinctFrames];
        const HANDLE file = CreateFileW(FramePath(base, frame).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        for (size_t at = 0; at < bytes.size(); at += kChunk) {
            DWORD written = 0;
            const DWORD count = static_cast<DWORD>(std::min<size_t>(kChunk, bytes.size() - at));
            WriteFile(file, bytes.data() + at, count, &written, nullptr);
        }
        CloseHandle(file);
    }
}

std::vector<uint8_t> ReadWhole(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    for (size_t at = 0; at < bytes.size(); at += read) {
        if (!ReadFile(file, bytes.data() + at, static_cast<DWORD>(std::min<size_t>(1 << 30, bytes.size() - at)), &read,
                      nullptr) ||
            read == 0)
            break;
    }
    CloseHandle(file);
    return bytes;
}

void SetDivision(const dialog_driver::LoadedModule& loaded, bool on) {
    dialog_driver::Configure(loaded, [on](HWND dialog) {
        if (dialog == nullptr) return;
        if (dialog_driver::BoxChecked(dialog) != on) dialog_driver::Click(dialog, SETTINGS_DIVIDE_BOX);
        dialog_driver::Click(dialog, IDOK);
    });
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::string Figure(const std::vector<double>& values, double scale) {
    char text[96];
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", scale * Median(values),
                  scale * *std::min_element(values.begin(), values.end()),
                  scale * *std::max_element(values.begin(), values.end()));
    return text;
}

const wchar_t* Option(int argc, wchar_t** argv, const wchar_t* name, const wchar_t* fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wcscmp(argv[i], name) == 0) return argv[i + 1];
    }
    return fallback;
}

void RunSize(const dialog_driver::LoadedModule& pipelined, const dialog_driver::LoadedModule& synchronous,
             std::mt19937& shuffle) {
    job.sources.clear();
    for (int i = 0; i < kDistinctFrames; ++i) {
        job.sources.push_back(MakeBenchFrame(job.width, job.height));
        job.sources.back()[0] = static_cast<uint16_t>(i);  // frames differ
    }
    // Warm-up, untimed, which also gives the plain writes their bytes; then R, one frame's
    // plain-write time, measured here.
    job.renderSeconds = 0;
    SetDivision(pipelined, false);
    SetDivision(synchronous, false);
    ExportThroughModule(pipelined, L"warm", kDistinctFrames);
    std::vector<std::vector<uint8_t>> files;
    for (int i = 0; i < kDistinctFrames; ++i) files.push_back(ReadWhole(FramePath(L"warm", i)));
    DeleteFrames(L"warm", kDistinctFrames);
    std::vector<double> plainRuns;
    for (int i = 0; i < 5; ++i) {
        const double start = Now();
        WriteFilesPlainly(files, L"plain");
        plainRuns.push_back((Now() - start) / job.frames);
        DeleteFrames(L"plain", job.frames);
    }
    const double render = Median(plainRuns);

    struct Case {
        const char* name;
        const dialog_driver::LoadedModule* module;  // null: the plain write
        bool divide;
        double renderSeconds;
        std::vector<double> seconds, overPlain, overBound, handOvers;
    };
    std::vector<Case> cases = {
        {"plain WriteFile of the same bytes", nullptr, false, 0, {}, {}, {}, {}},
        {"synchronous export, R = 0", &synchronous, false, 0, {}, {}, {}, {}},
        {"pipelined export, R = 0", &pipelined, false, 0, {}, {}, {}, {}},
        {"pipelined export, division on, R = 0", &pipelined, true, 0, {}, {}, {}, {}},
        {"synchronous export, R = W", &synchronous, false, render, {}, {}, {}, {}},
        {"pipelined export, R = W", &pipelined, false, render, {}, {}, {}, {}},
    };
    std::vector<size_t> order(cases.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int repetition = 0; repetition < job.repetitions; ++repetition) {
        std::shuffle(order.begin(), order.end(), shuffle);
        std::vector<double> taken(cases.size());
        for (size_t index : order) {
            const Case& c = cases[index];
            if (c.module != nullptr) SetDivision(*c.module, c.divide);
            job.renderSeconds = c.renderSeconds;
            job.handOvers.clear();
            const double start = Now();
            if (c.module == nullptr) WriteFilesPlainly(files, L"plain");
            else ExportThroughModule(*c.module, L"export", job.frames);
            taken[index] = Now() - start;
            cases[index].handOvers.insert(cases[index].handOvers.end(), job.handOvers.begin(), job.handOvers.end());
            DeleteFrames(c.module == nullptr ? L"plain" : L"export", job.frames);
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            cases[i].seconds.push_back(taken[i]);
            cases[i].overPlain.push_back(taken[i] / taken[0]);
            cases[i].overBound.push_back(taken[i] / std::max(job.frames * cases[i].renderSeconds, taken[0]));
        }
    }
    SetDivision(pipelined, false);

    std::printf("\nWine end to end: %dx%d, %d frames of %zu bytes, R = W = %.2f ms, %d repetitions (median, min-max)\n",
                job.width, job.height, job.frames, files[0].size(), 1e3 * render, job.repetitions);
    std::printf("| case | ms per frame | x plain WriteFile | x max(n R, plain WriteFile) | ms on the host's thread per "
                "frame |\n|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        std::printf("| %s | %s | %s | %s | %s |\n", c.name, Figure(c.seconds, 1e3 / job.frames).c_str(),
                    Figure(c.overPlain, 1).c_str(), Figure(c.overBound, 1).c_str(),
                    c.handOvers.empty() ? "" : Figure(c.handOvers, 1e3).c_str());
    }
    std::fflush(stdout);
}

void SetCompression(const dialog_driver::LoadedModule& loaded, int compression) {
    dialog_driver::Configure(loaded, [compression](HWND dialog) {
        if (dialog == nullptr) return;
        dialog_driver::SettingsEntry entry;
        entry.compression = compression;
        dialog_driver::EnterSettings(dialog, entry);
    });
}

// HF64 pixels of frame index of a kind: the sample clip, or opaque 8-bit video or noisy float.
std::vector<uint16_t> MakeKindFrame(int kind, int index) {
    std::vector<uint16_t> pixels(static_cast<size_t>(job.width) * job.height * 4);
    if (kind == 0) {
        FillClipFrame(kClipSample, job.width, job.height, 20 + index, pixels.data());
        return pixels;
    }
    const codec_images::PlanarImage image = codec_images::MakeImage(
        kind == 1 ? codec_images::kVideo8Bit : codec_images::kNoisyFloat, job.width, job.height, "BGR", 7 + index);
    for (size_t i = 0; i < static_cast<size_t>(job.width) * job.height; ++i) {
        for (int c = 0; c < 3; ++c) pixels[i * 4 + 2 - c] = image.samples[c * static_cast<size_t>(job.width) * job.height + i];
        pixels[i * 4 + 3] = 0x3C00;
    }
    return pixels;
}

// Compressed exports through the module with a host that renders R per frame, against n × R, and
// with one that serves frames at once (what the compression alone takes).
void RunCompressed(const dialog_driver::LoadedModule& pipelined, const std::vector<int>& compressions,
                   double renderSeconds, int frames, std::mt19937& shuffle) {
    static const char* const kKinds[] = {"sample clip", "8-bit video", "noisy float"};
    static const char* const kNames[] = {"none", "RLE", "ZIPS", "ZIP", "PIZ", "PXR24", "B44", "B44A", "DWAA", "DWAB"};
    job.width = 1920;
    job.height = 1080;
    std::vector<std::vector<std::vector<uint16_t>>> sources(3);
    for (int kind = 0; kind < 3; ++kind) {
        for (int i = 0; i < kDistinctFrames; ++i) sources[kind].push_back(MakeKindFrame(kind, i));
    }
    struct Case {
        int kind, compression;
        double renderSeconds;
        std::vector<double> seconds, overBound, handOvers;
    };
    std::vector<Case> cases;
    for (int compression : compressions) {
        for (int kind = 0; kind < 3; ++kind) {
            for (double render : {renderSeconds, 0.0}) cases.push_back({kind, compression, render, {}, {}, {}});
        }
    }
    SetDivision(pipelined, false);
    // Warm-up, untimed: every case once.
    for (const Case& c : cases) {
        SetCompression(pipelined, c.compression);
        job.sources = sources[c.kind];
        job.renderSeconds = 0;
        ExportThroughModule(pipelined, L"export", kDistinctFrames);
        DeleteFrames(L"export", kDistinctFrames);
    }
    std::vector<size_t> order(cases.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int repetition = 0; repetition < job.repetitions; ++repetition) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (size_t index : order) {
            Case& c = cases[index];
            SetCompression(pipelined, c.compression);
            job.sources = sources[c.kind];
            job.renderSeconds = c.renderSeconds;
            job.handOvers.clear();
            const double start = Now();
            ExportThroughModule(pipelined, L"export", frames);
            const double taken = Now() - start;
            DeleteFrames(L"export", frames);
            c.seconds.push_back(taken);
            if (c.renderSeconds > 0) c.overBound.push_back(taken / (frames * c.renderSeconds));
            c.handOvers.insert(c.handOvers.end(), job.handOvers.begin(), job.handOvers.end());
        }
    }
    SetCompression(pipelined, kCompressionNone);
    std::printf("\nWine, compressed exports through the module: 1920x1080, %d frames, a host that renders R = %.0f ms "
                "per frame and one that serves at once (R = 0), %d repetitions (median, min-max)\n",
                frames, 1e3 * renderSeconds, job.repetitions);
    std::printf("| compression | frame | R ms | ms per frame | x n R | ms on the host's thread per frame |\n"
                "|---|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        std::printf("| %s | %s | %.0f | %s | %s | %s |\n", kNames[c.compression], kKinds[c.kind], 1e3 * c.renderSeconds,
                    Figure(c.seconds, 1e3 / frames).c_str(), c.overBound.empty() ? "" : Figure(c.overBound, 1).c_str(),
                    c.handOvers.empty() ? "" : Figure(c.handOvers, 1e3).c_str());
    }
    std::fflush(stdout);
}

// Exports of three 1080p frames in one process through the module: private bytes before, at
// their highest while exporting (sampled at every progress report) and after.
void RunMemory(const dialog_driver::LoadedModule& pipelined, int exports) {
    job.width = 1920;
    job.height = 1080;
    job.renderSeconds = 0;
    job.sources.clear();
    for (int i = 0; i < kDistinctFrames; ++i) job.sources.push_back(MakeBenchFrame(job.width, job.height));
    ExportThroughModule(pipelined, L"memory", 3);  // the process's first export
    DeleteFrames(L"memory", 3);
    const SIZE_T before = PrivateBytes();
    job.peakPrivateBytes = before;
    job.samplePrivateBytes = true;
    for (int i = 0; i < exports; ++i) {
        ExportThroughModule(pipelined, L"memory", 3);
        DeleteFrames(L"memory", 3);
    }
    job.samplePrivateBytes = false;
    const SIZE_T after = PrivateBytes();
    const double frameBytes = 8.0 * job.width * job.height;
    const double budget = std::min(kDefaultFramesInFlight * frameBytes, static_cast<double>(kDefaultBudgetBytes));
    std::printf("\nWine memory: %d exports of 3 frames of 1920x1080 through the module in one process; private bytes "
                "before %.1f MiB, after %.1f MiB (%+.2f MiB); highest while exporting: %.1f MiB above before (budget "
                "%.1f MiB + 2 MiB = %.1f MiB)\n",
                exports, before / 1048576.0, after / 1048576.0, (static_cast<double>(after) - before) / 1048576.0,
                (static_cast<double>(job.peakPrivateBytes) - before) / 1048576.0, budget / 1048576.0,
                budget / 1048576.0 + 2);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring modulePath = Option(argc, argv, L"--module", L"tavelin.auo2");
    const std::wstring synchronousPath = Option(argc, argv, L"--synchronous-module", L"tavelin_synchronous.auo2");
    const int frames = std::max(1, _wtoi(Option(argc, argv, L"--frames", L"24")));
    job.repetitions = std::max(1, _wtoi(Option(argc, argv, L"--repetitions", L"7")));
    const int memoryExports = std::max(0, _wtoi(Option(argc, argv, L"--memory-exports", L"200")));
    const std::wstring sizes = Option(argc, argv, L"--sizes", L"1920x1080,3840x2160");
    const double renderMs = _wtof(Option(argc, argv, L"--render-ms", L"30"));
    const int compressedFrames = std::max(1, _wtoi(Option(argc, argv, L"--compressed-frames", L"24")));
    // Compressions of the compressed exports, as OpenEXR's tools name them; empty: none of these.
    static const wchar_t* const kCompressionNames[] = {L"none", L"rle",   L"zips", L"zip",  L"piz",
                                                       L"pxr24", L"b44", L"b44a", L"dwaa", L"dwab"};
    std::vector<int> compressions;
    const std::wstring compressionList = Option(argc, argv, L"--compressions", L"zips,piz");
    for (size_t at = 0; at < compressionList.size();) {
        size_t end = compressionList.find(L',', at);
        if (end == std::wstring::npos) end = compressionList.size();
        const std::wstring name = compressionList.substr(at, end - at);
        int found = -1;
        for (int c = kCompressionRle; c < kCompressionCount; ++c) {
            if (name == kCompressionNames[c]) found = c;
        }
        if (found < 0) {
            std::fprintf(stderr, "wine_export_bench: unknown compression in --compressions\n");
            return 2;
        }
        compressions.push_back(found);
        at = end + 1;
    }
    wchar_t temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    job.directory = Option(argc, argv, L"--dir", temporary);
    while (!job.directory.empty() && (job.directory.back() == L'\\' || job.directory.back() == L'/')) job.directory.pop_back();
    job.directory += L"\\tavelin-wine-bench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(job.directory.c_str(), nullptr);

    const dialog_driver::LoadedModule pipelined = dialog_driver::Load(modulePath);
    const dialog_driver::LoadedModule synchronous = dialog_driver::Load(synchronousPath);
    if (pipelined.table == nullptr || synchronous.table == nullptr) {
        std::fprintf(stderr, "usage: wine_export_bench [--module PATH] [--synchronous-module PATH] [--dir DIR] "
                             "[--frames N] [--sizes WxH,WxH] [--repetitions R] [--memory-exports N]\n"
                             "       [--compressions zips,piz,...] [--render-ms MS] [--compressed-frames N]\n"
                             "wine_export_bench: cannot load both modules\n");
        return 1;
    }
    std::mt19937 shuffle(20261214);
    for (size_t at = 0; at < sizes.size();) {
        size_t end = sizes.find(L',', at);
        if (end == std::wstring::npos) end = sizes.size();
        if (std::swscanf(sizes.substr(at, end - at).c_str(), L"%dx%d", &job.width, &job.height) != 2 || job.width <= 0 ||
            job.height <= 0) {
            std::fprintf(stderr, "wine_export_bench: bad size in --sizes\n");
            return 2;
        }
        // Half as many frames for sizes above 1080p: a run stays within memory-backed storage, and
        // the first render and the last write, which nothing can overlap, stay a small share.
        job.frames = static_cast<int64_t>(job.width) * job.height > 1920 * 1080 ? std::max(1, frames / 2) : frames;
        RunSize(pipelined, synchronous, shuffle);
        at = end + 1;
    }
    if (!compressions.empty()) RunCompressed(pipelined, compressions, renderMs / 1e3, compressedFrames, shuffle);
    if (memoryExports > 0) RunMemory(pipelined, memoryExports);
    RemoveDirectoryW(job.directory.c_str());
    FreeLibrary(pipelined.module);
    FreeLibrary(synchronous.module);
    return 0;
}
