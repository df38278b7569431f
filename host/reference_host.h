// The reference host: loads an output module as the host editor does, and runs exports through
// its table from a generated clip while recording every callback the module makes.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/host_contract.h"
#include "sample_clip.h"

struct LoadedModule {
    HMODULE module;
    OutputPluginTable*(HOST_CALL* getTable)();
    OutputPluginTable* table;
};

// Loads the module at path and takes its table. Returns false (nothing loaded) when the file
// does not load, lacks GetOutputPluginTable or hands out no table.
bool LoadOutputModule(const wchar_t* path, LoadedModule* loaded);

// Unloads a module loaded by LoadOutputModule.
void UnloadOutputModule(LoadedModule* loaded);

enum CallbackKind { kCallbackProgress, kCallbackAbort, kCallbackFetch };

// One call the module made: progress (first = current, second = total), abort, or fetch
// (first = frame index, formatCode as asked).
struct CallbackEvent {
    CallbackKind kind;
    int32_t first;
    int32_t second;
    uint32_t formatCode;
};

struct ExportJob {
    int32_t width;
    int32_t height;
    int32_t frameCount;
    std::u16string outputPath;  // as the host's save dialog hands it over: a full path
    ClipKind clip;
    int32_t abortAtFrame;  // abortRequested answers true at the check of this frame; -1: never
    int32_t nullFrameAt;   // fetchFrame returns null for this frame; -1: never
    bool showProgress;     // draw a progress line on the console
    int32_t renderMilliseconds;  // CPU time spent on each frame inside its fetch, as a host that renders
    // Called after each callback is recorded, with the log so far.
    void (*observe)(const std::vector<CallbackEvent>& log, void* context);
    void* observeContext;
    std::u16string fetchLogPath;  // empty, or a file to which each fetched frame's index is appended, a line each
    // Once frame changeDirectoryAfter is served, the host makes changeDirectoryTo its current
    // folder, as a host that browses elsewhere while it exports does; -1: never.
    int32_t changeDirectoryAfter;
    std::u16string changeDirectoryTo;
};

// Returns a job with the sample clip's defaults: 1920 × 1080, 48 frames, no abort, no null frame,
// no render time, no fetch log, no change of folder.
ExportJob DefaultExportJob(const std::u16string& outputPath);

// Why the host could not serve an export; `output` was then not called.
enum HostFailure { kHostServed, kHostCannotHoldFrame, kHostCannotOpenFetchLog };

struct ExportOutcome {
    bool returned;                   // what `output` returned
    std::vector<CallbackEvent> log;  // every callback, in order
    HostFailure hostFailure;
    std::vector<std::u16string> notices;  // the text of every message box the module showed, in order
};

// Runs job through table->output, serving frames from the job's clip. Returns the outcome; when
// the host cannot hold a frame or open the fetch log, output is not called. A message box the
// module shows meanwhile is read and answered with OK, as a user would after reading it, so that
// runs without a user never wait on one.
// Exports may run at once on several threads: each thread serves its own.
ExportOutcome RunExport(const OutputPluginTable* table, const ExportJob& job);

// Returns the full Windows form of a UTF-8 path (relative, '/'-separated or a Unix path under
// Wine), as the host's save dialog would hand it over.
std::u16string FullHostPath(const std::string& utf8Path);

// Returns path (UTF-16) as UTF-8.
std::string Utf8FromText(const std::u16string& text);
