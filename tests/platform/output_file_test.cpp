// The file layer's claim, commit and discard, natively and under Wine: a frame's file is the
// earlier one or the whole new one, a held temporary file is never taken twice, and nothing of a
// discarded or refused frame is left. Also the read side used by the check of whole frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/file.h"
#include "platform/temporary_path.h"
#include "test_files.h"

namespace {

using testing_files::ReadBytes;
using testing_files::ScratchDirectory;
using testing_files::Text;
namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

void Put(const std::string& path, const std::string& text) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << text;
}

std::vector<std::string> FilesIn(const ScratchDirectory& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory.path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string TemporaryName(const std::u16string& path) {
    std::u16string temporary(kTemporaryPathCapacity, u'\0');
    EXPECT_TRUE(MakeTemporaryPath(path.c_str(), temporary.data(), temporary.size()));
    temporary.resize(temporary.find(char16_t{0}));
    const std::u16string name = temporary.substr(temporary.size() - kTemporaryNameUnits);
    return std::string(name.begin(), name.end());
}

void MakeReadOnly(const std::string& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
}

bool IsReadOnly(const std::string& path) {
    return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
}

// A frame's file in a scratch folder, and its temporary file's name there.
struct Frame {
    ScratchDirectory directory;
    std::string file = directory.File("clip_00007.exr");
    std::u16string path = Text(file);
    std::string temporaryName = TemporaryName(path);
    std::string temporaryFile = directory.File(temporaryName);
};

// Claims, writes text and commits. Returns what the commit returned (false also when the claim failed).
bool WriteWhole(const std::u16string& path, const std::string& text) {
    OutputFile file;
    if (ClaimOutputFile(path.c_str(), &file) != kOutputCreated) return false;
    if (!WriteOutputFile(file, text.data(), text.size())) {
        DiscardOutputFile(file);
        return false;
    }
    return CommitOutputFile(file);
}

TEST(OutputFile, WrittenUnderTheTemporaryNameUntilCommitted) {
    Frame frame;
    OutputFile file;
    ASSERT_EQ(ClaimOutputFile(frame.path.c_str(), &file), kOutputCreated);
    EXPECT_EQ(FilesIn(frame.directory), std::vector<std::string>{frame.temporaryName});
    // The offset table is filled last: a write at an offset must not move where appends go.
    ASSERT_TRUE(WriteOutputFile(file, "header|........|", 16));
    ASSERT_TRUE(WriteOutputFileAt(file, 7, "TABLE-01", 8));
    ASSERT_TRUE(WriteOutputFile(file, "chunk", 5));
    EXPECT_FALSE(testing_files::Exists(frame.file)) << "nothing under the frame's name before the commit";
    ASSERT_TRUE(CommitOutputFile(file));
    EXPECT_EQ(ReadBytes(frame.file), Bytes("header|TABLE-01|chunk"));
    EXPECT_EQ(FilesIn(frame.directory), std::vector<std::string>{"clip_00007.exr"});
}

TEST(OutputFile, CommitReplacesAnEarlierFileWhole) {
    Frame frame;
    Put(frame.file, "an earlier render's frame, longer than the new one");
    ASSERT_TRUE(WriteWhole(frame.path, "new"));
    EXPECT_EQ(ReadBytes(frame.file), Bytes("new"));
    EXPECT_FALSE(IsReadOnly(frame.file));
    EXPECT_EQ(FilesIn(frame.directory).size(), 1u);
}

TEST(OutputFile, DiscardLeavesNothingAndKeepsTheEarlierFile) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier file" : "no earlier file");
        Frame frame;
        if (earlier) Put(frame.file, "earlier");
        OutputFile file;
        ASSERT_EQ(ClaimOutputFile(frame.path.c_str(), &file), kOutputCreated);
        ASSERT_TRUE(WriteOutputFile(file, "half a frame", 12));
        DiscardOutputFile(file);
        EXPECT_EQ(FilesIn(frame.directory), earlier ? std::vector<std::string>{"clip_00007.exr"} : std::vector<std::string>{});
        if (earlier) {
            EXPECT_EQ(ReadBytes(frame.file), Bytes("earlier"));
        }
    }
}

