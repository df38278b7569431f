// The two process-wide settings, the one way they are replaced, and the one-line summary the
// host shows for them.
#pragma once
#include "common/types.h"

// Capacity, in units with the terminator, of the summary text.
constexpr size_t kSummaryCapacity = 1024;

// The settings of this module instance: "_%05d" and no division until the dialog changes them.
extern PluginSettings pluginSettings;

// Replaces both settings at once: sequenceFormat by the first 259 units of the given text,
// divideByAlpha by 1 when the given value is non-zero and 0 otherwise. Returns false and changes
// neither when the export would refuse those 259 units as a number format.
bool ReplaceSettings(const TextUnit* sequenceFormat, int32_t divideByAlpha);

// Returns the summary of pluginSettings in the module's one summary buffer, which stays valid
// until the next call.
const TextUnit* HOST_CALL DescribeSettings();
