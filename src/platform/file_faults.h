// Test builds only (TAVELIN_FILE_FAULTS): makes chosen calls of the POSIX file layer fail the
// way a full or failing disk does, so tests can see what the writer and the export leave behind.
#pragma once
#include "common/types.h"

// Which calls fail, counted from the moment the faults are armed; every number is 1-based and
// 0 means none. A failing write first writes the bytes before its failing byte, as a disk that
// fills up does, and then reports failure.
struct FileFaults {
    int32_t failingCreate;  // this create fails with nothing created; -1: every create fails
    int32_t failingWrite;   // this write call fails before writing anything
    int32_t faultyFile;     // in this created file, the write that reaches failingByte fails
    uint64_t failingByte;   // offset of the first byte of faultyFile that cannot be written
    int32_t failingClose;   // this close closes the file but reports that data may be lost
};

// Calls the file layer has seen since the faults were armed, failed ones included.
struct FileCallCounts {
    int32_t creates;
    int32_t writes;
    int32_t closes;
    int32_t createsOnArmingThread;  // creates made by the thread that armed the faults
};

// Arms faults (all zero disarms them) and resets the counts. Returns nothing; state is global,
// and every call may come from any thread.
void SetFileFaults(const FileFaults& faults);

// Returns the counts of calls made since the last SetFileFaults.
FileCallCounts GetFileCallCounts();

// Called by the POSIX file layer of a test build, in this order for each file.
// Returns true when this create is to fail.
bool FaultInCreate();
// Records a descriptor just created, so the faulty file's writes can be found.
void NoteFaultCandidate(int descriptor);
// Returns true when this write is to fail; *byteCount is then cut to the bytes written first.
bool FaultInWrite(int descriptor, size_t* byteCount);
// Returns true when this close is to report lost data.
bool FaultInClose(int descriptor);
