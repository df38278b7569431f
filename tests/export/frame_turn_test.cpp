// A frame's turn before its fetch, through the export, natively and under Wine: a frame that
// cannot be written now (its folder, the format's own subfolder included, missing; no room on the
// disk, from the start or once it fills; the folder removed during the export) is never fetched
// from the host, and the export returns false with the reason, skipping existing frames or not.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/text.h"
#include "fake_host.h"
#include "file_faults.h"
#include "frame_writer.h"
#include "plugin/output_entry.h"
#include "settings/settings.h"
#include "test_files.h"

namespace {

using testing_files::ScratchDirectory;
using testing_files::Text;
using testing_host::FakeHost;

ExportReport lastReport;

bool HOST_CALL ReportingOutput(HostOutputRecord* record) {
    return ExportForHost(record, DefaultPipelineLimits(), &lastReport);
}

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 36;
constexpr int32_t kFrames = 5;

TEST(FrameTurn, NothingIsFetchedForAFrameThatCannotBeWritten) {
    const uint64_t fileBytes = ExrFileBytes(kWidth, kHeight);
    struct Case {
        const char* what;
        std::function<void(const ScratchDirectory&, FakeHost*)> arrange;
        std::vector<int32_t> fetched;
        FrameFailureReason reason;
        int32_t failed;         // at least, all never fetched
        const char* firstName;  // the first failed file's name; null: frames in flight may fail first
    };
    const Case cases[] = {
        {"the format's subfolder is missing", [](const ScratchDirectory&, FakeHost*) {
             CopyBounded(pluginSettings.sequenceFormat, kSequenceFormatCapacity, u"sub/_%05d", nullptr);
         },
         {}, kFailureFolderMissing, kFrames, "_00000.exr"},  // in the folder "clipsub"
        {"no room from the start", [](const ScratchDirectory&, FakeHost*) {
             FileFaults faults{};
             faults.smallDisk = true;
             SetFileFaults(faults);
         },
         {}, kFailureDiskFull, kFrames, "clip_00000.exr"},
        {"room for two frames", [fileBytes](const ScratchDirectory&, FakeHost*) {
             FileFaults faults{};
             faults.smallDisk = true;
             faults.diskBytes = 2 * fileBytes + fileBytes / 2;
             SetFileFaults(faults);
         },
         {0, 1}, kFailureDiskFull, kFrames - 2, "clip_00002.exr"},
#if !defined(_WIN32)
        // Windows removes no folder that holds an open file: exports_know_each_other.sh removes
        // it from outside Wine.
        {"the folder taken away before the third frame", [](const ScratchDirectory& d, FakeHost* host) {
             const std::string folder = d.path.string() + "/out";
             std::filesystem::create_directory(folder);
             host->path = Text(folder + "/clip.exr");
             host->beforeFetch = [folder](int32_t frame) {
                 // Moved away in one step: a removal would race the files the export still commits.
                 if (frame == 2) std::filesystem::rename(folder, folder + ".gone");
             };
         },
         {0, 1, 2}, kFailureFolderMissing, kFrames - 3, nullptr},
#endif
    };
    const ExportSettings saved = pluginSettings;
    for (int32_t skipping : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (skipping != 0 ? ", skipping" : ""));
            pluginSettings = saved;
            pluginSettings.skipExisting = skipping;
            ScratchDirectory directory;
            FakeHost host;
            host.width = kWidth;
            host.height = kHeight;
            host.frameCount = kFrames;
            host.path = Text(directory.File("clip.exr"));
            c.arrange(directory, &host);
            EXPECT_FALSE(host.Run(&ReportingOutput));
            SetFileFaults(FileFaults{});
            EXPECT_EQ(host.fetched, c.fetched);
            // Frames still being written when the folder goes fail too, by whatever the system says.
            EXPECT_GE(lastReport.failures.count[c.reason], c.failed);
            if (c.firstName != nullptr) {
                EXPECT_EQ(lastReport.failures.first[c.reason].name, Text(c.firstName));
            }
        }
    }
    pluginSettings = saved;
}

}  // namespace
