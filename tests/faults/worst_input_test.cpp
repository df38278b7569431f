// The worst a host can hand the export: extreme frame counts and sizes, paths at and past the
// path buffer's capacity, missing directories, and sequence formats as long as the setting allows.
// Every case ends in a defined result: whole files, no file under a cut name, and nothing read
// outside the host's buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/text.h"
#include "fake_host.h"
#include "frame_writer.h"
#include "plugin/output_entry.h"
#include "settings/settings.h"
#include "test_files.h"

namespace {

using testing_files::ReadBytes;
using testing_files::ScratchDirectory;
using testing_files::Text;
using testing_host::FakeHost;
using testing_host::Indices;

// Every regular file below root, relative to it, sorted.
std::vector<std::string> FilesBelow(const std::filesystem::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(root).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class WorstInputTest : public testing::Test {
  protected:
    void SetUp() override { saved = pluginSettings; }
    void TearDown() override { pluginSettings = saved; }
    void SetFormat(const std::u16string& format) {
        CopyBounded(pluginSettings.sequenceFormat, kSequenceFormatCapacity, format.c_str(), nullptr);
    }

    ExportSettings saved;
    ScratchDirectory directory;
};

// One frame, and the names past the five digits of "_%05d" (its width is only a minimum). The
// long export serves only the frames whose names matter and null for the rest, which are skipped.
TEST_F(WorstInputTest, FrameCountsOfOneAndPastTheFiveDigits) {
    const struct {
        int32_t frameCount;
        std::set<int32_t> served;  // empty: every frame
        std::vector<std::string> names;
        bool result;
    } cases[] = {
        {1, {}, {"shot_00000.exr"}, true},
        {100001, {0, 99999, 100000}, {"shot_00000.exr", "shot_100000.exr", "shot_99999.exr"}, false},
    };
    for (const auto& c : cases) {
        ScratchDirectory scratch;
        FakeHost host;
        host.width = 1;
        host.height = 1;
        host.frameCount = c.frameCount;
        host.onlyFrames = c.served;
        host.path = Text(scratch.File("shot.exr"));
        EXPECT_EQ(host.Run(&OutputSequence), c.result) << c.frameCount;
        EXPECT_EQ(host.fetched, Indices(c.frameCount));
        EXPECT_EQ(FilesBelow(scratch.path), c.names);
        for (const std::string& name : c.names) EXPECT_EQ(ReadBytes(scratch.File(name)).size(), ExrFileBytes(1, 1)) << name;
    }
}

#if !defined(_WIN32)
// 100,000 frames of 1 × 1, every one written to its own file (natively only: under Wine each
// file costs a round trip to the Wine server and the test would take minutes).
TEST_F(WorstInputTest, AHundredThousandFrames) {
    FakeHost host;
    host.width = 1;
    host.height = 1;
    host.frameCount = 100000;
    host.path = Text(directory.File("shot.exr"));
    EXPECT_TRUE(host.Run(&OutputSequence));
    EXPECT_EQ(host.fetched.size(), 100000u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path)) names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 100000u);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names.front(), "shot_00000.exr");
    EXPECT_EQ(names.back(), "shot_99999.exr");
}
#endif

// Sizes the file format carries with a header only or empty blocks are written as such; sizes
// it cannot carry write nothing. The host serves exactly width × height pixels (none when
// either is 0 or less), so any read past them is caught by the address sanitizer; widths beyond
// the format with rows to read are in the next test.
TEST_F(WorstInputTest, FrameSizes) {
    const struct {
        int32_t width;
        int32_t height;
        bool written;
    } cases[] = {
        {0, 3, true},           // blocks of y and size only
        {5, 0, true},           // header only
        {0, 0, true},
        {3, -1, true},          // header only, the windows carrying height − 1
        {3, INT32_MIN, true},
        {-1, 2, false},
        {-1, -1, false},
        {INT32_MIN, 1, false},
        {kExrMaxWidth, 0, true},  // the widest that fits, with no rows to read
        {kExrMaxWidth + 1, 0, false},
        {INT32_MAX, 0, false},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.width) + " x " + std::to_string(c.height);
        ScratchDirectory scratch;
        FakeHost host;
        host.width = c.width;
        host.height = c.height;
        host.frameCount = 2;
        host.path = Text(scratch.File("f.exr"));
        EXPECT_EQ(host.Run(&OutputSequence), c.written) << label;
        // A size the file cannot carry is known before the fetch: the host renders nothing.
        EXPECT_EQ(host.fetched, c.written ? Indices(2) : std::vector<int32_t>{}) << label;
        for (const char* name : {"f_00000.exr", "f_00001.exr"}) {
            const std::string path = scratch.File(name);
            EXPECT_EQ(testing_files::Exists(path), c.written) << label;
            if (c.written) {
                EXPECT_EQ(ReadBytes(path).size(), ExrFileBytes(c.width, c.height)) << label;
            }
        }
    }
}

