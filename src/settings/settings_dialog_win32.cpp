// The settings dialog: shows the settings, and on OK stores them all if the export can use them.
#include "settings/settings_dialog.h"

#include "common/format.h"
#include "common/frame_name.h"
#include "messages/user_texts.h"
#include "settings/compression_choices.h"
#include "settings/settings.h"

namespace {

static_assert(sizeof(WCHAR) == sizeof(TextUnit), "Windows text is UTF-16");

const WCHAR* Wide(const TextUnit* text) { return reinterpret_cast<const WCHAR*>(text); }

// Room for any number a numeric field shows, with spaces around it; longer text is no number.
constexpr int kNumberTextCapacity = 64;

// Each refusal, the field it selects and what the refusal line under the controls says. Title
// and text are FormatBounded formats over the entry's numbers, so the limits they name are the
// ones the settings apply.
struct Refusal {
    SettingsRefusal refusal;
    int field;
    UserTextId title;
    UserTextId text;
    FormatArgument numbers[3];
    size_t numberCount;
};

constexpr int32_t kFormatMaxUnits = static_cast<int32_t>(kSequenceFormatCapacity - 1);
constexpr int32_t kNumberTextMaxUnits = static_cast<int32_t>(kNameCapacity - 1);

const Refusal kRefusals[] = {
    {kSettingsRefusedFormat, SETTINGS_FORMAT_FIELD, kTextRefusedFormatTitle, kTextRefusedFormat, {}, 0},
    {kSettingsRefusedNumberTextLength, SETTINGS_FORMAT_FIELD, kTextRefusedNumberTextLengthTitle,
     kTextRefusedNumberTextLength,
     {{nullptr, static_cast<int32_t>(kFileNameMaxUnits)}, {nullptr, kNumberTextMaxUnits}}, 2},
    {kSettingsRefusedFormatName, SETTINGS_FORMAT_FIELD, kTextRefusedFormatNameTitle, kTextRefusedFormatName, {}, 0},
    {kSettingsRefusedFirstNumber, SETTINGS_FIRST_NUMBER_FIELD, kTextRefusedFirstNumberTitle, kTextRefusedFirstNumber,
     {{nullptr, kFirstNumberMin}, {nullptr, kFirstNumberMax}}, 2},
    {kSettingsRefusedCompression, SETTINGS_COMPRESSION_LIST, kTextRefusedCompressionTitle, kTextRefusedCompression, {}, 0},
    {kSettingsRefusedDwaLevel, SETTINGS_DWA_LEVEL_FIELD, kTextRefusedDwaLevelTitle, kTextRefusedDwaLevel,
     {{nullptr, kDwaLevelMin}, {nullptr, kDwaLevelMax}, {nullptr, kDwaLevelDefault}}, 3},
};

// Room for the longest refusal line with its numbers.
constexpr size_t kRefusalLineCapacity = 512;

const Refusal& RefusalOf(SettingsRefusal refusal) {
    for (const Refusal& known : kRefusals) {
        if (known.refusal == refusal) return known;
    }
    return kRefusals[0];
}

// Keeps the dialog open on a setting the export could not use, with the field selected and the
// reason on the dialog's own line: a plain static text shows in every host, whichever version of
// the common controls it asked for, where an edit field's balloon tip needs version 6.
void Refuse(HWND dialog, const Refusal& refusal) {
    TextUnit title[kRefusalLineCapacity];
    TextUnit text[kRefusalLineCapacity];
    TextUnit line[kRefusalLineCapacity];
    FormatBounded(title, kRefusalLineCapacity, ShownText(refusal.title), refusal.numbers, refusal.numberCount);
    FormatBounded(text, kRefusalLineCapacity, ShownText(refusal.text), refusal.numbers, refusal.numberCount);
    const FormatArgument parts[] = {TextArgument(title), TextArgument(text)};
    FormatBounded(line, kRefusalLineCapacity, u"%s\r\n%s", parts, 2);
    SetDlgItemTextW(dialog, SETTINGS_REFUSAL_LINE, Wide(line));

    const HWND field = GetDlgItem(dialog, refusal.field);
    MessageBeep(MB_ICONWARNING);
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
    SendMessageW(field, EM_SETSEL, 0, -1);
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
    const BOOL dwa = IsDwaFamily(ChosenCompression(dialog)) ? TRUE : FALSE;
    EnableWindow(GetDlgItem(dialog, SETTINGS_DWA_LEVEL_LABEL), dwa);
    EnableWindow(GetDlgItem(dialog, SETTINGS_DWA_LEVEL_FIELD), dwa);
}

void ShowSettings(HWND dialog) {
    // What the field shows is what is stored: it takes no key and no paste past the setting's
    // capacity, where a longer text would be cut silently on OK.
    SendDlgItemMessageW(dialog, SETTINGS_FORMAT_FIELD, EM_SETLIMITTEXT, kFormatMaxUnits, 0);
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
    ExportSettings candidate = {};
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
    if (!IsDwaFamily(candidate.compression) &&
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

bool ConfigureOutput(void* parentWindow, void* moduleInstance) {
    DialogBoxParamW(static_cast<HINSTANCE>(moduleInstance), L"" SETTINGS_DIALOG_NAME,
                    static_cast<HWND>(parentWindow), SettingsDialogProc, 0);
    return true;
}
