// The thin file layer under the EXR writer: Win32 calls in the module, POSIX calls natively.
#pragma once
#include "common/types.h"

struct OutputFile {
    intptr_t handle;
};

// Creates path for writing, replacing and truncating any file of that name, readable by
// others while written. On Windows a path of any length the buffers hold is taken, and a hidden
// or system file in the way is replaced by one with normal attributes, while a read-only one
// stays as it is. Returns false, with nothing created or changed, when that is not possible.
bool CreateOutputFile(const TextUnit* path, OutputFile* file);

// Writes all byteCount bytes at the file's end. Returns false when any of them was not written.
bool WriteOutputFile(OutputFile file, const void* bytes, size_t byteCount);

// Closes the file. Returns false when the system reports that its data may be lost.
bool CloseOutputFile(OutputFile file);

// Deletes the file at path, if there is one (the path given to CreateOutputFile).
void RemoveOutputFile(const TextUnit* path);
