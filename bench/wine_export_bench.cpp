// End to end under Wine: the built module exports N frames through its table as the host would
// drive it (division off, and on as set in its own dialog), and in the same run this program
// writes the very same bytes itself with CreateFileW/WriteFile, the limit. Cases are shuffled
// in every repetition; the ratio to the plain writes is taken within each repetition.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "../tests/settings/dialog_driver.h"
#include "bench_frames.h"
#include "plugin/host_contract.h"

namespace {

// Frames the host serves in turn, so that the source is not simply the last frame in cache.
constexpr int kDistinctFrames = 4;

struct Job {
    int32_t width = 1920, height = 1080, frames = 24, repetitions = 7;
    std::wstring directory;
    std::vector<std::vector<uint16_t>> sources;
};
Job job;

const void* HOST_CALL FetchFrame(int32_t frameIndex, uint32_t) { return job.sources[frameIndex % kDistinctFrames].data(); }
bool HOST_CALL NeverAbort() { return false; }
void HOST_CALL IgnoreProgress(int32_t, int32_t) {}

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::wstring FramePath(const wchar_t* base, int frame) {
    wchar_t name[64];
    std::swprintf(name, 64, L"%ls_%05d.exr", base, frame);
    return job.directory + L"\\" + name;
}

void DeleteFrames(const wchar_t* base) {
    for (int frame = 0; frame < job.frames; ++frame) DeleteFileW(FramePath(base, frame).c_str());
}

void ExportThroughModule(const dialog_driver::LoadedModule& loaded, const wchar_t* base) {
    const std::wstring path = job.directory + L"\\" + base + L".exr";
    const std::u16string text(path.begin(), path.end());
    HostOutputRecord record{};
    record.width = job.width;
    record.height = job.height;
    record.frameCount = job.frames;
    record.outputPath = text.c_str();
    record.fetchFrame = FetchFrame;
    record.abortRequested = NeverAbort;
    record.reportProgress = IgnoreProgress;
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

const wchar_t* Option(int argc, wchar_t** argv, const wchar_t* name, const wchar_t* fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wcscmp(argv[i], name) == 0) return argv[i + 1];
    }
    return fallback;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring modulePath = Option(argc, argv, L"--module", L"tavelin.auo2");
    job.frames = std::max(1, _wtoi(Option(argc, argv, L"--frames", L"24")));
    job.repetitions = std::max(1, _wtoi(Option(argc, argv, L"--repetitions", L"7")));
    if (std::swscanf(Option(argc, argv, L"--size", L"1920x1080"), L"%dx%d", &job.width, &job.height) != 2 ||
        job.width <= 0 || job.height <= 0) {
        std::fprintf(stderr, "usage: wine_export_bench [--module PATH] [--dir DIR] [--frames N] [--size WxH] [--repetitions R]\n");
        return 2;
    }
    wchar_t temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    job.directory = Option(argc, argv, L"--dir", temporary);
    while (!job.directory.empty() && (job.directory.back() == L'\\' || job.directory.back() == L'/')) job.directory.pop_back();
    job.directory += L"\\tavelin-wine-bench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(job.directory.c_str(), nullptr);

    const dialog_driver::LoadedModule loaded = dialog_driver::Load(modulePath);
    if (loaded.table == nullptr) {
        std::fprintf(stderr, "wine_export_bench: cannot load the module\n");
        return 1;
    }
    for (int i = 0; i < kDistinctFrames; ++i) {
        job.sources.push_back(MakeBenchFrame(job.width, job.height));
        job.sources.back()[0] = static_cast<uint16_t>(i);  // frames differ
    }

    // Warm-up, untimed: every case once, which also gives the plain writes their bytes.
    SetDivision(loaded, false);
    ExportThroughModule(loaded, L"off");
    std::vector<std::vector<uint8_t>> files;
    for (int i = 0; i < kDistinctFrames; ++i) files.push_back(ReadWhole(FramePath(L"off", i % job.frames)));
    DeleteFrames(L"off");
    SetDivision(loaded, true);
    ExportThroughModule(loaded, L"on");
    DeleteFrames(L"on");
    WriteFilesPlainly(files, L"plain");
    DeleteFrames(L"plain");

    enum { kPlain, kOff, kOn, kCaseCount };
    const char* const names[kCaseCount] = {"plain WriteFile of the same bytes", "module export, division off",
                                           "module export, division on"};
    std::vector<double> seconds[kCaseCount], ratios[kCaseCount];
    int order[kCaseCount] = {kPlain, kOff, kOn};
    std::mt19937 shuffle(20261214);
    for (int repetition = 0; repetition < job.repetitions; ++repetition) {
        std::shuffle(order, order + kCaseCount, shuffle);
        double taken[kCaseCount];
        for (int index : order) {
            if (index != kPlain) SetDivision(loaded, index == kOn);
            const double start = Now();
            if (index == kPlain) WriteFilesPlainly(files, L"plain");
            else ExportThroughModule(loaded, index == kOn ? L"on" : L"off");
            taken[index] = Now() - start;
            DeleteFrames(index == kPlain ? L"plain" : index == kOn ? L"on" : L"off");
        }
        for (int i = 0; i < kCaseCount; ++i) {
            seconds[i].push_back(taken[i]);
            ratios[i].push_back(taken[i] / taken[kPlain]);
        }
    }
    SetDivision(loaded, false);
    RemoveDirectoryW(job.directory.c_str());

    const double bytes = static_cast<double>(files[0].size()) * job.frames;
    std::printf("Wine end to end: %d frames of %dx%d (%zu bytes each), %d repetitions (median, min-max)\n", job.frames,
                job.width, job.height, files[0].size(), job.repetitions);
    std::printf("| case | ms per frame | GB/s | x plain WriteFile |\n|---|---|---|---|\n");
    for (int i = 0; i < kCaseCount; ++i) {
        const double perFrame = 1e3 * Median(seconds[i]) / job.frames;
        std::printf("| %s | %.2f (%.2f-%.2f) | %.2f | %.2f (%.2f-%.2f) |\n", names[i], perFrame,
                    1e3 * *std::min_element(seconds[i].begin(), seconds[i].end()) / job.frames,
                    1e3 * *std::max_element(seconds[i].begin(), seconds[i].end()) / job.frames,
                    bytes / Median(seconds[i]) * 1e-9, Median(ratios[i]),
                    *std::min_element(ratios[i].begin(), ratios[i].end()),
                    *std::max_element(ratios[i].begin(), ratios[i].end()));
    }
    FreeLibrary(loaded.module);
    return 0;
}
