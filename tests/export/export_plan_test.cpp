// The export against its plan and its settings: a format the file cannot carry writes nothing; settings replaced from another thread during exports are taken whole, one
// snapshot per frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "common/text.h"
#include "plugin/output_entry.h"
#include "fake_host.h"
#include "settings/settings.h"
#include "test_files.h"

namespace {

using testing_files::ScratchDirectory;
using testing_files::Text;
using testing_host::FakeHost;

class ExportPlan : public testing::Test {
protected:
    void SetUp() override { saved = pluginSettings; }
    void TearDown() override { pluginSettings = saved; }
    PluginSettings saved;
};

PluginSettings SettingsWith(const char16_t* format, int32_t firstNumber, int32_t compression) {
    PluginSettings settings{};
    CopyBounded(settings.sequenceFormat, kSequenceFormatCapacity, format, nullptr);
    settings.compression = compression;
    settings.dwaLevel = kDwaLevelDefault;
    settings.firstNumber = firstNumber;
    settings.writeAlpha = 1;
    return settings;
}

PipelineLimits LargeBudget() {
    PipelineLimits limits = DefaultPipelineLimits();
    limits.budgetBytes = 64ull << 30;
    return limits;
}

// A chunk of DWAB at 1,048,576 × 256 holds 2 GiB raw, past the file's signed 32-bit chunk size:
// refused whatever the budget, before a sample is read (the host serves one pixel): no file, and
// false.
TEST_F(ExportPlan, AFrameTooWideForItsChunksIsNotWritten) {
    const struct {
        int32_t width, height, compression;
    } cases[] = {{1048576, 256, kCompressionDwab}, {8388608, 32, kCompressionPiz}, {16777216, 16, kCompressionZip}};
    for (const auto& c : cases) {
        ASSERT_EQ(ReplaceSettings(SettingsWith(u"_%05d", 0, c.compression)), kSettingsAccepted);
        ScratchDirectory directory;
        FakeHost host;
        host.width = c.width;
        host.height = c.height;
        host.frameCount = 2;
        host.servedPixels = 1;
        host.path = Text(directory.File("clip.exr"));
        struct Entry {
            static bool HOST_CALL Output(HostOutputRecord* record) { return ExportForHost(record, LargeBudget()); }
        };
        EXPECT_FALSE(host.Run(&Entry::Output)) << c.compression;
        EXPECT_FALSE(testing_files::Exists(directory.File("clip_00000.exr"))) << c.compression;
    }
}

// One thread replaces the settings back and forth while exports run: every file is named as
// one of the two settings names that frame, never by half of each.
TEST_F(ExportPlan, SettingsReplacedDuringAnExportAreTakenWhole) {
    const PluginSettings first = SettingsWith(u"_a%03d", 0, kCompressionNone);
    const PluginSettings second = SettingsWith(u"_b%04d", 500, kCompressionZips);
    ASSERT_EQ(ReplaceSettings(first), kSettingsAccepted);
    ScratchDirectory directory;
    std::atomic<bool> exporting{true};
    std::thread replacer([&] {
        for (int i = 0; exporting.load(); ++i) ReplaceSettings(i % 2 == 0 ? second : first);
    });
    constexpr int32_t kFrames = 150;
    for (int run = 0; run < 3; ++run) {
        FakeHost host;
        host.width = 4;
        host.height = 3;
        host.frameCount = kFrames;
        host.path = Text(directory.File("clip.exr"));
        EXPECT_TRUE(host.Run(&OutputSequence));
    }
    exporting = false;
    replacer.join();
    std::set<std::string> expected;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        char name[64];
        std::snprintf(name, sizeof name, "clip_a%03d.exr", frame);
        expected.insert(name);
        std::snprintf(name, sizeof name, "clip_b%04d.exr", 500 + frame);
        expected.insert(name);
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path)) {
        ++files;
        EXPECT_EQ(expected.count(entry.path().filename().string()), 1u) << entry.path();
    }
    EXPECT_GE(files, static_cast<size_t>(kFrames));
}

}  // namespace
