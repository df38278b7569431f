// Works a module's settings dialog from a second thread the way a person would (typing into
// fields, picking from the list, clicking boxes and buttons): the reference host's settings
// options, the dialog tests and the screenshot all go through it.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "plugin/host_contract.h"
#include "settings/compression_choices.h"
#include "settings/settings_dialog.h"

namespace dialog_driver {

// Writes bitmap (width × height, selected out of dc, the caller's) to path as a 24-bit BMP, as a
// picture of the screen. Returns true when written.
inline bool WriteBmpFile(HDC dc, HBITMAP bitmap, int width, int height, const wchar_t* path) {
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;  // bottom-up, as BMP files store rows
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    std::string pixels(static_cast<size_t>(rowBytes) * height, '\0');
    const int rows = GetDIBits(dc, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    if (rows != height) return false;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    FILE* out = _wfopen(path, L"wb");
    if (out == nullptr) return false;
    const bool written = fwrite(&file, sizeof(file), 1, out) == 1 && fwrite(&info, sizeof(info), 1, out) == 1 &&
                         fwrite(pixels.data(), pixels.size(), 1, out) == 1;
    return fclose(out) == 0 && written;
}

// Saves what the screen shows in rect (screen coordinates) to path as a 24-bit BMP, after
// drawOver, when given, has drawn on the copy (its dc, and rect's top-left corner to place
// screen points). Returns true when written.
inline bool SaveScreenRect(const RECT& rect, const wchar_t* path,
                           const std::function<void(HDC, POINT)>& drawOver = nullptr) {
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    if (drawOver) drawOver(memory, POINT{rect.left, rect.top});
    SelectObject(memory, previous);
    const bool written = WriteBmpFile(memory, bitmap, width, height, path);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return written;
}

struct LoadedModule {
    HMODULE module = nullptr;
    const OutputPluginTable* table = nullptr;
};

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

// Gives the control the focus as Tab does: an edit field's text is then all selected.
inline void Focus(HWND dialog, int id) {
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(dialog, id)), TRUE);
}

// Clears the field as a person does: into it, everything selected, Delete.
inline void Clear(HWND dialog, int id) {
    const HWND field = Control(dialog, id);
    Focus(dialog, id);
    SendMessageW(field, EM_SETSEL, 0, -1);
    SendMessageW(field, WM_KEYDOWN, VK_DELETE, 0x01530001);  // scan code 0x53, an extended key
    SendMessageW(field, WM_KEYUP, VK_DELETE, 0xC1530001);
}

// Returns true for a unit the keyboard types straight into a field, without an input method.
inline bool TypedByKey(wchar_t unit) { return unit >= 0x20 && unit < 0x7F; }

// Typing, key by key: the field is cleared, then every unit a keyboard types (ASCII) arrives as
// its own WM_CHAR. The field judges each one as it judges keys: one that does not fit a field
// without sideways scrolling, or a non-digit in a digits-only field, is refused there, as it is
// for the person typing. Other text (full-width digits, kana, kanji) is what a Japanese input
// method makes: it reaches the field as the method commits it, a run of units at once in place
// of the selection, and so does it here.
inline void Type(HWND dialog, int id, const std::wstring& text) {
    Clear(dialog, id);
    const HWND field = Control(dialog, id);
    for (size_t at = 0; at < text.size();) {
        if (TypedByKey(text[at])) {
            SendMessageW(field, WM_CHAR, text[at++], 1);
            continue;
        }
        size_t end = at;
        while (end < text.size() && !TypedByKey(text[end])) ++end;
        const std::wstring committed = text.substr(at, end - at);
        SendMessageW(field, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(committed.c_str()));
        at = end;
    }
}

// Pasting with Ctrl+V over the whole text: it replaces the field's text in one piece, which a
// digits-only field does not filter. The selection is replaced directly rather than through the
// clipboard, which every program on the display shares (tests run at once).
inline void Paste(HWND dialog, int id, const std::wstring& text) {
    const HWND field = Control(dialog, id);
    Focus(dialog, id);
    SendMessageW(field, EM_SETSEL, 0, -1);
    SendMessageW(field, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
}

// Pasting as a person does, through the clipboard: text is put there, the field is given the
// focus with its text selected, and WM_PASTE (what Ctrl+V sends) replaces the selection. The
// clipboard is the display's, shared by every program on it; only this helper writes to it in
// the tests. Returns false when the clipboard could not be taken.
inline bool PasteFromClipboard(HWND dialog, int id, const std::wstring& text) {
    bool opened = false;
    for (int tries = 0; tries < 100 && !(opened = OpenClipboard(nullptr) != FALSE); ++tries) Sleep(10);
    if (!opened) return false;
    EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool placed = false;
    if (memory != nullptr) {
        void* at = GlobalLock(memory);
        memcpy(at, text.c_str(), bytes);
        GlobalUnlock(memory);
        placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        if (!placed) GlobalFree(memory);
    }
    CloseClipboard();
    if (!placed) return false;
    const HWND field = Control(dialog, id);
    Focus(dialog, id);
    SendMessageW(field, EM_SETSEL, 0, -1);
    SendMessageW(field, WM_PASTE, 0, 0);
    return true;
}

inline std::wstring Text(HWND dialog, int id) {
    const HWND control = Control(dialog, id);
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(control, &text[0], static_cast<int>(text.size()))));
    return text;
}

