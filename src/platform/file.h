// The thin file layer under the EXR writer: Win32 calls in the module, POSIX calls natively.
// A frame is written under its temporary name (platform/temporary_path.h) and renamed onto its
// own name only when whole, so a file under a frame's name is the earlier one or the whole new one.
// Every function goes through the table of platform/file_calls.h, where tests can put faults.
#pragma once
#include "common/frame_failure.h"
#include "common/types.h"

// A frame's temporary file, held open without sharing while it is written. path is the frame's
// final name: the caller's, valid until CommitOutputFile or DiscardOutputFile.
struct OutputFile {
    intptr_t handle;
    const TextUnit* path;
};

enum OutputClaim : int32_t {
    kOutputCreated,        // the temporary file is created, empty, and held by this call's file
    kOutputHeldElsewhere,  // another export (of this process or another) holds it now
    kOutputFailed,         // it cannot be created; nothing was created or changed
};

// Creates the temporary file of the frame at path in path's folder, truncating a leftover of
// that name that nobody holds, and holds it without sharing until commit or discard. Returns
// what happened; *file is set only for kOutputCreated. On Windows a path of any length the
// buffers hold is taken.
OutputClaim ClaimOutputFile(const TextUnit* path, OutputFile* file);

// Creates the temporary file of the frame at path and removes it again, to learn before anything
// is rendered whether files can be made in path's folder. Returns true when one could be made, or
// another export holds that file now; false, with LastFileFailure telling why, when not.
bool OutputFolderTakesFiles(const TextUnit* path);

// Returns why the calling thread's last failed call of this layer failed: a claim, a write, a
// commit, or an open for reading (a file held by another program gives
// kFailureHeldByOtherProgram). A claim that succeeds sets kFailureDeviceError, the reason of a
// failure the system did not explain.
FrameFailureReason LastFileFailure();

// How the temporary file of a frame is held, as far as another program can tell.
enum TemporaryHold : int32_t {
    kTemporaryNotHeld,     // nobody holds it, or it is not there
    kTemporaryHeldAlone,   // held without sharing, as an export holds it (or a program that shares nothing)
    kTemporaryHeldShared,  // readable: held by a program that lets others read it (never one of our
                           // exports), or let go a moment ago
};

// Looks at the temporary file of the frame at path without taking or changing it. Returns how it
// is held at this moment. The POSIX layer's holds are its locks, which only exports take.
TemporaryHold ProbeTemporaryFile(const TextUnit* path);

// Appends all byteCount bytes at the file's end. Returns false when any of them was not written.
bool WriteOutputFile(OutputFile file, const void* bytes, size_t byteCount);

// Overwrites byteCount bytes from offset, all of them already written (the offset table, filled
// last); later appends still go to the end. Returns false when any of them was not written.
bool WriteOutputFileAt(OutputFile file, uint64_t offset, const void* bytes, size_t byteCount);

// Makes the data written so far durable (FlushFileBuffers, fsync). Returns false when the system
// reports that it may be lost. The writer does not call it: see the measurement in bench/.
bool FlushOutputFile(OutputFile file);

// Renames the temporary file onto the frame's name, replacing an earlier file there, and closes
// it. An earlier file that is read-only is kept and refuses the frame; one that is hidden or a
// system file is replaced by the new file with normal attributes. Returns true when the frame's
// file is now the whole new one; false when the rename was refused, and then the temporary file
// is removed and the earlier file is untouched.
bool CommitOutputFile(OutputFile file);

// Removes the temporary file through its own handle and closes it: nothing is left.
void DiscardOutputFile(OutputFile file);

// Removes the temporary file of the frame at path if there is one and nobody holds it: the
// leftover of an export that was killed. Returns nothing; a held or missing file is left alone.
void RemoveLeftoverOutputFile(const TextUnit* path);

// A file opened for reading only, sharing read, write and delete so that it never blocks a
// writer or a rename.
struct InputFile {
    intptr_t handle;
};

// Opens the file at path for reading. Returns false when it does not exist or cannot be opened
// (a folder included).
bool OpenInputFile(const TextUnit* path, InputFile* file);

// Sets *byteCount to the file's length. Returns false when the system does not tell it.
bool InputFileBytes(InputFile file, uint64_t* byteCount);

// Reads exactly byteCount bytes at offset into bytes (the caller's). Returns false when fewer
// could be read.
bool ReadInputFileAt(InputFile file, uint64_t offset, void* bytes, size_t byteCount);

// Closes the file.
void CloseInputFile(InputFile file);
