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
    if (ClaimOutputFile(path.c_str(), &file).state != kFrameClaimed) return false;
    if (!WriteOutputFile(file, text.data(), text.size()).ok) {
        DiscardOutputFile(file);
        return false;
    }
    return CommitOutputFile(file).ok;
}

TEST(OutputFile, WrittenUnderTheTemporaryNameUntilCommitted) {
    Frame frame;
    OutputFile file;
    ASSERT_EQ(ClaimOutputFile(frame.path.c_str(), &file).state, kFrameClaimed);
    EXPECT_EQ(FilesIn(frame.directory), std::vector<std::string>{frame.temporaryName});
    // The offset table is filled last: a write at an offset must not move where appends go.
    ASSERT_TRUE(WriteOutputFile(file, "header|........|", 16).ok);
    ASSERT_TRUE(WriteOutputFileAt(file, 7, "TABLE-01", 8).ok);
    ASSERT_TRUE(WriteOutputFile(file, "chunk", 5).ok);
    EXPECT_FALSE(testing_files::Exists(frame.file)) << "nothing under the frame's name before the commit";
    ASSERT_TRUE(CommitOutputFile(file).ok);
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
        ASSERT_EQ(ClaimOutputFile(frame.path.c_str(), &file).state, kFrameClaimed);
        ASSERT_TRUE(WriteOutputFile(file, "half a frame", 12).ok);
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
        ASSERT_EQ(ClaimOutputFile(frame.path.c_str(), &file).state, kFrameClaimed);
        ASSERT_TRUE(WriteOutputFile(file, "new frame", 9).ok);
        EXPECT_FALSE(CommitOutputFile(file).ok);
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
    ASSERT_EQ(ClaimOutputFile(frame.path.c_str(), &first).state, kFrameClaimed);
    ASSERT_TRUE(WriteOutputFile(first, "first", 5).ok);

    OutputFile second;
    EXPECT_EQ(ClaimOutputFile(frame.path.c_str(), &second).state, kFrameHeldByExport);
    RemoveLeftoverOutputFile(frame.path.c_str());  // held: not a leftover
    ASSERT_TRUE(WriteOutputFile(first, " whole", 6).ok);
    ASSERT_TRUE(CommitOutputFile(first).ok);
    EXPECT_EQ(ReadBytes(frame.file), Bytes("first whole")) << "the second claim and the clean-up changed nothing";

    // Once committed, the frame can be claimed again.
    ASSERT_TRUE(WriteWhole(frame.path, "again"));
    EXPECT_EQ(ReadBytes(frame.file), Bytes("again"));
}

// What a killed export leaves: its temporary file, held by nobody.
TEST(OutputFile, LeftoverOfAKilledExport) {
    {
        SCOPED_TRACE("claimed again: replaced by a new file");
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
    const FrameTurn turn = ClaimOutputFile(path.c_str(), &file);
    EXPECT_EQ(turn.state, kFrameFailed);
    EXPECT_EQ(turn.reason, kFailureFolderMissing);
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
        const bool held = ClaimOutputFile(frame.path.c_str(), &file).state == kFrameClaimed &&
                          WriteOutputFile(file, "half", 4).ok;
        const char told = held ? 'y' : 'n';
        if (write(ready[1], &told, 1) != 1) _exit(1);
        for (;;) pause();
    }
    char told = 0;
    ASSERT_EQ(read(ready[0], &told, 1), 1);
    ASSERT_EQ(told, 'y');
    OutputFile file;
    EXPECT_EQ(ClaimOutputFile(frame.path.c_str(), &file).state, kFrameHeldByExport);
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
    ASSERT_TRUE(OpenInputFile(frame.path.c_str(), &file).ok);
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

    EXPECT_FALSE(OpenInputFile(Text(frame.directory.File("missing.exr")).c_str(), &file).ok);
    EXPECT_FALSE(OpenInputFile(Text(frame.directory.path.string()).c_str(), &file).ok) << "a folder";
    uint64_t length = 0;
    EXPECT_TRUE(FileBytesAt(frame.path.c_str(), &length).ok);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(FileBytesAt(Text(frame.directory.File("missing.exr")).c_str(), &length).reason, kFailureFolderMissing);
    EXPECT_TRUE(FolderFreeBytes(frame.path.c_str(), &length).ok);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(FolderFreeBytes(Text(frame.directory.File("missing/a.exr")).c_str(), &length).reason, kFailureFolderMissing);
}

}  // namespace