inline void TypeFormat(HWND dialog, const std::wstring& text) { Type(dialog, SETTINGS_FORMAT_FIELD, text); }
inline std::wstring FieldText(HWND dialog) { return Text(dialog, SETTINGS_FORMAT_FIELD); }

inline bool Checked(HWND dialog, int id) { return SendMessageW(Control(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
inline bool BoxChecked(HWND dialog) { return Checked(dialog, SETTINGS_DIVIDE_BOX); }

// A click: the control's own handling runs on the dialog's thread before this returns.
inline void Click(HWND dialog, int id) { SendMessageW(Control(dialog, id), BM_CLICK, 0, 0); }

// Clicks the box when it is not already as wanted.
inline void SetChecked(HWND dialog, int id, bool wanted) {
    if (Checked(dialog, id) != wanted) Click(dialog, id);
}

// Picking an item of a drop-down list: the selection changes and the dialog hears of it, as
// when a person chooses it with the mouse.
inline void Choose(HWND dialog, int id, int item) {
    const HWND list = Control(dialog, id);
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// Returns the item chosen in a drop-down list, or -1.
inline int Chosen(HWND dialog, int id) {
    return static_cast<int>(SendMessageW(Control(dialog, id), CB_GETCURSEL, 0, 0));
}

// Returns the window that has the keyboard focus in the dialog's thread.
inline HWND FocusOf(HWND dialog) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
    return info.hwndFocus;
}

// Presses Tab where the focus is, through the dialog's own keyboard handling, and waits (at most
// a second) for the focus to reach another control: while it moves, the thread has no focus for
// a moment, which a loaded machine lets a look see. Returns the id of the control that has it then.
inline int PressTab(HWND dialog) {
    HWND from = FocusOf(dialog);
    for (int waited = 0; waited < 1000 && from == nullptr; waited += 5) {
        Sleep(5);
        from = FocusOf(dialog);
    }
    PostMessageW(from, WM_KEYDOWN, VK_TAB, 0x000F0001);  // scan code 0x0F
    PostMessageW(from, WM_KEYUP, VK_TAB, 0xC00F0001);
    HWND to = FocusOf(dialog);
    for (int waited = 0; waited < 1000 && (to == from || to == nullptr); waited += 5) {
        Sleep(5);
        to = FocusOf(dialog);
    }
    return GetDlgCtrlID(to);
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

// What a person enters in the settings dialog; what is left empty stays as the dialog shows it.
struct SettingsEntry {
    std::optional<std::wstring> format;
    std::optional<bool> divide;
    std::optional<int> compression;  // an ExrCompression, which is its item in the list
    std::optional<std::wstring> dwaLevel;
    std::optional<std::wstring> firstNumber;
    std::optional<bool> alpha;
    std::optional<bool> skipExisting;

    bool Empty() const {
        return !format && !divide && !compression && !dwaLevel && !firstNumber && !alpha && !skipExisting;
    }
};

// Enters entry into the open dialog and presses OK. Returns 0 when the dialog took it and
// closed, or the id of the control it selected when it refused.
inline int EnterSettings(HWND dialog, const SettingsEntry& entry) {
    if (entry.format) Type(dialog, SETTINGS_FORMAT_FIELD, *entry.format);
    if (entry.divide) SetChecked(dialog, SETTINGS_DIVIDE_BOX, *entry.divide);
    const int compression = entry.compression ? *entry.compression : Chosen(dialog, SETTINGS_COMPRESSION_LIST);
    if (entry.dwaLevel) {
        // The level can be typed only while a DWA choice is made; then the wanted one is picked.
        if (!IsWindowEnabled(Control(dialog, SETTINGS_DWA_LEVEL_FIELD))) {
            Choose(dialog, SETTINGS_COMPRESSION_LIST, kCompressionDwaa);
        }
        Type(dialog, SETTINGS_DWA_LEVEL_FIELD, *entry.dwaLevel);
    }
    if (compression != Chosen(dialog, SETTINGS_COMPRESSION_LIST)) Choose(dialog, SETTINGS_COMPRESSION_LIST, compression);
    if (entry.firstNumber) Type(dialog, SETTINGS_FIRST_NUMBER_FIELD, *entry.firstNumber);
    if (entry.alpha) SetChecked(dialog, SETTINGS_ALPHA_BOX, *entry.alpha);
    if (entry.skipExisting) SetChecked(dialog, SETTINGS_SKIP_EXISTING_BOX, *entry.skipExisting);
    Click(dialog, IDOK);
    if (!IsWindow(dialog) || !IsWindowVisible(dialog)) return 0;
    return GetDlgCtrlID(FocusOf(dialog));
}

}  // namespace dialog_driver
