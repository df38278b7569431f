// Opens the settings dialog through the built module, as the host's settings command does, and
// saves what the screen shows of it as 24-bit BMPs: dialog_snapshot OUTPUT.bmp [MODULE.auo2]
// [LIST.bmp] [TABS.bmp] [REFUSAL.bmp]. OUTPUT.bmp shows a format longer than its field typed into
// it, scrolled to the caret; LIST.bmp shows it again with DWAB chosen and the compression list
// dropped down; TABS.bmp numbers the controls in the order Tab reaches them, from OK; REFUSAL.bmp
// shows the dialog after OK refused a format with two conversions, its reason under the controls.
#include <windows.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/compression.h"
#include "dialog_driver.h"
#include "test_files.h"

namespace {

// Typed before the first picture: longer than the field, so that the picture shows it scrolled.
const wchar_t kLongFormat[] = L".%04d_comp_v002_final";

// A number drawn over the picture beside a control.
struct Badge {
    HWND control;
    int number;
};

// Draws each badge as a numbered disc on the control's top left corner; origin is the screen
// position of the picture's top left.
void DrawBadges(HDC picture, POINT origin, const std::vector<Badge>& badges) {
    constexpr int kDiameter = 15;
    const HBRUSH disc = CreateSolidBrush(RGB(208, 32, 32));
    const HGDIOBJ previousBrush = SelectObject(picture, disc);
    const HGDIOBJ previousPen = SelectObject(picture, GetStockObject(NULL_PEN));
    const HGDIOBJ previousFont = SelectObject(picture, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(picture, TRANSPARENT);
    SetTextColor(picture, RGB(255, 255, 255));
    for (const Badge& badge : badges) {
        RECT control;
        GetWindowRect(badge.control, &control);
        RECT disk = {control.left - origin.x - 4, control.top - origin.y - 4, 0, 0};
        disk.right = disk.left + kDiameter;
        disk.bottom = disk.top + kDiameter;
        Ellipse(picture, disk.left, disk.top, disk.right + 1, disk.bottom + 1);
        const std::wstring number = std::to_wstring(badge.number);
        DrawTextW(picture, number.c_str(), -1, &disk, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(picture, previousFont);
    SelectObject(picture, previousPen);
    SelectObject(picture, previousBrush);
    DeleteObject(disc);
}

// Copies the rectangle around the windows off the screen, with the badges drawn over it, and
// writes it to path. Returns true when written.
bool SaveScreenOf(std::initializer_list<HWND> windows, const wchar_t* path, const std::vector<Badge>& badges = {}) {
    RECT rect = {};
    for (HWND window : windows) {
        RECT part;
        GetWindowRect(window, &part);
        UnionRect(&rect, &rect, &part);
    }
    return dialog_driver::SaveScreenRect(rect, path, [&badges](HDC dc, POINT origin) { DrawBadges(dc, origin, badges); });
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        fwprintf(stderr, L"usage: dialog_snapshot OUTPUT.bmp [MODULE.auo2] [LIST.bmp] [TABS.bmp] [REFUSAL.bmp]\n");
        return 2;
    }
    const std::wstring modulePath = argc > 2 ? argv[2] : testing_files::WindowsPathOfBuild(TAVELIN_MODULE_PATH);
    const dialog_driver::LoadedModule loaded = dialog_driver::Load(modulePath);
    if (loaded.module == nullptr) {
        fwprintf(stderr, L"cannot load %ls\n", modulePath.c_str());
        return 1;
    }
    bool saved = false;
    const wchar_t* failed = L"the dialog did not appear";  // the picture not taken, when one is not
    dialog_driver::Configure(loaded, [&](HWND dialog) {
        if (dialog == nullptr) return;
        const auto settle = [dialog] {
            RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
            Sleep(700);  // let the display catch up with the painting
        };
        dialog_driver::Type(dialog, SETTINGS_FORMAT_FIELD, kLongFormat);
        settle();
        failed = L"the first picture";
        saved = SaveScreenOf({dialog}, argv[1]);
        if (saved && argc > 4) {
            // Around once with Tab from OK, numbering each control it reaches.
            dialog_driver::Focus(dialog, IDOK);
            std::vector<Badge> badges = {{dialog_driver::Control(dialog, IDOK), 1}};
            for (int pressed = 0; pressed < 20; ++pressed) {
                const int id = dialog_driver::PressTab(dialog);
                if (id == IDOK) break;
                badges.push_back(Badge{dialog_driver::Control(dialog, id), static_cast<int>(badges.size()) + 1});
            }
            settle();
            failed = L"the tab order";
            saved = SaveScreenOf({dialog}, argv[4], badges);
        }
        if (saved && argc > 3) {
            dialog_driver::Choose(dialog, SETTINGS_COMPRESSION_LIST, kCompressionDwab);
            const HWND list = dialog_driver::Control(dialog, SETTINGS_COMPRESSION_LIST);
            SendMessageW(list, CB_SHOWDROPDOWN, TRUE, 0);
            COMBOBOXINFO parts = {};
            parts.cbSize = sizeof(parts);
            GetComboBoxInfo(list, &parts);
            settle();
            failed = L"the open list";
            saved = parts.hwndList != nullptr && SaveScreenOf({dialog, parts.hwndList}, argv[3]);
            SendMessageW(list, CB_SHOWDROPDOWN, FALSE, 0);
        }
        if (saved && argc > 5) {
            dialog_driver::Choose(dialog, SETTINGS_COMPRESSION_LIST, kCompressionNone);
            dialog_driver::Type(dialog, SETTINGS_FORMAT_FIELD, L"_%d_%d");
            dialog_driver::Click(dialog, IDOK);
            settle();
            failed = IsWindow(dialog) ? L"the refusal" : L"the refusal: the dialog closed";
            saved = IsWindow(dialog) && SaveScreenOf({dialog}, argv[5]);
        }
        dialog_driver::Click(dialog, IDCANCEL);
    });
    FreeLibrary(loaded.module);
    if (!saved) fwprintf(stderr, L"no picture of the dialog was taken: %ls\n", failed);
    return saved ? 0 : 1;
}
