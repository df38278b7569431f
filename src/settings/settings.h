// The process-wide settings, the one way they are replaced, and the one-line summary the host
// shows for them.
#pragma once
#include "common/export_settings.h"

// The first number's limits, both ends included.
constexpr int32_t kFirstNumberMin = 0;
constexpr int32_t kFirstNumberMax = 999999999;

// Capacity, in units with the terminator, of the summary text.
constexpr size_t kSummaryCapacity = 1024;

// The settings of this module instance: "_%05d", no division, no compression, DWA level 45,
// numbering from 0, alpha written and every frame written anew, until the dialog changes them.
// These defaults are the initialiser in settings.cpp. DescribeSettings leaves out the same values
// (compression none, first number 0, alpha on, skipping off) by its own comparisons: a default
// changed there must be changed in DescribeSettings too, and in the guides, which quote the summary.
extern ExportSettings pluginSettings;

// What ReplaceSettings refused, which also tells the dialog which field to select.
enum SettingsRefusal : int32_t {
    kSettingsAccepted = 0,
    kSettingsRefusedFormat,            // not a number format the export applies
    kSettingsRefusedNumberTextLength,  // the number text for firstNumber does not fit its buffer or a file name
    kSettingsRefusedFormatName,        // that number text holds ':', a '.' or '..' name, a character
                                       // Windows forbids, or a name ending in a space or a dot
    kSettingsRefusedFirstNumber,       // outside kFirstNumberMin..kFirstNumberMax
    kSettingsRefusedCompression,       // not an ExrCompression
    kSettingsRefusedDwaLevel,          // outside kDwaLevelMin..kDwaLevelMax
};

// Replaces every setting by candidate's at once: sequenceFormat by its first 259 units, the
// flags by 1 when non-zero and 0 otherwise. Returns kSettingsAccepted, or the first refusal in the
// order above with nothing changed.
SettingsRefusal ReplaceSettings(const ExportSettings& candidate);

// Returns a copy of every setting, taken whole: never half of a replacement made meanwhile.
ExportSettings SnapshotSettings();

// Returns the number that text spells in decimal digits (ASCII or full-width, with spaces around
// it allowed), INT32_MAX for a larger one, or -1 when text is not such a number.
int32_t ReadSettingNumber(const TextUnit* text);

// Returns the summary of pluginSettings in the module's one summary buffer, which stays valid
// until the next call.
const TextUnit* DescribeSettings();