// An earlier file the commit cannot replace: the frame fails, that file stays as it was, and the
// temporary file goes.
TEST(OutputFile, RefusedCommitKeepsTheEarlierFile) {
    struct Case {
        const char* what;
        void (*prepare)(const std::string& file);
    };
    const Case cases[] = {
        {"a read-only file", [](const std::string& file) {
             Put(file, "kept on purpose");
             MakeReadOnly(file);
         }},
        {"a folder", [](const std::string& file) {
             fs::create_directory(file);
             Put(file + "/inside", "kept on purpose");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame frame;
        c.prepare(frame.file);
        OutputFile file;
        ASSERT_EQ(ClaimOutputFile(frame.path.c_str(), &file), kOutputCreated);
        ASSERT_TRUE(WriteOutputFile(file, "new frame", 9));
        EXPECT_FALSE(CommitOutputFile(file));
        EXPECT_EQ(FilesIn(frame.directory), std::vector<std::string>{"clip_00007.exr"}) << "the temporary file is removed";
        if (fs::is_directory(frame.file)) {
            EXPECT_EQ(ReadBytes(frame.file + "/inside"), Bytes("kept on purpose"));
        } else {
            EXPECT_EQ(ReadBytes(frame.file), Bytes("kept on purpose"));
            EXPECT_TRUE(IsReadOnly(frame.file));
            fs::permissions(frame.file, fs::perms::owner_write, fs::perm_options::add);
        }
    }
}

TEST(OutputFile, HeldTemporaryFileIsNotTakenTwice) {
    Frame frame;
    OutputFile first;
    ASSERT_EQ(ClaimOutputFile(frame.path.c_str(), &first), kOutputCreated);
    ASSERT_TRUE(WriteOutputFile(first, "first", 5));

    OutputFile second;
    EXPECT_EQ(ClaimOutputFile(frame.path.c_str(), &second), kOutputHeldElsewhere);
    RemoveLeftoverOutputFile(frame.path.c_str());  // held: not a leftover
    ASSERT_TRUE(WriteOutputFile(first, " whole", 6));
    ASSERT_TRUE(CommitOutputFile(first));
    EXPECT_EQ(ReadBytes(frame.file), Bytes("first whole")) << "the second claim and the clean-up changed nothing";

    // Once committed, the frame can be claimed again.
    ASSERT_TRUE(WriteWhole(frame.path, "again"));
    EXPECT_EQ(ReadBytes(frame.file), Bytes("again"));
}

// What a killed export leaves: its temporary file, held by nobody.
TEST(OutputFile, LeftoverOfAKilledExport) {
    {
        SCOPED_TRACE("claimed again: emptied and reused");
        Frame frame;
        Put(frame.temporaryFile, "the first half of a frame from a killed export, longer than the new one");
        ASSERT_TRUE(WriteWhole(frame.path, "whole"));
        EXPECT_EQ(ReadBytes(frame.file), Bytes("whole"));
        EXPECT_EQ(FilesIn(frame.directory), std::vector<std::string>{"clip_00007.exr"});
    }
    {
        SCOPED_TRACE("removed as a leftover: only the temporary file goes");
        Frame frame;
        Put(frame.temporaryFile, "half");
        Put(frame.file, "an earlier frame");
        Put(frame.directory.File("clip_00008.exr"), "another frame");
        RemoveLeftoverOutputFile(frame.path.c_str());
        EXPECT_EQ(FilesIn(frame.directory), (std::vector<std::string>{"clip_00007.exr", "clip_00008.exr"}));
        RemoveLeftoverOutputFile(frame.path.c_str());  // none left: nothing happens
        EXPECT_EQ(ReadBytes(frame.file), Bytes("an earlier frame"));
    }
}

TEST(OutputFile, NothingCreatedWhereTheFolderIsMissing) {
    ScratchDirectory directory;
    const std::u16string path = Text(directory.File("missing/clip_00000.exr"));
    OutputFile file;
    EXPECT_EQ(ClaimOutputFile(path.c_str(), &file), kOutputFailed);
    RemoveLeftoverOutputFile(path.c_str());
    EXPECT_TRUE(FilesIn(directory).empty());
}

#if !defined(_WIN32)
// Another process's hold, and a process killed while it holds a frame: the system drops its hold
// with it, and its leftover is claimed again or removed.
TEST(OutputFile, HoldOfAnotherProcessEndsWithIt) {
    Frame frame;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        OutputFile file;
        const bool held = ClaimOutputFile(frame.path.c_str(), &file) == kOutputCreated && WriteOutputFile(file, "half", 4);
        const char told = held ? 'y' : 'n';
        if (write(ready[1], &told, 1) != 1) _exit(1);
        for (;;) pause();
    }
    char told = 0;
    ASSERT_EQ(read(ready[0], &told, 1), 1);
    ASSERT_EQ(told, 'y');
    OutputFile file;
    EXPECT_EQ(ClaimOutputFile(frame.path.c_str(), &file), kOutputHeldElsewhere);
    RemoveLeftoverOutputFile(frame.path.c_str());
    EXPECT_EQ(FilesIn(frame.directory), std::vector<std::string>{frame.temporaryName}) << "held: not a leftover";

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    ASSERT_TRUE(WriteWhole(frame.path, "whole"));
    EXPECT_EQ(ReadBytes(frame.file), Bytes("whole"));
    EXPECT_EQ(FilesIn(frame.directory), std::vector<std::string>{"clip_00007.exr"});
}
#endif

#if defined(_WIN32)
DWORD AttributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// Windows' attributes of an earlier frame: hidden or system ones are replaced by the new frame's
// normal attributes; read-only ones keep the earlier file, whatever else they carry.
TEST(OutputFile, AttributesOfTheEarlierFile) {
    struct Case {
        const char* what;
        DWORD attributes;
        bool replaced;
    };
    const Case cases[] = {
        {"hidden", FILE_ATTRIBUTE_HIDDEN, true},
        {"system", FILE_ATTRIBUTE_SYSTEM, true},
        {"hidden system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, true},
        {"read-only hidden", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, false},
    };
    constexpr DWORD kShown = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame frame;
        Put(frame.file, "earlier");
        ASSERT_TRUE(SetFileAttributesA(frame.file.c_str(), c.attributes));
        EXPECT_EQ(WriteWhole(frame.path, "new"), c.replaced);
        EXPECT_EQ(ReadBytes(frame.file), Bytes(c.replaced ? "new" : "earlier"));
        EXPECT_EQ(AttributesOf(frame.file) & kShown, c.replaced ? 0u : c.attributes);
        EXPECT_EQ(AttributesOf(frame.temporaryFile), INVALID_FILE_ATTRIBUTES);
        SetFileAttributesA(frame.file.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// Someone reading the earlier file (a viewer) keeps Windows from replacing it while they do: the
// frame fails after a few tries, the earlier file stays, and the temporary file goes.
TEST(OutputFile, EarlierFileOpenElsewhere) {
    Frame frame;
    Put(frame.file, "being viewed");
    const HANDLE viewer = CreateFileA(frame.file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteWhole(frame.path, "new"));
    CloseHandle(viewer);
    EXPECT_EQ(ReadBytes(frame.file), Bytes("being viewed"));
    EXPECT_EQ(FilesIn(frame.directory), std::vector<std::string>{"clip_00007.exr"});
}
#endif

TEST(InputFile, ReadsWhatIsThere) {
    Frame frame;
    Put(frame.file, "0123456789");
    InputFile file;
    ASSERT_TRUE(OpenInputFile(frame.path.c_str(), &file));
    uint64_t bytes = 0;
    EXPECT_TRUE(InputFileBytes(file, &bytes));
    EXPECT_EQ(bytes, 10u);
    char read[4] = {};
    EXPECT_TRUE(ReadInputFileAt(file, 6, read, 4));
    EXPECT_EQ(std::string(read, 4), "6789");
    EXPECT_FALSE(ReadInputFileAt(file, 7, read, 4)) << "past the end";

    // Open for reading, the file does not stop anyone writing it.
    {
        std::ofstream writer(frame.file, std::ios::binary | std::ios::in | std::ios::out);
        EXPECT_TRUE(writer.is_open());
    }
    CloseInputFile(file);

    EXPECT_FALSE(OpenInputFile(Text(frame.directory.File("missing.exr")).c_str(), &file));
    EXPECT_FALSE(OpenInputFile(Text(frame.directory.path.string()).c_str(), &file)) << "a folder";
}

}  // namespace

namespace {

// Why a call failed, as the export tells the user: a claim in a folder that is not there, a
// commit onto a read-only earlier file, a frame whose temporary file another export holds.
TEST(OutputFile, FailuresSayWhy) {
    ScratchDirectory directory;
    OutputFile file{};
    const std::u16string missing = Text(directory.File("missing/frame.exr"));
    EXPECT_EQ(ClaimOutputFile(missing.c_str(), &file), kOutputFailed);
    EXPECT_EQ(LastFileFailure(), kFailureFolderMissing);
    EXPECT_FALSE(OutputFolderTakesFiles(missing.c_str()));
    EXPECT_EQ(LastFileFailure(), kFailureFolderMissing);

    const std::u16string frame = Text(directory.File("frame.exr"));
    EXPECT_TRUE(OutputFolderTakesFiles(frame.c_str()));
    EXPECT_TRUE(FilesIn(directory).empty()) << "the folder's check leaves nothing";
    Put(directory.File("frame.exr"), "kept");
    MakeReadOnly(directory.File("frame.exr"));
    ASSERT_EQ(ClaimOutputFile(frame.c_str(), &file), kOutputCreated);
    EXPECT_EQ(ClaimOutputFile(frame.c_str(), &file), kOutputHeldElsewhere);
    EXPECT_EQ(LastFileFailure(), kFailureHeldByOtherProgram);
    EXPECT_EQ(ProbeTemporaryFile(frame.c_str()), kTemporaryHeldAlone) << "an export's hold shares nothing";
    EXPECT_TRUE(OutputFolderTakesFiles(frame.c_str())) << "a file held by another export shows the folder takes files";
    EXPECT_TRUE(WriteOutputFile(file, "new", 3));
    EXPECT_FALSE(CommitOutputFile(file));
    EXPECT_EQ(LastFileFailure(), kFailureAccessDenied);
    EXPECT_EQ(ProbeTemporaryFile(frame.c_str()), kTemporaryNotHeld);
    fs::permissions(directory.File("frame.exr"), fs::perms::owner_write, fs::perm_options::add);
}

#if defined(_WIN32)
// Another program's hold of a temporary file, for each sharing it may grant: one that lets others
// read shows itself as not an export's; one that does not cannot be told from an export's.
TEST(OutputFile, ProbeTellsAHoldThatSharesReading) {
    struct Case {
        DWORD sharing;
        TemporaryHold expected;
    };
    const Case cases[] = {
        {0, kTemporaryHeldAlone},
        {FILE_SHARE_READ, kTemporaryHeldShared},
        {FILE_SHARE_WRITE, kTemporaryHeldAlone},
        {FILE_SHARE_DELETE, kTemporaryHeldAlone},
        {FILE_SHARE_READ | FILE_SHARE_WRITE, kTemporaryHeldShared},
        {FILE_SHARE_READ | FILE_SHARE_DELETE, kTemporaryHeldShared},
        {FILE_SHARE_WRITE | FILE_SHARE_DELETE, kTemporaryHeldAlone},
        {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kTemporaryHeldShared},
    };
    ScratchDirectory directory;
    const std::u16string frame = Text(directory.File("frame.exr"));
    const std::string temporary = directory.File(TemporaryName(frame));
    Put(temporary, "left over");
    const std::wstring wide(temporary.begin(), temporary.end());
    for (const Case& c : cases) {
        const HANDLE held = CreateFileW(wide.c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        OutputFile file{};
        EXPECT_EQ(ClaimOutputFile(frame.c_str(), &file), kOutputHeldElsewhere) << c.sharing;
        EXPECT_EQ(ProbeTemporaryFile(frame.c_str()), c.expected) << c.sharing;
        CloseHandle(held);
    }
    EXPECT_EQ(ProbeTemporaryFile(frame.c_str()), kTemporaryHeldShared) << "readable: nobody, or a reader, holds it";
}
#endif

}  // namespace
