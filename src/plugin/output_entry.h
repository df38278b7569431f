// The host's `output` entry: the host's job record unpacked into an export that reads the module's
// settings, which the dialog may change while it runs.
#pragma once
#include "export/export_sequence.h"
#include "plugin/host_contract.h"

// Returns what ExportSequence returns for the export record describes (the host's, read during
// the call), with limits, reading the module's settings before every frame; fills *report when
// not null.
bool ExportForHost(HostOutputRecord* record, const PipelineLimits& limits, ExportReport* report = nullptr);

// The host's `output` entry without a word to the user: ExportForHost with the default limits.
bool HOST_CALL OutputSequence(HostOutputRecord* record);
