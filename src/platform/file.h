// The thin file layer under the EXR writer: Win32 calls in the module, POSIX calls natively.
// A frame is written under its temporary name (platform/temporary_path.h) and renamed onto its
// own name only when whole, so a file under a frame's name is the earlier one or the whole new one.
// Every call returns its own failure's reason; every function goes through the table of
// platform/file_calls.h, where tests can put faults.
#pragma once
#include "common/frame_state.h"
#include "common/text.h"

// A frame's temporary file, held open while it is written, so that no other export can claim
// it. path is the frame's final name: the caller's, valid until CommitOutputFile or DiscardOutputFile.
struct OutputFile {
    intptr_t handle;
    const TextUnit* path;
};

// Creates the temporary file of the frame at path in path's folder and holds it until commit or
// discard. A leftover of that name that nobody holds is replaced, never written through: an entry
// that is a link, a reparse point or a second name of another file is refused
// (kFailureLinkRefused) and left alone. Returns kFrameClaimed with *file set; kFrameHeldByExport
// when an export holds it (in this process, another one or on another machine of a share);
// kFrameHeldByProgram when another program does; kFrameFailed with the reason otherwise, nothing
// created or changed. On Windows a path of any length the buffers hold is taken.
FrameTurn ClaimOutputFile(const TextUnit* path, OutputFile* file);

// Appends all byteCount bytes at the file's end. Returns whether every byte was written.
FileResult WriteOutputFile(OutputFile file, const void* bytes, size_t byteCount);

// Overwrites byteCount bytes from offset, all of them already written (the offset table, filled
// last); later appends still go to the end. Returns whether every byte was written.
FileResult WriteOutputFileAt(OutputFile file, uint64_t offset, const void* bytes, size_t byteCount);

// Makes the data written so far durable (FlushFileBuffers, fsync). Returns whether the system
// says so. The writer does not call it: see the measurement in bench/.
FileResult FlushOutputFile(OutputFile file);

// Renames the temporary file onto the frame's name, replacing an earlier file there, and closes
// it. An earlier file that is read-only is kept and refuses the frame; one that is hidden or a
// system file is replaced by the new file with normal attributes. Returns done when the frame's
// file is now the whole new one; otherwise the rename's reason, the temporary file removed and
// the earlier file untouched.
FileResult CommitOutputFile(OutputFile file);

// Removes the temporary file through its own handle and closes it: nothing is left.
void DiscardOutputFile(OutputFile file);

// Removes the temporary file of the frame at path if there is one and nobody holds it: the
// leftover of an export that was killed. Returns nothing; a held or missing file is left alone.
void RemoveLeftoverOutputFile(const TextUnit* path);

// Sets *byteCount to the bytes free to the user on the volume of the folder of the frame at path.
// Returns done, or why the system did not tell (a missing folder: kFailureFolderMissing).
FileResult FolderFreeBytes(const TextUnit* path, uint64_t* byteCount);

// Sets *byteCount to the length of the file at path without opening it. Returns done, or why not
// (kFailureFolderMissing for a file that is not there).
FileResult FileBytesAt(const TextUnit* path, uint64_t* byteCount);

// A file opened for reading only, sharing read, write and delete so that it never blocks a
// writer or a rename.
struct InputFile {
    intptr_t handle;
};

// Opens the file at path for reading. Returns done, or why not: not there or a folder
// (kFailureFolderMissing, kFailureNameRefused), held by a program that shares nothing
// (kFailureHeldByOtherProgram), and so on.
FileResult OpenInputFile(const TextUnit* path, InputFile* file);

// Sets *byteCount to the file's length. Returns false when the system does not tell it.
bool InputFileBytes(InputFile file, uint64_t* byteCount);

// Reads exactly byteCount bytes at offset into bytes (the caller's). Returns false when fewer
// could be read.
bool ReadInputFileAt(InputFile file, uint64_t offset, void* bytes, size_t byteCount);

// Closes the file.
void CloseInputFile(InputFile file);
