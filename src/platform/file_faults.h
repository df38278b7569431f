// Test builds only (TAVELIN_FILE_FAULTS): makes chosen calls of the POSIX file layer fail the
// way a full or failing disk does, so tests can see what the writer and the export leave behind.
#pragma once
#include "common/types.h"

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
};

// Calls the file layer has seen since the faults were armed, failed ones included.
struct FileCallCounts {
    int32_t claims;
    int32_t writes;  // appends
    int32_t writesAt;
    int32_t commits;
    int32_t discards;
    int32_t claimsOnArmingThread;  // claims made by the thread that armed the faults
};

// Arms faults (all zero disarms them) and resets the counts. Returns nothing; state is global,
// and every call may come from any thread.
void SetFileFaults(const FileFaults& faults);

// Returns the counts of calls made since the last SetFileFaults.
FileCallCounts GetFileCallCounts();

// Returns true while any fault is armed: the export's check of its folder then passes without
// making a file, so that the armed faults alone decide what reaches the disk and the claims keep
// their numbers.
bool FaultsDecideFiles();

// Called by the POSIX file layer of a test build, in this order for each file.
// Returns true when this claim is to fail.
bool FaultInClaim();
// Records a descriptor just claimed, so the faulty file's writes can be found.
void NoteFaultCandidate(int descriptor);
// Returns true when this append is to fail; *byteCount is then cut to the bytes written first.
bool FaultInWrite(int descriptor, size_t* byteCount);
// Returns true when this write at offset is to fail; *byteCount is then cut as for an append.
bool FaultInWriteAt(int descriptor, uint64_t offset, size_t* byteCount);
// Returns true when this commit is to be refused.
bool FaultInCommit(int descriptor);
// Counts a discard and forgets the descriptor.
void NoteDiscard(int descriptor);