namespace {

// Why a call failed, as the export tells the user: a claim in a folder that is not there, a
// commit onto a read-only earlier file, a frame whose temporary file another export holds.
TEST(OutputFile, FailuresSayWhy) {
    ScratchDirectory directory;
    OutputFile file{};
    const std::u16string missing = Text(directory.File("missing/frame.exr"));
    const FrameTurn missingTurn = ClaimOutputFile(missing.c_str(), &file);
    EXPECT_EQ(missingTurn.state, kFrameFailed);
    EXPECT_EQ(missingTurn.reason, kFailureFolderMissing);

    const std::u16string frame = Text(directory.File("frame.exr"));
    Put(directory.File("frame.exr"), "kept");
    MakeReadOnly(directory.File("frame.exr"));
    ASSERT_EQ(ClaimOutputFile(frame.c_str(), &file).state, kFrameClaimed);
    OutputFile second{};
    EXPECT_EQ(ClaimOutputFile(frame.c_str(), &second).state, kFrameHeldByExport) << "an export's hold is told as one";
    EXPECT_TRUE(WriteOutputFile(file, "new", 3).ok);
    const FileResult committed = CommitOutputFile(file);
    EXPECT_FALSE(committed.ok);
    EXPECT_EQ(committed.reason, kFailureAccessDenied);
    ASSERT_EQ(ClaimOutputFile(frame.c_str(), &second).state, kFrameClaimed) << "the refused commit let go of its hold";
    DiscardOutputFile(second);
    fs::permissions(directory.File("frame.exr"), fs::perms::owner_write, fs::perm_options::add);
}

// An entry someone left under a frame's temporary name that leads to another file: a symbolic
// link, or a second name of that file. The claim never writes through it; the other file keeps
// every byte, and the frame fails as a link refused, or (where the system cannot tell a link from
// the file it leads to, as Wine) the entry goes as a link and a new file takes its place.
TEST(OutputFile, AClaimNeverWritesThroughALink) {
    struct Case {
        const char* what;
        void (*plant)(const std::string& target, const std::string& entry, std::error_code& error);
    };
    const Case cases[] = {
        {"a symbolic link", [](const std::string& target, const std::string& entry, std::error_code& error) {
             fs::create_symlink(target, entry, error);
         }},
        {"a second name", [](const std::string& target, const std::string& entry, std::error_code& error) {
             fs::create_hard_link(target, entry, error);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame frame;
        const std::string other = frame.directory.File("precious.txt");
        Put(other, "not to be touched");
        std::error_code error;
        c.plant(other, frame.temporaryFile, error);
        // Wine makes no symbolic links of its own: the test under the reference host plants them.
        if (error) continue;
        OutputFile file{};
        const FrameTurn turn = ClaimOutputFile(frame.path.c_str(), &file);
        if (turn.state == kFrameClaimed) {
            ASSERT_TRUE(WriteOutputFile(file, "frame", 5).ok);
            ASSERT_TRUE(CommitOutputFile(file).ok);
            EXPECT_EQ(ReadBytes(frame.file), Bytes("frame"));
        } else {
            EXPECT_EQ(turn.state, kFrameFailed);
            EXPECT_EQ(turn.reason, kFailureLinkRefused);
        }
        EXPECT_EQ(ReadBytes(other), Bytes("not to be touched"));
    }
}

#if defined(_WIN32)
// Another program's hold of a temporary file, for each sharing it may grant: an export's hold
// lets others delete but not read; a program that lets others read (a scanner, a viewer) or
// shares no deletion is told as a program. Only a program that shares deletion and not reading
// looks like an export. Once let go, the leftover is claimed.
TEST(OutputFile, ClaimTellsAnExportsHoldFromAProgramsHold) {
    struct Case {
        DWORD sharing;
        FrameState expected;
    };
    const Case cases[] = {
        {0, kFrameHeldByProgram},
        {FILE_SHARE_READ, kFrameHeldByProgram},
        {FILE_SHARE_WRITE, kFrameHeldByProgram},
        {FILE_SHARE_DELETE, kFrameHeldByExport},
        {FILE_SHARE_READ | FILE_SHARE_WRITE, kFrameHeldByProgram},
        {FILE_SHARE_READ | FILE_SHARE_DELETE, kFrameHeldByProgram},
        {FILE_SHARE_WRITE | FILE_SHARE_DELETE, kFrameHeldByExport},
        {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kFrameHeldByProgram},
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
        EXPECT_EQ(ClaimOutputFile(frame.c_str(), &file).state, c.expected) << c.sharing;
        CloseHandle(held);
    }
    OutputFile file{};
    ASSERT_EQ(ClaimOutputFile(frame.c_str(), &file).state, kFrameClaimed) << "nobody holds it any more";
    DiscardOutputFile(file);
}
#endif

}  // namespace
