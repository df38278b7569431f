// The module's one export and the table it hands the host, and the DLL entry.
#include <windows.h>

#include "export/output_sequence.h"
#include "plugin/host_contract.h"
#include "plugin/version.h"
#include "settings/settings.h"
#include "settings/settings_dialog.h"

namespace {

#if defined(TAVELIN_SYNCHRONOUS_EXPORT)
// The benchmarks' second module: every frame written on the host's thread, as before the pipeline.
bool HOST_CALL OutputOnHostThread(HostOutputRecord* record) {
    PipelineLimits limits = DefaultPipelineLimits();
    limits.framesInFlight = 0;
    return ExportSequence(record, limits);
}
constexpr auto kOutput = OutputOnHostThread;
#else
constexpr auto kOutput = OutputSequence;
#endif

// The settings' entries in the host's calling convention.
bool HOST_CALL Configure(void* parentWindow, void* moduleInstance) { return ConfigureOutput(parentWindow, moduleInstance); }
const TextUnit* HOST_CALL Describe() { return DescribeSettings(); }

const TextUnit kFileFilter[] = u"EXR File (*.exr)\0*.exr\0AllFile (*.*)\0*.*\0";

const OutputPluginTable outputPluginTable = {
    1,
    u"Tavelin",
    kFileFilter,
    u"Tavelin " TAVELIN_VERSION_TEXT u": 1フレーム1ファイルの half-float OpenEXR 連番出力（圧縮: なし・RLE・ZIP・PIZ・PXR24・B44・DWA）",
    kOutput,
    Configure,
    Describe,
    nullptr,
};

}  // namespace

extern "C" __declspec(dllexport) const OutputPluginTable* HOST_CALL GetOutputPluginTable() {
    return &outputPluginTable;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
