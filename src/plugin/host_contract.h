// The boundary with the host video editor: the job record it hands to `output` and the table
// it reads from GetOutputPluginTable, declared so the compiler proves every offset it relies on.
#pragma once
#include <stddef.h>

#include "common/text.h"

// The calling convention of every entry the host calls.
#if defined(_WIN32)
#define HOST_CALL __stdcall
#else
#define HOST_CALL
#endif

// The code fetchFrame takes for frames in the HF64 layout (common/host_pixels.h).
constexpr uint32_t kFrameFormatHF64 = 0x34364648;  // "HF64" in memory order

static_assert(sizeof(bool) == 1, "the host's booleans are one byte");
static_assert(sizeof(void*) == 8, "the host is a 64-bit program");

// The host's record for one export. Only the named fields are read; the rest is the host's.
struct HostOutputRecord {
    int32_t hostField0;
    int32_t width;
    int32_t height;
    int32_t hostFields12[2];
    int32_t frameCount;
    uint8_t hostFields24[16];
    const TextUnit* outputPath;
    const void*(HOST_CALL* fetchFrame)(int32_t frameIndex, uint32_t formatCode);
    void* hostField56;
    bool(HOST_CALL* abortRequested)();
    void(HOST_CALL* reportProgress)(int32_t current, int32_t total);
};
static_assert(offsetof(HostOutputRecord, width) == 4, "width");
static_assert(offsetof(HostOutputRecord, height) == 8, "height");
static_assert(offsetof(HostOutputRecord, frameCount) == 20, "frameCount");
static_assert(offsetof(HostOutputRecord, outputPath) == 40, "outputPath");
static_assert(offsetof(HostOutputRecord, fetchFrame) == 48, "fetchFrame");
static_assert(offsetof(HostOutputRecord, abortRequested) == 64, "abortRequested");
static_assert(offsetof(HostOutputRecord, reportProgress) == 72, "reportProgress");

// Eight pointer-sized slots; the host stops reading at the zero in the last one.
struct OutputPluginTable {
    int32_t flags;
    const TextUnit* name;
    const TextUnit* fileFilter;  // pairs of description and pattern, ended by an extra NUL
    const TextUnit* information;
    bool(HOST_CALL* output)(HostOutputRecord* record);
    bool(HOST_CALL* configure)(void* parentWindow, void* moduleInstance);
    const TextUnit*(HOST_CALL* describeSettings)();
    void* end;
};
static_assert(offsetof(OutputPluginTable, name) == 8, "name");
static_assert(offsetof(OutputPluginTable, fileFilter) == 16, "fileFilter");
static_assert(offsetof(OutputPluginTable, information) == 24, "information");
static_assert(offsetof(OutputPluginTable, output) == 32, "output");
static_assert(offsetof(OutputPluginTable, configure) == 40, "configure");
static_assert(offsetof(OutputPluginTable, describeSettings) == 48, "describeSettings");
static_assert(sizeof(OutputPluginTable) == 64, "eight slots");
