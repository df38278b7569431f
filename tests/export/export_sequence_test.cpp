// The output entry driven by a fake host: path split, frame names, callback order, cancel,
// and the frames it must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/text.h"
#include "plugin/output_entry.h"
#include "settings/settings.h"
#include "test_files.h"

namespace {

using testing_files::Exists;
using testing_files::ReadBytes;
using testing_files::ScratchDirectory;
using testing_files::Text;

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(SplitOutputPath, NameStartBaseAndExtension) {
    const struct {
        const char16_t* path;
        const char16_t* directory;
        const char16_t* baseName;
        const char16_t* extension;
    } cases[] = {
        {u"D:\\out\\clip.exr", u"D:\\out\\", u"clip", u".exr"},
        {u"D:\\out\\shot", u"D:\\out\\", u"shot", u""},
        {u"D:\\take1.2\\shot", u"D:\\take1.2\\", u"shot", u""},
        {u"D:\\out\\shot.final.exr", u"D:\\out\\", u"shot.final", u".exr"},
        {u"D:/out/shot.exr", u"D:/out/", u"shot", u".exr"},       // '/' separates as well
        {u"D:/take1.2/shot", u"D:/take1.2/", u"shot", u""},       // so a dot in a directory stays there
        {u"D:\\mixed/dir.d\\a.b/shot", u"D:\\mixed/dir.d\\a.b/", u"shot", u""},
        {u"D:\\out\\", u"D:\\out\\", u"", u""},
        {u"clip.exr", u"", u"clip", u".exr"},
        {u".exr", u"", u"", u".exr"},
        {u"clip.", u"", u"clip", u"."},
        {u"", u"", u"", u""},
        {u"C:clip.exr", u"C:", u"clip", u".exr"},  // a drive alone belongs to the folder
        {u"z:.exr", u"z:", u"", u".exr"},
        {u"1:clip.exr", u"", u"1:clip", u".exr"},
    };
    for (const auto& c : cases) {
        TextUnit path[kPathCapacity];
        TextUnit baseName[kNameCapacity];
        TextUnit extension[kNameCapacity];
        CopyBounded(path, kPathCapacity, c.path, nullptr);
        bool fits = false;
        const size_t nameStart = SplitOutputPath(path, baseName, extension, &fits);
        EXPECT_TRUE(fits);
        EXPECT_EQ(std::u16string(path, nameStart), c.directory) << Narrow(c.path);
        EXPECT_EQ(std::u16string(baseName), c.baseName) << Narrow(c.path);
        EXPECT_EQ(std::u16string(extension), c.extension) << Narrow(c.path);

        ASSERT_TRUE(BuildFrameName(path, nameStart, baseName, u"_00007", extension));
        EXPECT_EQ(std::u16string(path), std::u16string(c.directory) + c.baseName + u"_00007" + c.extension);
    }
}

TEST(SplitOutputPath, ReportsABaseOrExtensionTooLongForItsBuffer) {
    const std::u16string longest(259, u'n'), tooLong(260, u'n');
    const struct {
        std::u16string path;
        bool fits;
    } cases[] = {
        {u"D:\\" + longest + u".exr", true},
        {u"D:\\" + tooLong + u".exr", false},
        {u"D:\\clip." + std::u16string(258, u'e'), true},
        {u"D:\\clip." + std::u16string(259, u'e'), false},
    };
    for (const auto& c : cases) {
        TextUnit path[kPathCapacity];
        TextUnit baseName[kNameCapacity];
        TextUnit extension[kNameCapacity];
        CopyBounded(path, kPathCapacity, c.path.c_str(), nullptr);
        bool fits = !c.fits;
        SplitOutputPath(path, baseName, extension, &fits);
        EXPECT_EQ(fits, c.fits) << c.path.size();
    }
}

TEST(BuildFrameName, RefusesANameThatDoesNotFitThePathBuffer) {
    TextUnit path[kPathCapacity];
    const size_t nameStart = kPathCapacity - 12;
    EXPECT_TRUE(BuildFrameName(path, nameStart, u"clip", u"_00000", u"."));  // 11 units and the terminator
    EXPECT_EQ(std::u16string(path + nameStart), u"clip_00000.");
    EXPECT_FALSE(BuildFrameName(path, nameStart, u"clip", u"_00000", u".e"));
    EXPECT_FALSE(BuildFrameName(path, nameStart, u"clip", u"_000000000000", u""));
}

// The fake host: serves small distinct frames and records every call.
struct FakeHost {
    std::vector<std::string> calls;
    int32_t width = 2;
    int32_t height = 1;
    int abortAtCheck = -1;       // the check (0-based) that answers true
    int nullFrame = -1;          // the frame served as a null pointer
    std::function<void(int32_t)> onFetch;
    std::vector<std::vector<uint16_t>> frames;
    int abortChecks = 0;
};
FakeHost* host = nullptr;

const void* HOST_CALL FetchFrame(int32_t frameIndex, uint32_t formatCode) {
    host->calls.push_back("fetch " + std::to_string(frameIndex) + (formatCode == 0x34364648 ? " HF64" : " ?"));
    if (host->onFetch) host->onFetch(frameIndex);
    if (frameIndex == host->nullFrame) return nullptr;
    std::vector<uint16_t> frame;
    for (int32_t i = 0; i < host->width * host->height * 4; ++i) frame.push_back(static_cast<uint16_t>(frameIndex * 100 + i));
    host->frames.push_back(frame);
    return host->frames.back().data();
}

bool HOST_CALL AbortRequested() {
    host->calls.push_back("abort?");
    return host->abortChecks++ == host->abortAtCheck;
}

void HOST_CALL ReportProgress(int32_t current, int32_t total) {
    host->calls.push_back("progress " + std::to_string(current) + "/" + std::to_string(total));
}

class OutputSequenceTest : public testing::Test {
protected:
    void SetUp() override {
        host = &fake;
        saved = pluginSettings;
    }
    void TearDown() override {
        pluginSettings = saved;
        host = nullptr;
    }
    bool Export(const std::string& path, int32_t frameCount) {
        pathText = Text(path);
        HostOutputRecord record{};
        record.width = fake.width;
        record.height = fake.height;
        record.frameCount = frameCount;
        record.outputPath = pathText.c_str();
        record.fetchFrame = FetchFrame;
        record.abortRequested = AbortRequested;
        record.reportProgress = ReportProgress;
        return OutputSequence(&record);
    }
    void SetFormat(const char16_t* format) { CopyBounded(pluginSettings.sequenceFormat, kSequenceFormatCapacity, format, nullptr); }

