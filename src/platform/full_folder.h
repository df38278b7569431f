// The folder a path names at this moment: resolved once, so that every frame of an export goes
// to the same folder whatever the process's current folder becomes meanwhile.
#pragma once
#include "common/text.h"

// Writes into fullFolder (capacity units with the terminator) the full path of folder, ending in
// a separator. folder is the start of a path up to its last separator, a drive's "X:", or empty
// for the current folder; it is resolved against the process's current folder (and, on Windows,
// drive) of this moment, as the system resolves it. Returns the units written, or 0, with
// fullFolder empty, when the system cannot resolve it or it does not fit.
size_t ResolveFolder(const TextUnit* folder, TextUnit* fullFolder, size_t capacity);
