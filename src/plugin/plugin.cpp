// The module's one export and the table it hands the host, and the DLL entry.
#include <windows.h>

#include "export/output_sequence.h"
#include "plugin/host_contract.h"
#include "plugin/version.h"
#include "settings/settings.h"
#include "settings/settings_dialog.h"

namespace {

const TextUnit kFileFilter[] = u"EXR File (*.exr)\0*.exr\0AllFile (*.*)\0*.*\0";

const OutputPluginTable outputPluginTable = {
    1,
    u"Tavelin",
    kFileFilter,
    u"Tavelin " TAVELIN_VERSION_TEXT u": 1フレーム1ファイルの half-float OpenEXR 連番出力（非圧縮・RLE・ZIP・PIZ・PXR24・B44・DWA）",
    OutputSequence,
    ConfigureOutput,
    DescribeSettings,
    nullptr,
};

}  // namespace

extern "C" __declspec(dllexport) const OutputPluginTable* HOST_CALL GetOutputPluginTable() {
    return &outputPluginTable;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