    FakeHost fake;
    ExportSettings saved;
    std::u16string pathText;
    ScratchDirectory directory;
};

// Frames are written behind the host's back, so the host's buffer of a frame is overwritten at
// the next fetch here, as a host that renders into one buffer does: the files must still hold
// each frame as it was served, and every frame must be on disk when `output` returns.
TEST_F(OutputSequenceTest, CallsTheHostInOrderAndNeverReadsAFrameAfterTheNextFetch) {
    const std::string clip = directory.File("clip.exr");
    fake.width = 300;
    fake.height = 400;  // large enough to be regrouped in bands on the pool
    fake.onFetch = [&](int32_t) {
        for (std::vector<uint16_t>& frame : fake.frames) std::fill(frame.begin(), frame.end(), 0xFFFF);
    };
    EXPECT_TRUE(Export(clip, 3));
    const std::vector<std::string> expected = {
        "progress 0/3", "abort?", "fetch 0 HF64", "progress 1/3", "abort?", "fetch 1 HF64",
        "progress 2/3", "abort?", "fetch 2 HF64",
    };
    EXPECT_EQ(fake.calls, expected);
    const size_t blocksAt = 331 + 8 * 400;
    for (int frame = 0; frame < 3; ++frame) {
        const std::vector<uint8_t> bytes = ReadBytes(directory.File("clip_0000" + std::to_string(frame) + ".exr"));
        ASSERT_EQ(bytes.size(), blocksAt + 400 * (8 + 8 * 300));
        // R of pixel 0 of the first and of the last line, the block's last channel.
        EXPECT_EQ(bytes[blocksAt + 8 + 6 * 300] | bytes[blocksAt + 8 + 6 * 300 + 1] << 8, (frame * 100) & 0xFFFF);
        const size_t lastLine = blocksAt + 399 * (8 + 8 * 300) + 8 + 6 * 300;
        EXPECT_EQ(bytes[lastLine] | bytes[lastLine + 1] << 8, (frame * 100 + 399 * 300 * 4) & 0xFFFF);
    }
    EXPECT_FALSE(Exists(clip));
}

TEST_F(OutputSequenceTest, NamesFollowTheSequenceFormat) {
    const struct {
        const char16_t* format;
        std::vector<std::string> names;
    } cases[] = {
        {u"_%05d", {"clip_00000.exr", "clip_00001.exr", "clip_00002.exr"}},
        {u"%d", {"clip0.exr", "clip1.exr", "clip2.exr"}},
        {u"-%03x", {"clip-000.exr", "clip-001.exr", "clip-002.exr"}},
        {u"_%%%d", {"clip_%0.exr", "clip_%1.exr", "clip_%2.exr"}},
        {u"_take", {"clip_take.exr"}},  // no conversion: every frame replaces the one before
        {u"", {"clip.exr"}},
    };
    for (const auto& c : cases) {
        ScratchDirectory scratch;
        SetFormat(c.format);
        EXPECT_TRUE(Export(scratch.File("clip.exr"), 3));
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << Narrow(c.format);
    }
}

TEST_F(OutputSequenceTest, NamesStartAtTheFirstNumber) {
    const struct {
        const char16_t* format;
        int32_t firstNumber;
        std::vector<std::string> names;
    } cases[] = {
        {u"_%05d", 0, {"clip_00000.exr", "clip_00001.exr", "clip_00002.exr"}},
        {u"_%05d", 1, {"clip_00001.exr", "clip_00002.exr", "clip_00003.exr"}},
        {u"_%05d", 1001, {"clip_01001.exr", "clip_01002.exr", "clip_01003.exr"}},
        {u"_%05d", 999999999, {"clip_1000000000.exr", "clip_1000000001.exr", "clip_999999999.exr"}},
        {u"%d", 0, {"clip0.exr", "clip1.exr", "clip2.exr"}},
        {u"%d", 1, {"clip1.exr", "clip2.exr", "clip3.exr"}},
        {u"%d", 1001, {"clip1001.exr", "clip1002.exr", "clip1003.exr"}},
        {u"%d", 999999999, {"clip1000000000.exr", "clip1000000001.exr", "clip999999999.exr"}},
    };
    for (const auto& c : cases) {
        ScratchDirectory scratch;
        SetFormat(c.format);
        pluginSettings.firstNumber = c.firstNumber;
        EXPECT_TRUE(Export(scratch.File("clip.exr"), 3));
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << Narrow(c.format) << " from " << c.firstNumber;
    }
}

// The dialog keeps first numbers far below this, but the export alone never wraps a number
// either: a frame whose number passes INT32_MAX is skipped and the export reports it.
TEST_F(OutputSequenceTest, ANumberBeyond32BitsIsSkippedNeverWrapped) {
    SetFormat(u"%d");
    pluginSettings.firstNumber = INT32_MAX - 1;
    EXPECT_FALSE(Export(directory.File("clip.exr"), 3));
    EXPECT_EQ(fake.calls.size(), 8u);  // the third frame is skipped unfetched
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"clip2147483646.exr", "clip2147483647.exr"}));
}

