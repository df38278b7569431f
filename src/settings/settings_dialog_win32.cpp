// The settings dialog: shows the two settings, and on OK stores them if the export can use them.
#include "settings/settings_dialog.h"

#include <commctrl.h>

#include "settings/settings.h"

namespace {

static_assert(sizeof(WCHAR) == sizeof(TextUnit), "Windows text is UTF-16");

// Keeps the dialog open on a format the export would refuse, with the reason on the field, so
// the user corrects it instead of getting an export that writes nothing.
void RefuseSequenceFormat(HWND dialog) {
    const HWND field = GetDlgItem(dialog, SETTINGS_FORMAT_FIELD);
    MessageBeep(MB_ICONWARNING);
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
    SendMessageW(field, EM_SETSEL, 0, -1);
    // Only edit fields of the newer common controls show balloons; others ignore the message.
    EDITBALLOONTIP tip = {};
    tip.cbStruct = sizeof(tip);
    tip.pszTitle = L"この連番書式は使えません";
    tip.pszText = L"フレーム番号の変換は %d %i %u %o %x %X のどれか一つまでです"
                  L"（フラグ・幅・精度は付けられます）。% の文字そのものは %% と書きます。";
    tip.ttiIcon = TTI_WARNING;
    SendMessageW(field, EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip));
}

void AcceptOrRefuse(HWND dialog) {
    TextUnit typed[kSequenceFormatCapacity] = {};
    GetDlgItemTextW(dialog, SETTINGS_FORMAT_FIELD, reinterpret_cast<LPWSTR>(typed), kSequenceFormatCapacity);
    const int32_t divide = IsDlgButtonChecked(dialog, SETTINGS_DIVIDE_BOX) == BST_CHECKED ? 1 : 0;
    if (ReplaceSettings(typed, divide)) {
        EndDialog(dialog, IDOK);
    } else {
        RefuseSequenceFormat(dialog);
    }
}

}  // namespace

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetDlgItemTextW(dialog, SETTINGS_FORMAT_FIELD, reinterpret_cast<LPCWSTR>(pluginSettings.sequenceFormat));
        CheckDlgButton(dialog, SETTINGS_DIVIDE_BOX, pluginSettings.divideByAlpha != 0 ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    }
    if (message == WM_COMMAND) {
        if (LOWORD(wParam) == IDOK) AcceptOrRefuse(dialog);
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
    }
    return FALSE;
}

bool HOST_CALL ConfigureOutput(void* parentWindow, void* moduleInstance) {
    DialogBoxParamW(static_cast<HINSTANCE>(moduleInstance), L"" SETTINGS_DIALOG_NAME,
                    static_cast<HWND>(parentWindow), SettingsDialogProc, 0);
    return true;
}
