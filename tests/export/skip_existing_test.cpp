// Skipping frames that are done: an export resumed after an interruption fetches only the frames
// whose files are missing or not whole, and two exports of one sequence at once share its frames,
// each rendering its own; every file ends up as one uninterrupted export writes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "fake_host.h"
#include "plugin/output_entry.h"
#include "settings/settings.h"
#include "test_files.h"

namespace {

using testing_files::ReadBytes;
using testing_files::ScratchDirectory;
using testing_files::Text;
using testing_host::FakeHost;

constexpr int32_t kFrames = 12;

std::string FrameName(int32_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "clip_%05d.exr", frame);
    return name;
}

class SkipExisting : public testing::Test {
protected:
    void SetUp() override {
        saved = pluginSettings;
        ExportSettings settings = pluginSettings;
        settings.compression = kCompressionZip;
        settings.skipExisting = 1;
        ASSERT_EQ(ReplaceSettings(settings), kSettingsAccepted);
        // The files of one uninterrupted export, without skipping.
        settings.skipExisting = 0;
        ASSERT_EQ(ReplaceSettings(settings), kSettingsAccepted);
        FakeHost host = HostInto(reference);
        ASSERT_TRUE(host.Run(&OutputSequence));
        settings.skipExisting = 1;
        ASSERT_EQ(ReplaceSettings(settings), kSettingsAccepted);
    }
    void TearDown() override { pluginSettings = saved; }

    FakeHost HostInto(const ScratchDirectory& directory) const {
        FakeHost host;
        host.width = 67;
        host.height = 35;
        host.frameCount = kFrames;
        host.path = Text(directory.File("clip.exr"));
        return host;
    }

    void ExpectEveryFrameAsAlone(const ScratchDirectory& directory) const {
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            EXPECT_TRUE(ReadBytes(directory.File(FrameName(frame))) == ReadBytes(reference.File(FrameName(frame))))
                << FrameName(frame);
        }
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(directory.path)) {
            ++files;
            EXPECT_EQ(entry.path().extension(), ".exr") << entry.path() << " is left behind";
        }
        EXPECT_EQ(files, static_cast<size_t>(kFrames));
    }

    ExportSettings saved;
    ScratchDirectory reference;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes into another (std::filesystem's copy does not replace files with mingw's runtime).
void CopyFile(const std::string& from, const std::string& to) { WriteFile(to, ReadBytes(from)); }

// A resumed export: frames whole on disk are neither fetched nor written again; a missing, cut,
// empty or differently made file under a frame's name is rendered and replaced.
TEST_F(SkipExisting, AResumedExportFetchesOnlyWhatIsNotWhole) {
    ScratchDirectory directory;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        CopyFile(reference.File(FrameName(frame)), directory.File(FrameName(frame)));
    }
    const std::vector<uint8_t> whole = ReadBytes(reference.File(FrameName(4)));
    std::filesystem::remove(directory.File(FrameName(2)));                                          // missing
    WriteFile(directory.File(FrameName(4)), std::vector<uint8_t>(whole.begin(), whole.end() - 1));  // cut by a byte
    WriteFile(directory.File(FrameName(5)), {});                                                    // empty
    WriteFile(directory.File(FrameName(7)), ReadBytes(reference.File(FrameName(8))));               // whole, another frame
    // Another compression: the uncompressed file of the same frame.
    ExportSettings settings = pluginSettings;
    settings.compression = kCompressionNone;
    settings.skipExisting = 0;
    ASSERT_EQ(ReplaceSettings(settings), kSettingsAccepted);
    {
        ScratchDirectory other;
        FakeHost host = HostInto(other);
        ASSERT_TRUE(host.Run(&OutputSequence));
        CopyFile(other.File(FrameName(9)), directory.File(FrameName(9)));
    }
    settings.compression = kCompressionZip;
    settings.skipExisting = 1;
    ASSERT_EQ(ReplaceSettings(settings), kSettingsAccepted);

    FakeHost host = HostInto(directory);
    EXPECT_TRUE(host.Run(&OutputSequence));
    // Frame 7 holds frame 8's pixels but is a whole file of the format: skipping cannot tell, and
    // is meant for files this export's settings made.
    EXPECT_EQ(host.fetched, (std::vector<int32_t>{2, 4, 5, 9}));
    EXPECT_EQ(host.progress.size(), static_cast<size_t>(kFrames)) << "progress moves over skipped frames";
    CopyFile(reference.File(FrameName(7)), directory.File(FrameName(7)));
    ExpectEveryFrameAsAlone(directory);
    // Nothing left to do: nothing is fetched.
    FakeHost again = HostInto(directory);
    EXPECT_TRUE(again.Run(&OutputSequence));
    EXPECT_TRUE(again.fetched.empty());
}