TEST_F(OutputSequenceTest, AnEmptyFormatLeavesTheLastFrame) {
    SetFormat(u"");
    EXPECT_TRUE(Export(directory.File("clip.exr"), 3));
    const std::vector<uint8_t> bytes = ReadBytes(directory.File("clip.exr"));
    ASSERT_EQ(bytes.size(), 363u);
    EXPECT_EQ(bytes[331 + 8 + 8 + 12], 200);
}

TEST_F(OutputSequenceTest, RefusedFormatsWriteNothingAndReportFailure) {
    for (const char16_t* format : {u"%s", u"%n", u"%d%d", u"_%", u"%lld", u"%*d"}) {
        ScratchDirectory scratch;
        SetFormat(format);
        fake.calls.clear();
        EXPECT_FALSE(Export(scratch.File("clip.exr"), 2)) << Narrow(format);
        EXPECT_TRUE(std::filesystem::is_empty(scratch.path)) << Narrow(format);
    }
}

// A cancel at the first check writes nothing; a later one stops fetching, and the frames already
// fetched, still in flight when they are large, are each written whole before `output` returns.
TEST_F(OutputSequenceTest, CancelStopsBeforeTheNextFetchAndKeepsWhatWasWritten) {
    const struct {
        int abortAtCheck;
        int framesWritten;
        size_t calls;
        int32_t width, height;
    } cases[] = {{0, 0, 2, 2, 1}, {2, 2, 8, 2, 1}, {3, 3, 11, 640, 360}};
    for (const auto& c : cases) {
        ScratchDirectory scratch;
        fake = FakeHost{};
        fake.abortAtCheck = c.abortAtCheck;
        fake.width = c.width;
        fake.height = c.height;
        EXPECT_TRUE(Export(scratch.File("clip.exr"), 5));
        EXPECT_EQ(fake.calls.size(), c.calls);
        EXPECT_EQ(fake.calls.back(), "abort?");
        EXPECT_EQ(fake.calls[fake.calls.size() - 2], "progress " + std::to_string(c.abortAtCheck) + "/5");
        EXPECT_EQ(static_cast<int>(std::distance(std::filesystem::directory_iterator(scratch.path), {})), c.framesWritten);
        for (int frame = 0; frame < c.framesWritten; ++frame) {
            const std::vector<uint8_t> bytes = ReadBytes(scratch.File("clip_0000" + std::to_string(frame) + ".exr"));
            const size_t lastSample = 331 + 8 * static_cast<size_t>(c.height) + c.height * (8 + 8 * static_cast<size_t>(c.width)) - 2;
            ASSERT_EQ(bytes.size(), lastSample + 2) << "frame " << frame;
            // R of the last pixel, the file's last sample.
            const uint32_t expected = (frame * 100 + (c.width * c.height - 1) * 4) & 0xFFFF;
            EXPECT_EQ(static_cast<uint32_t>(bytes[lastSample] | bytes[lastSample + 1] << 8), expected) << "frame " << frame;
        }
    }
}

