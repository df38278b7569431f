// The settings as they live in memory while the module is loaded, and their summary.
#include "settings/settings.h"

#include "common/format.h"
#include "common/text.h"

PluginSettings pluginSettings = {u"_%05d", 0, kCompressionNone, kDwaLevelDefault, 0, 1};

namespace {
TextUnit summary[kSummaryCapacity];
}

bool ReplaceSettings(const TextUnit* sequenceFormat, int32_t divideByAlpha) {
    // Judged as it would be stored: a cut can make or break a conversion at the end.
    TextUnit kept[kSequenceFormatCapacity];
    CopyBounded(kept, kSequenceFormatCapacity, sequenceFormat, nullptr);
    if (!IsSequenceFormatAccepted(kept)) return false;
    CopyBounded(pluginSettings.sequenceFormat, kSequenceFormatCapacity, kept, nullptr);
    pluginSettings.divideByAlpha = divideByAlpha != 0 ? 1 : 0;
    return true;
}

const TextUnit* HOST_CALL DescribeSettings() {
    const FormatArgument arguments[] = {TextArgument(pluginSettings.sequenceFormat),
                                        IntegerArgument(pluginSettings.divideByAlpha)};
    FormatBounded(summary, kSummaryCapacity, u"連番追加書式: %s, RGBをAで割る: %d", arguments, 2);
    return summary;
}
