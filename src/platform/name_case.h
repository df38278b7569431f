// Names compared as Windows' file systems compare them: unit by unit, after upper-casing each
// UTF-16 unit with the system's own table. Win32 in the module, the C library's Unicode data natively.
#pragma once
#include "common/text.h"

// Writes into upper the units of name (count units, the caller's; no terminator needed) each
// upper-cased as the file system does, one unit for one unit: a unit with no upper case of its
// own, a surrogate included, is copied. Returns nothing; upper holds count units.
void UpperCaseAsFileSystem(const TextUnit* name, size_t count, TextUnit* upper);
