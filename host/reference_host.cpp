// The reference host's module loading and export driving. The module's callbacks carry no
// context, so the export being served lives in a pointer of the thread that called `output`.
#include "reference_host.h"

#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/host_pixels.h"
#include "dialog_driver.h"

namespace {

struct FreeFrame {
    void operator()(uint16_t* samples) const { std::free(samples); }
};

struct ActiveExport {
    const ExportJob* job;
    std::vector<CallbackEvent>* log;
    std::unique_ptr<uint16_t[], FreeFrame> frame;  // the frame last served, readable until the next fetch
    FILE* fetchLog;                                // null when the job keeps none
};

thread_local ActiveExport* activeExport = nullptr;

// Keeps the processor busy for the given time, as rendering a frame does.
void Render(int32_t milliseconds) {
    if (milliseconds <= 0) return;
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const LONGLONG ticks = frequency.QuadPart * milliseconds / 1000;
    do {
        QueryPerformanceCounter(&now);
    } while (now.QuadPart - start.QuadPart < ticks);
}

void Record(CallbackEvent event) {
    activeExport->log->push_back(event);
    if (activeExport->job->observe != nullptr) activeExport->job->observe(*activeExport->log, activeExport->job->observeContext);
}

void HOST_CALL ReportProgress(int32_t current, int32_t total) {
    Record(CallbackEvent{kCallbackProgress, current, total, 0});
    if (activeExport->job->showProgress) {
        // One line redrawn on a console; one line per frame into a pipe or a log.
        std::printf(_isatty(_fileno(stdout)) ? "\r  frame %d of %d" : "  frame %d of %d\n", current + 1, total);
        std::fflush(stdout);
    }
}

bool HOST_CALL AbortRequested() {
    int32_t frameIndex = -1;  // the frame whose progress was reported last
    for (auto it = activeExport->log->rbegin(); it != activeExport->log->rend(); ++it) {
        if (it->kind == kCallbackProgress) {
            frameIndex = it->first;
            break;
        }
    }
    Record(CallbackEvent{kCallbackAbort, frameIndex, 0, 0});
    return activeExport->job->abortAtFrame >= 0 && frameIndex >= activeExport->job->abortAtFrame;
}

const void* HOST_CALL FetchFrame(int32_t frameIndex, uint32_t formatCode) {
    Record(CallbackEvent{kCallbackFetch, frameIndex, 0, formatCode});
    if (activeExport->fetchLog != nullptr) {
        // Lines end in a bare LF; flushed one by one, so that a host killed mid-export leaves
        // every fetch it made in the log.
        std::fprintf(activeExport->fetchLog, "%d\n", frameIndex);
        std::fflush(activeExport->fetchLog);
    }
    const ExportJob& job = *activeExport->job;
    if (frameIndex == job.nullFrameAt || formatCode != kFrameFormatHF64) return nullptr;
    Render(job.renderMilliseconds);
    FillClipFrame(job.clip, job.width, job.height, frameIndex, activeExport->frame.get());
    if (frameIndex == job.changeDirectoryAfter) {
        SetCurrentDirectoryW(reinterpret_cast<const wchar_t*>(job.changeDirectoryTo.c_str()));
    }
    return activeExport->frame.get();
}

// Saves what the screen shows of window as a 24-bit BMP at path. Returns false when it could not.
bool SavePictureOf(HWND window, const wchar_t* path) {
    RECT rect;
    return GetWindowRect(window, &rect) && dialog_driver::SaveScreenRect(rect, path);
}

// Reads and answers the message boxes that appear on the thread of one export, while it runs.
// With TAVELIN_NOTICE_PICTURE set to a path, a picture of the box is saved there first.
struct NoticeWatch {
    DWORD exportThread;
    volatile LONG stop;
    std::vector<std::u16string>* notices;
    HWND lastAnswered;
};

BOOL CALLBACK AnswerNotice(HWND window, LPARAM context) {
    NoticeWatch* watch = reinterpret_cast<NoticeWatch*>(context);
    wchar_t className[16];
    if (window == watch->lastAnswered || !IsWindowVisible(window) ||
        GetClassNameW(window, className, 16) == 0 || lstrcmpW(className, L"#32770") != 0) {
        return TRUE;
    }
    // A message box's text is its static control 0xFFFF.
    wchar_t text[4096];
    if (GetDlgItemTextW(window, 0xFFFF, text, 4096) == 0) return TRUE;
    watch->notices->push_back(std::u16string(reinterpret_cast<const char16_t*>(text)));
    watch->lastAnswered = window;
    wchar_t picture[MAX_PATH];
    if (GetEnvironmentVariableW(L"TAVELIN_NOTICE_PICTURE", picture, MAX_PATH) - 1u < MAX_PATH - 1u) {
        Sleep(300);  // painted by its own thread meanwhile
        SavePictureOf(window, picture);
    }
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
}

DWORD WINAPI WatchNotices(void* context) {
    NoticeWatch* watch = static_cast<NoticeWatch*>(context);
    while (InterlockedCompareExchange(&watch->stop, 0, 0) == 0) {
        EnumThreadWindows(watch->exportThread, AnswerNotice, reinterpret_cast<LPARAM>(watch));
        Sleep(20);
    }
    return 0;
}

}  // namespace