TEST_F(OutputSequenceTest, NoFramesMeansNoCallbacks) {
    for (int32_t frameCount : {0, -1, INT32_MIN}) {
        fake.calls.clear();
        EXPECT_TRUE(Export(directory.File("clip.exr"), frameCount));
        EXPECT_TRUE(fake.calls.empty());
    }
    EXPECT_TRUE(std::filesystem::is_empty(directory.path));
}

TEST_F(OutputSequenceTest, ANullFrameIsSkippedAndTheRestAreWritten) {
    fake.nullFrame = 1;
    EXPECT_FALSE(Export(directory.File("clip.exr"), 3));
    EXPECT_TRUE(Exists(directory.File("clip_00000.exr")));
    EXPECT_FALSE(Exists(directory.File("clip_00001.exr")));
    EXPECT_TRUE(Exists(directory.File("clip_00002.exr")));
}

TEST_F(OutputSequenceTest, AFrameThatCannotBeCreatedIsSkipped) {
    std::filesystem::create_directory(directory.File("clip_00001.exr"));
    EXPECT_FALSE(Export(directory.File("clip.exr"), 3));
    EXPECT_TRUE(Exists(directory.File("clip_00000.exr")));
    EXPECT_TRUE(Exists(directory.File("clip_00002.exr")));
    EXPECT_EQ(fake.calls.size(), 9u);
}

