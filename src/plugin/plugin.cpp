// The module's one export and the table it hands the host, and the DLL entry.
#include <windows.h>

#include "export/output_sequence.h"
#include "plugin/host_contract.h"

namespace {

const TextUnit kFileFilter[] = u"EXR File (*.exr)\0*.exr\0AllFile (*.*)\0*.*\0";

OutputPluginTable outputPluginTable = {
    1,
    u"Tavelin",
    kFileFilter,
    u"Tavelin 0.1.0: one uncompressed half-float OpenEXR file per frame",
    OutputSequence,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

extern "C" __declspec(dllexport) OutputPluginTable* HOST_CALL GetOutputPluginTable() { return &outputPluginTable; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
