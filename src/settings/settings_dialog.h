// The modal dialog that edits the settings, opened by the host's settings command (Windows only).
// The control ids are shared with the dialog's resource script, hence plain macros.
#pragma once

#define SETTINGS_DIALOG_NAME "CONFIG"
#define SETTINGS_FORMAT_FIELD 100        // the sequence format, a single-line edit field
#define SETTINGS_DIVIDE_BOX 101          // divideByAlpha, an automatic check box
#define SETTINGS_COMPRESSION_LIST 102    // compression, a drop-down list of kCompressionChoices
#define SETTINGS_DWA_LEVEL_FIELD 103     // dwaLevel, enabled only for the DWA choices
#define SETTINGS_FIRST_NUMBER_FIELD 104  // firstNumber
#define SETTINGS_ALPHA_BOX 105           // writeAlpha, an automatic check box
#define SETTINGS_SKIP_EXISTING_BOX 106   // skipExisting, an automatic check box
#define SETTINGS_FORMAT_LABEL 110        // the labels of the fields and the list
#define SETTINGS_COMPRESSION_LABEL 111
#define SETTINGS_DWA_LEVEL_LABEL 112
#define SETTINGS_FIRST_NUMBER_LABEL 113
#define SETTINGS_REFUSAL_LINE 120        // why OK was refused, empty until it is
// OK and Cancel are the platform's IDOK (1) and IDCANCEL (2), so Enter and Escape reach them.

#ifndef RC_INVOKED
#include <windows.h>

#include <cstddef>
#include <cstdint>

// Returns TRUE for the dialog's initialisation (the focus goes to OK) and FALSE for every other
// message; OK stores every control into the settings at once and ends the dialog with 1, or
// refuses with the offending field selected and the reason on the refusal line; Cancel ends it with 2 and changes nothing.
INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The host's `configure` entry: runs the dialog "CONFIG" of moduleInstance modally over
// parentWindow. Returns true once it has closed, and also when it could not be shown.
bool ConfigureOutput(void* parentWindow, void* moduleInstance);
#endif
