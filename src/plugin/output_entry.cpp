// The host's record taken apart into the export's job: its frames asked for in the HF64 layout,
// and the module's settings handed over whole before every frame.
#include "plugin/output_entry.h"

#include "settings/settings.h"

namespace {

HostOutputRecord* HostOf(void* caller) { return static_cast<HostOutputRecord*>(caller); }

const uint16_t* FetchFromHost(void* caller, int32_t frameIndex) {
    return static_cast<const uint16_t*>(HostOf(caller)->fetchFrame(frameIndex, kFrameFormatHF64));
}

bool HostAsksToAbort(void* caller) { return HostOf(caller)->abortRequested(); }

void ReportToHost(void* caller, int32_t current, int32_t total) { HostOf(caller)->reportProgress(current, total); }

ExportSettings ReadModuleSettings(void*) { return SnapshotSettings(); }

}  // namespace

bool ExportForHost(HostOutputRecord* record, const PipelineLimits& limits, ExportReport* report) {
    const ExportJob job{record->width,   record->height, record->frameCount, record->outputPath,
                        record,          FetchFromHost,  HostAsksToAbort,    ReportToHost,
                        ReadModuleSettings};
    return ExportSequence(job, limits, report);
}

bool HOST_CALL OutputSequence(HostOutputRecord* record) { return ExportForHost(record, DefaultPipelineLimits()); }
