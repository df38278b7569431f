// The settings dialog: shows the settings, and on OK stores them all if the export can use them.
#include "settings/settings_dialog.h"

#include <commctrl.h>

#include "common/format.h"
#include "settings/compression_choices.h"
#include "settings/settings.h"

namespace {

static_assert(sizeof(WCHAR) == sizeof(TextUnit), "Windows text is UTF-16");

const WCHAR* Wide(const TextUnit* text) { return reinterpret_cast<const WCHAR*>(text); }

// Room for any number a numeric field shows, with spaces around it; longer text is no number.
constexpr int kNumberTextCapacity = 64;

// Each refusal, the field it selects and what that field's balloon tip says.
struct Refusal {
    SettingsRefusal refusal;
    int field;
    const WCHAR* title;
    const WCHAR* text;
};

const Refusal kRefusals[] = {
    {kSettingsRefusedFormat, SETTINGS_FORMAT_FIELD, L"この連番書式は使えません",
     L"フレーム番号の変換は %d %i %u %o %x %X のどれか一つまでです"
     L"（フラグ・幅・精度は付けられます）。% の文字そのものは %% と書きます。"},
    {kSettingsRefusedNumberTextLength, SETTINGS_FORMAT_FIELD, L"この連番書式は長すぎます",
     L"開始番号を当てはめた連番の文字列が長すぎます。ファイル名は番号と拡張子を含めて 255 文字、連番の文字列は"
     L"全体で 259 文字までです。幅・精度・文字を減らしてください。"},
    {kSettingsRefusedFormatName, SETTINGS_FORMAT_FIELD, L"この連番書式はファイル名に使えません",
     L"連番の文字列に : < > \" | ? * や制御文字は使えません。「.」「..」だけの名前や、"
     L"空白・ピリオドで終わる名前も Windows では別のファイルやフォルダーを指します。"},
    {kSettingsRefusedFirstNumber, SETTINGS_FIRST_NUMBER_FIELD, L"開始番号は 0 から 999999999 までです",
     L"最初のフレームのファイルに付ける番号を、0 から 999999999 までの整数で入力してください。"},
    {kSettingsRefusedCompression, SETTINGS_COMPRESSION_LIST, L"この圧縮は選べません", L"一覧から選んでください。"},
    {kSettingsRefusedDwaLevel, SETTINGS_DWA_LEVEL_FIELD, L"DWAレベルは 0 から 1000 までです",
     L"0 から 1000 までの整数を入力してください（標準は 45）。大きいほどファイルは小さく、画質は下がります。"},
};

const Refusal& RefusalOf(SettingsRefusal refusal) {
    for (const Refusal& known : kRefusals) {
        if (known.refusal == refusal) return known;
    }
    return kRefusals[0];
}

// Keeps the dialog open on a setting the export could not use, with the reason on the field, so
// the user corrects it instead of getting an export that writes nothing or something else.
void Refuse(HWND dialog, const Refusal& refusal) {
    const HWND field = GetDlgItem(dialog, refusal.field);
    MessageBeep(MB_ICONWARNING);
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
    SendMessageW(field, EM_SETSEL, 0, -1);
    // Only edit fields of the newer common controls show balloons; others ignore the message.
    EDITBALLOONTIP tip = {};
    tip.cbStruct = sizeof(tip);
    tip.pszTitle = refusal.title;
    tip.pszText = refusal.text;
    tip.ttiIcon = TTI_WARNING;
    SendMessageW(field, EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip));
}

void ShowNumber(HWND dialog, int field, int32_t number) {
    TextUnit text[kNumberTextCapacity];
    const FormatArgument argument = IntegerArgument(number);
    FormatBounded(text, kNumberTextCapacity, u"%d", &argument, 1);
    SetDlgItemTextW(dialog, field, Wide(text));
}

// Returns the field's number, or a value outside every setting's range when it holds no number.
int32_t ReadNumber(HWND dialog, int field) {
    if (GetWindowTextLengthW(GetDlgItem(dialog, field)) >= kNumberTextCapacity) return ReadSettingNumber(u"");
    TextUnit text[kNumberTextCapacity] = {};
    GetDlgItemTextW(dialog, field, reinterpret_cast<LPWSTR>(text), kNumberTextCapacity);
    return ReadSettingNumber(text);
}

