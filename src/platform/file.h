// The thin file layer under the EXR writer: Win32 calls in the module, POSIX calls natively.
#pragma once
#include "common/types.h"

// A frame's file while it is written. path is the frame's name, the caller's, valid until the
// file is committed or discarded.
struct OutputFile {
    intptr_t handle;
    const TextUnit* path;
};

enum OutputClaim : int32_t {
    kOutputCreated,        // the file is ours to write
    kOutputHeldElsewhere,  // another writer holds it now
    kOutputFailed,         // it cannot be created; nothing was created or changed
};

// Creates the file of the frame at path for writing, empty. Returns kOutputCreated with *file set,
// or why not.
OutputClaim ClaimOutputFile(const TextUnit* path, OutputFile* file);

// Appends all byteCount bytes. Returns false when any of them was not written.
bool WriteOutputFile(OutputFile file, const void* bytes, size_t byteCount);

// Overwrites byteCount bytes already written, from offset on; later appends still go to the end.
// Returns false when any of them was not written.
bool WriteOutputFileAt(OutputFile file, uint64_t offset, const void* bytes, size_t byteCount);

// Puts the whole file under its path and closes it. Returns false, with the file removed and
// whatever was under path before left as it was, when that is not possible.
bool CommitOutputFile(OutputFile file);

// Removes the file and closes it: a frame that did not reach the disk whole leaves nothing.
void DiscardOutputFile(OutputFile file);
