// FormatBounded against the C library's wide printf, the sequence format check, and the number
// text of a frame.
#include <gtest/gtest.h>

#include <climits>
#include <cwchar>
#include <string>

#include "common/export_settings.h"
#include "common/format.h"

namespace {

// Formats one integer argument into a 1100-unit buffer and returns the text up to its first
// terminator; `capacity` is what FormatBounded is told it may use, so a cut shows up as a shorter
// string.
std::u16string Format(const char16_t* format, int32_t value, size_t capacity = 260) {
    char16_t buffer[1100];
    const FormatArgument argument = IntegerArgument(value);
    FormatBounded(buffer, capacity, format, &argument, 1);
    return buffer;
}

#if !defined(_WIN32)
// Widens each byte to one UTF-16 unit, which keeps its meaning only for ASCII text; every format
// built below is ASCII.
std::u16string Widen16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// glibc follows the C standard here; msvcrt and mingw's printf differ (a space flag on %u).
TEST(FormatBounded, IntegerConversionsMatchTheCLibrary) {
    // The loops build 6 conversions × 13 flag sets × 4 widths × 6 precisions = 1872 formats, each
    // checked against 12 values, for 22464 comparisons.
    const char* conversions = "diuoxX";
    const char* flagSets[] = {"", "-", "+", " ", "#", "0", "-0", "+0", " 0", "#0", "-#", "+ ", "-+ #0"};
    const char* widths[] = {"", "1", "5", "12"};
    const char* precisions[] = {"", ".", ".0", ".1", ".3", ".8"};
    const int32_t values[] = {0, 1, -1, 7, 8, 42, -42, 99999, 100000, 255, INT32_MAX, INT32_MIN};
    for (const char* conversion = conversions; *conversion != 0; ++conversion) {
        for (const char* flags : flagSets) {
            for (const char* width : widths) {
                for (const char* precision : precisions) {
                    // For example, flags "-0", width "5", precision ".3" and 'd' give "<%-05.3d>";
                    // the angle brackets make padding visible at both ends.
                    const std::string format = std::string("<%") + flags + width + precision + *conversion + ">";
                    const std::wstring wideFormat(format.begin(), format.end());
                    for (int32_t value : values) {
                        wchar_t expected[64];
                        // The longest expected text is 14 units: INT32_MIN under "#o" is a '0'
                        // prefix plus 11 octal digits, inside the brackets. So 64 units always
                        // hold the whole text.
                        swprintf(expected, 64, wideFormat.c_str(), value);
                        const std::wstring wide(expected);
                        // swprintf's output is ASCII here, so copying it unit by unit into a
                        // u16string compares like with like.
                        const std::u16string expected16(wide.begin(), wide.end());
                        EXPECT_EQ(Format(Widen16(format).c_str(), value), expected16) << format << " " << value;
                    }
                }
            }
        }
    }
}

#endif

TEST(FormatBounded, TextAndIntegerTogether) {
    char16_t buffer[1024];
    const FormatArgument arguments[] = {TextArgument(u"_%05d"), IntegerArgument(1)};
    // The returned count is the units written before the terminator: 8 for the first label, 5 for
    // the text argument (its "%05d" is copied literally, not expanded), 2 for ", ", 10 for the
    // second label, 1 for the digit, giving 26.
    EXPECT_EQ(FormatBounded(buffer, 1024, u"連番追加書式: %s, RGBをAで割る: %d", arguments, 2), 26);
    EXPECT_EQ(std::u16string(buffer), u"連番追加書式: _%05d, RGBをAで割る: 1");
    const FormatArgument padded[] = {TextArgument(u"ab"), TextArgument(u"cd"), TextArgument(u"abcdef")};
    // %4s pads on the left to width 4, %-4s pads on the right, and %.3s cuts "abcdef" to 3 units.
    FormatBounded(buffer, 1024, u"[%4s|%-4s|%.3s]", padded, 3);
    EXPECT_EQ(std::u16string(buffer), u"[  ab|cd  |abc]");
}

TEST(FormatBounded, CutsAtCapacityAndTerminates) {
    // "_00012" is cut to capacity − 1 = 3 units plus the terminator.
    EXPECT_EQ(Format(u"_%05d", 12, 4), u"_00");
    // 259 units of output plus the terminator exactly fill 260, so nothing is lost; at width 300
    // the last 41 units, the digit included, are dropped.
    EXPECT_EQ(Format(u"%0259d", 7, 260), std::u16string(258, u'0') + u"7");
    EXPECT_EQ(Format(u"%0300d", 7, 260), std::u16string(259, u'0'));
    EXPECT_EQ(Format(u"%-300d|", 7, 260), u"7" + std::u16string(258, u' '));
    // However large the width, capacity 10 keeps 9 units.
    EXPECT_EQ(Format(u"%99999999999d", 7, 10).size(), 9u);
    char16_t buffer[8];
    const FormatArgument twelve = IntegerArgument(12);
    // The return value is the full length the format asks for, whatever the capacity. At capacity
    // 7 the 6 units still fit; at 6 only 5 are kept.
    EXPECT_EQ(FormatBounded(buffer, 8, u"_%05d", &twelve, 1), 6);  // fits: 6 units
    EXPECT_EQ(FormatBounded(buffer, 7, u"_%05d", &twelve, 1), 6);
    EXPECT_EQ(FormatBounded(buffer, 6, u"_%05d", &twelve, 1), 6);  // cut: more than capacity − 1
    EXPECT_EQ(std::u16string(buffer), u"_0001");
    // 300 digits plus '|' give 301, though only 3 units are written.
    EXPECT_EQ(FormatBounded(buffer, 4, u"%0300d|", &twelve, 1), 301);
    char16_t untouched[2] = {u'#', u'#'};
    const FormatArgument argument = IntegerArgument(5);
    // Capacity 0 writes nothing at all; capacity 1 writes only the terminator.
    FormatBounded(untouched, 0, u"%d", &argument, 1);
    EXPECT_EQ(untouched[0], u'#');
    FormatBounded(untouched, 1, u"%d", &argument, 1);
    EXPECT_EQ(untouched[0], 0);
    EXPECT_EQ(untouched[1], u'#');
}

// The text already written is kept and output stops at the first conversion the formatter refuses
// or at a %d with no argument left. %s given an integer argument writes nothing and formatting
// goes on, and "%%" writes one '%'.
TEST(FormatBounded, UnknownConversionsAndMissingArgumentsStopTheOutput) {
    char16_t buffer[64];
    const FormatArgument argument = IntegerArgument(5);
    const struct {
        const char16_t* format;
        const char16_t* kept;
    } cases[] = {
        {u"a%sb", u"ab"}, {u"a%nb", u"a"}, {u"a%lldb", u"a"}, {u"a%*db", u"a"},
        {u"a%fb", u"a"}, {u"a%d%db", u"a5"}, {u"a%", u"a"}, {u"a%%b", u"a%b"},
    };
    for (const auto& c : cases) {
        const int status = FormatBounded(buffer, 64, c.format, &argument, 1);
        EXPECT_EQ(std::u16string(buffer), c.kept);
        // Only "a%%b" and "a%sb" return a non-negative status; every case that stops early returns
        // a negative one.
        const bool accepted = std::u16string(c.format) == u"a%%b";
        EXPECT_EQ(status >= 0, accepted || std::u16string(c.format) == u"a%sb");
    }
}

// At most one conversion, of d, i, u, o, x or X, with any flags, width and precision. Length
// modifiers, '*', positional arguments, other conversions and a lone trailing '%' are refused.
// "%%%" fails because a lone '%' follows the "%%".
TEST(IsSequenceFormatAccepted, OneIntegerConversionAtMost) {
    const struct {
        const char16_t* format;
        bool accepted;
    } cases[] = {
        {u"_%05d", true},   {u"%d", true},        {u"", true},          {u"take", true},
        {u"%%", true},      {u"100%%_%d", true},  {u"%-+ #0.3x", true}, {u"%X", true},
        {u"%i%%", true},    {u"%u", true},        {u"%o", true},        {u"%0259d", true},
        {u"%s", false},     {u"%n", false},       {u"%ls", false},      {u"%lld", false},
        {u"%*d", false},    {u"%f", false},       {u"%d%d", false},     {u"%", false},
        {u"_%05d%", false}, {u"%hd", false},      {u"%c", false},       {u"%p", false},
        {u"%.*d", false},   {u"%1$d", false},     {u"%%%", false},      {u"%e", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSequenceFormatAccepted(c.format), c.accepted) << std::string(c.format, c.format + std::char_traits<char16_t>::length(c.format));
    }
}

// Narrows each unit to one char; used only for failure messages.
std::string Ascii(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// The number is first number + frame index; the last frame of the longest export has index
// INT32_MAX − 1, and no index passes INT32_MAX.
TEST(FrameNumberText, FormatsFirstNumberPlusFrameIndex) {
    // The number is firstNumber + frameIndex. For example 1001 + 99 = 1100 gives "_01100", and
    // 999999999 + 1 gives ten digits, which outgrow the width of 5. A format with no conversion is
    // copied as it stands.
    const struct {
        const char16_t* format;
        int32_t firstNumber;
        int32_t frameIndex;
        const char16_t* text;
    } cases[] = {
        {u"_%05d", 0, 0, u"_00000"},
        {u"_%05d", 0, 7, u"_00007"},
        {u"_%05d", 1, 0, u"_00001"},
        {u"_%05d", 1001, 0, u"_01001"},
        {u"_%05d", 1001, 99, u"_01100"},
        {u"_%05d", 999999999, 0, u"_999999999"},
        {u"_%05d", 999999999, 1, u"_1000000000"},
        {u"%d", 0, 0, u"0"},
        {u"%d", 1, 2, u"3"},
        {u"%d", 1001, 0, u"1001"},
        {u"%d", 999999999, 0, u"999999999"},
        {u"%d", 0, INT32_MAX - 1, u"2147483646"},
        {u"%d", 0, INT32_MAX, u"2147483647"},
        {u"%d", 999999999, INT32_MAX - 999999999, u"2147483647"},
        {u"%x", 0, INT32_MAX, u"7fffffff"},
        {u"take", 999999999, 5, u"take"},
    };
    for (const auto& c : cases) {
        TextUnit text[kNameCapacity];
        ASSERT_TRUE(FrameNumberText(text, c.format, c.firstNumber, c.frameIndex)) << c.firstNumber << "+" << c.frameIndex;
        EXPECT_EQ(std::u16string(text), c.text) << c.firstNumber << "+" << c.frameIndex;
    }
}

// Never a wrapped or negative number, never a cut text, never a refused format.
TEST(FrameNumberText, RefusesWhatCannotNameTheFrame) {
    // 999999999 + (INT32_MAX − 999999998) is INT32_MAX + 1. With %u, 1 + INT32_MAX is refused even
    // though an unsigned conversion could print it.
    const struct {
        const char* what;
        const char16_t* format;
        int32_t firstNumber;
        int32_t frameIndex;
    } cases[] = {
        {"largest first number, last index", u"_%05d", 999999999, INT32_MAX},
        {"one past INT32_MAX", u"%d", 999999999, INT32_MAX - 999999998},
        {"negative frame index", u"%d", 0, -1},
        {"negative first number", u"%d", -5, 2},
        {"unsigned conversion past INT32_MAX", u"%u", 1, INT32_MAX},
        {"refused format", u"%d%d", 0, 0},
        {"260 units", u"%0260d", 0, 0},
    };
    for (const auto& c : cases) {
        TextUnit text[kNameCapacity];
        EXPECT_FALSE(FrameNumberText(text, c.format, c.firstNumber, c.frameIndex)) << c.what;
    }
    // The same format fills the 259 units with nine digits and does not fit ten.
    const std::u16string format = std::u16string(250, u'a') + u"%d";
    TextUnit text[kNameCapacity];
    ASSERT_TRUE(FrameNumberText(text, format.c_str(), 999999999, 0));
    EXPECT_EQ(Ascii(text), std::string(250, 'a') + "999999999");
    EXPECT_FALSE(FrameNumberText(text, format.c_str(), 999999999, 1));
}

// The text every number text of a format shares, with the number standing as one '0'.
TEST(SequenceFormatOutline, WritesTheConversionAsOneZero) {
    // The outline keeps the literal text, writes "%%" as one '%' and writes the conversion as a
    // single '0'. For example "100%%_%x%%" becomes "100%_0%".
    const struct {
        const char16_t* format;
        const char16_t* outline;  // null: refused
    } cases[] = {
        {u"_%05d", u"_0"},
        {u"%-+ #08.3X.", u"0."},
        {u"\\..\\%d", u"\\..\\0"},
        {u"100%%_%x%%", u"100%_0%"},
        {u"take", u"take"},
        {u"", u""},
        {u"%d%d", nullptr},
        {u"%s", nullptr},
        {u"_%", nullptr},
    };
    for (const auto& c : cases) {
        TextUnit outline[kNameCapacity];
        const bool made = SequenceFormatOutline(outline, c.format);
        EXPECT_EQ(made, c.outline != nullptr) << Ascii(c.format);
        // A case may expect a refusal that did not happen; the text is compared only when both
        // sides say an outline was made.
        if (made && c.outline != nullptr) {
            EXPECT_EQ(std::u16string(outline), c.outline) << Ascii(c.format);
        }
    }
    // A format of the full setting's length, none of it a conversion, fills the outline's buffer.
    const std::u16string longest(kSequenceFormatCapacity - 1, u'a');
    TextUnit outline[kNameCapacity];
    ASSERT_TRUE(SequenceFormatOutline(outline, longest.c_str()));
    EXPECT_EQ(std::u16string(outline), longest);
    const std::u16string tooLong(kNameCapacity, u'a');
    EXPECT_FALSE(SequenceFormatOutline(outline, tooLong.c_str()));
}

}  // namespace
