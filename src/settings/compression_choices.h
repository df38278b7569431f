// The compression choices as people name them: one row per ExrCompression, the one list behind
// the dialog's drop-down, the summary and the reference host's --compression option.
#pragma once
#include "common/compression.h"
#include "common/text.h"

struct CompressionChoice {
    ExrCompression compression;
    const TextUnit* displayName;  // in the dialog's list and the summary
    const char* toolName;         // as OpenEXR's tools spell it on their command lines
};

// In value order, so that a choice's position in the list is its ExrCompression.
inline constexpr CompressionChoice kCompressionChoices[kCompressionCount] = {
    {kCompressionNone, u"なし", "none"},
    {kCompressionRle, u"RLE", "rle"},
    {kCompressionZips, u"ZIP (1行)", "zips"},
    {kCompressionZip, u"ZIP (16行)", "zip"},
    {kCompressionPiz, u"PIZ", "piz"},
    {kCompressionPxr24, u"PXR24", "pxr24"},
    {kCompressionB44, u"B44", "b44"},
    {kCompressionB44a, u"B44A", "b44a"},
    {kCompressionDwaa, u"DWAA", "dwaa"},
    {kCompressionDwab, u"DWAB", "dwab"},
};

constexpr bool CompressionChoicesAreInValueOrder() {
    for (int32_t i = 0; i < kCompressionCount; ++i) {
        if (kCompressionChoices[i].compression != i) return false;
    }
    return true;
}
static_assert(CompressionChoicesAreInValueOrder(), "a choice's position is its ExrCompression");