// An export cancelled part-way and resumed with the division changed, both ways. A file of the
// fixed uncompressed RGBA layout holds nothing that tells its division: whole, it is kept as it
// is. Every other file's header records the division, and the frames of the other division are
// fetched and replaced, so that they end up as an uninterrupted export with the new division
// writes them.
TEST_F(SkipExisting, AResumeWithTheDivisionChangedKeepsOnlyTheFixedLayoutsFrames) {
    const struct {
        const char* what;
        int32_t compression;
        int32_t writeAlpha;
        bool kept;
    } formats[] = {
        {"ZIP", kCompressionZip, 1, false},
        {"uncompressed RGBA", kCompressionNone, 1, true},
        {"uncompressed RGB", kCompressionNone, 0, false},
    };
    constexpr int32_t kDoneBefore = 5;
    for (const auto& format : formats) {
        for (const int32_t resumedDivision : {1, 0}) {
            SCOPED_TRACE(std::string(format.what) + (resumedDivision ? ", divided on resume" : ", undivided on resume"));
            ExportSettings settings = pluginSettings;
            settings.compression = format.compression;
            settings.writeAlpha = format.writeAlpha;
            settings.divideByAlpha = resumedDivision;
            settings.skipExisting = 0;
            ASSERT_EQ(ReplaceSettings(settings), kSettingsAccepted);
            ScratchDirectory expected;
            ASSERT_TRUE(HostInto(expected).Run(&OutputSequence));

            // The first frames with the other division, then the export is cancelled.
            settings.divideByAlpha = 1 - resumedDivision;
            ASSERT_EQ(ReplaceSettings(settings), kSettingsAccepted);
            ScratchDirectory directory;
            FakeHost first = HostInto(directory);
            first.frameCount = kDoneBefore;
            ASSERT_TRUE(first.Run(&OutputSequence));
            std::vector<std::vector<uint8_t>> before;
            for (int32_t frame = 0; frame < kDoneBefore; ++frame) {
                before.push_back(ReadBytes(directory.File(FrameName(frame))));
                ASSERT_FALSE(before.back() == ReadBytes(expected.File(FrameName(frame)))) << "the division shows";
            }

            settings.divideByAlpha = resumedDivision;
            settings.skipExisting = 1;
            ASSERT_EQ(ReplaceSettings(settings), kSettingsAccepted);
            FakeHost resumed = HostInto(directory);
            EXPECT_TRUE(resumed.Run(&OutputSequence));
            std::vector<int32_t> fetched;
            for (int32_t frame = format.kept ? kDoneBefore : 0; frame < kFrames; ++frame) fetched.push_back(frame);
            EXPECT_EQ(resumed.fetched, fetched);
            for (int32_t frame = 0; frame < kFrames; ++frame) {
                const bool kept = format.kept && frame < kDoneBefore;
                EXPECT_TRUE(ReadBytes(directory.File(FrameName(frame))) ==
                            (kept ? before[frame] : ReadBytes(expected.File(FrameName(frame)))))
                    << FrameName(frame) << (kept ? " kept" : " rendered");
            }
            // Done: nothing more is fetched.
            FakeHost again = HostInto(directory);
            EXPECT_TRUE(again.Run(&OutputSequence));
            EXPECT_TRUE(again.fetched.empty());
        }
    }
}

// Two exports of one sequence at once, both skipping, each host rendering a while per frame:
// every frame is rendered by one of them (rarely both, when one finishes a frame between the
// other's look and its claim) and ends up whole and exact.
TEST_F(SkipExisting, TwoExportsAtOnceShareTheFrames) {
    ScratchDirectory directory;
    FakeHost hosts[2] = {HostInto(directory), HostInto(directory)};
    bool results[2] = {false, false};
    for (FakeHost& host : hosts) {
        host.beforeFetch = [](int32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    }
    std::thread second([&] { results[1] = hosts[1].Run(&OutputSequence); });
    results[0] = hosts[0].Run(&OutputSequence);
    second.join();
    EXPECT_TRUE(results[0]);
    EXPECT_TRUE(results[1]);
    std::multiset<int32_t> fetched(hosts[0].fetched.begin(), hosts[0].fetched.end());
    fetched.insert(hosts[1].fetched.begin(), hosts[1].fetched.end());
    for (int32_t frame = 0; frame < kFrames; ++frame) EXPECT_GE(fetched.count(frame), 1u) << frame;
    EXPECT_LT(fetched.size(), static_cast<size_t>(kFrames + kFrames / 2)) << "the frames were shared";
    std::printf("fetched by the first export: %zu, by the second: %zu\n", hosts[0].fetched.size(),
                hosts[1].fetched.size());
    ExpectEveryFrameAsAlone(directory);
}

}  // namespace