// A frame the format cannot carry is refused before a single sample is read, even when the
// host's buffer is far smaller than the record claims.
TEST_F(WorstInputTest, AnUncarriableWidthReadsNothing) {
    for (int32_t width : {kExrMaxWidth + 1, INT32_MAX}) {
        FakeHost host;
        host.width = width;
        host.height = 3;
        host.frameCount = 1;
        host.servedPixels = 1;
        host.path = Text(directory.File("wide.exr"));
        EXPECT_FALSE(host.Run(&OutputSequence));
        EXPECT_FALSE(testing_files::Exists(directory.File("wide_00000.exr")));
    }
}

// Paths of 4095 units fill the path buffer exactly; one unit more and the whole export is refused
// before any callback. Natively the directories of the 4095-unit path are made, so that only its
// length stands in the way; Windows paths that long need its long-path setting, so there they
// stay missing and every frame is skipped.
TEST_F(WorstInputTest, PathsAtAndPastThePathBuffer) {
    // directory/dddd…/dddd…/ (components of 200 units) then the file name.
    const std::string root = directory.path.generic_string() + "/";
    std::string deep = root;
    while (deep.size() + 201 + 20 < kPathCapacity - 1) deep += std::string(200, 'd') + "/";
#if defined(_WIN32)
    const bool deepExists = false;
#else
    std::filesystem::create_directories(deep);
    const bool deepExists = true;
#endif
    const std::string name4095 = deep + std::string(kPathCapacity - 1 - deep.size() - 4, 'n') + ".exr";
    ASSERT_EQ(name4095.size(), 4095u);
    ASSERT_LT(name4095.size() - deep.size(), kNameCapacity);

    // With "_%05d" the rebuilt name needs 6 more units: no frame fits, none is fetched or written cut.
    {
        FakeHost host;
        host.frameCount = 2;
        host.path = Text(name4095);
        EXPECT_FALSE(host.Run(&OutputSequence));
        EXPECT_TRUE(host.fetched.empty());
        EXPECT_TRUE(FilesBelow(directory.path).empty());
    }
    // With an empty format the name is the path itself, all 4095 units of it.
    {
        SetFormat(u"");
        FakeHost host;
        host.frameCount = 2;
        host.path = Text(name4095);
        EXPECT_EQ(host.Run(&OutputSequence), deepExists);
        // A folder that does not exist is found before the first fetch.
        EXPECT_EQ(host.fetched, deepExists ? Indices(2) : std::vector<int32_t>{});
        if (deepExists) {
            const std::vector<std::string> files = FilesBelow(directory.path);
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(root + files[0], name4095);
            EXPECT_EQ(ReadBytes(name4095).size(), ExrFileBytes(2, 2));
            std::filesystem::remove(name4095);
        } else {
            EXPECT_TRUE(FilesBelow(directory.path).empty());
        }
    }
    // 4096 and 40,000 units do not fit the path buffer: refused before any callback.
    for (size_t length : {size_t{4096}, size_t{40000}}) {
        FakeHost host;
        host.frameCount = 2;
        host.path = Text(deep + std::string(length - deep.size() - 4, 'n') + ".exr");
        ASSERT_EQ(host.path.size(), length);
        EXPECT_FALSE(host.Run(&OutputSequence)) << length;
        EXPECT_TRUE(host.fetched.empty() && host.progress.empty() && host.aborts == 0) << length;
        EXPECT_TRUE(FilesBelow(directory.path).empty()) << length;
    }
}

// A directory that does not exist is not made, and is found before the host renders anything.
TEST_F(WorstInputTest, PathIntoAMissingDirectory) {
    for (const std::string& path : {directory.File("missing/clip.exr"), directory.File("missing/deeper/clip.exr")}) {
        FakeHost host;
        host.frameCount = 3;
        host.path = Text(path);
        EXPECT_FALSE(host.Run(&OutputSequence)) << path;
        EXPECT_TRUE(host.fetched.empty()) << path;
        EXPECT_TRUE(std::filesystem::is_empty(directory.path)) << path;
    }
}

// Settings changed between two exports apply to the second one in full; a refused format in
// between writes nothing and leaves the next export unharmed.
TEST_F(WorstInputTest, SettingsChangedBetweenExports) {
    const struct {
        const char16_t* format;
        bool result;
        std::vector<std::string> names;
    } exports[] = {
        {u"_%05d", true, {"clip_00000.exr", "clip_00001.exr"}},
        {u".%x", true, {"clip.0.exr", "clip.1.exr"}},
        {u"%s", false, {}},
        {u"%", false, {}},
        {u"#%04i", true, {"clip#0000.exr", "clip#0001.exr"}},
    };
    for (const auto& e : exports) {
        ScratchDirectory scratch;
        SetFormat(e.format);
        pluginSettings.divideByAlpha = pluginSettings.divideByAlpha ? 0 : 1;
        FakeHost host;
        host.frameCount = 2;
        host.path = Text(scratch.File("clip.exr"));
        EXPECT_EQ(host.Run(&OutputSequence), e.result);
        EXPECT_EQ(FilesBelow(scratch.path), e.names);
    }
}

