// Frames of 4K and 8K of the sample clip exported through the output entry (the frame pipeline,
// chunks compressed on its pool, a frame larger than half the budget held alone), each file
// checked with OpenEXR. Not run under the sanitizers, whose slowdown turns seconds into minutes:
// the same paths run there on the smaller frames of the other tests.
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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

struct LargeCase {
    const char* name;
    int32_t width, height;
    ExrCompression compression;
    int32_t writeAlpha;
    int32_t frames;
};

const LargeCase kLargeCases[] = {
    {"FourKZips", 3840, 2160, kCompressionZips, 1, 2},
    {"FourKPizRgb", 3840, 2160, kCompressionPiz, 0, 1},
    {"FourKDwaa", 3840, 2160, kCompressionDwaa, 1, 1},
    {"EightKZip", 7680, 4320, kCompressionZip, 1, 1},
};

class LargeFrames : public testing::TestWithParam<LargeCase> {};

TEST_P(LargeFrames, ExportedWholeAndReadBackByOpenExr) {
    if (kUnderSanitizer) GTEST_SKIP() << "large frames take minutes under the sanitizers";
    const LargeCase& c = GetParam();
    ScratchDirectory directory;
    const ExportSettings saved = pluginSettings;
    pluginSettings.compression = c.compression;
    pluginSettings.writeAlpha = c.writeAlpha;
    testing_host::FakeHost host;
    host.width = c.width;
    host.height = c.height;
    host.frameCount = c.frames;
    host.path = Text(directory.File("clip.exr"));
    host.fill = [&](int32_t frame, uint16_t* pixels) { FillClipFrame(kClipSample, c.width, c.height, frame, pixels); };
    const bool returned = host.Run(OutputSequence);
    pluginSettings = saved;
    EXPECT_TRUE(returned);
    for (int32_t frame = 0; frame < c.frames; ++frame) {
        const ExpectedFrame expected{directory.File("clip_0000" + std::to_string(frame) + ".exr"), kClipSample, c.width,
                                     c.height, frame, true, c.compression, kDwaLevelDefault, c.writeAlpha != 0};
        EXPECT_EQ(VerifyExrFrame(expected), "") << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeFrames, testing::ValuesIn(kLargeCases),
                         [](const testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

}  // namespace