TEST_F(OutputSequenceTest, PathsThatDoNotFitAreNeverWrittenCut) {
    const std::string tooLongPath = directory.File(std::string(4096, 'p'));
    fake.calls.clear();
    EXPECT_FALSE(Export(tooLongPath, 2));
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_FALSE(Export(directory.File(std::string(260, 'b') + ".exr"), 2));
    EXPECT_TRUE(std::filesystem::is_empty(directory.path));
}

// Directories in the format leave each file name short while the number text reaches its
// 259 units at frame 1000: a cut text would name frame 100's file again, so that frame is skipped.
TEST_F(OutputSequenceTest, ACutNumberTextNeverNamesAFile) {
    std::u16string format;
    for (int level = 0; level < 126; ++level) format += u"x/";
    format += u"aaaa%d";  // 256 units before the number
    SetFormat(format.c_str());
    std::filesystem::path nested = directory.path;
    for (int level = 0; level < 126; ++level) nested /= "x";
    std::filesystem::create_directories(nested);
    fake.width = 1;
    EXPECT_FALSE(Export(directory.path.string() + "/", 1001));
    EXPECT_EQ(fake.calls.size(), 3u * 1001 - 1);  // frame 1000 is not fetched
    const std::vector<uint8_t> hundred = ReadBytes((nested / "aaaa100").string());
    ASSERT_EQ(hundred.size(), 331u + 8 + 16);
    EXPECT_EQ(hundred[331 + 8 + 8 + 6] | hundred[331 + 8 + 8 + 7] << 8, 100 * 100);  // frame 100's R
    EXPECT_FALSE(Exists((nested / "aaaa1000").string()));
}

TEST_F(OutputSequenceTest, SettingsChangedDuringAnExportApplyFromTheNextFrame) {
    fake.onFetch = [&](int32_t frameIndex) {
        if (frameIndex == 0) SetFormat(u"-%d");
        if (frameIndex == 1) pluginSettings.firstNumber = 10;
    };
    EXPECT_TRUE(Export(directory.File("clip.exr"), 3));
    // A frame is named before its fetch, with the settings of that moment.
    EXPECT_TRUE(Exists(directory.File("clip_00000.exr")));
    EXPECT_TRUE(Exists(directory.File("clip-1.exr")));
    EXPECT_TRUE(Exists(directory.File("clip-12.exr")));
}

// A frame whose name Windows would read as a device is skipped without being fetched; the
// numbers whose names are plain files are written.
TEST_F(OutputSequenceTest, NamesWindowsReadsAsDevicesAreSkippedUnfetched) {
    SetFormat(u"%d");
    EXPECT_FALSE(Export(directory.File("COM.exr"), 12));
    std::vector<std::string> fetches;
    for (const std::string& call : fake.calls) {
        if (call.rfind("fetch", 0) == 0) fetches.push_back(call);
    }
    EXPECT_EQ(fetches, (std::vector<std::string>{"fetch 0 HF64", "fetch 10 HF64", "fetch 11 HF64"}));
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "abort?"), 12);  // cancel still checked for each
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"COM0.exr", "COM10.exr", "COM11.exr"}));
}

