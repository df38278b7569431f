// The one record of an export's settings: what the settings dialog edits, the process-wide
// settings hold, the module hands to each export before every frame, and a frame's file format
// is made from.
#pragma once
#include "common/compression.h"
#include "common/text.h"

// Capacity, in units with the terminator, of the sequence format setting.
constexpr size_t kSequenceFormatCapacity = 260;

// Every setting of the module. The ranges are what the settings accept; an export takes a
// record as it is (a compression out of range writes uncompressed, a non-zero flag is on).
struct ExportSettings {
    TextUnit sequenceFormat[kSequenceFormatCapacity];  // printf-style text applied to the frame's number
    int32_t divideByAlpha;                              // 0 or 1: colour samples divided by alpha
    int32_t compression;                                // an ExrCompression
    int32_t dwaLevel;                                   // DWAA/DWAB quality level, kDwaLevelMin..kDwaLevelMax
    int32_t firstNumber;                                // number of frame index 0 (the settings' range: settings.h)
    int32_t writeAlpha;                                 // 1: channels A, B, G, R; 0: B, G, R only
    int32_t skipExisting;                               // 0 or 1: frames whose files are already whole are not fetched
};
