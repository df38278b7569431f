// Why an export failed, as the user is told: every failed frame counted under its reason with the
// first such frame, through the export itself, and the message made of that count. An export
// that succeeds, or is cancelled, has nothing to tell.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "common/format.h"
#include "common/frame_name.h"
#include "common/text.h"
#include "export/failure_message.h"
#include "fake_host.h"
#include "messages/user_texts.h"
#include "platform/temporary_path.h"
#include "plugin/output_entry.h"
#include "settings/settings.h"
#include "test_files.h"
#include "text_utf8.h"

namespace {

using testing_files::ScratchDirectory;
using testing_files::Text;
using testing_host::FakeHost;
using testing_text::Utf16;
using testing_text::Utf8;

thread_local ExportReport lastReport;
thread_local PipelineLimits exportLimits;

bool HOST_CALL ReportingOutput(HostOutputRecord* record) { return ExportForHost(record, exportLimits, &lastReport); }

void* NoMemory(size_t) { return nullptr; }

std::string FrameName(int32_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "clip_%05d.exr", frame);
    return name;
}

// The temporary file of a frame, locked as an export of another process would hold it.
struct HeldTemporary {
    int descriptor = -1;
    explicit HeldTemporary(const std::string& framePath) {
        const std::u16string path = Text(framePath);
        TextUnit temporary[kTemporaryPathCapacity];
        EXPECT_TRUE(MakeTemporaryPath(path.c_str(), temporary, kTemporaryPathCapacity));
        std::string native;
        for (size_t i = 0; temporary[i] != 0; ++i) native += static_cast<char>(temporary[i]);
        descriptor = open(native.c_str(), O_WRONLY | O_CREAT, 0644);
        EXPECT_EQ(flock(descriptor, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldTemporary() { Release(); }
    void Release() {
        if (descriptor >= 0) close(descriptor);
        descriptor = -1;
    }
};

// A text of messages/user_texts as the module shows it, with its numbers and names put in.
std::string Shown(UserTextId id, std::vector<FormatArgument> arguments = {}) {
    TextUnit text[kFailureMessageCapacity];
    FormatBounded(text, kFailureMessageCapacity, ShownText(id), arguments.data(), arguments.size());
    return Utf8(text);
}

class FailureReport : public testing::Test {
protected:
    void SetUp() override {
        saved = pluginSettings;
        exportLimits = DefaultPipelineLimits();
    }
    void TearDown() override { pluginSettings = saved; }
    ExportSettings saved;
};

// Each reason through the export: its count, its first frame, what was fetched, and its lines in
// the message: the reason, its count and first file as the folder lists it, the folder for a
// reason about the folder, what to do.
TEST_F(FailureReport, EachReasonCountedWithItsFirstFileAndTold) {
    struct Case {
        const char* what;
        std::function<void(const ScratchDirectory&, FakeHost*)> arrange;
        FrameFailureReason reason;
        int32_t count;
        int32_t firstFrame;
        bool fetchesNothing;
        const char* firstName;    // UTF-8, as the message shows it; empty: no file named; null: not looked at
        std::string folder;       // UTF-8, below the scratch directory, with its separator; empty: not looked at
    };
    constexpr int32_t kFrames = 4;
    const std::string longBase(250, 'a');  // with "_00000.exr", 260 units: more than a folder entry takes
    // Shown by its start and its end, two thirds of the room kept.
    const std::string longShown = std::string(86, 'a') + "…" + std::string(162, 'a') + "_00000.exr";
    const Case cases[] = {
        {"missing folder", [](const ScratchDirectory& d, FakeHost* host) { host->path = Text(d.File("missing/clip.exr")); },
         kFailureFolderMissing, kFrames, 0, true, "clip_00000.exr", "missing/"},
        {"missing folder named in Japanese", [](const ScratchDirectory& d, FakeHost* host) {
             host->path = Utf16(d.File("出力 フォルダー/clip.exr"));
         },
         kFailureFolderMissing, kFrames, 0, true, "clip_00000.exr", "出力 フォルダー/"},
        {"no picture from the host, numbered from 1001", [](const ScratchDirectory&, FakeHost* host) {
             host->nullFrames = {1, 3};
             pluginSettings.firstNumber = 1001;
         },
         kFailureNoFrameFromHost, 2, 1, false, "clip_01002.exr", ""},
        {"device names", [](const ScratchDirectory& d, FakeHost* host) {
             host->path = Text(d.File("COM.exr"));
             CopyBounded(pluginSettings.sequenceFormat, kSequenceFormatCapacity, u"%d", nullptr);
             pluginSettings.firstNumber = 8;  // COM8, COM9, then COM10 and COM11, which are files
         },
         kFailureNameRefused, 2, 0, false, "COM8.exr", ""},
        {"a name longer than a folder entry", [&](const ScratchDirectory& d, FakeHost* host) {
             host->path = Text(d.File(longBase + ".exr"));
         },
         kFailureNameTooLong, kFrames, 0, true, longShown.c_str(), ""},
        {"too large for the file", [](const ScratchDirectory&, FakeHost* host) { host->width = 0x7FFFFFFF; host->height = 1; },
         kFailureTooLarge, kFrames, 0, true, "clip_00000.exr", ""},
        {"no memory", [](const ScratchDirectory&, FakeHost*) { exportLimits.allocate = NoMemory; },
         kFailureOutOfMemory, kFrames, 0, false, nullptr, ""},
        {"an earlier frame made read-only", [](const ScratchDirectory& d, FakeHost*) {
             std::ofstream(d.File(FrameName(1))) << "kept";
             std::filesystem::permissions(d.File(FrameName(1)), std::filesystem::perms::owner_read);
         },
         kFailureAccessDenied, 1, 1, false, nullptr, ""},
    };
    for (const Case& c : cases) {
        pluginSettings = saved;
        exportLimits = DefaultPipelineLimits();
        ScratchDirectory directory;
        FakeHost host;
        host.width = 8;
        host.height = 4;
        host.frameCount = kFrames;
        host.path = Text(directory.File("clip.exr"));
        c.arrange(directory, &host);
        EXPECT_FALSE(host.Run(&ReportingOutput)) << c.what;
        EXPECT_FALSE(lastReport.cancelled) << c.what;
        for (int32_t reason = 0; reason < kFailureReasonCount; ++reason) {
            EXPECT_EQ(lastReport.failures.count[reason], reason == c.reason ? c.count : 0) << c.what << ", reason " << reason;
        }
        EXPECT_EQ(lastReport.failures.first[c.reason].frame, c.firstFrame) << c.what;
        if (c.fetchesNothing) {
            EXPECT_TRUE(host.fetched.empty()) << c.what;
        }

        TextUnit message[kFailureMessageCapacity];
        ASSERT_GT(FailureMessage(lastReport, kFrames, message), 0u) << c.what;
        const std::string text = Utf8(message);
        EXPECT_EQ(text.rfind(Shown(kTextFramesFailed, {IntegerArgument(kFrames), IntegerArgument(c.count)}), 0), 0u)
            << c.what << ": " << text;
        const std::string reasonLine =
            "・" + Shown(ReasonTextId(c.reason), {IntegerArgument(static_cast<int32_t>(kFileNameMaxUnits))});
        EXPECT_NE(text.find(reasonLine), std::string::npos) << c.what << ": " << text;
        if (c.firstName != nullptr) {
            const std::u16string name = Utf16(c.firstName);
            const std::string counted = c.firstName[0] != 0
                ? Shown(kTextCountAndFirstFile, {IntegerArgument(c.count), TextArgument(name.c_str())})
                : Shown(kTextCountOnly, {IntegerArgument(c.count)});
            EXPECT_NE(text.find(reasonLine + counted), std::string::npos) << c.what << ": " << text;
        }
        if (!c.folder.empty()) {
            const std::string folderLine = Shown(kTextFolderOfFailure, {TextArgument(Utf16(directory.File(c.folder)).c_str())});
            EXPECT_NE(text.find("\r\n　" + folderLine + "\r\n　"), std::string::npos) << c.what << ": " << text;
        }
        EXPECT_NE(text.find(Shown(AdviceTextId(c.reason))), std::string::npos) << c.what << ": " << text;
    }
}

// A frame another export holds is left to it, skipping or not, and taken over once its hold
// ends, however long that takes: the export waits at its end, renders it and reports true with
// every frame whole.
TEST_F(FailureReport, AFrameLeftToAnExportThatStopsIsTakenOver) {
    for (int32_t skipping : {0, 1}) {
        pluginSettings.skipExisting = skipping;
        ScratchDirectory directory;
        HeldTemporary held(directory.File(FrameName(1)));
        FakeHost host;
        host.frameCount = 4;
        host.path = Text(directory.File("clip.exr"));
        // The holder stops a while after the export has gone past its frame.
        std::thread holder([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            held.Release();
        });
        EXPECT_TRUE(host.Run(&ReportingOutput)) << skipping;
        holder.join();
        EXPECT_EQ(FailedFrameCount(lastReport.failures), 0) << skipping;
        EXPECT_EQ(host.fetched, (std::vector<int32_t>{0, 2, 3, 1})) << skipping;
        for (int32_t frame = 0; frame < 4; ++frame) {
            EXPECT_TRUE(std::filesystem::exists(directory.File(FrameName(frame)))) << skipping << ", " << frame;
        }
        EXPECT_GT(host.aborts, 4) << "the wait checked for a cancel";
    }
}

// Success and a cancel tell nothing: the message is empty, and a cancelled export reports it.
TEST_F(FailureReport, NothingToTellOnSuccessOrCancel) {
    ScratchDirectory directory;
    FakeHost host;
    host.frameCount = 3;
    host.path = Text(directory.File("clip.exr"));
    EXPECT_TRUE(host.Run(&ReportingOutput));
    EXPECT_FALSE(lastReport.cancelled);
    TextUnit message[kFailureMessageCapacity];
    EXPECT_EQ(FailureMessage(lastReport, 3, message), 0u);
    EXPECT_EQ(message[0], 0);

    // A frame failed, then the user cancelled: false, and the report says cancelled, so that
    // nothing is shown.
    FakeHost cancelled;
    cancelled.frameCount = 5;
    cancelled.path = Text(directory.File("other.exr"));
    cancelled.nullFrames = {0};
    cancelled.abortFrom = 2;
    EXPECT_FALSE(cancelled.Run(&ReportingOutput));
    EXPECT_TRUE(lastReport.cancelled);
    EXPECT_EQ(cancelled.fetched, (std::vector<int32_t>{0, 1}));
}

}  // namespace