// Sequence formats of 259 units, the most the setting holds, made of format characters. A
// number text longer than its 259 units is cut, and a frame with a cut number text is skipped
// (the cut could name another frame's file); one that fits is used, and the file system then
// refuses names longer than a file name may be. Nothing is written outside any buffer.
TEST_F(WorstInputTest, SequenceFormatsOfTheFullSettingLength) {
    const auto repeat = [](const std::u16string& text, size_t times) {
        std::u16string out;
        for (size_t i = 0; i < times; ++i) out += text;
        return out;
    };
    const std::u16string nines(256, u'9');
    const struct {
        std::u16string format;
        std::vector<std::string> names;  // files left by a 3-frame export; empty: all skipped
        bool result;
    } cases[] = {
        {u"%" + std::u16string(257, u'0') + u"d", {"c0.exr", "c1.exr", "c2.exr"}, true},  // flags only
        {u"%d" + repeat(u"%%", 128) + u"x", {"c0" + std::string(128, '%') + "x.exr", "c1" + std::string(128, '%') + "x.exr",
                                             "c2" + std::string(128, '%') + "x.exr"}, true},
        {repeat(u"%%", 129) + u"d", {"c" + std::string(129, '%') + "d.exr"}, true},  // no conversion
        // Exactly 259 units of number text: not cut, but the name is too long for a file name.
        {u"%" + std::u16string(254, u'0') + u"259d", {}, false},
        // Number texts cut at 259 units: skipped.
        {u"%0" + nines + u"d", {}, false},
        {u"%-" + nines + u"d", {}, false},
        {u"%." + nines + u"d", {}, false},
        {u"%+0" + std::u16string(255, u'9') + u"i", {}, false},
        {u"%0259d" + repeat(u"%%", 126) + u"d", {}, false},
        {u"%#0" + std::u16string(255, u'9') + u"o", {}, false},
        // Refused as a whole: a lone '%' at the end, or a second conversion.
        {repeat(u"%", 259), {}, false},
        {u"%0259d" + repeat(u"%%", 126) + u"%", {}, false},
        {repeat(u"%d", 129) + u"%", {}, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        ASSERT_EQ(c.format.size(), kSequenceFormatCapacity - 1) << "case " << i;
        SetFormat(c.format);
        ScratchDirectory scratch;
        FakeHost host;
        host.frameCount = 3;
        host.path = Text(scratch.File("c.exr"));
        EXPECT_EQ(host.Run(&OutputSequence), c.result) << "case " << i;
        EXPECT_EQ(host.fetched, c.result ? Indices(3) : std::vector<int32_t>{}) << "case " << i;
        EXPECT_EQ(FilesBelow(scratch.path), c.names) << "case " << i;
    }
}

// A number text that is not cut after a directory that leaves too little room: the name does
// not fit the path buffer, so the frame is skipped before any file is created.
TEST_F(WorstInputTest, LongNumberTextAfterALongDirectory) {
    SetFormat(u"%0250d");
    std::string path = directory.path.generic_string() + "/";
    while (path.size() < kPathCapacity - 200) path += "x/";
    path += "c.exr";
    FakeHost host;
    host.frameCount = 2;
    host.path = Text(path);
    EXPECT_FALSE(host.Run(&OutputSequence));
    EXPECT_TRUE(host.fetched.empty());
    EXPECT_TRUE(std::filesystem::is_empty(directory.path));
}

#if !defined(_WIN32)
// The number text's last unit: with 256 units of literal text ("a/" repeated, directories that
// exist) before "%d", frames up to 999 fit and are written; frame 1000 would be cut to "…/a100",
// the name of frame 100, so it is skipped. (Natively only: the directories are deeper than
// Windows paths go without the long-path setting.)
TEST_F(WorstInputTest, NumberTextAtItsCapacity) {
    std::u16string format;
    std::string directories = directory.path.generic_string() + "/c";
    for (int i = 0; i < 128; ++i) {
        format += u"a/";
        directories += i == 0 ? "a" : "/a";
    }
    SetFormat(format + u"%d");
    std::filesystem::create_directories(directories);
    FakeHost host;
    host.width = 1;
    host.height = 1;
    host.frameCount = 1001;
    host.onlyFrames = {0, 100, 999, 1000};
    host.path = Text(directory.File("c.exr"));
    EXPECT_FALSE(host.Run(&OutputSequence));
    EXPECT_EQ(host.fetched, Indices(1000));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directories)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"0.exr", "100.exr", "999.exr"}));
    // Frame 100's own pixels, not frame 1000's.
    uint16_t frame100[4];
    for (int sample = 0; sample < 4; ++sample) frame100[sample] = FakeHost::Sample(100, 0, sample);
    ScratchDirectory other;
    ASSERT_EQ(WriteExrFrame(frame100, 1, 1, Text(other.File("f.exr")).c_str(), 0), 1);
    EXPECT_EQ(ReadBytes(directories + "/100.exr"), ReadBytes(other.File("f.exr")));
}
#endif

}  // namespace
