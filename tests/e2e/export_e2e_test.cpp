// Exports through the real module under Wine, driven by the reference host: the files and
// their bytes, their names, the order of the host's callbacks, abort (also with frames in
// flight), empty and null frames, and two exports at once.
// Every file written is listed in files/e2e/manifest.txt for the native OpenEXR check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "dialog_driver.h"
#include "exr/half_float.h"
#include "fixed_layout_file.h"
#include "reference_host.h"

namespace {

namespace fs = std::filesystem;

LoadedModule module;
fs::path filesRoot;  // Windows form of TAVELIN_E2E_FILES

fs::path PathOf(const std::u16string& text) { return fs::path(std::wstring(text.begin(), text.end())); }
std::u16string TextOf(const fs::path& path) {
    const std::wstring wide = path.wstring();
    return std::u16string(wide.begin(), wide.end());
}
std::string Utf8Of(const fs::path& path) { return Utf8FromText(TextOf(path)); }

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Records a file that must be frame `frame` of clip at width × height, its colour divided by
// alpha when divided, for the OpenEXR check.
void ExpectInManifest(const fs::path& file, ClipKind clip, int32_t width, int32_t height, int32_t frame, bool readable,
                      bool divided = false) {
    std::string relative = Utf8Of(file.lexically_relative(filesRoot));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    std::ofstream manifest(filesRoot / "manifest.txt", std::ios::app);
    manifest << relative << ' ' << ClipKindName(clip) << ' ' << width << ' ' << height << ' ' << frame << ' '
             << (readable ? "readable" : "refused") << (divided ? " divide=on" : "") << '\n';
}

// Returns every file under directory, relative to it, '/'-separated, sorted.
std::vector<std::string> FilesUnder(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file()) continue;
        std::string name = Utf8Of(entry.path().lexically_relative(directory));
        std::replace(name.begin(), name.end(), '\\', '/');
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<int32_t> FetchedFrames(const ExportOutcome& outcome) {
    std::vector<int32_t> frames;
    for (const CallbackEvent& event : outcome.log) {
        if (event.kind == kCallbackFetch) frames.push_back(event.first);
    }
    return frames;
}

// The file the module must write for one frame of the host's pixels, from the file format
// alone; with the division, its colour samples divided by their alpha.
std::vector<uint8_t> ExpectedFile(std::vector<uint16_t> pixels, int32_t width, int32_t height, bool divided = false) {
    for (size_t pixel = 0; divided && pixel < pixels.size(); pixel += 4) {
        for (size_t sample = 0; sample < 3; ++sample) pixels[pixel + sample] = DivideByAlpha(pixels[pixel + sample], pixels[pixel + 3]);
    }
    return fixed_layout::File(pixels.data(), width, height);
}

// Each test exports into its own fresh directory under files/e2e.
class ExportThroughModule : public testing::Test {
protected:
    static void SetUpTestSuite() {
        filesRoot = PathOf(FullHostPath(TAVELIN_E2E_FILES));
        ASSERT_FALSE(filesRoot.empty());
        std::error_code ignored;
        fs::remove_all(filesRoot, ignored);
        fs::create_directories(filesRoot);
        std::ofstream(filesRoot / "manifest.txt", std::ios::trunc);
        ASSERT_TRUE(LoadOutputModule(PathOf(FullHostPath(TAVELIN_MODULE_PATH)).c_str(), &module))
            << "cannot load " << TAVELIN_MODULE_PATH;
    }
    static void TearDownTestSuite() { UnloadOutputModule(&module); }

    void SetUp() override {
        ASSERT_NE(module.table, nullptr);
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        directory = filesRoot / name;
        fs::create_directories(directory);
    }

    void TearDown() override { SetDivision(false); }

    // Sets "RGBをAで割る" in the module's dialog, as a person would, when it is not already so.
    void SetDivision(bool on) {
        if (on == divisionOn) return;
        const dialog_driver::LoadedModule loaded{module.module, module.table};
        int refused = -1;
        dialog_driver::Configure(loaded, [&](HWND dialog) {
            if (dialog == nullptr) return;
            dialog_driver::SettingsEntry entry;
            entry.divide = on;
            refused = dialog_driver::EnterSettings(dialog, entry);
        });
        ASSERT_EQ(refused, 0) << "the dialog did not take the division";
        divisionOn = on;
    }

    ExportJob Job(const fs::path& chosen, ClipKind clip, int32_t width, int32_t height, int32_t frameCount) const {
        ExportJob job = DefaultExportJob(TextOf(chosen));
        job.clip = clip;
        job.width = width;
        job.height = height;
        job.frameCount = frameCount;
        return job;
    }

