// Settings changed between the frames of one export, changing the file format (compression,
// DWA level, channels) or only the division: every file has the format and division of the
// settings as they were when its frame was named, just before its fetch (a change made during a
// frame's fetch applies from the next frame), and passes OpenEXR's checks with its pixels,
// whether frames are still in flight in the pipeline when the change comes or each is written
// on the host's thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exr_verify.h"
#include "fake_host.h"
#include "plugin/output_entry.h"
#include "settings/settings.h"
#include "test_files.h"

namespace {

using testing_files::ScratchDirectory;
using testing_files::Text;

struct FrameSettings {
    ExrCompression compression;
    int32_t dwaLevel;
    int32_t writeAlpha;
    int32_t divideByAlpha;
};

// The settings in force when each frame is named: set during the fetch of the frame before.
const FrameSettings kSettingsAtFetch[] = {
    {kCompressionNone, 45, 1, 0},
    {kCompressionZip, 45, 1, 0},    // none to ZIP
    {kCompressionZip, 45, 0, 0},    // alpha on to off
    {kCompressionDwaa, 100, 0, 0},  // another compression with a level
    {kCompressionDwaa, 300, 0, 0},  // only the level
    {kCompressionDwaa, 300, 0, 1},  // only the division, which the header records
    {kCompressionPiz, 300, 1, 1},
    {kCompressionNone, 45, 1, 0},   // back to the defaults
};
constexpr int32_t kFrames = static_cast<int32_t>(sizeof kSettingsAtFetch / sizeof kSettingsAtFetch[0]);

PipelineLimits limitsInForce;
bool HOST_CALL ExportWithLimits(HostOutputRecord* record) { return ExportForHost(record, limitsInForce); }

TEST(FormatChangeBetweenFrames, EveryFileHasTheFormatOfTheSettingsAtItsFetch) {
    const struct {
        const char* name;
        PipelineLimits limits;
    } cases[] = {
        {"default pipeline", DefaultPipelineLimits()},
        {"one frame in flight, two pool threads", PipelineLimits{1, kDefaultBudgetBytes, 2, nullptr}},
        {"three frames in flight", PipelineLimits{3, kDefaultBudgetBytes, 3, nullptr}},
        {"every frame on the host's thread", PipelineLimits{0, 0, 1, nullptr}},
    };
    const ExportSettings saved = pluginSettings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory;
        testing_host::FakeHost host;
        host.width = 321;  // large enough to be regrouped on the pool and still in flight at the next fetch
        host.height = 181;
        host.frameCount = kFrames;
        host.path = Text(directory.File("clip.exr"));
        const auto setFor = [](int32_t frame) {
            pluginSettings.compression = kSettingsAtFetch[frame].compression;
            pluginSettings.dwaLevel = kSettingsAtFetch[frame].dwaLevel;
            pluginSettings.writeAlpha = kSettingsAtFetch[frame].writeAlpha;
            pluginSettings.divideByAlpha = kSettingsAtFetch[frame].divideByAlpha;
        };
        setFor(0);
        host.beforeFetch = [setFor](int32_t frame) {
            if (frame + 1 < kFrames) setFor(frame + 1);
        };
        limitsInForce = c.limits;
        const bool returned = host.Run(ExportWithLimits);
        pluginSettings = saved;
        EXPECT_TRUE(returned);
        EXPECT_EQ(host.fetched, testing_host::Indices(kFrames));

        std::vector<uint16_t> pixels(static_cast<size_t>(host.width) * host.height * 4);
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            for (size_t i = 0; i < pixels.size(); ++i) {
                pixels[i] = testing_host::FakeHost::Sample(frame, i / 4, static_cast<int>(i % 4));
            }
            const FrameSettings& settings = kSettingsAtFetch[frame];
            const ExpectedFrame expected{directory.File("clip_0000" + std::to_string(frame) + ".exr"),
                                         kClipDistinct,
                                         host.width,
                                         host.height,
                                         frame,
                                         true,
                                         settings.compression,
                                         settings.dwaLevel,
                                         settings.writeAlpha != 0,
                                         settings.divideByAlpha != 0};
            EXPECT_EQ(VerifyExrPixels(expected, pixels.data()), "") << "frame " << frame;
        }
    }
}

}  // namespace