bool LoadOutputModule(const wchar_t* path, LoadedModule* loaded) {
    *loaded = LoadedModule{};
    HMODULE module = LoadLibraryW(path);
    if (module == nullptr) return false;
    auto getTable = reinterpret_cast<OutputPluginTable*(HOST_CALL*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetOutputPluginTable")));
    OutputPluginTable* table = getTable != nullptr ? getTable() : nullptr;
    if (table == nullptr) {
        FreeLibrary(module);
        return false;
    }
    *loaded = LoadedModule{module, getTable, table};
    return true;
}

void UnloadOutputModule(LoadedModule* loaded) {
    if (loaded->module != nullptr) FreeLibrary(loaded->module);
    *loaded = LoadedModule{};
}

ExportJob DefaultExportJob(const std::u16string& outputPath) {
    return ExportJob{kSampleClipWidth, kSampleClipHeight, kSampleClipFrames, outputPath, kClipSample, -1, -1, false,
                     0, nullptr, nullptr, u"", -1, u""};
}

ExportOutcome RunExport(const OutputPluginTable* table, const ExportJob& job) {
    ExportOutcome outcome{false, {}, kHostServed, {}};
    ActiveExport active{&job, &outcome.log, nullptr, nullptr};
    // A frame with no pixels still gets a readable buffer behind its pointer. A frame too large
    // for this process is a refusal of the host's, before the module sees the export.
    const int64_t pixels = job.width > 0 && job.height > 0 ? static_cast<int64_t>(job.width) * job.height : 1;
    active.frame.reset(static_cast<uint16_t*>(std::calloc(static_cast<size_t>(pixels) * kSamplesPerPixel, kBytesPerSample)));
    if (active.frame == nullptr) {
        outcome.hostFailure = kHostCannotHoldFrame;
        return outcome;
    }
    if (!job.fetchLogPath.empty()) {
        active.fetchLog = _wfopen(reinterpret_cast<const wchar_t*>(job.fetchLogPath.c_str()), L"ab");
        if (active.fetchLog == nullptr) {
            outcome.hostFailure = kHostCannotOpenFetchLog;
            return outcome;
        }
    }

    // The host's record: zeros everywhere but the fields the module reads.
    HostOutputRecord record{};
    record.width = job.width;
    record.height = job.height;
    record.frameCount = job.frameCount;
    record.outputPath = job.outputPath.c_str();
    record.fetchFrame = FetchFrame;
    record.abortRequested = AbortRequested;
    record.reportProgress = ReportProgress;

    activeExport = &active;
    NoticeWatch watch{GetCurrentThreadId(), 0, &outcome.notices, nullptr};
    const HANDLE watcher = CreateThread(nullptr, 0, WatchNotices, &watch, 0, nullptr);
    outcome.returned = table->output(&record);
    InterlockedExchange(&watch.stop, 1);
    if (watcher != nullptr) {
        WaitForSingleObject(watcher, INFINITE);
        CloseHandle(watcher);
    }
    activeExport = nullptr;
    if (active.fetchLog != nullptr) std::fclose(active.fetchLog);
    if (job.showProgress && _isatty(_fileno(stdout))) std::printf("\n");
    return outcome;
}

std::u16string FullHostPath(const std::string& utf8Path) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8Path.c_str(), -1, nullptr, 0);
    if (units <= 0) return std::u16string();
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8Path.c_str(), -1, &wide[0], units);
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return std::u16string();
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
    full.resize(length);
    return std::u16string(full.begin(), full.end());
}

std::string Utf8FromText(const std::u16string& text) {
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(text.c_str());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], bytes, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(bytes) - 1);
    return utf8;
}