    fs::path directory;
    bool divisionOn = false;  // as the module's settings are
};

// Every file is the fixed layout byte for byte, the colour divided by alpha or not: the header
// holds nothing but the two windows, so a divided file is as long as a plain one.
TEST_F(ExportThroughModule, FilesHoldExactlyTheFormatsBytes) {
    struct Case {
        int32_t width, height;
        bool divided;
        int32_t frameCount;
        size_t fileBytes;
        std::vector<uint64_t> lineOffsets;
        bool readable;  // OpenEXR refuses an empty data window
    };
    const Case cases[] = {
        {2, 2, false, 3, 395, {347, 371}, true},
        {2, 2, true, 3, 395, {347, 371}, true},
        {2, 3, false, 2, 427, {355, 379, 403}, true},
        {2, 3, true, 2, 427, {355, 379, 403}, true},
        {1, 1, true, 2, 355, {339}, true},
        {4, 0, false, 2, 331, {}, false},
        {0, 3, true, 2, 379, {355, 363, 371}, false},
        {1920, 1080, false, 2, 16606411, {}, true},
        {1920, 1080, true, 2, 16606411, {}, true},
    };
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height) + (c.divided ? "-divided" : "");
        SCOPED_TRACE(size);
        SetDivision(c.divided);
        const ClipKind clip = c.width > 100 ? kClipSample : kClipDistinct;
        // A longer file under the first frame's name must be replaced, not appended to or kept.
        const fs::path first = directory / (size + "_00000.exr");
        std::ofstream(first, std::ios::binary) << std::string(20000, 'x');

        const ExportOutcome outcome =
            RunExport(module.table, Job(directory / (size + ".exr"), clip, c.width, c.height, c.frameCount));
        EXPECT_TRUE(outcome.returned);
        for (int32_t frame = 0; frame < c.frameCount; ++frame) {
            const fs::path file = directory / (size + "_0000" + std::to_string(frame) + ".exr");
            const std::vector<uint8_t> written = ReadBytes(file);
            ASSERT_EQ(written.size(), c.fileBytes) << "frame " << frame;
            for (size_t y = 0; y < c.lineOffsets.size(); ++y) {
                uint64_t offset = 0;
                for (int i = 7; i >= 0; --i) offset = offset << 8 | written[331 + 8 * y + i];
                EXPECT_EQ(offset, c.lineOffsets[y]) << "line " << y;
            }
            std::vector<uint16_t> pixels(c.width > 0 && c.height > 0 ? static_cast<size_t>(c.width) * c.height * 4 : 0);
            FillClipFrame(clip, c.width, c.height, frame, pixels.data());
            const std::vector<uint8_t> expected = ExpectedFile(pixels, c.width, c.height, c.divided);
            const auto difference = std::mismatch(written.begin(), written.end(), expected.begin());
            EXPECT_TRUE(difference.first == written.end()) << "frame " << frame << " differs first at byte "
                                                           << (difference.first - written.begin());
            ExpectInManifest(file, clip, c.width, c.height, frame, c.readable, c.divided);
        }
    }
    SetDivision(false);
}

