// End to end under Wine: the built module exports N frames through its table as the host would
// drive it, and in the same run this program writes the very same bytes itself with
// CreateFileW/WriteFile (the limit) and copies each frame once with memcpy on one thread (what
// the host's thread cannot do faster). The module is run twice over: as built (the frame
// pipeline) and as tavelin_synchronous.auo2 (every frame written on the host's thread), each with
// a host that serves frames at once (R = 0) and one that renders each frame for about one frame's
// plain-write time (R = W); the pipelined one also with the division on and with ZIP. Cases are
// shuffled in every repetition; ratios are taken within each repetition. Then:
//   - the default export (uncompressed, division off and on, 30 and 150 frames of 1080p) against
//     WriteFile of the same bytes, with a host that renders R = W too, and PXR24 against ZIP on
//     three kinds of frame, through the module and, given --before-module, through an earlier
//     build of it in the same repetitions; with the pages each export touches for the first time
//     (the process's minor page faults) and the host's thread per frame against a one-thread copy;
//   - compressed exports (ZIPS and PIZ by default) of three kinds of 1080p frame with a host that
//     renders R = 30 ms per frame, against n × R;
//   - export time per pixel of every compression at large sizes (7680 × 4320, 8192 × 4320 and
//     16384 × 8640 by default), frames served from memory, against the first size;
//   - the private bytes Wine charges per started thread;
//   - the process's private bytes over 200 exports.
#include <windows.h>
#include <process.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../tests/settings/dialog_driver.h"
#include "bench_frames.h"
#include "bench_kinds.h"
#include "bench_memory.h"
#include "bench_stats.h"
#include "pipeline/frame_pipeline.h"
#include "plugin/host_contract.h"

namespace {

// Frames the host serves in turn, so that the source is not simply the last frame in cache.
constexpr int kDistinctFrames = 4;

constexpr const char* kCompressionNames[kCompressionCount] = {"none", "RLE",  "ZIPS", "ZIP",  "PIZ",
                                                              "PXR24", "B44", "B44A", "DWAA", "DWAB"};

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

// Goal figures of every size and storage, printed together after the sizes.
std::vector<std::string> copyRows, overlapRows;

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
    return job.sources[frameIndex % job.sources.size()].data();
}
bool HOST_CALL NeverAbort() { return false; }
// The time from serving a frame to the next progress report is the module's on the host's thread.
void HOST_CALL Progress(int32_t, int32_t) {
    if (job.servedAt > 0) job.handOvers.push_back(Now() - job.servedAt);
    if (job.samplePrivateBytes) job.peakPrivateBytes = std::max(job.peakPrivateBytes, PrivateBytes());
}

std::wstring FramePath(const std::wstring& directory, const wchar_t* base, int frame) {
    wchar_t name[64];
    std::swprintf(name, 64, L"%ls_%05d.exr", base, frame);
    return directory + L"\\" + name;
}

void DeleteFrames(const std::wstring& directory, const wchar_t* base, int frames) {
    for (int frame = 0; frame < frames; ++frame) DeleteFileW(FramePath(directory, base, frame).c_str());
}

// Returns whether the module said every frame was written.
bool ExportThroughModule(const dialog_driver::LoadedModule& loaded, const std::wstring& directory, const wchar_t* base,
                         int32_t frames) {
    const std::wstring path = directory + L"\\" + base + L".exr";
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
    return loaded.table->output(&record);
}