int32_t ChosenCompression(HWND dialog) {
    const LRESULT chosen = SendDlgItemMessageW(dialog, SETTINGS_COMPRESSION_LIST, CB_GETCURSEL, 0, 0);
    return chosen == CB_ERR ? kCompressionNone : static_cast<int32_t>(chosen);
}

// The level means something only to the DWA choices, so only they let it be edited.
void EnableDwaLevel(HWND dialog) {
    const BOOL dwa = IsDwaCompression(ChosenCompression(dialog)) ? TRUE : FALSE;
    EnableWindow(GetDlgItem(dialog, SETTINGS_DWA_LEVEL_LABEL), dwa);
    EnableWindow(GetDlgItem(dialog, SETTINGS_DWA_LEVEL_FIELD), dwa);
}

void ShowSettings(HWND dialog) {
    SetDlgItemTextW(dialog, SETTINGS_FORMAT_FIELD, Wide(pluginSettings.sequenceFormat));
    CheckDlgButton(dialog, SETTINGS_DIVIDE_BOX, pluginSettings.divideByAlpha != 0 ? BST_CHECKED : BST_UNCHECKED);
    for (const CompressionChoice& choice : kCompressionChoices) {
        SendDlgItemMessageW(dialog, SETTINGS_COMPRESSION_LIST, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(Wide(choice.displayName)));
    }
    SendDlgItemMessageW(dialog, SETTINGS_COMPRESSION_LIST, CB_SETCURSEL, static_cast<WPARAM>(pluginSettings.compression), 0);
    ShowNumber(dialog, SETTINGS_DWA_LEVEL_FIELD, pluginSettings.dwaLevel);
    ShowNumber(dialog, SETTINGS_FIRST_NUMBER_FIELD, pluginSettings.firstNumber);
    CheckDlgButton(dialog, SETTINGS_ALPHA_BOX, pluginSettings.writeAlpha != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, SETTINGS_SKIP_EXISTING_BOX, pluginSettings.skipExisting != 0 ? BST_CHECKED : BST_UNCHECKED);
    EnableDwaLevel(dialog);
}

void AcceptOrRefuse(HWND dialog) {
    PluginSettings candidate = {};
    GetDlgItemTextW(dialog, SETTINGS_FORMAT_FIELD, reinterpret_cast<LPWSTR>(candidate.sequenceFormat),
                    kSequenceFormatCapacity);
    candidate.divideByAlpha = IsDlgButtonChecked(dialog, SETTINGS_DIVIDE_BOX) == BST_CHECKED ? 1 : 0;
    candidate.compression = ChosenCompression(dialog);
    candidate.firstNumber = ReadNumber(dialog, SETTINGS_FIRST_NUMBER_FIELD);
    candidate.writeAlpha = IsDlgButtonChecked(dialog, SETTINGS_ALPHA_BOX) == BST_CHECKED ? 1 : 0;
    candidate.skipExisting = IsDlgButtonChecked(dialog, SETTINGS_SKIP_EXISTING_BOX) == BST_CHECKED ? 1 : 0;
    candidate.dwaLevel = ReadNumber(dialog, SETTINGS_DWA_LEVEL_FIELD);
    // A greyed-out level cannot be selected for correction, and does not shape the files: a
    // level left there that is no level keeps the one stored.
    if (!IsDwaCompression(candidate.compression) &&
        (candidate.dwaLevel < kDwaLevelMin || candidate.dwaLevel > kDwaLevelMax)) {
        candidate.dwaLevel = pluginSettings.dwaLevel;
    }
    const SettingsRefusal refusal = ReplaceSettings(candidate);
    if (refusal == kSettingsAccepted) {
        EndDialog(dialog, IDOK);
    } else {
        Refuse(dialog, RefusalOf(refusal));
    }
}

}  // namespace

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        ShowSettings(dialog);
        return TRUE;
    }
    if (message == WM_COMMAND) {
        if (LOWORD(wParam) == IDOK) AcceptOrRefuse(dialog);
        else if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
        else if (LOWORD(wParam) == SETTINGS_COMPRESSION_LIST && HIWORD(wParam) == CBN_SELCHANGE) EnableDwaLevel(dialog);
    }
    return FALSE;
}

bool HOST_CALL ConfigureOutput(void* parentWindow, void* moduleInstance) {
    DialogBoxParamW(static_cast<HINSTANCE>(moduleInstance), L"" SETTINGS_DIALOG_NAME,
                    static_cast<HWND>(parentWindow), SettingsDialogProc, 0);
    return true;
}
