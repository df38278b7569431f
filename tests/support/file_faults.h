// Faults for tests: puts its own calls in the file layer's seam (platform/file_calls.h) that make
// chosen calls fail the way a full or failing disk does, on the system's file layer underneath
// (file_win32.cpp under Wine, file_posix.cpp natively), and counts the calls.
#pragma once
#include <cstdint>

// Which calls fail, counted from the moment the faults are armed; every number is 1-based and
// 0 means none. A failing write first writes the bytes before its failing byte, as a disk that
// fills up does, and then reports failure.
struct FileFaults {
    int32_t failingClaim;    // this claim fails with nothing created; -1: every claim fails
    int32_t failingWrite;    // this append fails before writing anything
    int32_t faultyFile;      // in this claimed file, the write (append or at an offset) that reaches failingByte fails
    uint64_t failingByte;    // offset of the first byte of faultyFile that cannot be written
    int32_t failingCommit;   // this commit is refused as a rename can be: the temporary file is removed
    int32_t failingWriteAt;  // this write at an offset fails before writing anything
    int32_t failingDiscard;  // this discard's delete is refused: the file is closed and stays
    bool smallDisk;          // the disk holds diskBytes: appends beyond fail as a full disk, and its
    uint64_t diskBytes;      // free room is told as diskBytes less every byte appended since arming
};

// Calls the file layer has seen since the faults were armed, failed ones included.
struct FileCallCounts {
    int32_t claims;
    int32_t writes;  // appends
    int32_t writesAt;
    int32_t commits;
    int32_t discards;
    int32_t roomQuestions;  // FolderFreeBytes
};

// Arms faults (all zero: none fail, the calls are still counted) and resets the counts. The
// fault calls stay in place from the first call on. Returns nothing; call it between exports.
void SetFileFaults(const FileFaults& faults);

// Returns the counts of calls made since the last SetFileFaults.
FileCallCounts GetFileCallCounts();
