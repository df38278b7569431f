// The failure message box. It is shown on the host's thread after `output` has done its work and
// before it returns, so the host's window is still the one the user exported from.
#include "plugin/failure_notice.h"

#include <windows.h>

namespace {

// The host's window to own the box: the calling thread's active window (the host calls `output`
// on its window's thread), else the foreground window if this process owns it; else none, and
// the box stands alone.
HWND HostWindow() {
    const HWND active = GetActiveWindow();
    if (active != nullptr) return active;
    const HWND foreground = GetForegroundWindow();
    DWORD process = 0;
    if (foreground != nullptr && GetWindowThreadProcessId(foreground, &process) != 0 && process == GetCurrentProcessId()) {
        return foreground;
    }
    return nullptr;
}

}  // namespace

void ShowFailureNotice(const TextUnit* message) {
    static_assert(sizeof(TextUnit) == sizeof(wchar_t), "texts are UTF-16 on Windows");
    MessageBoxW(HostWindow(), reinterpret_cast<const wchar_t*>(message), L"Tavelin", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}
