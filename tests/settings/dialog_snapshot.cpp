// Opens the settings dialog through the built module, as the host's settings command does, and
// saves what the screen shows of it as a 24-bit BMP: dialog_snapshot OUTPUT.bmp [MODULE.auo2]
// [LIST.bmp]. LIST.bmp shows it again with DWAB chosen and the compression list dropped down.
#include <windows.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "test_files.h"

namespace {

// Copies the rectangle around the windows off the screen and writes it to path. Returns true
// when written.
bool SaveScreenOf(std::initializer_list<HWND> windows, const wchar_t* path) {
    RECT rect = {};
    for (HWND window : windows) {
        RECT part;
        GetWindowRect(window, &part);
        UnionRect(&rect, &rect, &part);
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, previous);

    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;  // bottom-up, as BMP files store rows
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * height);
    const int rows = GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
                               DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        fwprintf(stderr, L"usage: dialog_snapshot OUTPUT.bmp [MODULE.auo2] [LIST.bmp]\n");
        return 2;
    }
    const std::wstring modulePath = argc > 2 ? argv[2] : testing_files::WindowsPathOfBuild(TAVELIN_MODULE_PATH);
    const dialog_driver::LoadedModule loaded = dialog_driver::Load(modulePath);
    if (loaded.module == nullptr) {
        fwprintf(stderr, L"cannot load %ls\n", modulePath.c_str());
        return 1;
    }
    bool saved = false;
    dialog_driver::Configure(loaded, [&](HWND dialog) {
        if (dialog == nullptr) return;
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Sleep(700);  // let the display catch up with the painting
        saved = SaveScreenOf({dialog}, argv[1]);
        if (saved && argc > 3) {
            dialog_driver::Choose(dialog, SETTINGS_COMPRESSION_LIST, kCompressionDwab);
            const HWND list = dialog_driver::Control(dialog, SETTINGS_COMPRESSION_LIST);
            SendMessageW(list, CB_SHOWDROPDOWN, TRUE, 0);
            COMBOBOXINFO parts = {};
            parts.cbSize = sizeof(parts);
            GetComboBoxInfo(list, &parts);
            RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
            Sleep(700);
            saved = parts.hwndList != nullptr && SaveScreenOf({dialog, parts.hwndList}, argv[3]);
            SendMessageW(list, CB_SHOWDROPDOWN, FALSE, 0);
        }
        dialog_driver::Click(dialog, IDCANCEL);
    });
    FreeLibrary(loaded.module);
    if (!saved) fwprintf(stderr, L"no picture of the dialog was taken\n");
    return saved ? 0 : 1;
}
