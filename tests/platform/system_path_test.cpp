// The path handed to the Win32 file calls for a frame's path and the full form GetFullPathNameW
// gives for it: as chosen while Windows takes it so, the "\\?\" form once it is too long.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "export/export_sequence.h"
#include "platform/system_path.h"
#include "platform/temporary_path.h"

namespace {

// Checked at compile time, so any change to either capacity that lets a full-length export path
// outgrow its prefixed form stops the build instead of failing at run time.
static_assert(kSystemPathCapacity >= kPathCapacity + kLongFormExtraUnits,
              "every path the export's buffer holds fits in its long form");

// The four-unit prefix put before a drive or device path's full form, as in
// "\\?\C:\renders\clip_00000.exr".
const std::u16string kLong = u"\\\\?\\";
// For share paths, this takes the place of the leading two backslashes, which is why the expected
// values add it to `Share(...).substr(2)`: "\\server\share\x" becomes "\\?\UNC\server\share\x".
const std::u16string kLongShare = u"\\\\?\\UNC\\";

// A path of exactly `units` units: head, a name that fills the rest, tail.
std::u16string OfLength(size_t units, const std::u16string& head, const std::u16string& tail) {
    // Requires `units >= head.size() + tail.size()`; a smaller count wraps the unsigned
    // subtraction. For example, Drive(259) has an 11-unit head and a 15-unit tail, so the name is
    // 233 units of 'n'.
    return head + std::u16string(units - head.size() - tail.size(), u'n') + tail;
}
std::u16string Drive(size_t units) { return OfLength(units, u"C:\\renders\\", u"\\clip_00000.exr"); }
std::u16string Share(size_t units) { return OfLength(units, u"\\\\server\\share\\", u"\\clip_00000.exr"); }
// A count of zero or less gives an empty string.
std::u16string Repeat(const std::u16string& text, int times) {
    std::u16string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

// `fullPath` is passed straight to MakeSystemPath in place of a real GetFullPathNameW call, so
// each case can set whatever full form, or failure, it needs without touching the file system.
struct Case {
    const char* what;
    std::u16string path;
    std::optional<std::u16string> fullPath;  // what GetFullPathNameW gave; none when it failed
    std::optional<std::u16string> expected;  // none: refused
};

// The cases show the rule: a given path and a full form both under 260 units keep the path exactly
// as given, separators and ".." included. Once either one reaches 260 units, the result is the
// long prefix plus the full form. It is refused when that full form is missing, not absolute, not
// normalised, or too long for the buffer.
TEST(MakeSystemPath, ShortPathsAsChosenLongOnesInTheLongForm) {
    // At 300 units, any path that contains `fill` is past the 259-unit limit on its own.
    const std::u16string fill(300, u'n');
    // A full form this long, behind "\\?\" and the terminator, fills the capacity.
    const size_t kLongest = kSystemPathCapacity - 1 - kLong.size();
    // Because kLongest already fills the buffer, the case at kLongest + 1 overflows by exactly one
    // unit and must be refused.
    const Case cases[] = {
        {"short drive path", u"C:\\renders\\clip_00000.exr", u"C:\\renders\\clip_00000.exr",
         u"C:\\renders\\clip_00000.exr"},
        {"short, mixed separators", u"C:/renders\\shot/clip_00000.exr", u"C:\\renders\\shot\\clip_00000.exr",
         u"C:/renders\\shot/clip_00000.exr"},
        {"short relative path", u"clip_00000.exr", u"C:\\work\\clip_00000.exr", u"clip_00000.exr"},
        {"short drive-relative path", u"C:clip_00000.exr", u"C:\\work\\clip_00000.exr", u"C:clip_00000.exr"},
        {"short share path", u"\\\\server\\share\\clip_00000.exr", u"\\\\server\\share\\clip_00000.exr",
         u"\\\\server\\share\\clip_00000.exr"},
        {"short, with .. kept", u"C:\\renders\\..\\clip_00000.exr", u"C:\\clip_00000.exr",
         u"C:\\renders\\..\\clip_00000.exr"},
        {"short, no full form", u"C:\\renders\\clip_00000.exr", std::nullopt, u"C:\\renders\\clip_00000.exr"},
        {"259 units", Drive(259), Drive(259), Drive(259)},
        {"260 units", Drive(260), Drive(260), kLong + Drive(260)},
        {"4,095 units", Drive(4095), Drive(4095), kLong + Drive(4095)},
        {"the longest with room for the prefix", Drive(kLongest), Drive(kLongest), kLong + Drive(kLongest)},
        {"a full form one unit longer", u"clip_00000.exr", Drive(kLongest + 1), std::nullopt},
        {"a temporary file beside a frame of 4,095 units with a one-unit name", Drive(4095 - 1 + kTemporaryNameUnits),
         Drive(4095 - 1 + kTemporaryNameUnits), kLong + Drive(4095 - 1 + kTemporaryNameUnits)},
        {"share path of 259 units", Share(259), Share(259), Share(259)},
        {"share path of 260 units", Share(260), Share(260), kLongShare + Share(260).substr(2)},
        {"share path of 4,095 units", Share(4095), Share(4095), kLongShare + Share(4095).substr(2)},
        {"long share path with forward slashes", u"//server/share/" + fill + u"/clip_00000.exr",
         u"\\\\server\\share\\" + fill + u"\\clip_00000.exr",
         kLongShare + u"server\\share\\" + fill + u"\\clip_00000.exr"},
        {"relative path whose full form is long", u"shot\\clip_00000.exr",
         OfLength(260, u"C:\\work\\", u"\\shot\\clip_00000.exr"),
         kLong + OfLength(260, u"C:\\work\\", u"\\shot\\clip_00000.exr")},
        {"drive-relative path whose full form is long", u"C:clip_00000.exr",
         OfLength(260, u"C:\\work\\", u"\\clip_00000.exr"), kLong + OfLength(260, u"C:\\work\\", u"\\clip_00000.exr")},
        {"rooted path on the current drive", u"\\renders\\" + fill + u"\\clip_00000.exr",
         u"D:\\renders\\" + fill + u"\\clip_00000.exr", kLong + u"D:\\renders\\" + fill + u"\\clip_00000.exr"},
        {"long path, mixed separators and ..", u"C:/renders/../renders\\" + fill + u"/./clip_00000.exr",
         u"C:\\renders\\" + fill + u"\\clip_00000.exr", kLong + u"C:\\renders\\" + fill + u"\\clip_00000.exr"},
        {"long path whose full form is short", u"C:\\renders" + Repeat(u"\\shot\\..", 40) + u"\\clip_00000.exr",
         u"C:\\renders\\clip_00000.exr", kLong + u"C:\\renders\\clip_00000.exr"},
        {"already in the long form", kLong + Drive(4095), std::nullopt, kLong + Drive(4095)},
        {"already in the long share form", kLongShare + Share(300).substr(2), std::nullopt,
         kLongShare + Share(300).substr(2)},
        {"short, already in the long form", u"\\\\?\\C:\\renders\\..\\clip.exr", u"\\\\?\\C:\\clip.exr",
         u"\\\\?\\C:\\renders\\..\\clip.exr"},
        {"long device path", u"\\\\.\\" + Drive(300), u"\\\\.\\" + Drive(300), kLong + Drive(300)},
        {"long device path with forward slashes", u"//?/" + Drive(300), kLong + Drive(300), kLong + Drive(300)},
        {"long, no full form", Drive(260), std::nullopt, std::nullopt},
        {"long, full form not absolute", u"shot\\" + fill, u"shot\\" + fill, std::nullopt},
        {"long, full form keeps ..", Drive(300), u"C:\\renders\\..\\" + fill, std::nullopt},
        {"long, full form keeps .", Drive(300), u"C:\\renders\\.\\" + fill, std::nullopt},
        {"long, full form with a forward slash", Drive(300), u"C:\\renders/" + fill, std::nullopt},
        {"long, full form with an empty component", Drive(300), u"C:\\renders\\\\" + fill, std::nullopt},
        {"long, full form ends in a separator", Drive(300), u"C:\\" + fill + u"\\", std::nullopt},
    };
    for (const Case& c : cases) {
        // Static, so a buffer of kSystemPathCapacity units is not placed on the stack for each
        // case. `guard` follows `path` in declaration order, so a write past the capacity lands on
        // it.
        static struct {
            TextUnit path[kSystemPathCapacity];
            TextUnit guard;
        } system;
        // The struct lives across every case, so the guard is reset each time. A refused case
        // still has to leave `path` empty, because it would otherwise hold the previous case's
        // text.
        system.guard = u'#';
        // A null full form stands for GetFullPathNameW having failed.
        const bool made = MakeSystemPath(c.path.c_str(), c.fullPath ? c.fullPath->c_str() : nullptr, system.path);
        EXPECT_EQ(made, c.expected.has_value()) << c.what;
        // For a refused case this expects an empty string.
        EXPECT_EQ(std::u16string(system.path), c.expected.value_or(u"")) << c.what;
        EXPECT_EQ(system.guard, u'#') << c.what << ": wrote past the capacity";
    }
}

}  // namespace
