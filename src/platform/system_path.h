// The form in which a file's path is handed to the Win32 file calls: as the user chose it while
// Windows takes it so, the "\\?\" form once it is too long for that. Portable, so tested natively.
#pragma once
#include "common/text.h"
#include "platform/temporary_path.h"

// Longest path, in units, that Windows takes without the "\\?\" prefix: MAX_PATH (260) counts
// the terminator. It is the full form that is measured, so a short relative path can be too long.
constexpr size_t kShortPathMaxUnits = 259;

// Units the long form may add to a full path: "\\?\" before a drive path, "\\?\UNC" before a
// share's "\server\share…", with room to spare.
constexpr size_t kLongFormExtraUnits = 8;

// Capacity, in units with the terminator, of a path in the form handed to the system: a frame's
// path from the export's 4,096-unit buffer, or its temporary path, and the long form's prefix.
constexpr size_t kSystemPathCapacity = kTemporaryPathCapacity + kLongFormExtraUnits;

// Writes into systemPath the path the Win32 file calls get for path. fullPath is what
// GetFullPathNameW gave for path (null when it gave nothing). The result is path itself when it
// already starts with "\\?\", or when both path and its full form are at most kShortPathMaxUnits
// long (or there is no full form and path is); otherwise the full form in the long form:
// "\\?\C:\…", "\\?\UNC\server\share\…" for "\\server\share\…", "\\?\…" for "\\.\…".
// Returns false, with systemPath empty, when the long form is needed but the full form is
// missing, is not absolute with backslashes only and no ".", ".." or empty component, or does
// not fit.
bool MakeSystemPath(const TextUnit* path, const TextUnit* fullPath, TextUnit (&systemPath)[kSystemPathCapacity]);