TEST_F(ExportThroughModule, NamesEachFrameFromTheChosenPath) {
    struct Case {
        const char* chosen;  // relative to the test's directory, '\' separated
        std::vector<std::string> files;
        bool returned;
        bool forwardSlashes;  // hand the module the full path with '/' throughout
    };
    const Case cases[] = {
        {"clip.exr", {"clip_00000.exr", "clip_00001.exr", "clip_00002.exr"}, true, false},
        {"shot", {"shot_00000", "shot_00001", "shot_00002"}, true, false},
        {"shot.final.exr", {"shot.final_00000.exr", "shot.final_00001.exr", "shot.final_00002.exr"}, true, false},
        {"take1.2\\shot", {"take1.2/shot_00000", "take1.2/shot_00001", "take1.2/shot_00002"}, true, false},
        {"take1.2\\shot", {"take1.2/shot_00000", "take1.2/shot_00001", "take1.2/shot_00002"}, true, true},
        {"only\\", {"only/_00000", "only/_00001", "only/_00002"}, true, false},
        {"\xE3\x82\xAF\xE3\x83\xAA\xE3\x83\x83\xE3\x83\x97.exr",  // "クリップ.exr"
         {"\xE3\x82\xAF\xE3\x83\xAA\xE3\x83\x83\xE3\x83\x97_00000.exr",
          "\xE3\x82\xAF\xE3\x83\xAA\xE3\x83\x83\xE3\x83\x97_00001.exr",
          "\xE3\x82\xAF\xE3\x83\xAA\xE3\x83\x83\xE3\x83\x97_00002.exr"},
         true, false},
        {"absent\\clip.exr", {}, false, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const fs::path rowDirectory = directory / std::to_string(row++);
        fs::create_directories(rowDirectory);
        for (const char* made : {"take1.2", "only"}) fs::create_directories(rowDirectory / made);
        std::u16string chosen = FullHostPath(Utf8Of(rowDirectory) + "\\" + c.chosen);
        if (c.forwardSlashes) std::replace(chosen.begin(), chosen.end(), u'\\', u'/');

        ExportJob job = DefaultExportJob(chosen);
        job.clip = kClipDistinct;
        job.width = 3;
        job.height = 2;
        job.frameCount = 3;
        EXPECT_EQ(RunExport(module.table, job).returned, c.returned);
        EXPECT_EQ(FilesUnder(rowDirectory), c.files);
        for (size_t frame = 0; frame < c.files.size(); ++frame) {
            ExpectInManifest(rowDirectory / fs::u8path(c.files[frame]), kClipDistinct, 3, 2, static_cast<int32_t>(frame), true);
        }
    }
}

// At each progress report, whether this frame's file exists.
struct FileWatch {
    fs::path directory;
    std::vector<bool> atProgress;
};

void WatchFiles(const std::vector<CallbackEvent>& log, void* context) {
    if (log.back().kind != kCallbackProgress) return;
    FileWatch& watch = *static_cast<FileWatch*>(context);
    const int32_t frame = log.back().first;
    watch.atProgress.push_back(fs::exists(watch.directory / ("clip_0000" + std::to_string(frame) + ".exr")));
}

std::vector<std::string> Describe(const std::vector<CallbackEvent>& log) {
    std::vector<std::string> calls;
    for (const CallbackEvent& event : log) {
        if (event.kind == kCallbackProgress) {
            calls.push_back("progress " + std::to_string(event.first) + "/" + std::to_string(event.second));
        } else if (event.kind == kCallbackAbort) {
            calls.push_back("abort?");
        } else {
            calls.push_back("fetch " + std::to_string(event.first) + (event.formatCode == 0x34364648 ? " HF64" : " other"));
        }
    }
    return calls;
}

TEST_F(ExportThroughModule, AsksProgressThenAbortThenFetchesAndWritesEveryFrameBeforeReturning) {
    FileWatch watch{directory, {}};
    ExportJob job = Job(directory / "clip.exr", kClipDistinct, 2, 2, 3);
    job.observe = WatchFiles;
    job.observeContext = &watch;
    const ExportOutcome outcome = RunExport(module.table, job);
    EXPECT_TRUE(outcome.returned);
    const std::vector<std::string> expected = {"progress 0/3", "abort?", "fetch 0 HF64", "progress 1/3", "abort?",
                                               "fetch 1 HF64", "progress 2/3", "abort?", "fetch 2 HF64"};
    EXPECT_EQ(Describe(outcome.log), expected);
    // Files are written behind the host's back, so frame k may still be on its way when frame
    // k + 1 is reported; but no file exists before its frame is fetched, and all do on return.
    EXPECT_EQ(watch.atProgress, std::vector<bool>(3, false));
    EXPECT_EQ(FilesUnder(directory), (std::vector<std::string>{"clip_00000.exr", "clip_00001.exr", "clip_00002.exr"}));
    for (int32_t frame = 0; frame < 3; ++frame) {
        ExpectInManifest(directory / ("clip_0000" + std::to_string(frame) + ".exr"), kClipDistinct, 2, 2, frame, true);
    }
}

TEST_F(ExportThroughModule, StopsWhereTheUserCancels) {
    struct Case {
        int32_t abortAt;
        std::vector<std::string> calls;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {0, {"progress 0/4", "abort?"}, {}},
        {2,
         {"progress 0/4", "abort?", "fetch 0 HF64", "progress 1/4", "abort?", "fetch 1 HF64", "progress 2/4", "abort?"},
         {"clip_00000.exr", "clip_00001.exr"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abortAt);
        const fs::path rowDirectory = directory / std::to_string(c.abortAt);
        fs::create_directories(rowDirectory);
        ExportJob job = Job(rowDirectory / "clip.exr", kClipDistinct, 3, 2, 4);
        job.abortAtFrame = c.abortAt;
        const ExportOutcome outcome = RunExport(module.table, job);
        EXPECT_TRUE(outcome.returned) << "a cancel is not a failure";
        EXPECT_EQ(Describe(outcome.log), c.calls);
        EXPECT_EQ(FilesUnder(rowDirectory), c.files);
        for (size_t frame = 0; frame < c.files.size(); ++frame) {
            ExpectInManifest(rowDirectory / c.files[frame], kClipDistinct, 3, 2, static_cast<int32_t>(frame), true);
        }
    }
}

// Checks that frames 0 … count − 1 of the job are in directory, byte for byte, and lists them for
// the OpenEXR check.
void ExpectWholeFrames(const fs::path& directory, const ExportJob& job, int32_t count) {
    std::vector<uint16_t> pixels(static_cast<size_t>(job.width) * job.height * 4);
    for (int32_t frame = 0; frame < count; ++frame) {
        const fs::path file = directory / ("clip_0000" + std::to_string(frame) + ".exr");
        FillClipFrame(job.clip, job.width, job.height, frame, pixels.data());
        EXPECT_TRUE(ReadBytes(file) == ExpectedFile(pixels, job.width, job.height)) << Utf8Of(file);
        ExpectInManifest(file, job.clip, job.width, job.height, frame, true);
    }
}

// Full-size frames take the writer longer than the host takes to serve them, so several are
// still in flight when the user cancels: each is written whole before `output` returns.
TEST_F(ExportThroughModule, ACancelWithFramesInFlightWritesThemWhole) {
    ExportJob job = Job(directory / "clip.exr", kClipSample, 1920, 1080, 8);
    job.abortAtFrame = 4;
    const ExportOutcome outcome = RunExport(module.table, job);
    EXPECT_TRUE(outcome.returned);
    EXPECT_EQ(FetchedFrames(outcome), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(FilesUnder(directory),
              (std::vector<std::string>{"clip_00000.exr", "clip_00001.exr", "clip_00002.exr", "clip_00003.exr"}));
    ExpectWholeFrames(directory, job, 4);
}

// Two hosts' exports at once in one process, on two threads, through the one loaded module: each
// file is the frame's own, byte for byte.
TEST_F(ExportThroughModule, TwoExportsAtOnceOnTwoThreads) {
    for (int round = 0; round < 2; ++round) {
        const fs::path roundDirectory = directory / std::to_string(round);
        const ExportJob jobs[2] = {Job(roundDirectory / "a" / "clip.exr", kClipSample, 1920, 1080, 4),
                                   Job(roundDirectory / "b" / "clip.exr", kClipDistinct, 333, 77, 9)};
        bool returned[2] = {false, false};
        for (const char* name : {"a", "b"}) fs::create_directories(roundDirectory / name);
        std::thread other([&] { returned[1] = RunExport(module.table, jobs[1]).returned; });
        returned[0] = RunExport(module.table, jobs[0]).returned;
        other.join();
        EXPECT_TRUE(returned[0] && returned[1]);
        ExpectWholeFrames(roundDirectory / "a", jobs[0], jobs[0].frameCount);
        ExpectWholeFrames(roundDirectory / "b", jobs[1], jobs[1].frameCount);
    }
}

TEST_F(ExportThroughModule, NoFramesMeansNoCallbackAndNoFile) {
    for (const int32_t frameCount : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(frameCount);
        const ExportOutcome outcome = RunExport(module.table, Job(directory / "clip.exr", kClipDistinct, 2, 2, frameCount));
        EXPECT_TRUE(outcome.returned);
        EXPECT_TRUE(outcome.log.empty());
        EXPECT_TRUE(FilesUnder(directory).empty());
    }
}

TEST_F(ExportThroughModule, SkipsANullFrameAndWritesTheOthers) {
    ExportJob job = Job(directory / "clip.exr", kClipDistinct, 3, 2, 3);
    job.nullFrameAt = 1;
    const ExportOutcome outcome = RunExport(module.table, job);
    EXPECT_FALSE(outcome.returned) << "a frame was not written";
    EXPECT_EQ(FetchedFrames(outcome), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(FilesUnder(directory), (std::vector<std::string>{"clip_00000.exr", "clip_00002.exr"}));
    ExpectInManifest(directory / "clip_00000.exr", kClipDistinct, 3, 2, 0, true);
    ExpectInManifest(directory / "clip_00002.exr", kClipDistinct, 3, 2, 2, true);
}

}  // namespace
