// The thin file layer under the EXR writer: Win32 calls in the module, POSIX calls natively.
#pragma once
#include "common/types.h"

struct OutputFile {
    intptr_t handle;
};

// Creates path for writing, replacing and truncating any file of that name, readable by
// others while written. Returns false, with nothing created, when that is not possible.
bool CreateOutputFile(const TextUnit* path, OutputFile* file);

// Writes all byteCount bytes at the file's end. Returns false when any of them was not written.
bool WriteOutputFile(OutputFile file, const void* bytes, size_t byteCount);

// Closes the file. Returns false when the system reports that its data may be lost.
bool CloseOutputFile(OutputFile file);

// Deletes the file at path, if there is one.
void RemoveOutputFile(const TextUnit* path);
