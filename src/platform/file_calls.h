// The seam under the file layer: every function of platform/file.h goes through one table of
// calls, the system's unless a test has put its own in place (to make chosen calls fail).
#pragma once
#include "common/text.h"
#include "platform/file.h"

// One entry per function of platform/file.h, with its signature and its promises.
struct FileCalls {
    FrameTurn (*claimOutput)(const TextUnit* path, OutputFile* file);
    FileResult (*writeOutput)(OutputFile file, const void* bytes, size_t byteCount);
    FileResult (*writeOutputAt)(OutputFile file, uint64_t offset, const void* bytes, size_t byteCount);
    FileResult (*flushOutput)(OutputFile file);
    FileResult (*commitOutput)(OutputFile file);
    void (*discardOutput)(OutputFile file);
    void (*removeLeftoverOutput)(const TextUnit* path);
    FileResult (*folderFreeBytes)(const TextUnit* path, uint64_t* byteCount);
    FileResult (*fileBytesAt)(const TextUnit* path, uint64_t* byteCount);
    FileResult (*openInput)(const TextUnit* path, InputFile* file);
    bool (*inputBytes)(InputFile file, uint64_t* byteCount);
    bool (*readInputAt)(InputFile file, uint64_t offset, void* bytes, size_t byteCount);
    void (*closeInput)(InputFile file);
};

// The system's calls: file_win32.cpp in the module, file_posix.cpp natively.
extern const FileCalls kSystemFileCalls;

// Puts calls (the caller's, kept while in place) in place of the ones the file layer uses; null
// puts the system's back. Returns the ones in place before. For tests, between exports: a file
// must be finished by the calls that started it.
const FileCalls* ReplaceFileCalls(const FileCalls* calls);
