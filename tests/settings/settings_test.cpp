// The settings' one way of changing, the reading of numeric fields, and the summary, on the
// portable core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "common/compression.h"
#include "common/text.h"
#include "settings/settings.h"

namespace {

// Builds the settings that every test starts from: value-initialising sets every field to zero, so
// divideByAlpha, firstNumber and skipExisting stay 0, and only the format, compression, DWA level
// and alpha flag are given. TheModuleStartsFromTheInitialSettings checks that the module's own
// starting values equal these.
ExportSettings Initial() {
    ExportSettings initial = {};
    CopyBounded(initial.sequenceFormat, kSequenceFormatCapacity, u"_%05d", nullptr);
    initial.compression = kCompressionNone;
    initial.dwaLevel = 45;
    initial.writeAlpha = 1;
    return initial;
}

// Every other field keeps its value from Initial, so a test changes only what it sets.
ExportSettings WithFormat(const std::u16string& format) {
    ExportSettings candidate = Initial();
    CopyBounded(candidate.sequenceFormat, kSequenceFormatCapacity, format.c_str(), nullptr);
    return candidate;
}

// Every field given, in the record's order.
ExportSettings Settings(const std::u16string& format, int32_t divideByAlpha, int32_t compression, int32_t dwaLevel,
                        int32_t firstNumber, int32_t writeAlpha, int32_t skipExisting) {
    // Goes through WithFormat so that the format is copied with the same bound as everywhere else;
    // the numeric fields are then set as given, without any check.
    ExportSettings settings = WithFormat(format);
    settings.divideByAlpha = divideByAlpha;
    settings.compression = compression;
    settings.dwaLevel = dwaLevel;
    settings.firstNumber = firstNumber;
    settings.writeAlpha = writeAlpha;
    settings.skipExisting = skipExisting;
    return settings;
}

// The formats are compared as text up to their first zero unit, so the field must hold a
// terminator; each of the six other fields is compared directly.
bool Same(const ExportSettings& a, const ExportSettings& b) {
    return std::u16string(a.sequenceFormat) == b.sequenceFormat && a.divideByAlpha == b.divideByAlpha &&
           a.compression == b.compression && a.dwaLevel == b.dwaLevel && a.firstNumber == b.firstNumber &&
           a.writeAlpha == b.writeAlpha && a.skipExisting == b.skipExisting;
}

// Each UTF-16 unit is narrowed to one char, so only ASCII formats read correctly in failure
// messages. Nothing else uses the result.
std::string Ascii(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Every test starts from the initial settings and leaves them as it found them.
struct SettingsTest : ::testing::Test {
    // Captured when gtest builds the fixture, before SetUp runs, so it holds whatever the module
    // had when the test began. TearDown restored that value after the previous test.
    ExportSettings saved = pluginSettings;
    // A refusal here stops the test before its body runs, so no test starts from anything but
    // Initial.
    void SetUp() override { ASSERT_EQ(ReplaceSettings(Initial()), kSettingsAccepted); }
    // Restores by plain assignment rather than through ReplaceSettings, so even a value that
    // ReplaceSettings would refuse is put back.
    void TearDown() override { pluginSettings = saved; }
};

// Reads the stored format up to its terminator.
std::u16string StoredFormat() { return pluginSettings.sequenceFormat; }
// Copies the summary at once, because the next DescribeSettings call writes into the same buffer.
std::u16string Summary() { return DescribeSettings(); }

// Passes in any test order, because each TearDown puts back the value that the next fixture then
// captures.
TEST_F(SettingsTest, TheModuleStartsFromTheInitialSettings) {
    EXPECT_TRUE(Same(saved, Initial()));
}

TEST_F(SettingsTest, InitialSummaryIsExactAndLivesInOneBuffer) {
    // The pointer is kept across a settings change to show that DescribeSettings returns the same
    // buffer each time.
    const TextUnit* first = DescribeSettings();
    EXPECT_EQ(std::u16string(first), u"連番追加書式: _%05d, RGBをAで割る: 0");
    ExportSettings changed = WithFormat(u"-%d");
    changed.divideByAlpha = 1;
    ASSERT_EQ(ReplaceSettings(changed), kSettingsAccepted);
    const TextUnit* second = DescribeSettings();
    // The second call returns the same address. Text read through `first` has therefore changed
    // underneath it, and a caller must copy the text before calling again.
    EXPECT_EQ(second, first);
    EXPECT_EQ(std::u16string(first), u"連番追加書式: -%d, RGBをAで割る: 1");
}

TEST_F(SettingsTest, EmptyFormatLeavesNothingBetweenColonAndComma) {
    // An empty format is accepted, and the summary shows nothing after the colon.
    ASSERT_EQ(ReplaceSettings(WithFormat(u"")), kSettingsAccepted);
    EXPECT_EQ(Summary(), u"連番追加書式: , RGBをAで割る: 0");
}

// The summary shows the text as stored, conversions and all, without formatting it again.
TEST_F(SettingsTest, SummaryShowsTheLongestFormatWhole) {
    // 126 × "x/" is 252 units, and "%%_%05d" adds 7, for 259. That is the most that fits in the
    // 260-unit field with its terminator.
    std::u16string longest;  // short names, so that it names files
    for (int i = 0; i < 126; ++i) longest += u"x/";
    longest += u"%%_%05d";
    ASSERT_EQ(longest.size(), 259u);
    ExportSettings candidate = WithFormat(longest);
    candidate.divideByAlpha = 1;
    // DWAB keeps the initial level of 45, so the summary shows "(レベル 45)". The "%%" appears
    // doubled, because the stored text is never formatted.
    candidate.compression = kCompressionDwab;
    candidate.firstNumber = 1;
    candidate.writeAlpha = 0;
    candidate.skipExisting = 1;
    ASSERT_EQ(ReplaceSettings(candidate), kSettingsAccepted);
    EXPECT_EQ(Summary(), u"連番追加書式: " + longest +
                             u", RGBをAで割る: 1, 圧縮: DWAB (レベル 45), 開始番号: 1, アルファ: なし, 既存: 飛ばす");
}

// The first line stays exactly as it always was; each setting away from its initial value adds
// its part, in this order.
TEST_F(SettingsTest, SummaryAddsWhatDiffersFromTheInitialSettings) {
    struct Case {
        std::function<void(ExportSettings*)> change;
        std::u16string added;
    };
    // Each case gives a change to the initial settings and the text that change should append. An
    // empty string means the summary matches the first line exactly.
    const Case cases[] = {
        {[](ExportSettings*) {}, u""},
        {[](ExportSettings* s) { s->compression = kCompressionRle; }, u", 圧縮: RLE"},
        {[](ExportSettings* s) { s->compression = kCompressionZips; }, u", 圧縮: ZIP (1行)"},
        {[](ExportSettings* s) { s->compression = kCompressionZip; }, u", 圧縮: ZIP (16行)"},
        {[](ExportSettings* s) { s->compression = kCompressionPiz; }, u", 圧縮: PIZ"},
        {[](ExportSettings* s) { s->compression = kCompressionPxr24; }, u", 圧縮: PXR24"},
        {[](ExportSettings* s) { s->compression = kCompressionB44; }, u", 圧縮: B44"},
        {[](ExportSettings* s) { s->compression = kCompressionB44a; }, u", 圧縮: B44A"},
        {[](ExportSettings* s) { s->compression = kCompressionDwaa; }, u", 圧縮: DWAA (レベル 45)"},
        {[](ExportSettings* s) { s->compression = kCompressionDwab; s->dwaLevel = 0; }, u", 圧縮: DWAB (レベル 0)"},
        // The level belongs to the DWA choices only.
        {[](ExportSettings* s) { s->compression = kCompressionPiz; s->dwaLevel = 300; }, u", 圧縮: PIZ"},
        {[](ExportSettings* s) { s->dwaLevel = 300; }, u""},
        {[](ExportSettings* s) { s->firstNumber = 1001; }, u", 開始番号: 1001"},
        {[](ExportSettings* s) { s->writeAlpha = 0; }, u", アルファ: なし"},
        {[](ExportSettings* s) { s->skipExisting = 1; }, u", 既存: 飛ばす"},
        {[](ExportSettings* s) {
             // Sets every optional part at once, at its largest accepted value, to check that the
             // parts appear together in the order compression, first number, alpha, existing.
             s->compression = kCompressionDwaa;
             s->dwaLevel = 1000;
             s->firstNumber = 999999999;
             s->writeAlpha = 0;
             s->skipExisting = 1;
         },
         u", 圧縮: DWAA (レベル 1000), 開始番号: 999999999, アルファ: なし, 既存: 飛ばす"},
        {[](ExportSettings* s) { s->firstNumber = 1; s->writeAlpha = 0; }, u", 開始番号: 1, アルファ: なし"},
    };
    // Each case starts again from Initial, so one case's change never carries into the next.
    for (const Case& c : cases) {
        ExportSettings candidate = Initial();
        c.change(&candidate);
        ASSERT_EQ(ReplaceSettings(candidate), kSettingsAccepted);
        EXPECT_EQ(Summary(), u"連番追加書式: _%05d, RGBをAで割る: 0" + c.added);
    }
}

TEST_F(SettingsTest, EverySettingIsReplacedAtOnce) {
    // Every field differs from its initial value, so Same fails if ReplaceSettings leaves any
    // field unchanged.
    const ExportSettings candidate = Settings(u"-%04x", 1, kCompressionDwab, 1000, 999999999, 0, 1);
    ASSERT_EQ(ReplaceSettings(candidate), kSettingsAccepted);
    EXPECT_TRUE(Same(pluginSettings, candidate));
    // Going back to Initial proves the replacement works in both directions and leaves no field
    // from the previous candidate behind.
    ASSERT_EQ(ReplaceSettings(Initial()), kSettingsAccepted);
    EXPECT_TRUE(Same(pluginSettings, Initial()));
}

// The field holds 260 units; a candidate may fill all of them with no terminator.
ExportSettings WithRawFormat(const std::u16string& units) {
    ExportSettings candidate = Initial();
    // Clears all 260 units first. Otherwise the "_%05d" left by Initial would show through after a
    // shorter copy, and a short input would have no terminator.
    std::memset(candidate.sequenceFormat, 0, sizeof(candidate.sequenceFormat));
    // Copies at most the field's capacity. A 260-unit input fills the field with no terminator,
    // while a shorter one keeps a zero after it.
    std::memcpy(candidate.sequenceFormat, units.data(), std::min(units.size(), kSequenceFormatCapacity) * sizeof(TextUnit));
    return candidate;
}

// dirs128 is 256 units, and dirs130 adds 4 for 260, filling the field. Only the first 259 units
// are ever judged and stored.
TEST_F(SettingsTest, FormatIsJudgedAndStoredAsItsFirst259Units) {
    // One-letter directories, so that the names stay short enough for files.
    std::u16string dirs128;
    for (int i = 0; i < 128; ++i) dirs128 += u"x/";
    const std::u16string dirs130 = dirs128 + u"x/x/";
    struct Case {
        const char* what;
        std::u16string units;
        SettingsRefusal refusal;
        std::u16string stored;
    };
    const Case cases[] = {
        {"conversion with flags", u"_%+ #08.3X", kSettingsAccepted, u"_%+ #08.3X"},
        {"literal percent only", u"100%%", kSettingsAccepted, u"100%%"},
        {"no conversion", u"take", kSettingsAccepted, u"take"},
        {"260 units, no terminator", dirs130, kSettingsAccepted, dirs130.substr(0, 259)},
        // The second conversion falls on the 260th unit and is never stored.
        {"cut drops a conversion", dirs128 + u"a%d%", kSettingsAccepted, dirs128 + u"a%d"},
        // Accepted whole, but its first 259 units end in a lone '%'.
        {"cut leaves a lone %", dirs128 + u"ab%d", kSettingsRefusedFormat, u"_%05d"},
    };
    for (const Case& c : cases) {
        // Resets before each case, so a refused case can be shown to leave the initial format
        // "_%05d".
        ASSERT_EQ(ReplaceSettings(Initial()), kSettingsAccepted);
        ExportSettings candidate = WithRawFormat(c.units);
        // Acts as a marker: it reaches the stored settings only when the whole candidate is
        // accepted. A refusal leaves the 0 from Initial.
        candidate.divideByAlpha = 1;
        EXPECT_EQ(ReplaceSettings(candidate), c.refusal) << c.what;
        EXPECT_EQ(StoredFormat(), c.stored) << c.what;
        EXPECT_EQ(pluginSettings.divideByAlpha, c.refusal == kSettingsAccepted ? 1 : 0) << c.what;
    }
}

// A format whose text Windows would read as a stream, another folder or another file is refused
// whatever the chosen path; '\' and '/' still make folders, and what depends on the chosen path
// (a device name, an empty name) is left to the export.
TEST_F(SettingsTest, FormatsThatWindowsReadsOtherwiseAreRefused) {
    struct Case {
        std::u16string format;
        int32_t firstNumber;
        SettingsRefusal refusal;
    };
    // Refused: a colon, a "." or ".." folder, a character Windows does not allow in a name, a
    // control character, or a name ending in a dot or space, including one just before a
    // separator. A '-' flag is also refused while padding can leave a trailing space. For "%-6d"
    // from 100000, six digits already fill the width.
    const Case cases[] = {
        {u":%05d", 0, kSettingsRefusedFormatName},
        {u"_%05d:", 0, kSettingsRefusedFormatName},
        {u"\\..\\%05d", 0, kSettingsRefusedFormatName},
        {u"..\\%05d", 0, kSettingsRefusedFormatName},
        {u"/./%d", 0, kSettingsRefusedFormatName},
        {u"_%d<", 0, kSettingsRefusedFormatName},
        {u"_%d>", 0, kSettingsRefusedFormatName},
        {u"_\"%d", 0, kSettingsRefusedFormatName},
        {u"_%d|", 0, kSettingsRefusedFormatName},
        {u"_%d?", 0, kSettingsRefusedFormatName},
        {u"*%d", 0, kSettingsRefusedFormatName},
        {u"_\t%d", 0, kSettingsRefusedFormatName},
        {u"_%d.", 0, kSettingsRefusedFormatName},
        {u"_%d ", 0, kSettingsRefusedFormatName},
        {u"_%d \\x", 0, kSettingsRefusedFormatName},
        {u"%-6d", 0, kSettingsRefusedFormatName},
        {u"_%-+ #08.3X", 0, kSettingsRefusedFormatName},
        // Padded on the right only below the first number: no frame's text ends in a space.
        {u"%-6d", 100000, kSettingsAccepted},
        {u"\\%05d", 0, kSettingsAccepted},
        {u"x/y\\%d", 0, kSettingsAccepted},
        {u"_%d.final", 0, kSettingsAccepted},
        {u".%d", 0, kSettingsAccepted},
        {u"..%d", 0, kSettingsAccepted},
        {u"% d", 0, kSettingsAccepted},
        {u"%d\\", 0, kSettingsAccepted},
        {u"COM%d", 1, kSettingsAccepted},
        {u"", 0, kSettingsAccepted},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ReplaceSettings(Initial()), kSettingsAccepted);
        ExportSettings candidate = WithFormat(c.format);
        // The first number matters only to the padding cases; with first number 0, "%-6d" would
        // give "0" followed by five spaces.
        candidate.firstNumber = c.firstNumber;
        EXPECT_EQ(ReplaceSettings(candidate), c.refusal) << Ascii(c.format);
        // On refusal, the format from Initial must still be in place.
        EXPECT_EQ(StoredFormat(), c.refusal == kSettingsAccepted ? c.format : u"_%05d") << Ascii(c.format);
    }
}

// Each refusal names the field to correct and leaves every setting as it was, whatever else the
// candidate held.
TEST_F(SettingsTest, RefusalsNameTheFieldAndChangeNothing) {
    struct Case {
        const char* what;
        std::u16string format;
        int32_t compression;
        int32_t dwaLevel;
        int32_t firstNumber;
        SettingsRefusal refusal;
    };
    // These are 249 units. With first number 0, the number text is 248 units. With 999999999, it
    // is 247 + 9 = 256 units, one more than a file name may have.
    const std::u16string a247 = std::u16string(247, u'a') + u"%d";
    // Adding "%010d" gives 260 units of number text, past the 259-unit buffer. Adding "a%d" with
    // 999999999 gives 250 + 1 + 9 = 260 units.
    std::u16string dirs125;  // 250 units of one-letter directories
    for (int i = 0; i < 125; ++i) dirs125 += u"x/";
    const Case cases[] = {
        {"%s", u"%s", kCompressionNone, 45, 0, kSettingsRefusedFormat},
        {"two conversions", u"%d%d", kCompressionNone, 45, 0, kSettingsRefusedFormat},
        {"lone % at the end", u"_%05d%", kCompressionNone, 45, 0, kSettingsRefusedFormat},
        {"%lld", u"%lld", kCompressionNone, 45, 0, kSettingsRefusedFormat},
        // Number texts that can never name a file: longer than their 259-unit buffer, or with a
        // name longer than the 255 units a file name can have.
        {"%.300d", u"%.300d", kCompressionNone, 45, 0, kSettingsRefusedNumberTextLength},
        {"_%0260d", u"_%0260d", kCompressionNone, 45, 0, kSettingsRefusedNumberTextLength},
        {"%256d", u"%256d", kCompressionNone, 45, 0, kSettingsRefusedNumberTextLength},
        {"_%0255d", u"_%0255d", kCompressionNone, 45, 0, kSettingsRefusedNumberTextLength},
        {"256 units, no conversion", std::u16string(256, u'n'), kCompressionNone, 45, 0, kSettingsRefusedNumberTextLength},
        {"a 256-unit name after a directory", u"dir\\%0256d", kCompressionNone, 45, 0, kSettingsRefusedNumberTextLength},
        {"260 units in short names", dirs125 + u"%010d", kCompressionNone, 45, 0, kSettingsRefusedNumberTextLength},
        // Fit for first number 0, but not for the largest one.
        {"247 units and the largest number", a247, kCompressionNone, 45, 999999999, kSettingsRefusedNumberTextLength},
        {"251 units in short names and the largest number", dirs125 + u"a%d", kCompressionNone, 45, 999999999,
         kSettingsRefusedNumberTextLength},
        {"first number -1", u"_%05d", kCompressionNone, 45, -1, kSettingsRefusedFirstNumber},
        {"first number 1,000,000,000", u"_%05d", kCompressionNone, 45, 1000000000, kSettingsRefusedFirstNumber},
        {"first number INT32_MAX", u"_%05d", kCompressionNone, 45, INT32_MAX, kSettingsRefusedFirstNumber},
        {"compression -1", u"_%05d", -1, 45, 0, kSettingsRefusedCompression},
        {"compression past DWAB", u"_%05d", kCompressionCount, 45, 0, kSettingsRefusedCompression},
        {"level -1", u"_%05d", kCompressionDwaa, -1, 0, kSettingsRefusedDwaLevel},
        {"level 1001", u"_%05d", kCompressionDwab, 1001, 0, kSettingsRefusedDwaLevel},
        {"level INT32_MIN", u"_%05d", kCompressionDwab, INT32_MIN, 0, kSettingsRefusedDwaLevel},
        // A level outside its range is refused even where it is not used.
        {"level 1001 with ZIP", u"_%05d", kCompressionZip, 1001, 0, kSettingsRefusedDwaLevel},
        // The first field to correct, in the dialog's reading order, is named.
        {"format before first number", u"%f", kCompressionNone, 45, -1, kSettingsRefusedFormat},
        {"first number before its text length", u"%.300d", kCompressionNone, 45, -1, kSettingsRefusedFirstNumber},
        {"first number before level", u"_%05d", kCompressionDwaa, 5000, -1, kSettingsRefusedFirstNumber},
    };
    // Every field differs from Initial and from every candidate, so a partial write by any refused
    // candidate would make Same fail.
    const ExportSettings before = Settings(u"x%d", 1, kCompressionPiz, 7, 5, 0, 1);
    ASSERT_EQ(ReplaceSettings(before), kSettingsAccepted);
    // There is no reset between cases, because each case is refused and the settings must still
    // equal `before`.
    for (const Case& c : cases) {
        ExportSettings candidate = WithFormat(c.format);
        candidate.compression = c.compression;
        candidate.dwaLevel = c.dwaLevel;
        candidate.firstNumber = c.firstNumber;
        EXPECT_EQ(ReplaceSettings(candidate), c.refusal) << c.what;
        EXPECT_TRUE(Same(pluginSettings, before)) << c.what;
    }
}

TEST_F(SettingsTest, BoundaryValuesAreAccepted) {
    std::u16string dirs125;  // 250 units of one-letter directories
    for (int i = 0; i < 125; ++i) dirs125 += u"x/";
    struct Case {
        const char* what;
        std::u16string format;
        int32_t dwaLevel;
        int32_t firstNumber;
    };
    // Each case sits exactly on a limit. For example, "%0255d" with 999999999 is 255 digits, and
    // 246 'a's plus 9 digits is 255 units. dirs125 plus "%09d" or plus 9 digits is 259 units.
    const Case cases[] = {
        {"level 0", u"_%05d", 0, 0},
        {"level 1000", u"_%05d", 1000, 0},
        {"largest first number", u"_%05d", 45, 999999999},
        {"255-unit number text", u"%0255d", 45, 999999999},
        {"255-unit number text after a literal", u"_%0254d", 45, 0},
        {"255 units of precision", u"%.255d", 45, 0},
        {"255 units, no conversion", std::u16string(255, u'n'), 45, 999999999},
        {"246 units and the largest number", std::u16string(246, u'a') + u"%d", 45, 999999999},
        {"247 units and first number 0", std::u16string(247, u'a') + u"%d", 45, 0},
        {"259 units in short names", dirs125 + u"%09d", 45, 0},
        {"259 units in short names with the largest number", dirs125 + u"%d", 45, 999999999},
        {"a 255-unit name after a directory", u"dir\\%0255d", 45, 0},
    };
    for (const Case& c : cases) {
        ExportSettings candidate = WithFormat(c.format);
        // DWAA is chosen so that the level is one the module actually uses.
        candidate.compression = kCompressionDwaa;
        candidate.dwaLevel = c.dwaLevel;
        candidate.firstNumber = c.firstNumber;
        EXPECT_EQ(ReplaceSettings(candidate), kSettingsAccepted) << c.what;
        // Same checks that the candidate is stored exactly as given, with nothing adjusted at a
        // limit.
        EXPECT_TRUE(Same(pluginSettings, candidate)) << c.what;
    }
}

TEST_F(SettingsTest, AnyNonZeroFlagIsStoredAsOne) {
    // INT32_MIN has no bits set in its low 31, so it is still stored as 1 only if the flag is
    // judged on the whole value.
    const int32_t values[] = {1, 2, -1, INT32_MIN};
    for (int32_t value : values) {
        ExportSettings candidate = Initial();
        candidate.divideByAlpha = value;
        candidate.writeAlpha = value;
        candidate.skipExisting = value;
        ASSERT_EQ(ReplaceSettings(candidate), kSettingsAccepted);
        EXPECT_EQ(pluginSettings.divideByAlpha, 1) << value;
        EXPECT_EQ(pluginSettings.writeAlpha, 1) << value;
        EXPECT_EQ(pluginSettings.skipExisting, 1) << value;
    }
    // Only writeAlpha is turned off. The other two flags come as 0 from Initial, so this checks
    // that zero stays zero after the non-zero runs.
    ExportSettings off = Initial();
    off.writeAlpha = 0;
    ASSERT_EQ(ReplaceSettings(off), kSettingsAccepted);
    EXPECT_EQ(pluginSettings.divideByAlpha, 0);
    EXPECT_EQ(pluginSettings.writeAlpha, 0);
    EXPECT_EQ(pluginSettings.skipExisting, 0);
}

// What a person types into a numeric field: decimal digits, which a Japanese input method may
// make full-width; anything else is no number, and a number too large never wraps.
TEST(ReadSettingNumber, DigitsAreANumberAndNothingElseIs) {
    struct Case {
        std::u16string text;
        int32_t number;
    };
    // The result is the number read, INT32_MAX for digits too large to hold, and -1 for any text
    // that is not one unsigned decimal number. Spaces, tabs and U+3000 around the digits are
    // ignored, but a sign, separator, exponent or inner space makes the text no number.
    const Case cases[] = {
        {u"0", 0},
        {u"45", 45},
        {u"1000", 1000},
        {u"007", 7},
        {u" 12\t", 12},
        {u"999999999", 999999999},
        {u"１００１", 1001},
        {u"\u3000５\u3000", 5},
        {u"2147483647", INT32_MAX},
        {u"2147483648", INT32_MAX},
        {u"4294967297", INT32_MAX},
        {u"99999999999999999999999999", INT32_MAX},
        {u"", -1},
        {u"   ", -1},
        {u"12a", -1},
        {u"a12", -1},
        {u"-1", -1},
        {u"+1", -1},
        {u"1e3", -1},
        {u"1 2", -1},
        {u"0x10", -1},
        {u"1.0", -1},
        {u"1,000", -1},
    };
    // c_str gives the terminated text that ReadSettingNumber reads.
    for (const Case& c : cases) EXPECT_EQ(ReadSettingNumber(c.text.c_str()), c.number) << Ascii(c.text);
}

}  // namespace
