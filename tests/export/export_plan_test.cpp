// The export against its plan and its settings: the default format's files byte for byte, divided
// by alpha or not; a format the file cannot carry writes nothing; settings replaced from another
// thread during exports are taken whole, one snapshot per frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "../exr/division_cases.h"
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

class ExportPlan : public testing::Test {
protected:
    void SetUp() override { saved = pluginSettings; }
    void TearDown() override { pluginSettings = saved; }
    ExportSettings saved;
};

ExportSettings SettingsWith(const char16_t* format, int32_t firstNumber, int32_t compression) {
    ExportSettings settings{};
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

// With the default format every frame's file is the fixed layout, put together here from the file
// format: 395 bytes for each of three 2 × 2 frames, 427 for a 2 × 3 one (its lines at 355, 379 and
// 403), with the division on as with it off. The frames hold the division's cases, each frame
// others, and their colours are written as worked out by hand.
TEST_F(ExportPlan, UncompressedFramesAreTheFixedLayoutDividedOrNot) {
    const struct {
        int32_t width, height, frameCount;
        bool divided;
        size_t fileBytes;
    } cases[] = {
        {2, 2, 3, false, 395},
        {2, 2, 3, true, 395},
        {2, 3, 1, true, 427},
    };
    // Pixel p of frame f holds the case (5 f + p), modulo their count.
    const auto caseOf = [](int32_t frame, int32_t pixel) -> const division_cases::PixelCase& {
        return division_cases::kPixelCases[(5 * frame + pixel) % division_cases::kCaseCount];
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.divided ? ", divided" : ""));
        ExportSettings settings = SettingsWith(u"_%05d", 0, kCompressionNone);
        settings.divideByAlpha = c.divided ? 1 : 0;
        ASSERT_EQ(ReplaceSettings(settings), kSettingsAccepted);
        ScratchDirectory directory;
        FakeHost host;
        host.width = c.width;
        host.height = c.height;
        host.frameCount = c.frameCount;
        host.path = Text(directory.File("clip.exr"));
        host.fill = [&](int32_t frame, uint16_t* pixels) {
            for (int32_t p = 0; p < c.width * c.height; ++p) {
                const division_cases::PixelCase& pixel = caseOf(frame, p);
                for (const uint16_t sample : {pixel.r, pixel.g, pixel.b, pixel.a}) *pixels++ = sample;
            }
        };
        ASSERT_TRUE(host.Run(&OutputSequence));
        for (int32_t frame = 0; frame < c.frameCount; ++frame) {
            std::vector<uint16_t> written;
            for (int32_t p = 0; p < c.width * c.height; ++p) {
                const division_cases::PixelCase& pixel = caseOf(frame, p);
                if (c.divided) {
                    written.insert(written.end(), {pixel.writtenR, pixel.writtenG, pixel.writtenB, pixel.a});
                } else {
                    written.insert(written.end(), {pixel.r, pixel.g, pixel.b, pixel.a});
                }
            }
            const std::vector<uint8_t> expected = fixed_layout::File(written.data(), c.width, c.height);
            ASSERT_EQ(expected.size(), c.fileBytes);
            char name[32];
            std::snprintf(name, sizeof name, "clip_%05d.exr", frame);
            EXPECT_TRUE(ReadBytes(directory.File(name)) == expected) << name;
        }
    }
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
    const ExportSettings first = SettingsWith(u"_a%03d", 0, kCompressionNone);
    const ExportSettings second = SettingsWith(u"_b%04d", 500, kCompressionZips);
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
