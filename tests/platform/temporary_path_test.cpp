// The temporary name a frame is written under: in the frame's own folder, the same for the same
// frame however its folder is written, distinct for the frames of a sequence, never a frame's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "platform/name_case.h"
#include "platform/temporary_path.h"

namespace {

std::u16string TemporaryPathOf(const std::u16string& path, size_t capacity = kTemporaryPathCapacity) {
    std::u16string temporaryPath(capacity, u'#');
    if (!MakeTemporaryPath(path.c_str(), temporaryPath.data(), capacity)) {
        EXPECT_EQ(temporaryPath[0], 0) << "a refused path leaves the buffer empty";
        return u"refused";
    }
    return temporaryPath.substr(0, temporaryPath.find(char16_t{0}));
}

std::string Shown(const std::u16string& text) {
    std::string shown;
    for (char16_t unit : text) shown += unit < 0x80 ? static_cast<char>(unit) : '?';
    return shown;
}

// FNV-1a of "clip_00000.exr" as UTF-16LE bytes, worked out apart from the code: the name is
// documented, and a later version must find an earlier one's leftovers.
const std::u16string kClipFrame0 = u"~tavelin-56dcf32edcc41d45.partial";
const std::u16string kJapaneseFrame1 = u"~tavelin-2f3e4ceed24c76cf.partial";
// Upper-cased names, as the native build gives them: the module under Wine must give the same.
const std::u16string kLatinFrame1 = u"~tavelin-0a145027efbbb9bc.partial";
const std::u16string kGreekFrame1 = u"~tavelin-b0a7b197bebeffcb.partial";
constexpr uint64_t kEveryUnitUpperCased = 14667071106026526540u;

TEST(TemporaryPath, FolderKeptNameReplaced) {
    struct Case {
        const char* what;
        std::u16string path;
        std::u16string expected;
    };
    const Case cases[] = {
        {"drive path", u"C:\\renders\\clip_00000.exr", u"C:\\renders\\" + kClipFrame0},
        {"upper-case name, as Windows compares names", u"C:\\renders\\CLIP_00000.EXR", u"C:\\renders\\" + kClipFrame0},
        {"forward slashes", u"C:/renders/clip_00000.exr", u"C:/renders/" + kClipFrame0},
        {"mixed separators", u"C:\\renders/shot\\clip_00000.exr", u"C:\\renders/shot\\" + kClipFrame0},
        {"long form of a share", u"\\\\?\\UNC\\server\\share\\clip_00000.exr", u"\\\\?\\UNC\\server\\share\\" + kClipFrame0},
        {"no folder", u"clip_00000.exr", kClipFrame0},
        {"drive-relative: the folder is the drive's current one", u"C:clip_00000.exr", u"C:" + kClipFrame0},
        {"POSIX path", u"/tmp/out/clip_00000.exr", u"/tmp/out/" + kClipFrame0},
        {"non-ASCII name", u"D:\\\u7d20\u6750\\\u30d5\u30ec\u30fc\u30e0_00001.exr", u"D:\\\u7d20\u6750\\" + kJapaneseFrame1},
        {"a folder but no name", u"C:\\renders\\", u"refused"},
        {"empty", u"", u"refused"},
        {"a drive and no name", u"C:", u"refused"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Shown(TemporaryPathOf(c.path)), Shown(c.expected)) << c.what;
    }
}

// Two frames share one temporary file when their folders and names are one as Windows compares
// names: a frame's claim then waits for the other's commit.
TEST(TemporaryPath, SameTemporaryFileAsWindowsComparesNames) {
    struct Case {
        std::u16string a, b;
        bool same;
    };
    const Case cases[] = {
        {u"C:\\renders\\clip_00000.exr", u"C:\\renders\\clip_00000.exr", true},
        {u"C:\\renders\\clip_00000.exr", u"C:\\renders\\CLIP_00000.EXR", true},
        {u"C:\\renders\\clip_00000.exr", u"C:\\Renders\\clip_00000.exr", true},
        {u"\u03a3\u039a\u0397\u039d\u0397.exr", u"\u03c3\u03ba\u03b7\u03bd\u03b7.exr", true},
        {u"C:\\renders\\clip_00000.exr", u"C:\\renders\\clip_00001.exr", false},
        {u"C:\\renders\\a\\clip.exr", u"C:\\renders\\b\\clip.exr", false},
        {u"clip.exr", u"C:clip.exr", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameTemporaryFile(c.a.c_str(), c.b.c_str()), c.same) << Shown(c.a) << " / " << Shown(c.b);
        EXPECT_EQ(SameTemporaryFile(c.b.c_str(), c.a.c_str()), c.same) << Shown(c.b) << " / " << Shown(c.a);
        // The same temporary path is always the same file.
        if (TemporaryPathOf(c.a) == TemporaryPathOf(c.b)) {
            EXPECT_TRUE(c.same) << Shown(c.a);
        }
    }
}

TEST(TemporaryPath, BoundedByTheCapacity) {
    const std::u16string folder = u"C:\\" + std::u16string(4000, u'd') + u"\\";
    const std::u16string frame = folder + u"a.exr";  // a short name: the temporary path is longer
    const size_t needed = folder.size() + kTemporaryNameUnits + 1;
    EXPECT_EQ(TemporaryPathOf(frame, needed), folder + TemporaryPathOf(u"a.exr"));
    EXPECT_EQ(TemporaryPathOf(frame, needed - 1), u"refused");
    EXPECT_EQ(TemporaryPathOf(u"a.exr", 1), u"refused");
    EXPECT_FALSE(MakeTemporaryPath(u"a.exr", nullptr, 0));

    // The longest frame path the export makes, with a one-unit name, fits the capacity.
    const std::u16string longest = u"C:\\" + std::u16string(kPathCapacity - 1 - 3 - 2, u'd') + u"\\a";
    ASSERT_EQ(longest.size(), 4095u);
    EXPECT_NE(TemporaryPathOf(longest), u"refused");
}

// Every frame of a sequence gets its own temporary file, of the documented form: never one
// ending in ".exr", and no longer than a name may be.
TEST(TemporaryPath, DistinctForEveryFrameOfASequence) {
    const char* const bases[] = {"clip_", "shot.", "a", "render_v2_"};
    for (const char* base : bases) {
        std::set<std::u16string> names;
        for (int frame = 0; frame < 10000; ++frame) {
            char frameName[64];
            std::snprintf(frameName, sizeof frameName, "E:\\out\\%s%08d.exr", base, frame);
            const std::string ascii = frameName;
            const std::u16string name = TemporaryPathOf(std::u16string(ascii.begin(), ascii.end())).substr(7);
            ASSERT_EQ(name.size(), kTemporaryNameUnits);
            ASSERT_EQ(name.compare(0, 9, u"~tavelin-"), 0);
            ASSERT_EQ(name.compare(name.size() - 8, 8, u".partial"), 0);
            names.insert(name);
        }
        EXPECT_EQ(names.size(), 10000u) << base;
    }
}


// FNV-1a over all 65,536 units, each upper-cased as the file system does: the native build's
// fold and the module's (under Wine) must both give it, so both builds name frames alike.
TEST(TemporaryPath, UpperCaseOfEveryUnitAsTheSystemTable) {
    static TextUnit units[65536];
    static TextUnit upper[65536];
    for (uint32_t unit = 0; unit < 65536; ++unit) units[unit] = static_cast<TextUnit>(unit);
    UpperCaseAsFileSystem(units, 65536, upper);
    uint64_t hash = 0xcbf29ce484222325u;
    uint32_t changed = 0;
    for (uint32_t unit = 0; unit < 65536; ++unit) {
        hash = (hash ^ upper[unit]) * 0x100000001b3u;
        changed += upper[unit] != unit ? 1 : 0;
    }
    EXPECT_EQ(changed, 1163u);
    EXPECT_EQ(hash, kEveryUnitUpperCased);
}

// Names Windows takes for one file share one temporary file, beyond ASCII; names it keeps apart
// do not.
TEST(TemporaryPath, CaseFoldedAsWindowsComparesNames) {
    struct Case {
        const char* what;
        std::u16string one, other;
        bool same;
    };
    const Case cases[] = {
        {"Latin-1", u"\u00c4rger_00001.exr", u"\u00e4rger_00001.exr", true},
        {"Greek", u"\u03a3\u039a\u0397\u039d\u0397_00001.exr", u"\u03c3\u03ba\u03b7\u03bd\u03b7_00001.exr", true},
        {"Cyrillic", u"\u041a\u0410\u0414\u0420_1.exr", u"\u043a\u0430\u0434\u0440_1.exr", true},
        {"full-width Latin", u"\uff23\uff2c\uff29\uff30_1.exr", u"\uff43\uff4c\uff49\uff50_1.exr", true},
        {"ASCII, as before", u"CLIP_00000.EXR", u"clip_00000.exr", true},
        {"final sigma is its own name", u"\u03a3_1.exr", u"\u03c2_1.exr", false},
        {"dotless i is its own name", u"I_1.exr", u"\u0131_1.exr", false},
        {"micro sign is not Greek mu", u"\u039c_1.exr", u"\u00b5_1.exr", false},
        {"another letter", u"\u00c4rger_00001.exr", u"\u00c5rger_00001.exr", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TemporaryPathOf(c.one) == TemporaryPathOf(c.other), c.same) << c.what;
    }
    // Both builds give these exact names.
    EXPECT_EQ(Shown(TemporaryPathOf(u"\u00c4rger_00001.exr")), Shown(kLatinFrame1));
    EXPECT_EQ(Shown(TemporaryPathOf(u"\u03c3\u03ba\u03b7\u03bd\u03b7_00001.exr")), Shown(kGreekFrame1));
}

}  // namespace
