// A frame's turn before its fetch, through the export, natively and under Wine: a frame that
// cannot be written now (its folder, the format's own subfolder included, missing; no room on the
// disk, from the start or once it fills; the folder removed during the export) is never fetched
// from the host, and the export returns false with the reason, skipping existing frames or not.
#include <gtest/gtest.h>

#include <cstdio>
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
PipelineLimits exportLimits = DefaultPipelineLimits();

bool HOST_CALL ReportingOutput(HostOutputRecord* record) {
    return ExportForHost(record, exportLimits, &lastReport);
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

// A compressed frame's size is known only once it is rendered, and frames shrink at a cut to a
// plainer picture: a frame is refused only for less room than any file of its format can take,
// never for less than the frames before it took.
TEST(FrameTurn, ACompressedFrameThatWouldFitIsWritten) {
    const ExportSettings saved = pluginSettings;
    const auto noiseThenFlat = [](int32_t frame, uint16_t* pixels) {
        uint32_t state = 0x9E3779B9u;
        for (size_t sample = 0; sample < static_cast<size_t>(kWidth) * kHeight * 4; ++sample) {
            state = state * 1664525u + 1013904223u;
            pixels[sample] = frame == 0 ? static_cast<uint16_t>(state >> 16) : 0x3C00;
        }
    };
    const auto exportInto = [&](const ScratchDirectory& directory, uint64_t diskBytes) {
        FakeHost host;
        host.width = kWidth;
        host.height = kHeight;
        host.frameCount = kFrames;
        host.fill = noiseThenFlat;
        host.path = Text(directory.File("clip.exr"));
        FileFaults faults{};
        faults.smallDisk = diskBytes != 0;
        faults.diskBytes = diskBytes;
        SetFileFaults(faults);
        const bool done = host.Run(&ReportingOutput);
        SetFileFaults(FileFaults{});
        EXPECT_EQ(host.fetched, testing_host::Indices(kFrames));
        return done;
    };
    // On the caller's thread every frame is on disk before the next one's turn: the room left is
    // then what the frames before took.
    PipelineLimits onTheCallersThread = DefaultPipelineLimits();
    onTheCallersThread.framesInFlight = 0;
    for (const PipelineLimits& limits : {onTheCallersThread, DefaultPipelineLimits()}) {
        for (int32_t compression : {kCompressionZip, kCompressionPiz, kCompressionDwaa}) {
            SCOPED_TRACE(std::to_string(compression) + (limits.framesInFlight == 0 ? ", on the caller's thread" : ""));
            exportLimits = limits;
            pluginSettings = saved;
            pluginSettings.compression = compression;
            ScratchDirectory measured;
            ASSERT_TRUE(exportInto(measured, 0));
            uint64_t sequenceBytes = 0;
            std::vector<uint64_t> frameBytes;
            for (int32_t frame = 0; frame < kFrames; ++frame) {
                char name[32];
                std::snprintf(name, sizeof name, "clip_%05d.exr", frame);
                frameBytes.push_back(std::filesystem::file_size(measured.File(name)));
                sequenceBytes += frameBytes.back();
            }
            // After the first frame, less room is left than it took.
            ASSERT_LT(sequenceBytes - frameBytes[0], frameBytes[0]);
            ScratchDirectory exact;
            EXPECT_TRUE(exportInto(exact, sequenceBytes));
            EXPECT_EQ(lastReport.failures.count[kFailureDiskFull], 0);
        }
    }
    exportLimits = DefaultPipelineLimits();
    pluginSettings = saved;
}

}  // namespace
