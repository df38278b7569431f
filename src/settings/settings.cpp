// The settings as they live in memory while the module is loaded, and their summary.
#include "settings/settings.h"

#include "common/format.h"

PluginSettings pluginSettings = {u"_%05d", 0};

namespace {
TextUnit summary[kSummaryCapacity];
}

const TextUnit* HOST_CALL DescribeSettings() {
    const FormatArgument arguments[] = {TextArgument(pluginSettings.sequenceFormat),
                                        IntegerArgument(pluginSettings.divideByAlpha)};
    FormatBounded(summary, kSummaryCapacity, u"連番追加書式: %s, RGBをAで割る: %d", arguments, 2);
    return summary;
}
