// The settings as they live in memory while the module is loaded, and their summary.
#include "settings/settings.h"

#include "common/format.h"
#include "common/frame_name.h"
#include "common/text.h"
#include "platform/thread.h"
#include "settings/compression_choices.h"

ExportSettings pluginSettings = {u"_%05d", 0, kCompressionNone, kDwaLevelDefault, 0, 1, 0};

namespace {

// Held while the settings are replaced or copied, so that an export never sees half of a change.
// Zero-filled, it is ready without InitLock and lives as long as the module.
Lock settingsLock{};

TextUnit summary[kSummaryCapacity];

// ReadSettingNumber's answer for text that is no number lies below every setting's range.
constexpr int32_t kNotANumber = -1;
static_assert(kDwaLevelMin > kNotANumber && kFirstNumberMin > kNotANumber, "no number is refused");
static_assert(kDwaLevelMax < INT32_MAX && kFirstNumberMax < INT32_MAX, "too large a number is refused");

// Returns the length of the longest name in text, names being separated by '\' or '/'.
size_t LongestNameIn(const TextUnit* text) {
    size_t longest = 0;
    size_t current = 0;
    for (const TextUnit* at = text; *at != 0; ++at) {
        current = *at == u'\\' || *at == u'/' ? 0 : current + 1;
        if (current > longest) longest = current;
    }
    return longest;
}

bool IsSpace(TextUnit unit) { return unit == u' ' || unit == u'\t' || unit == u'\u3000'; }

// Returns the digit's value, or -1. Japanese input methods type full-width digits.
int32_t DigitValue(TextUnit unit) {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'\uFF10' && unit <= u'\uFF19') return unit - u'\uFF10';
    return -1;
}

// Appends to the summary at *length, bounded by its capacity.
void AppendToSummary(size_t* length, const TextUnit* format, const FormatArgument* arguments, size_t argumentCount) {
    const int wanted = FormatBounded(summary + *length, kSummaryCapacity - *length, format, arguments, argumentCount);
    const size_t room = kSummaryCapacity - 1 - *length;
    *length += wanted < 0 ? 0 : (static_cast<size_t>(wanted) < room ? static_cast<size_t>(wanted) : room);
}

}  // namespace

SettingsRefusal ReplaceSettings(const ExportSettings& candidate) {
    // Judged as it would be stored: a cut can make or break a conversion at the end.
    TextUnit kept[kSequenceFormatCapacity];
    CopyBounded(kept, kSequenceFormatCapacity, candidate.sequenceFormat, nullptr);
    if (!IsSequenceFormatAccepted(kept)) return kSettingsRefusedFormat;
    if (candidate.firstNumber < kFirstNumberMin || candidate.firstNumber > kFirstNumberMax) {
        return kSettingsRefusedFirstNumber;
    }
    // A format whose first number text cannot be made, or makes a name no file can have, would
    // skip every frame of an export.
    TextUnit numberText[kNameCapacity];
    if (!FrameNumberText(numberText, kept, candidate.firstNumber, 0) || LongestNameIn(numberText) > kFileNameMaxUnits) {
        return kSettingsRefusedNumberTextLength;
    }
    // What the format writes that Windows would read as another file, a stream or another folder,
    // whatever the chosen path: judged on the number text alone, its end taken as a name's end.
    // A device name or an empty name depend on the chosen path and are judged frame by frame.
    const FrameNameVerdict verdict = JudgeFrameName(numberText, 0);
    if (verdict != kFrameNameAccepted && verdict != kFrameNameDevice && verdict != kFrameNameEmpty) {
        return kSettingsRefusedFormatName;
    }
    if (candidate.compression < 0 || candidate.compression >= kCompressionCount) return kSettingsRefusedCompression;
    if (candidate.dwaLevel < kDwaLevelMin || candidate.dwaLevel > kDwaLevelMax) return kSettingsRefusedDwaLevel;

    AcquireLock(&settingsLock);
    CopyBounded(pluginSettings.sequenceFormat, kSequenceFormatCapacity, kept, nullptr);
    pluginSettings.divideByAlpha = candidate.divideByAlpha != 0 ? 1 : 0;
    pluginSettings.compression = candidate.compression;
    pluginSettings.dwaLevel = candidate.dwaLevel;
    pluginSettings.firstNumber = candidate.firstNumber;
    pluginSettings.writeAlpha = candidate.writeAlpha != 0 ? 1 : 0;
    pluginSettings.skipExisting = candidate.skipExisting != 0 ? 1 : 0;
    ReleaseLock(&settingsLock);
    return kSettingsAccepted;
}

ExportSettings SnapshotSettings() {
    AcquireLock(&settingsLock);
    const ExportSettings snapshot = pluginSettings;
    ReleaseLock(&settingsLock);
    return snapshot;
}

int32_t ReadSettingNumber(const TextUnit* text) {
    const TextUnit* at = text;
    while (IsSpace(*at)) ++at;
    if (DigitValue(*at) < 0) return kNotANumber;
    int64_t number = 0;
    for (; DigitValue(*at) >= 0; ++at) {
        number = number * 10 + DigitValue(*at);
        if (number > INT32_MAX) number = INT32_MAX;  // saturated: still refused, never wrapped
    }
    while (IsSpace(*at)) ++at;
    return *at == 0 ? static_cast<int32_t>(number) : kNotANumber;
}

const TextUnit* DescribeSettings() {
    // With compression none, first number 0 and alpha written, the summary is the first line alone.
    size_t length = 0;
    const FormatArgument base[] = {TextArgument(pluginSettings.sequenceFormat),
                                   IntegerArgument(pluginSettings.divideByAlpha)};
    AppendToSummary(&length, u"連番追加書式: %s, RGBをAで割る: %d", base, 2);
    const int32_t compression = pluginSettings.compression;
    if (compression > kCompressionNone && compression < kCompressionCount) {
        const FormatArgument chosen[] = {TextArgument(kCompressionChoices[compression].displayName),
                                         IntegerArgument(pluginSettings.dwaLevel)};
        AppendToSummary(&length, IsDwaFamily(compression) ? u", 圧縮: %s (レベル %d)" : u", 圧縮: %s", chosen,
                        IsDwaFamily(compression) ? 2 : 1);
    }
    if (pluginSettings.firstNumber != 0) {
        const FormatArgument first = IntegerArgument(pluginSettings.firstNumber);
        AppendToSummary(&length, u", 開始番号: %d", &first, 1);
    }
    if (pluginSettings.writeAlpha == 0) AppendToSummary(&length, u", アルファ: なし", nullptr, 0);
    if (pluginSettings.skipExisting != 0) AppendToSummary(&length, u", 既存: 飛ばす", nullptr, 0);
    return summary;
}