// The limit: each file's finished bytes written front to back in 1 MiB WriteFile calls.
void WriteFilesPlainly(const std::vector<std::vector<uint8_t>>& files, const std::wstring& directory) {
    constexpr DWORD kChunk = 1 << 20;
    for (int frame = 0; frame < job.frames; ++frame) {
        const std::vector<uint8_t>& bytes = files[frame % files.size()];
        const HANDLE file = CreateFileW(FramePath(directory, L"plain", frame).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        for (size_t at = 0; at < bytes.size(); at += kChunk) {
            DWORD written = 0;
            const DWORD count = static_cast<DWORD>(std::min<size_t>(kChunk, bytes.size() - at));
            WriteFile(file, bytes.data() + at, count, &written, nullptr);
        }
        CloseHandle(file);
    }
}

// What the host's thread cannot do faster: one thread's memcpy of each frame the host serves,
// into a buffer already written once, as the pipeline's frame buffers are after its first frames.
void CopyFrames(std::vector<uint16_t>* into) {
    for (int frame = 0; frame < job.frames; ++frame) {
        const std::vector<uint16_t>& source = job.sources[frame % job.sources.size()];
        std::memcpy(into->data(), source.data(), source.size() * sizeof(uint16_t));
        asm volatile("" : : "r"(into->data()) : "memory");  // the copy is used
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

// Chooses the compression and the division in the module's dialog, as a person would.
void SetSettings(const dialog_driver::LoadedModule& loaded, int compression, bool divide) {
    dialog_driver::Configure(loaded, [compression, divide](HWND dialog) {
        if (dialog == nullptr) return;
        dialog_driver::SettingsEntry entry;
        entry.compression = compression;
        entry.divide = divide;
        dialog_driver::EnterSettings(dialog, entry);
    });
}

const wchar_t* Option(int argc, wchar_t** argv, const wchar_t* name, const wchar_t* fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wcscmp(argv[i], name) == 0) return argv[i + 1];
    }
    return fallback;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

enum CaseKind { kPlainCase, kCopyCase, kExportCase };
// How long the host renders each frame: not at all, one frame's plain write (W), or a quarter
// longer than the export itself takes per frame at R = 0, so that it never waits for room.
enum Render { kNoRender, kRenderPlainWrite, kRenderPastExport };

void RunSize(const dialog_driver::LoadedModule& pipelined, const dialog_driver::LoadedModule& synchronous,
             const std::wstring& directory, const char* storage, bool onDisk, std::mt19937& shuffle) {
    job.sources.clear();
    for (int i = 0; i < kDistinctFrames; ++i) {
        job.sources.push_back(MakeBenchFrame(job.width, job.height));
        job.sources.back()[0] = static_cast<uint16_t>(i);  // frames differ
    }
    std::vector<uint16_t> copy(job.sources[0].size(), 1);
    // Warm-up, untimed, which also gives the plain writes their bytes; then W, one frame's
    // plain-write time, measured here.
    job.renderSeconds = 0;
    SetSettings(pipelined, kCompressionNone, false);
    SetSettings(synchronous, kCompressionNone, false);
    ExportThroughModule(pipelined, directory, L"warm", kDistinctFrames);
    std::vector<std::vector<uint8_t>> files;
    for (int i = 0; i < kDistinctFrames; ++i) files.push_back(ReadWhole(FramePath(directory, L"warm", i)));
    DeleteFrames(directory, L"warm", kDistinctFrames);
    std::vector<double> plainRuns;
    for (int i = 0; i < 5; ++i) {
        const double start = Now();
        WriteFilesPlainly(files, directory);
        plainRuns.push_back((Now() - start) / job.frames);
        DeleteFrames(directory, L"plain", job.frames);
    }
    const double plainWrite = Median(plainRuns);

    struct Case {
        const char* name;
        CaseKind kind;
        const dialog_driver::LoadedModule* module;
        int compression;
        bool divide;
        Render render;
        bool onDisk;  // also run with the files on disk
        double renderSeconds;
        std::vector<double> seconds, overPlain, overBound, handOvers, handOverOverCopy;
    };
    std::vector<Case> all = {
        {"plain WriteFile of the same bytes", kPlainCase, nullptr, 0, false, kNoRender, true, 0, {}, {}, {}, {}, {}},
        {"one-thread memcpy of the host's frame", kCopyCase, nullptr, 0, false, kNoRender, true, 0, {}, {}, {}, {}, {}},
        {"synchronous export, R = 0", kExportCase, &synchronous, 0, false, kNoRender, false, 0, {}, {}, {}, {}, {}},
        {"pipelined export, R = 0", kExportCase, &pipelined, 0, false, kNoRender, true, 0, {}, {}, {}, {}, {}},
        {"pipelined export, division on, R = 0", kExportCase, &pipelined, 0, true, kNoRender, false, 0, {}, {}, {}, {}, {}},
        {"synchronous export, R = W", kExportCase, &synchronous, 0, false, kRenderPlainWrite, true, 0, {}, {}, {}, {}, {}},
        {"pipelined export, R = W", kExportCase, &pipelined, 0, false, kRenderPlainWrite, true, 0, {}, {}, {}, {}, {}},
        {"pipelined ZIP, R = 0", kExportCase, &pipelined, kCompressionZip, false, kNoRender, false, 0, {}, {}, {}, {}, {}},
        {"pipelined ZIP, R = 1.25 x its R = 0 time", kExportCase, &pipelined, kCompressionZip, false, kRenderPastExport,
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
        SetSettings(*c.module, c.compression, c.divide);
        const double start = Now();
        ExportThroughModule(*c.module, directory, L"export", job.frames);
        const double perFrame = (Now() - start) / job.frames;
        DeleteFrames(directory, L"export", job.frames);
        c.renderSeconds = c.render == kRenderPlainWrite   ? plainWrite
                          : c.render == kRenderPastExport ? std::max(plainWrite, 1.25 * perFrame)
                                                          : 0;
    }
    std::vector<size_t> order(cases.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int repetition = 0; repetition < job.repetitions; ++repetition) {
        std::shuffle(order.begin(), order.end(), shuffle);
        std::vector<double> taken(cases.size()), handOver(cases.size());
        for (size_t index : order) {
            Case& c = cases[index];
            if (c.module != nullptr) SetSettings(*c.module, c.compression, c.divide);
            job.renderSeconds = c.renderSeconds;
            job.handOvers.clear();
            const double start = Now();
            if (c.kind == kPlainCase) WriteFilesPlainly(files, directory);
            else if (c.kind == kCopyCase) CopyFrames(&copy);
            else ExportThroughModule(*c.module, directory, L"export", job.frames);
            taken[index] = Now() - start;
            c.handOvers.insert(c.handOvers.end(), job.handOvers.begin(), job.handOvers.end());
            handOver[index] = Median(job.handOvers);
            if (c.kind == kPlainCase) DeleteFrames(directory, L"plain", job.frames);
            if (c.kind == kExportCase) DeleteFrames(directory, L"export", job.frames);
        }
        const double copyPerFrame = taken[1] / job.frames;
        for (size_t i = 0; i < cases.size(); ++i) {
            Case& c = cases[i];
            c.seconds.push_back(taken[i]);
            c.overPlain.push_back(taken[i] / taken[0]);
            c.overBound.push_back(taken[i] / std::max(job.frames * (c.renderSeconds + copyPerFrame), taken[0]));
            if (c.kind == kExportCase) c.handOverOverCopy.push_back(handOver[i] / copyPerFrame);
        }
    }
    SetSettings(pipelined, kCompressionNone, false);

    std::printf("\nWine end to end: %dx%d, files %s, %d frames of %zu bytes, W = %.2f ms, %d repetitions (median, "
                "min-max); bound = max(n (R + copy), plain WriteFile); first touch of fresh memory %.2f us per 4 KiB "
                "page\n",
                job.width, job.height, storage, job.frames, files[0].size(), 1e3 * plainWrite, job.repetitions,
                FirstTouchMicroseconds());
    std::printf("| case | R ms | ms per frame | x plain WriteFile | x bound | ms on the host's thread per frame "
                "| host's thread / copy |\n|---|---|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        std::printf("| %s | %.2f | %s | %s | %s | %s | %s |\n", c.name, 1e3 * c.renderSeconds,
                    Figure(c.seconds, 1e3 / job.frames, "%.2f").c_str(), Figure(c.overPlain, 1, "%.2f").c_str(),
                    Figure(c.overBound, 1, "%.2f").c_str(), Figure(c.handOvers, 1e3, "%.2f").c_str(),
                    Figure(c.handOverOverCopy, 1, "%.2f").c_str());
    }
    std::fflush(stdout);

    const std::string where = std::to_string(job.width) + "x" + std::to_string(job.height) + ", " + storage;
    const double copyMs = 1e3 * Median(cases[1].seconds) / job.frames;
    for (const Case& c : cases) {
        if (c.kind != kExportCase || c.render == kNoRender || c.module != &pipelined) continue;
        copyRows.push_back("| " + where + " | " + kCompressionNames[c.compression] + " | " +
                           Plain(1e3 * c.renderSeconds, "%.1f") + " | " + Figure(c.handOvers, 1e3, "%.2f") + " | " +
                           Plain(copyMs, "%.2f") + " | " + Figure(c.handOverOverCopy, 1, "%.2f") + " |");
        if (c.render == kRenderPlainWrite) {
            overlapRows.push_back("| " + where + " | R = W = " + Plain(1e3 * c.renderSeconds, "%.2f") + " ms | " +
                                  Figure(c.overBound, 1, "%.2f") + " |");
        }
    }
    for (const Case& c : cases) {
        if (c.kind == kExportCase && c.render == kNoRender && c.module == &pipelined &&
            c.compression == kCompressionNone && !c.divide) {
            overlapRows.push_back("| " + where + " | R = 0 | " + Figure(c.overBound, 1, "%.2f") + " |");
        }
    }
}

// The default export and PXR24 against ZIP through the module and, when given, an earlier build
// of it (before), in the same repetitions: 1080p, uncompressed, division off and on, 30 and 150
// frames with a host that serves at once, against WriteFile of the same bytes run beside each
// export; 30 frames with a host that renders R = W (one frame's plain write), against
// max(n (R + copy), plain WriteFile), and the least that export could take given the fresh pages
// it touches (one frame's worth at least, held while the host renders the next);
// PXR24 ÷ ZIP of each kind of frame (R = 0). Every export also counts the pages it touches for
// the first time, and the R = W one the host's thread per frame against a one-thread copy.
void RunDefaultExport(const dialog_driver::LoadedModule& after, const dialog_driver::LoadedModule* before,
                      int repetitions, int compressedFrames, std::mt19937& shuffle) {
    job.width = 1920;
    job.height = 1080;
    const int frameCounts[] = {30, 150};
    std::vector<std::vector<uint16_t>> bench;
    for (int i = 0; i < kDistinctFrames; ++i) {
        bench.push_back(MakeBenchFrame(job.width, job.height));
        bench.back()[0] = static_cast<uint16_t>(i);
    }
    std::vector<std::vector<std::vector<uint16_t>>> kinds(kBenchKindCount);
    for (int kind = 0; kind < kBenchKindCount; ++kind) {
        for (int i = 0; i < kDistinctFrames; ++i) kinds[kind].push_back(MakeKindFrame(kind, job.width, job.height, i));
    }
    const dialog_driver::LoadedModule* modules[2] = {&after, before};
    const int moduleCount = before != nullptr ? 2 : 1;
    // The bytes of the plain writes: the module's own files, division off and on.
    job.sources = bench;
    job.renderSeconds = 0;
    std::vector<std::vector<uint8_t>> files[2];
    for (int divide = 0; divide < 2; ++divide) {
        SetSettings(after, kCompressionNone, divide != 0);
        ExportThroughModule(after, job.directory, L"warm", kDistinctFrames);
        for (int i = 0; i < kDistinctFrames; ++i) files[divide].push_back(ReadWhole(FramePath(job.directory, L"warm", i)));
        DeleteFrames(job.directory, L"warm", kDistinctFrames);
    }
    job.frames = 30;
    std::vector<double> plainRuns;
    for (int i = 0; i < 5; ++i) {
        const double start = Now();
        WriteFilesPlainly(files[0], job.directory);
        plainRuns.push_back((Now() - start) / job.frames);
        DeleteFrames(job.directory, L"plain", job.frames);
    }
    const double plainWrite = Median(plainRuns);

    enum Kind { kCopy, kExport, kCompressed };
    struct Case {
        Kind kind;
        int module, frames, divide, compression, content;
        bool render;
        std::vector<double> seconds, pages, handOvers;
        std::vector<double> pairedPlain;  // an uncompressed export's plain write of the same frames, run beside it
    };
    std::vector<Case> cases;
    cases.push_back({kCopy, 0, 30, 0, 0, 0, false, {}, {}, {}, {}});
    for (int m = 0; m < moduleCount; ++m) {
        for (int frames : frameCounts) {
            for (int divide = 0; divide < 2; ++divide) {
                cases.push_back({kExport, m, frames, divide, kCompressionNone, 0, false, {}, {}, {}, {}});
            }
        }
        cases.push_back({kExport, m, 30, 0, kCompressionNone, 0, true, {}, {}, {}, {}});
        for (int compression : {kCompressionZip, kCompressionPxr24}) {
            for (int kind = 0; kind < kBenchKindCount; ++kind) {
                cases.push_back({kCompressed, m, compressedFrames, 0, compression, kind, false, {}, {}, {}, {}});
            }
        }
    }
    // tmpfs's write speed drifts several-fold within a minute here: each uncompressed export is
    // set against a plain write of the same frames run just before or just after it, in turn.
    const auto timePlainWrite = [&](const Case& c) {
        job.frames = c.frames;
        const double start = Now();
        WriteFilesPlainly(files[c.divide], job.directory);
        const double seconds = Now() - start;
        DeleteFrames(job.directory, L"plain", c.frames);
        return seconds;
    };
    // Each case's seconds of one repetition, to take ratios within it.
    std::vector<std::vector<double>> taken(cases.size());
    std::vector<uint16_t> copy(bench[0].size(), 1);
    std::vector<size_t> order(cases.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Untimed warm-up of every export: the first touches of files and of each module's code are behind.
    for (const Case& c : cases) {
        if (c.kind != kExport && c.kind != kCompressed) continue;
        SetSettings(*modules[c.module], c.compression, c.divide != 0);
        job.sources = c.kind == kCompressed ? kinds[c.content] : bench;
        ExportThroughModule(*modules[c.module], job.directory, L"export", kDistinctFrames);
        DeleteFrames(job.directory, L"export", kDistinctFrames);
    }
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (size_t index : order) {
            Case& c = cases[index];
            job.frames = c.frames;
            job.sources = c.kind == kCompressed ? kinds[c.content] : bench;
            job.renderSeconds = c.render ? plainWrite : 0;
            job.handOvers.clear();
            if (c.kind == kExport || c.kind == kCompressed) SetSettings(*modules[c.module], c.compression, c.divide != 0);
            const bool plainFirst = (repetition + static_cast<int>(index)) % 2 == 0;
            if (c.kind == kExport && plainFirst) c.pairedPlain.push_back(timePlainWrite(c));
            job.frames = c.frames;
            const uint64_t faults = WineMinorFaults("wine_export_bench");
            const double start = Now();
            if (c.kind == kCopy) CopyFrames(&copy);
            else ExportThroughModule(*modules[c.module], job.directory, L"export", c.frames);
            const double seconds = Now() - start;
            const uint64_t touched = WineMinorFaults("wine_export_bench") - faults;
            c.seconds.push_back(seconds);
            taken[index].push_back(seconds);
            if (c.kind == kExport || c.kind == kCompressed) c.pages.push_back(static_cast<double>(touched));
            if (c.render) c.handOvers.push_back(Median(job.handOvers));
            DeleteFrames(job.directory, L"export", c.frames);
            if (c.kind == kExport && !plainFirst) c.pairedPlain.push_back(timePlainWrite(c));
        }
    }
    SetSettings(after, kCompressionNone, false);
    if (before != nullptr) SetSettings(*before, kCompressionNone, false);

    const auto find = [&](Kind kind, int module, int frames, int divide, int compression, int content, bool render) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            if (c.kind == kind && c.module == module && c.frames == frames && c.divide == divide &&
                c.compression == compression && c.content == content && c.render == render) {
                return i;
            }
        }
        std::abort();
    };
    const size_t copyCase = find(kCopy, 0, 30, 0, 0, 0, false);
    const double firstTouch = FirstTouchMicroseconds();
    std::printf("\nWine, the default export: 1920x1080, files in memory, W = %.2f ms, one-thread copy %.2f ms per "
                "frame, %d repetitions (median, min-max; ratios within a repetition); pages: minor page faults of "
                "the process during the export; first touch of fresh memory %.2f us per 4 KiB page\n",
                1e3 * plainWrite, 1e3 * Median(cases[copyCase].seconds) / 30, repetitions, firstTouch);
    const char* names[2] = {"this module", "--before-module"};
    std::printf("| row |");
    for (int m = 0; m < moduleCount; ++m) std::printf(" %s |", names[m]);
    if (moduleCount == 2) std::printf(" this ÷ before |");
    std::printf(" goal |\n|---|---|%s%s\n", moduleCount == 2 ? "---|---|" : "", "");
    const auto ratios = [&](size_t numerator, const std::function<double(int)>& denominator) {
        std::vector<double> values;
        for (int r = 0; r < repetitions; ++r) values.push_back(taken[numerator][r] / denominator(r));
        return values;
    };
    const auto row = [&](const std::string& name, const std::vector<double> (&values)[2], const char* format,
                         const char* goal) {
        std::printf("| %s |", name.c_str());
        for (int m = 0; m < moduleCount; ++m) std::printf(" %s |", Figure(values[m], 1, format).c_str());
        if (moduleCount == 2) {
            std::vector<double> within;
            for (size_t r = 0; r < values[0].size() && r < values[1].size(); ++r) within.push_back(values[0][r] / values[1][r]);
            std::printf(" %s |", Figure(within, 1, "%.2f").c_str());
        }
        std::printf(" %s |\n", goal);
    };
    const char* goalsOff[2] = {"<= 1.25", "<= 1.15"};
    const char* goalsOn[2] = {"<= 1.4", "<= 1.3"};
    for (int frames : frameCounts) {
        for (int divide = 0; divide < 2; ++divide) {
            std::vector<double> values[2];
            for (int m = 0; m < moduleCount; ++m) {
                const size_t index = find(kExport, m, frames, divide, kCompressionNone, 0, false);
                values[m] = ratios(index, [&](int r) { return cases[index].pairedPlain[r]; });
            }
            row(std::to_string(frames) + " frames, uncompressed, division " + (divide ? "on" : "off") +
                    ", x WriteFile of the same bytes beside it",
                values, "%.2f", frames == 30 ? (divide ? goalsOn[0] : goalsOff[0]) : (divide ? goalsOn[1] : goalsOff[1]));
        }
    }
    {
        std::vector<double> values[2], hostOverCopy[2], floor[2];
        for (int m = 0; m < moduleCount; ++m) {
            const size_t index = find(kExport, m, 30, 0, kCompressionNone, 0, true);
            const auto bound = [&](int r) {
                return std::max(30 * (plainWrite + taken[copyCase][r] / 30), cases[index].pairedPlain[r]);
            };
            values[m] = ratios(index, bound);
            for (int r = 0; r < repetitions; ++r) floor[m].push_back(1 + cases[index].pages[r] * firstTouch * 1e-6 / bound(r));
            for (int r = 0; r < repetitions; ++r) hostOverCopy[m].push_back(cases[index].handOvers[r] / (taken[copyCase][r] / 30));
        }
        row("host renders R = W: export ÷ max(n (R + copy), plain write), 30 frames", values, "%.2f", "<= 1.15");
        row("R = W: (bound + its pages first touched × first touch) ÷ bound", floor, "%.2f", "");
        row("host's thread per frame ÷ one-thread copy, R = W", hostOverCopy, "%.2f", "<= 1.5");
    }
    {
        std::vector<double> values[2];
        for (int m = 0; m < moduleCount; ++m) {
            for (int r = 0; r < repetitions; ++r) {
                double worst = 0;
                for (int kind = 0; kind < kBenchKindCount; ++kind) {
                    worst = std::max(worst, taken[find(kCompressed, m, compressedFrames, 0, kCompressionPxr24, kind, false)][r] /
                                                taken[find(kCompressed, m, compressedFrames, 0, kCompressionZip, kind, false)][r]);
                }
                values[m].push_back(worst);
            }
        }
        row("PXR24 ÷ ZIP, slowest of the three kinds, " + std::to_string(compressedFrames) + " frames", values, "%.2f",
            "<= 1.2");
        for (int kind = 0; kind < kBenchKindCount; ++kind) {
            for (int m = 0; m < moduleCount; ++m) {
                values[m] = ratios(find(kCompressed, m, compressedFrames, 0, kCompressionPxr24, kind, false), [&](int r) {
                    return taken[find(kCompressed, m, compressedFrames, 0, kCompressionZip, kind, false)][r];
                });
            }
            row(std::string("PXR24 ÷ ZIP, ") + kBenchKindNames[kind], values, "%.2f", "");
        }
    }
    for (const Case& c : cases) {
        if (c.kind != kExport || c.module != 0) continue;
        std::vector<double> pages[2];
        for (int m = 0; m < moduleCount; ++m) pages[m] = cases[find(kExport, m, c.frames, c.divide, c.compression, 0, c.render)].pages;
        row("pages first touched per export: " + std::to_string(c.frames) + " frames, division " +
                (c.divide ? "on" : "off") + (c.render ? ", R = W" : ""),
            pages, "%.0f", "");
    }
    for (int compression : {kCompressionZip, kCompressionPxr24}) {
        std::vector<double> pages[2];
        for (int m = 0; m < moduleCount; ++m) {
            for (int kind = 0; kind < kBenchKindCount; ++kind) {
                const std::vector<double>& p = cases[find(kCompressed, m, compressedFrames, 0, compression, kind, false)].pages;
                pages[m].insert(pages[m].end(), p.begin(), p.end());
            }
        }
        row(std::string("pages first touched per export: ") + kCompressionNames[compression] + ", " +
                std::to_string(compressedFrames) + " frames, every kind",
            pages, "%.0f", "");
    }
    std::fflush(stdout);
}

