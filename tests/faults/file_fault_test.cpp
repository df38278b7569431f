// Injected file faults: a claim, write, write at an offset or commit that fails anywhere in a
// frame's file leaves no file of that frame, temporary or not, the export goes on with the next
// frame, and `output` reports failure; alike when the files are written by the pipeline's writer
// thread and on the host's thread, and on both file layers (natively and under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fake_host.h"
#include "file_faults.h"
#include "frame_writer.h"
#include "platform/file.h"
#include "plugin/output_entry.h"
#include "settings/settings.h"
#include "test_files.h"

namespace {

using testing_files::ScratchDirectory;
using testing_files::Text;
using testing_host::FakeHost;
using testing_host::Indices;

// Large enough (2.5 MB) that a frame takes several of the writer's grouped writes and blocks
// cross from one write to the next; the faults are placed by byte, whatever the grouping.
constexpr int32_t kWidth = 20000;
constexpr int32_t kHeight = 16;
constexpr int32_t kFrames = 3;
constexpr uint64_t kTableAt = kExrHeaderBytes;
constexpr uint64_t kBlocksAt = kTableAt + 8 * kHeight;
constexpr uint64_t kBlockBytes = 8 + 8 * kWidth;
const uint64_t kFileBytes = ExrFileBytes(kWidth, kHeight);

std::string FrameFile(const ScratchDirectory& directory, int frame) {
    char name[32];
    snprintf(name, sizeof name, "clip_%05d.exr", frame);
    return directory.File(name);
}

// The whole file in one read (the sanitizer build makes byte-wise stream reading slow).
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    if (!stream) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.tellg()));
    stream.seekg(0);
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::vector<std::string> FilesIn(const ScratchDirectory& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool HOST_CALL SynchronousOutput(HostOutputRecord* record) {
    PipelineLimits limits = DefaultPipelineLimits();
    limits.framesInFlight = 0;
    return ExportForHost(record, limits);
}

// Who writes the files: the pipeline's writer thread, or the host's thread itself.
struct ExportMode {
    const char* name;
    bool(HOST_CALL* output)(HostOutputRecord* record);
    bool filesOnHostThread;
};
const ExportMode kModes[] = {{"Pipelined", &OutputSequence, false}, {"Synchronous", &SynchronousOutput, true}};

struct FaultCase {
    const char* name;
    int32_t faultyFrame;
    FileFaults faults;  // faultyFile and the call numbers are counted over the whole export
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }
void PrintTo(const ExportMode& mode, std::ostream* out) { *out << mode.name; }

// Byte faults in file `frame + 1`; the call-number cases are filled in from a clean run.
FileFaults ByteFault(int32_t frame, uint64_t byte) {
    FileFaults faults{};
    faults.faultyFile = frame + 1;
    faults.failingByte = byte;
    return faults;
}

// The n-th call of one kind fails (for claims, -1: every one).
FileFaults Failing(int32_t FileFaults::*call, int32_t n) {
    FileFaults faults{};
    faults.*call = n;
    return faults;
}

class FileFaultTest : public testing::TestWithParam<std::tuple<ExportMode, FaultCase>> {
  protected:
    static void SetUpTestSuite() {
        // A clean export per mode: the files every faulty export must match for its other frames.
        for (const ExportMode& mode : kModes) {
            ScratchDirectory reference;
            SetFileFaults(FileFaults{});
            FakeHost host;
            host.width = kWidth;
            host.height = kHeight;
            host.frameCount = kFrames;
            host.path = Text(reference.File("clip.exr"));
            ASSERT_TRUE(host.Run(mode.output));
            const FileCallCounts counts = GetFileCallCounts();
            cleanWrites.push_back(counts.writes);
            ASSERT_EQ(counts.claims, kFrames);
            ASSERT_EQ(counts.writes % kFrames, 0);
            std::vector<std::vector<uint8_t>> files;
            for (int frame = 0; frame < kFrames; ++frame) files.push_back(ReadFile(FrameFile(reference, frame)));
            ASSERT_EQ(files[1].size(), kFileBytes);
            if (!referenceFiles.empty()) {
                ASSERT_TRUE(files == referenceFiles) << mode.name << " writes other bytes";
            }
            referenceFiles = files;
        }
    }
    void TearDown() override { SetFileFaults(FileFaults{}); }

    static std::vector<int32_t> cleanWrites;  // per mode
    static std::vector<std::vector<uint8_t>> referenceFiles;
};
std::vector<std::vector<uint8_t>> FileFaultTest::referenceFiles;
std::vector<int32_t> FileFaultTest::cleanWrites;

TEST_P(FileFaultTest, FaultyFrameLeavesNoFileAndTheOthersAreWhole) {
    const ExportMode& mode = std::get<0>(GetParam());
    const FaultCase& fault = std::get<1>(GetParam());
    size_t modeIndex = 0;
    while (kModes[modeIndex].output != mode.output) ++modeIndex;
    const int32_t writesPerFrame = cleanWrites[modeIndex] / kFrames;
    FileFaults faults = fault.faults;
    // Negative call numbers are relative to the faulty frame: -1 its first write, -2 its last.
    if (faults.failingWrite == -1) faults.failingWrite = fault.faultyFrame * writesPerFrame + 1;
    if (faults.failingWrite == -2) faults.failingWrite = (fault.faultyFrame + 1) * writesPerFrame;

    ScratchDirectory directory;
    FakeHost host;
    host.width = kWidth;
    host.height = kHeight;
    host.frameCount = kFrames;
    host.path = Text(directory.File("clip.exr"));
    SetFileFaults(faults);
    EXPECT_FALSE(host.Run(mode.output));
    // A frame whose claim fails is never fetched; the export goes on after the faulty frame.
    std::vector<int32_t> fetched = Indices(kFrames);
    if (faults.failingClaim != 0) fetched.erase(fetched.begin() + fault.faultyFrame);
    EXPECT_EQ(host.fetched, fetched);
    for (int frame = 0; frame < kFrames; ++frame) {
        if (frame == fault.faultyFrame) {
            EXPECT_FALSE(testing_files::Exists(FrameFile(directory, frame))) << "frame " << frame;
        } else {
            EXPECT_TRUE(ReadFile(FrameFile(directory, frame)) == referenceFiles[frame]) << "frame " << frame;
        }
    }
    EXPECT_EQ(FilesIn(directory).size(), static_cast<size_t>(kFrames - 1));
}

const FaultCase kFaultCases[] = {
    {"HeaderFirstByte", 1, ByteFault(1, 0)},
    {"HeaderMiddle", 1, ByteFault(1, 200)},
    {"HeaderLastByte", 1, ByteFault(1, kExrHeaderBytes - 1)},
    {"OffsetTableFirstByte", 1, ByteFault(1, kTableAt)},
    {"OffsetTableMiddle", 1, ByteFault(1, kTableAt + 8 * 3 + 4)},
    {"OffsetTableLastByte", 1, ByteFault(1, kBlocksAt - 1)},
    {"BlockFirstByte", 1, ByteFault(1, kBlocksAt)},
    {"MiddleOfABlock", 1, ByteFault(1, kBlocksAt + 3 * kBlockBytes + kBlockBytes / 2)},
    {"At64KiB", 1, ByteFault(1, 64 * 1024)},
    {"At1MiB", 1, ByteFault(1, 1024 * 1024)},
    {"LastByte", 1, ByteFault(1, kFileBytes - 1)},
    {"LastByteOfTheFirstFrame", 0, ByteFault(0, kFileBytes - 1)},
    {"MiddleOfABlockOfTheLastFrame", 2, ByteFault(2, kBlocksAt + 5 * kBlockBytes + 17)},
    {"ClaimFails", 1, Failing(&FileFaults::failingClaim, 2)},
    {"FirstWriteCallFails", 1, Failing(&FileFaults::failingWrite, -1)},
    {"LastWriteCallFails", 1, Failing(&FileFaults::failingWrite, -2)},
    {"CommitRefused", 1, Failing(&FileFaults::failingCommit, 2)},
};
INSTANTIATE_TEST_SUITE_P(Faults, FileFaultTest, testing::Combine(testing::ValuesIn(kModes), testing::ValuesIn(kFaultCases)),
                         [](const testing::TestParamInfo<FileFaultTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A frame that fails over an older file of its name leaves that file exactly as it was, and
// nothing of its own: the name holds the earlier file or the whole new one, never a cut one.
TEST(FileFault, FailedFrameOverAnOlderFileKeepsIt) {
    ScratchDirectory directory;
    const std::string path = directory.File("frame.exr");
    std::vector<uint16_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4, 0x3C00);
    ASSERT_EQ(WriteExrFrame(pixels.data(), kWidth, kHeight, Text(path).c_str(), 0), 1);
    const std::vector<uint8_t> older = ReadFile(path);
    std::fill(pixels.begin(), pixels.end(), uint16_t{0x4000});
    const FileFaults faults[] = {ByteFault(0, kBlocksAt + kBlockBytes), Failing(&FileFaults::failingCommit, 1)};
    for (const FileFaults& fault : faults) {
        SetFileFaults(fault);
        EXPECT_EQ(WriteExrFrame(pixels.data(), kWidth, kHeight, Text(path).c_str(), 0), 0);
        SetFileFaults(FileFaults{});
        EXPECT_TRUE(ReadFile(path) == older);
        EXPECT_EQ(FilesIn(directory), std::vector<std::string>{"frame.exr"});
    }
}

// Once a write has failed the writer does not go on writing into that file.
TEST(FileFault, NoWriteAfterTheFailedOne) {
    ScratchDirectory directory;
    std::vector<uint16_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4, 0x3C00);
    SetFileFaults(Failing(&FileFaults::failingWrite, 1));
    EXPECT_EQ(WriteExrFrame(pixels.data(), kWidth, kHeight, Text(directory.File("frame.exr")).c_str(), 0), 0);
    const FileCallCounts counts = GetFileCallCounts();
    SetFileFaults(FileFaults{});
    EXPECT_EQ(counts.writes, 1);
    EXPECT_EQ(counts.discards, 1);
    EXPECT_EQ(counts.commits, 0);
    EXPECT_TRUE(FilesIn(directory).empty());
}

// The switch itself, on the file layer: each kind of fault fails its own call, and the frame
// then leaves no file, temporary or not.
TEST(FileFault, EachKindFailsItsCall) {
    enum Step { kClaim, kAppend, kWriteAt, kCommit, kNone };
    struct Case {
        const char* what;
        FileFaults faults;
        Step failing;
    };
    const Case cases[] = {
        {"claim", Failing(&FileFaults::failingClaim, 1), kClaim},
        {"append", Failing(&FileFaults::failingWrite, 1), kAppend},
        {"byte of an append", ByteFault(0, 10), kAppend},
        {"write at an offset", Failing(&FileFaults::failingWriteAt, 1), kWriteAt},
        {"commit", Failing(&FileFaults::failingCommit, 1), kCommit},
        {"none", FileFaults{}, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory directory;
        const std::u16string path = Text(directory.File("frame.exr"));
        SetFileFaults(c.faults);
        OutputFile file;
        const FrameTurn claim = ClaimOutputFile(path.c_str(), &file);
        EXPECT_EQ(claim.state, c.failing == kClaim ? kFrameFailed : kFrameClaimed);
        if (claim.state == kFrameClaimed) {
            const bool appended = WriteOutputFile(file, "header|........|", 16).ok;
            const bool overwritten = appended && WriteOutputFileAt(file, 7, "TABLE-01", 8).ok;
            EXPECT_EQ(appended, c.failing != kAppend);
            EXPECT_EQ(overwritten, c.failing != kAppend && c.failing != kWriteAt);
            if (overwritten) {
                EXPECT_EQ(CommitOutputFile(file).ok, c.failing != kCommit);
            } else {
                DiscardOutputFile(file);
            }
        }
        SetFileFaults(FileFaults{});
        if (c.failing == kNone) {
            const std::string whole = "header|TABLE-01|";
            EXPECT_EQ(testing_files::ReadBytes(directory.File("frame.exr")), std::vector<uint8_t>(whole.begin(), whole.end()));
        } else {
            EXPECT_TRUE(FilesIn(directory).empty());
        }
    }
}

bool IsTemporaryName(const std::string& name) { return name.rfind("~tavelin-", 0) == 0; }

// A compressed file's offset table is filled last, by a write at an offset: when that write
// fails, the frame leaves nothing and the others are whole.
TEST(FileFault, OffsetTableWriteFailsInACompressedExport) {
    const ExportSettings saved = pluginSettings;
    pluginSettings.compression = kCompressionZip;
    for (const ExportMode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        ScratchDirectory reference, directory;
        std::vector<std::vector<uint8_t>> clean;
        for (const ScratchDirectory* folder : {&reference, &directory}) {
            FakeHost host;
            host.width = 300;
            host.height = 40;
            host.frameCount = kFrames;
            host.path = Text(folder->File("clip.exr"));
            SetFileFaults(folder == &reference ? FileFaults{} : Failing(&FileFaults::failingWriteAt, 2));
            EXPECT_EQ(host.Run(mode.output), folder == &reference);
            EXPECT_EQ(GetFileCallCounts().writesAt, kFrames) << "the table of every frame is filled last";
        }
        SetFileFaults(FileFaults{});
        EXPECT_EQ(FilesIn(directory), (std::vector<std::string>{"clip_00000.exr", "clip_00002.exr"}));
        for (int frame : {0, 2}) {
            EXPECT_TRUE(ReadFile(FrameFile(directory, frame)) == ReadFile(FrameFile(reference, frame))) << frame;
        }
    }
    pluginSettings = saved;
}

// A discard whose delete the system refuses: the frame's name still holds no cut file, only its
// temporary file stays, and the next export of that frame takes it over and leaves none.
TEST(FileFault, RefusedDeleteLeavesOnlyATemporaryFileThatTheNextExportTakesOver) {
    for (const ExportMode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        ScratchDirectory directory;
        FakeHost host;
        host.width = kWidth;
        host.height = kHeight;
        host.frameCount = kFrames;
        host.path = Text(directory.File("clip.exr"));
        FileFaults faults = ByteFault(1, kBlocksAt);
        faults.failingDiscard = 1;
        SetFileFaults(faults);
        EXPECT_FALSE(host.Run(mode.output));
        EXPECT_EQ(GetFileCallCounts().discards, 1);
        std::vector<std::string> names = FilesIn(directory);
        ASSERT_EQ(names.size(), 3u);
        EXPECT_EQ(names[0], "clip_00000.exr");
        EXPECT_EQ(names[1], "clip_00002.exr");
        EXPECT_TRUE(IsTemporaryName(names[2])) << names[2];
        const std::vector<uint8_t> first = ReadFile(FrameFile(directory, 0));
        EXPECT_EQ(first.size(), kFileBytes);

        SetFileFaults(FileFaults{});
        EXPECT_TRUE(host.Run(mode.output));
        EXPECT_EQ(FilesIn(directory), (std::vector<std::string>{"clip_00000.exr", "clip_00001.exr", "clip_00002.exr"}));
        EXPECT_TRUE(ReadFile(FrameFile(directory, 0)) == first);
        EXPECT_EQ(ReadFile(FrameFile(directory, 1)).size(), kFileBytes);
    }
}

// Every claim failing: nothing is written, and no frame is fetched, as none could be written.
TEST(FileFault, NoFileCanBeClaimed) {
    for (const ExportMode& mode : kModes) {
        ScratchDirectory directory;
        FakeHost host;
        host.frameCount = 4;
        host.path = Text(directory.File("clip.exr"));
        SetFileFaults(Failing(&FileFaults::failingClaim, -1));
        EXPECT_FALSE(host.Run(mode.output)) << mode.name;
        const FileCallCounts counts = GetFileCallCounts();
        SetFileFaults(FileFaults{});
        EXPECT_EQ(counts.claims, 4) << mode.name;
        EXPECT_EQ(counts.writes, 0) << mode.name;
        EXPECT_TRUE(host.fetched.empty()) << mode.name;
        EXPECT_TRUE(FilesIn(directory).empty()) << mode.name;
    }
}

}  // namespace
