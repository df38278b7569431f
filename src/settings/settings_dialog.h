// The modal dialog that edits the settings, opened by the host's settings command (Windows only).
// The control ids are shared with the dialog's resource script, hence plain macros.
#pragma once

#define SETTINGS_DIALOG_NAME "CONFIG"
#define SETTINGS_FORMAT_FIELD 100  // the sequence format, a single-line edit field
#define SETTINGS_DIVIDE_BOX 101    // divideByAlpha, an automatic check box
// OK and Cancel are the platform's IDOK (1) and IDCANCEL (2), so Enter and Escape reach them.

#ifndef RC_INVOKED
#include <windows.h>

#include "common/types.h"

// Returns TRUE for the dialog's initialisation (the focus goes to OK) and FALSE for every other
// message; OK stores the field and the box into the settings and ends the dialog with 1 unless
// the export would refuse the format, Cancel ends it with 2 and changes nothing.
INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The host's `configure` entry: runs the dialog "CONFIG" of moduleInstance modally over
// parentWindow. Returns true once it has closed, and also when it could not be shown.
bool HOST_CALL ConfigureOutput(void* parentWindow, void* moduleInstance);
#endif