// Compressed exports through the module with a host that renders R per frame, against n × R, and
// with one that serves frames at once (what the compression alone takes).
void RunCompressed(const dialog_driver::LoadedModule& pipelined, const std::vector<int>& compressions,
                   double renderSeconds, int frames, std::mt19937& shuffle) {
    job.width = 1920;
    job.height = 1080;
    std::vector<std::vector<std::vector<uint16_t>>> sources(kBenchKindCount);
    for (int kind = 0; kind < kBenchKindCount; ++kind) {
        for (int i = 0; i < kDistinctFrames; ++i) sources[kind].push_back(MakeKindFrame(kind, job.width, job.height, i));
    }
    struct Case {
        int kind, compression;
        double renderSeconds;
        std::vector<double> seconds, overBound, handOvers;
    };
    std::vector<Case> cases;
    for (int compression : compressions) {
        for (int kind = 0; kind < kBenchKindCount; ++kind) {
            for (double render : {renderSeconds, 0.0}) cases.push_back({kind, compression, render, {}, {}, {}});
        }
    }
    // Warm-up, untimed: every case once.
    for (const Case& c : cases) {
        SetSettings(pipelined, c.compression, false);
        job.sources = sources[c.kind];
        job.renderSeconds = 0;
        ExportThroughModule(pipelined, job.directory, L"export", kDistinctFrames);
        DeleteFrames(job.directory, L"export", kDistinctFrames);
    }
    std::vector<size_t> order(cases.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int repetition = 0; repetition < job.repetitions; ++repetition) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (size_t index : order) {
            Case& c = cases[index];
            SetSettings(pipelined, c.compression, false);
            job.sources = sources[c.kind];
            job.renderSeconds = c.renderSeconds;
            job.handOvers.clear();
            const double start = Now();
            ExportThroughModule(pipelined, job.directory, L"export", frames);
            const double taken = Now() - start;
            DeleteFrames(job.directory, L"export", frames);
            c.seconds.push_back(taken);
            if (c.renderSeconds > 0) c.overBound.push_back(taken / (frames * c.renderSeconds));
            c.handOvers.insert(c.handOvers.end(), job.handOvers.begin(), job.handOvers.end());
        }
    }
    SetSettings(pipelined, kCompressionNone, false);
    std::printf("\nWine, compressed exports through the module: 1920x1080, %d frames, a host that renders R = %.0f ms "
                "per frame and one that serves at once (R = 0), %d repetitions (median, min-max)\n",
                frames, 1e3 * renderSeconds, job.repetitions);
    std::printf("| compression | frame | R ms | ms per frame | x n R | ms on the host's thread per frame |\n"
                "|---|---|---|---|---|---|\n");
    for (const Case& c : cases) {
        std::printf("| %s | %s | %.0f | %s | %s | %s |\n", kCompressionNames[c.compression], kBenchKindNames[c.kind],
                    1e3 * c.renderSeconds, Figure(c.seconds, 1e3 / frames, "%.2f").c_str(),
                    Figure(c.overBound, 1, "%.2f").c_str(), Figure(c.handOvers, 1e3, "%.2f").c_str());
    }
    std::fflush(stdout);
}