// A name refused whatever its number is known before the first frame: no callback is made.
TEST_F(OutputSequenceTest, NamesRefusedWhateverTheirNumberFetchNothing) {
    const struct {
        const char* what;
        const char* name;        // in the scratch folder
        const char16_t* format;  // set as stored, past the dialog's checks
    } cases[] = {
        {"a forbidden character in the base name", "cl?ip.exr", u"_%05d"},
        {"a stream in the base name", "clip:a.exr", u"_%05d"},
        {"an extension that is a dot", "clip.", u"_%05d"},
        {"an extension ending in a space", "clip.exr ", u"_%05d"},
        {"a device before the number's dot", "CON.exr", u".%d"},
        {"no name at all", "sub/", u""},
        {"a stream in the format", "clip.exr", u":%05d"},
        {"a folder above in the format", "clip.exr", u"\\..\\%05d"},
        {"a forbidden character in the format", "clip.exr", u"_%d|"},
    };
    for (const auto& c : cases) {
        ScratchDirectory scratch;
        std::filesystem::create_directory(scratch.path / "sub");
        SetFormat(c.format);
        fake.calls.clear();
        EXPECT_FALSE(Export(scratch.File(c.name), 3)) << c.what;
        EXPECT_TRUE(fake.calls.empty()) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(scratch.path / "sub")) << c.what;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path), {}), 1) << c.what;
    }
    // Names that all fail, but each for its own number, are judged frame by frame.
    SetFormat(u"%d");
    pluginSettings.firstNumber = 1;
    fake.calls.clear();
    EXPECT_FALSE(Export(directory.File("LPT.exr"), 9));
    EXPECT_EQ(fake.calls.size(), 18u);  // progress and a cancel check for each, no fetch
    EXPECT_TRUE(std::filesystem::is_empty(directory.path));
}

#if !defined(_WIN32)
// The chosen folder is the user's: its names are never judged, a folder named NUL included.
// (Natively only: Windows makes such folders only through the "\\?\" form.)
TEST_F(OutputSequenceTest, FoldersOfTheChosenPathAreTakenAsTheyAre) {
    for (const char* folder : {"NUL", "COM1", "x. "}) {
        std::filesystem::create_directory(directory.path / folder);
        EXPECT_TRUE(Export(directory.File(std::string(folder) + "/clip.exr"), 1)) << folder;
        EXPECT_TRUE(Exists(directory.File(std::string(folder) + "/clip_00000.exr"))) << folder;
    }
}
#endif

// Restores the process's current folder when it goes.
struct CurrentFolder {
    std::filesystem::path saved = std::filesystem::current_path();
    ~CurrentFolder() { std::filesystem::current_path(saved); }
};

// A relative path is resolved once, when the export starts: a host that changes its current
// folder once the first frame is served still gets every frame, and every clean-up, in the first.
TEST_F(OutputSequenceTest, ARelativePathStaysInTheFolderCurrentAtTheStart) {
    const CurrentFolder current;
    std::filesystem::create_directory(directory.path / "first");
    std::filesystem::create_directory(directory.path / "second");
    std::filesystem::current_path(directory.path / "first");
    fake.width = 300;
    fake.height = 200;  // written on the writer thread while the host goes on
    fake.onFetch = [&](int32_t frameIndex) {
        if (frameIndex == 0) std::filesystem::current_path(directory.path / "second");
    };
    EXPECT_TRUE(Export("clip.exr", 3));
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(ReadBytes(directory.File("first/clip_0000" + std::to_string(frame) + ".exr")).size(),
                  331u + 8 * 200 + 200 * (8 + 8 * 300)) << frame;
    }
    EXPECT_TRUE(std::filesystem::is_empty(directory.path / "second"));
}

#if !defined(_WIN32)
// A relative path with no current folder to resolve it against is refused before any callback.
// (Natively only: Windows does not let a process's current folder be removed.)
TEST_F(OutputSequenceTest, ARelativePathThatCannotBeResolvedIsRefused) {
    const CurrentFolder current;
    std::filesystem::create_directory(directory.path / "gone");
    std::filesystem::current_path(directory.path / "gone");
    std::filesystem::remove(directory.path / "gone");
    fake.calls.clear();
    EXPECT_FALSE(Export("clip.exr", 2));
    EXPECT_TRUE(fake.calls.empty());
}
#endif

}  // namespace
