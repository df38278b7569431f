// A path as the module holds it: the room every path buffer has, and where its file's name starts.
#pragma once
#include "common/text.h"

// Capacity, in units with the terminator, of the path the user chose and of every frame's path
// made from it. A frame's temporary path and the form handed to the system are sized from it.
constexpr size_t kPathCapacity = 4096;

// Capacity, in units with the terminator, of a frame file's base name, extension and number text.
constexpr size_t kNameCapacity = 260;

// Returns the offset in path where its name starts: after the last '\' or '/', or, when there is
// none, after the "X:" of a path relative to drive X's current folder (X an ASCII letter, as
// Windows takes drives); 0 when path has no folder part. Owns nothing.
size_t NameStart(const TextUnit* path);