// Returns "frames held / pool threads" of the pipeline the module starts for a format with its
// default limits on this machine.
std::string PipelineShapeOf(int32_t width, int32_t height, int compression) {
    FramePlan plan;
    if (MakeFramePlan(ExrFrameFormat{width, height, compression, kDwaLevelDefault, 1, 0}, &plan) != kFramePlanAccepted) {
        return "refused";
    }
    FramePipeline* pipeline = StartPipeline(plan, DefaultPipelineLimits());
    const PipelineShape shape = DescribePipeline(pipeline);
    FinishPipeline(pipeline);
    return std::to_string(shape.framesHeld) + "/" + std::to_string(shape.poolThreads);
}

// Export time per pixel of every compression at each size, frames served from memory (one frame
// of the kind per size, served for every frame), files in the bench's directory: of whole exports
// of n frames, and of each frame after the first (an export of n frames less one of 1 frame, which
// leaves out what an export pays once: its threads, and first touches of its buffers). Ratios of
// each size to the first are taken within a repetition. The goal: every size within 1.25 x the first.
void RunLarge(const dialog_driver::LoadedModule& pipelined, const std::vector<std::pair<int32_t, int32_t>>& sizes,
              const std::vector<int>& kinds, int frames, int repetitions, std::mt19937& shuffle) {
    std::printf("\nWine, export time per pixel through the module, frames served from memory, files in memory, %d "
                "repetitions (ns per pixel, median, min-max; ratio to %dx%d within a repetition; goal <= 1.25); "
                "first touch of fresh memory %.2f us per 4 KiB page\n",
                repetitions, sizes[0].first, sizes[0].second, FirstTouchMicroseconds());
    enum Measure { kWhole, kLaterFrames, kMeasureCount };
    const std::string measureNames[kMeasureCount] = {
        "whole exports of " + std::to_string(frames) + " frames",
        "each frame after the first (export of " + std::to_string(frames) + " frames less export of 1)"};
    std::vector<std::string> summary[kMeasureCount];
    for (auto& lines : summary) lines.resize(kCompressionCount);
    for (int kind : kinds) {
        std::vector<std::vector<uint16_t>> sources;
        for (const auto& [width, height] : sizes) sources.push_back(MakeKindFrame(kind, width, height, 0));
        struct Case {
            size_t size;
            int compression;
            std::vector<double> nsPerPixel[kMeasureCount], overFirst[kMeasureCount];
            bool failed = false;
        };
        std::vector<Case> cases;
        for (int compression = 0; compression < kCompressionCount; ++compression) {
            for (size_t size = 0; size < sizes.size(); ++size) cases.push_back({size, compression, {}, {}, false});
        }
        std::vector<size_t> order(cases.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        job.renderSeconds = 0;
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            std::shuffle(order.begin(), order.end(), shuffle);
            std::vector<double> taken[kMeasureCount];
            for (auto& values : taken) values.resize(cases.size());
            for (size_t index : order) {
                Case& c = cases[index];
                job.width = sizes[c.size].first;
                job.height = sizes[c.size].second;
                job.sources.assign(1, std::vector<uint16_t>());
                job.sources[0].swap(sources[c.size]);
                SetSettings(pipelined, c.compression, false);
                double seconds[2];
                for (int run = 0; run < 2; ++run) {
                    const int n = run == 0 ? 1 : frames;
                    const double start = Now();
                    if (!ExportThroughModule(pipelined, job.directory, L"large", n)) c.failed = true;
                    seconds[run] = Now() - start;
                    DeleteFrames(job.directory, L"large", n);
                }
                job.sources[0].swap(sources[c.size]);
                const double pixels = static_cast<double>(job.width) * job.height;
                taken[kWhole][index] = seconds[1] / (frames * pixels);
                taken[kLaterFrames][index] = (seconds[1] - seconds[0]) / ((frames - 1) * pixels);
            }
            for (int m = 0; m < kMeasureCount; ++m) {
                for (size_t i = 0; i < cases.size(); ++i) {
                    cases[i].nsPerPixel[m].push_back(1e9 * taken[m][i]);
                    cases[i].overFirst[m].push_back(taken[m][i] / taken[m][i - cases[i].size]);
                }
            }
        }
        for (int m = 0; m < kMeasureCount; ++m) {
            std::printf("\n%s, %s\n| compression |", kBenchKindNames[kind], measureNames[m].c_str());
            for (const auto& [width, height] : sizes) std::printf(" %dx%d ns/px |", width, height);
            for (size_t size = 1; size < sizes.size(); ++size) {
                std::printf(" %dx%d / first |", sizes[size].first, sizes[size].second);
            }
            std::printf(" frames held / pool threads |\n|---|");
            for (size_t i = 0; i < 2 * sizes.size(); ++i) std::printf("---|");
            std::printf("\n");
            for (int compression = 0; compression < kCompressionCount; ++compression) {
                const Case* row = &cases[static_cast<size_t>(compression) * sizes.size()];
                std::printf("| %s |", kCompressionNames[compression]);
                for (size_t size = 0; size < sizes.size(); ++size) {
                    std::printf(" %s%s |", Figure(row[size].nsPerPixel[m], 1, "%.1f").c_str(),
                                row[size].failed ? " FAILED" : "");
                }
                std::string ratios, shapes;
                for (size_t size = 1; size < sizes.size(); ++size) {
                    std::printf(" %s |", Figure(row[size].overFirst[m], 1, "%.2f").c_str());
                    ratios += (size > 1 ? ", " : "") + Plain(Median(row[size].overFirst[m]), "%.2f");
                }
                for (size_t size = 0; size < sizes.size(); ++size) {
                    shapes += (size > 0 ? ", " : "") + PipelineShapeOf(sizes[size].first, sizes[size].second, compression);
                }
                std::printf(" %s |\n", shapes.c_str());
                summary[m][compression] += (summary[m][compression].empty() ? "" : " / ") + ratios;
            }
        }
        std::fflush(stdout);
    }
    std::printf("\nRatio to %dx%d per pixel, medians, each later size, per kind of frame (", sizes[0].first,
                sizes[0].second);
    for (size_t k = 0; k < kinds.size(); ++k) std::printf("%s%s", k > 0 ? " / " : "", kBenchKindNames[kinds[k]]);
    std::printf("); goal <= 1.25\n| compression | %s | %s |\n|---|---|---|\n", measureNames[kWhole].c_str(),
                measureNames[kLaterFrames].c_str());
    for (int compression = 0; compression < kCompressionCount; ++compression) {
        std::printf("| %s | %s | %s |\n", kCompressionNames[compression], summary[kWhole][compression].c_str(),
                    summary[kLaterFrames][compression].c_str());
    }
    std::fflush(stdout);
}

