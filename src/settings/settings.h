// The two process-wide settings and the one-line summary the host shows for them.
#pragma once
#include "common/types.h"

// Capacity, in units with the terminator, of the summary text.
constexpr size_t kSummaryCapacity = 1024;

// The settings of this module instance: "_%05d" and no division until the dialog changes them.
extern PluginSettings pluginSettings;

// Returns the summary of pluginSettings in the module's one summary buffer, which stays valid
// until the next call.
const TextUnit* HOST_CALL DescribeSettings();
