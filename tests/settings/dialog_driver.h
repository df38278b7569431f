// Test support: loads the built module, and works its settings dialog from a second thread the
// way a person would (field text, clicks on the box and the buttons).
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "plugin/host_contract.h"
#include "settings/settings_dialog.h"

namespace dialog_driver {

struct LoadedModule {
    HMODULE module = nullptr;
    const OutputPluginTable* table = nullptr;
};

// Returns a Unix path of the build (as CMake knows it) in the form Windows programs take.
inline std::wstring WindowsPath(const std::string& path) {
    std::wstring wide(path.begin(), path.end());
    for (wchar_t& unit : wide) {
        if (unit == L'/') unit = L'\\';
    }
    return wide.size() > 0 && wide[0] == L'\\' ? L"Z:" + wide : wide;
}

// Loads the module and takes its table; module is null when either fails.
inline LoadedModule Load(const std::wstring& path) {
    LoadedModule loaded;
    loaded.module = LoadLibraryW(path.c_str());
    if (loaded.module == nullptr) return loaded;
    typedef const OutputPluginTable*(HOST_CALL * GetTable)();
    const auto getTable = reinterpret_cast<GetTable>(
        reinterpret_cast<void*>(GetProcAddress(loaded.module, "GetOutputPluginTable")));
    loaded.table = getTable != nullptr ? getTable() : nullptr;
    if (loaded.table == nullptr) {
        FreeLibrary(loaded.module);
        loaded.module = nullptr;
    }
    return loaded;
}

inline BOOL CALLBACK TakeDialog(HWND window, LPARAM found) {
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wstring(className) != L"#32770" || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// Returns the visible dialog of thread (so its initialisation is done), or null once *gone is
// set or after the timeout.
inline HWND WaitForDialog(DWORD thread, const std::atomic<bool>* gone, DWORD timeoutMilliseconds = 30000) {
    const DWORD start = GetTickCount();
    for (;;) {
        HWND found = nullptr;
        EnumThreadWindows(thread, TakeDialog, reinterpret_cast<LPARAM>(&found));
        if (found != nullptr || *gone || GetTickCount() - start > timeoutMilliseconds) return found;
        Sleep(10);
    }
}

inline HWND Control(HWND dialog, int id) { return GetDlgItem(dialog, id); }

inline void SetField(HWND dialog, const std::wstring& text) {
    SendMessageW(Control(dialog, SETTINGS_FORMAT_FIELD), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

inline std::wstring FieldText(HWND dialog) {
    const HWND field = Control(dialog, SETTINGS_FORMAT_FIELD);
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(field, &text[0], static_cast<int>(text.size()))));
    return text;
}

inline bool BoxChecked(HWND dialog) {
    return SendMessageW(Control(dialog, SETTINGS_DIVIDE_BOX), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// A click: the control's own handling runs on the dialog's thread before this returns.
inline void Click(HWND dialog, int id) { SendMessageW(Control(dialog, id), BM_CLICK, 0, 0); }

// Returns the window that has the keyboard focus in the dialog's thread.
inline HWND FocusOf(HWND dialog) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
    return info.hwndFocus;
}

// Calls the table's configure on this thread, as the host's settings command does, while drive
// works the dialog from a second thread. drive gets null when no dialog appeared. A dialog that
// drive leaves open is cancelled, so the call always comes back. Returns configure's result.
inline bool Configure(const LoadedModule& loaded, const std::function<void(HWND dialog)>& drive) {
    const DWORD thread = GetCurrentThreadId();
    std::atomic<bool> returned(false);
    std::thread person([&] {
        const HWND dialog = WaitForDialog(thread, &returned);
        drive(dialog);
        if (dialog != nullptr && IsWindow(dialog)) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    const bool result = loaded.table->configure(nullptr, loaded.module);
    returned = true;
    person.join();
    return result;
}

}  // namespace dialog_driver