// What Wine charges per started thread: the private bytes of this process before and while
// kThreads threads wait, started as the module starts its own (_beginthreadex, the stack size
// of the executable's header) and with smaller stacks asked for.
unsigned __stdcall WaitForRelease(void* release) {
    WaitForSingleObject(static_cast<HANDLE>(release), INFINITE);
    return 0;
}

void RunThreadCharge() {
    constexpr int kThreads = 32;
    struct Way {
        const char* name;
        unsigned stackBytes;
        unsigned flags;
    };
    const Way ways[] = {
        {"_beginthreadex, stack size 0 (the executable's, as the module starts its threads)", 0, 0},
        {"_beginthreadex, 64 KiB stack committed", 64 * 1024, 0},
        {"_beginthreadex, 64 KiB stack reserved (STACK_SIZE_PARAM_IS_A_RESERVATION)", 64 * 1024,
         STACK_SIZE_PARAM_IS_A_RESERVATION},
    };
    std::printf("\nWine, private bytes per started thread (%d threads waiting)\n| thread | KiB per thread |\n|---|---|\n",
                kThreads);
    for (const Way& way : ways) {
        const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const SIZE_T before = PrivateBytes();
        std::vector<HANDLE> threads;
        for (int i = 0; i < kThreads; ++i) {
            const uintptr_t handle = _beginthreadex(nullptr, way.stackBytes, WaitForRelease, release, way.flags, nullptr);
            if (handle != 0) threads.push_back(reinterpret_cast<HANDLE>(handle));
        }
        Sleep(200);  // every thread has started and waits
        const SIZE_T during = PrivateBytes();
        SetEvent(release);
        for (HANDLE thread : threads) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        CloseHandle(release);
        std::printf("| %s | %.0f |\n", way.name,
                    threads.empty() ? 0.0 : (static_cast<double>(during) - before) / threads.size() / 1024.0);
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
    SetSettings(pipelined, kCompressionNone, false);
    ExportThroughModule(pipelined, job.directory, L"memory", 3);  // the process's first export
    DeleteFrames(job.directory, L"memory", 3);
    const SIZE_T before = PrivateBytes();
    job.peakPrivateBytes = before;
    job.samplePrivateBytes = true;
    for (int i = 0; i < exports; ++i) {
        ExportThroughModule(pipelined, job.directory, L"memory", 3);
        DeleteFrames(job.directory, L"memory", 3);
    }
    job.samplePrivateBytes = false;
    const SIZE_T after = PrivateBytes();
    std::printf("\nWine memory: %d exports of 3 frames of 1920x1080 through the module in one process; private bytes "
                "before %.1f MiB, after %.1f MiB (%+.2f MiB); highest while exporting (sampled at progress reports): "
                "%.1f MiB above before\n",
                exports, before / 1048576.0, after / 1048576.0, (static_cast<double>(after) - before) / 1048576.0,
                (static_cast<double>(job.peakPrivateBytes) - before) / 1048576.0);
}

bool ParseSizes(const std::wstring& text, std::vector<std::pair<int32_t, int32_t>>* sizes) {
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(L',', at);
        if (end == std::wstring::npos) end = text.size();
        int32_t width = 0, height = 0;
        if (std::swscanf(text.substr(at, end - at).c_str(), L"%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
            return false;
        }
        sizes->emplace_back(width, height);
        at = end + 1;
    }
    return true;
}

std::wstring MakeDirectory(std::wstring root) {
    while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
    root += L"\\tavelin-wine-bench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(root.c_str(), nullptr);
    return root;
}

int Usage(const char* why) {
    std::fprintf(stderr,
                 "usage: wine_export_bench [--module PATH] [--synchronous-module PATH] [--dir DIR] [--disk-dir DIR]\n"
                 "       [--frames N] [--sizes WxH,WxH] [--repetitions R] [--memory-exports N]\n"
                 "       [--compressions zips,piz,...] [--render-ms MS] [--compressed-frames N]\n"
                 "       [--large-sizes WxH,...] [--large-kinds sample,video,noisy] [--large-frames N]\n"
                 "       [--large-repetitions N] [--thread-charge 0|1] [--before-module PATH]\n"
                 "       [--default-repetitions N] [--pxr24-frames N]\n"
                 "--disk-dir also runs the first size with its files in DIR (on disk); empty lists skip a part\n"
                 "wine_export_bench: %s\n",
                 why);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring modulePath = Option(argc, argv, L"--module", L"tavelin.auo2");
    const std::wstring synchronousPath = Option(argc, argv, L"--synchronous-module", L"tavelin_synchronous.auo2");
    const std::wstring beforePath = Option(argc, argv, L"--before-module", L"");
    const int defaultRepetitions = std::max(0, _wtoi(Option(argc, argv, L"--default-repetitions", L"5")));
    const int pxr24Frames = std::max(1, _wtoi(Option(argc, argv, L"--pxr24-frames", L"12")));
    const int frames = std::max(1, _wtoi(Option(argc, argv, L"--frames", L"24")));
    job.repetitions = std::max(1, _wtoi(Option(argc, argv, L"--repetitions", L"7")));
    const int memoryExports = std::max(0, _wtoi(Option(argc, argv, L"--memory-exports", L"200")));
    const double renderMs = _wtof(Option(argc, argv, L"--render-ms", L"30"));
    const int compressedFrames = std::max(1, _wtoi(Option(argc, argv, L"--compressed-frames", L"24")));
    const int largeFrames = std::max(2, _wtoi(Option(argc, argv, L"--large-frames", L"2")));
    const int largeRepetitions = std::max(1, _wtoi(Option(argc, argv, L"--large-repetitions", L"3")));
    const bool threadCharge = _wtoi(Option(argc, argv, L"--thread-charge", L"1")) != 0;
    std::vector<std::pair<int32_t, int32_t>> sizes, largeSizes;
    if (!ParseSizes(Option(argc, argv, L"--sizes", L"1920x1080,3840x2160"), &sizes)) return Usage("bad size in --sizes");
    if (!ParseSizes(Option(argc, argv, L"--large-sizes", L"7680x4320,8192x4320,16384x8640"), &largeSizes)) {
        return Usage("bad size in --large-sizes");
    }
    // Compressions of the compressed exports, as OpenEXR's tools name them; empty: none of these.
    static const wchar_t* const kCompressionKeys[] = {L"none", L"rle",   L"zips", L"zip",  L"piz",
                                                      L"pxr24", L"b44", L"b44a", L"dwaa", L"dwab"};
    std::vector<int> compressions;
    const std::wstring compressionList = Option(argc, argv, L"--compressions", L"zips,piz");
    for (size_t at = 0; at < compressionList.size();) {
        size_t end = compressionList.find(L',', at);
        if (end == std::wstring::npos) end = compressionList.size();
        const std::wstring name = compressionList.substr(at, end - at);
        const auto found = std::find_if(std::begin(kCompressionKeys) + 1, std::end(kCompressionKeys),
                                        [&](const wchar_t* key) { return name == key; });
        if (found == std::end(kCompressionKeys)) return Usage("unknown compression in --compressions");
        compressions.push_back(static_cast<int>(found - std::begin(kCompressionKeys)));
        at = end + 1;
    }
    std::vector<int> largeKinds;
    const std::wstring kindList = Option(argc, argv, L"--large-kinds", L"sample,video,noisy");
    for (size_t at = 0; at < kindList.size();) {
        size_t end = kindList.find(L',', at);
        if (end == std::wstring::npos) end = kindList.size();
        const std::string name = Narrow(kindList.substr(at, end - at));
        const auto found = std::find(std::begin(kBenchKindKeys), std::end(kBenchKindKeys), name);
        if (found == std::end(kBenchKindKeys)) return Usage("unknown kind in --large-kinds");
        largeKinds.push_back(static_cast<int>(found - std::begin(kBenchKindKeys)));
        at = end + 1;
    }
    wchar_t temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    job.directory = MakeDirectory(Option(argc, argv, L"--dir", temporary));
    const std::wstring diskRoot = Option(argc, argv, L"--disk-dir", L"");

    const dialog_driver::LoadedModule pipelined = dialog_driver::Load(modulePath);
    const dialog_driver::LoadedModule synchronous = dialog_driver::Load(synchronousPath);
    if (pipelined.table == nullptr || synchronous.table == nullptr) return Usage("cannot load both modules");
    std::mt19937 shuffle(20261214);
    if (defaultRepetitions > 0) {
        dialog_driver::LoadedModule before{};
        if (!beforePath.empty()) {
            before = dialog_driver::Load(beforePath);
            if (before.table == nullptr) return Usage("cannot load --before-module");
        }
        RunDefaultExport(pipelined, beforePath.empty() ? nullptr : &before, defaultRepetitions, pxr24Frames, shuffle);
        if (before.module != nullptr) FreeLibrary(before.module);
    }
    for (size_t i = 0; i < sizes.size(); ++i) {
        job.width = sizes[i].first;
        job.height = sizes[i].second;
        // Half as many frames for sizes above 1080p: a run stays within memory-backed storage, and
        // the first render and the last write, which nothing can overlap, stay a small share.
        job.frames = static_cast<int64_t>(job.width) * job.height > 1920 * 1080 ? std::max(1, frames / 2) : frames;
        RunSize(pipelined, synchronous, job.directory, "in memory", false, shuffle);
    }
    if (!diskRoot.empty() && !sizes.empty()) {
        const std::wstring disk = MakeDirectory(diskRoot);
        const int repetitions = job.repetitions;
        job.width = sizes[0].first;
        job.height = sizes[0].second;
        job.frames = frames;
        job.repetitions = std::max(1, repetitions * 2 / 3);
        RunSize(pipelined, synchronous, disk, "on disk", true, shuffle);
        job.repetitions = repetitions;
        RemoveDirectoryW(disk.c_str());
    }
    if (!sizes.empty()) {
        std::printf("\nWine, host's thread per frame against a one-thread memcpy of the frame in the same run (goal "
                    "<= 1.5 x)\n| size, files | compression | R ms | host's thread ms | memcpy ms | host's thread / "
                    "memcpy |\n|---|---|---|---|---|---|\n");
        for (const std::string& row : copyRows) std::printf("%s\n", row.c_str());
        std::printf("\nWine, overlap: pipelined export time / max(n (R + copy), plain WriteFile) (goal <= 1.15 x at "
                    "R = W)\n| size, files | host | x bound |\n|---|---|---|\n");
        for (const std::string& row : overlapRows) std::printf("%s\n", row.c_str());
        std::fflush(stdout);
    }
    if (!compressions.empty()) RunCompressed(pipelined, compressions, renderMs / 1e3, compressedFrames, shuffle);
    if (!largeSizes.empty() && !largeKinds.empty()) {
        RunLarge(pipelined, largeSizes, largeKinds, largeFrames, largeRepetitions, shuffle);
    }
    if (threadCharge) RunThreadCharge();
    if (memoryExports > 0) RunMemory(pipelined, memoryExports);
    RemoveDirectoryW(job.directory.c_str());
    FreeLibrary(pipelined.module);
    FreeLibrary(synchronous.module);
    return 0;
}
