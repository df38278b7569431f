// The settings dialog of the built module, opened through its `configure` entry and worked from
// a second thread like a person would; the summary and the next export follow what was chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "common/compression.h"
#include "common/format.h"
#include "dialog_driver.h"
#include "frame_writer.h"
#include "messages/user_texts.h"
#include "test_files.h"

namespace {

// A text of messages/user_texts as the dialog shows it, with the limits it names put in.
std::wstring Shown(UserTextId id, std::vector<int32_t> numbers = {}) {
    std::vector<FormatArgument> arguments;
    for (int32_t number : numbers) arguments.push_back(IntegerArgument(number));
    TextUnit text[512];
    FormatBounded(text, 512, ShownText(id), arguments.data(), arguments.size());
    return std::wstring(text, text + std::char_traits<char16_t>::length(text));
}

using dialog_driver::BoxChecked;
using dialog_driver::Click;
using dialog_driver::Control;
using dialog_driver::FieldText;
using dialog_driver::FocusOf;
using dialog_driver::TypeFormat;
using testing_files::ReadBytes;
using testing_files::ScratchDirectory;

const std::u16string kInitialSummary = u"連番追加書式: _%05d, RGBをAで割る: 0";

// A 2 × 2 frame with alpha below one, so that division by alpha changes the colour samples.
const uint16_t kFrame[] = {
    0x3400, 0x3000, 0x2c00, 0x3800,  // 0.25, 0.125, 0.0625, alpha 0.5
    0x3c00, 0x3800, 0x0000, 0x3c00,  // opaque
    0x3400, 0x3400, 0x3400, 0x0000,  // fully transparent
    0x2c00, 0x3000, 0x3400, 0x3400,  // alpha 0.25
};

const void* HOST_CALL FetchFrame(int32_t, uint32_t) { return kFrame; }
bool HOST_CALL NeverAbort() { return false; }
void HOST_CALL IgnoreProgress(int32_t, int32_t) {}

std::u16string Utf16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// Long formats of one-letter directories, so that every name in them can be a file's.
std::wstring Directories(int count) {
    std::wstring text;
    for (int i = 0; i < count; ++i) text += L"x/";
    return text;
}

std::vector<std::string> FileNames(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What the dialog looked like to the person, seen from their thread.
struct Seen {
    bool shown = false;
    std::wstring field;
    bool boxChecked = false;
    bool focusOnOk = false;
    bool openAfterOk = false;
    bool focusInField = false;
    bool fieldSelected = false;
    bool closed = false;
    std::wstring reasonBefore;  // the refusal line before OK
    std::wstring reason;        // and after it
    bool reasonFits = false;    // its whole text fits the line, inside the dialog
};

// Returns true when the static control's text, wrapped as the control wraps it in its own font,
// fits within the control, and the control within the dialog's client area.
bool TextFits(HWND dialog, HWND line) {
    RECT client;
    GetClientRect(dialog, &client);
    RECT placed;
    GetWindowRect(line, &placed);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&placed), 2);
    if (placed.left < 0 || placed.top < 0 || placed.right > client.right || placed.bottom > client.bottom) return false;
    RECT box;
    GetClientRect(line, &box);
    RECT needed = box;
    const std::wstring text = dialog_driver::Text(dialog, GetDlgCtrlID(line));
    const HDC context = GetDC(line);
    const HGDIOBJ previous = SelectObject(context, reinterpret_cast<HGDIOBJ>(SendMessageW(line, WM_GETFONT, 0, 0)));
    DrawTextW(context, text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(context, previous);
    ReleaseDC(line, context);
    return needed.bottom <= box.bottom && needed.right <= box.right;
}

// Records what a refused OK leaves: the dialog open, the focus in the field, its text selected.
void SeeRefusal(HWND dialog, Seen* seen, int fieldId = SETTINGS_FORMAT_FIELD) {
    const HWND field = Control(dialog, fieldId);
    seen->openAfterOk = IsWindow(dialog) && IsWindowVisible(dialog);
    seen->focusInField = FocusOf(dialog) == field;
    DWORD start = 1;
    DWORD end = 0;
    SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    seen->fieldSelected = start == 0 && end == static_cast<DWORD>(GetWindowTextLengthW(field));
    seen->reason = dialog_driver::Text(dialog, SETTINGS_REFUSAL_LINE);
    seen->reasonFits = TextFits(dialog, Control(dialog, SETTINGS_REFUSAL_LINE));
}

struct ConfigureTest : ::testing::Test {
    dialog_driver::LoadedModule loaded;
    ScratchDirectory directory;

    void SetUp() override {
        loaded = dialog_driver::Load(testing_files::WindowsPathOfBuild(TAVELIN_MODULE_PATH));
        ASSERT_NE(loaded.module, nullptr);
    }
    void TearDown() override {
        if (loaded.module != nullptr) FreeLibrary(loaded.module);
    }

    std::u16string Summary() const { return loaded.table->describeSettings(); }

    // Opens the dialog and notes how it shows up, then lets act work it.
    Seen Run(const std::function<void(HWND dialog, Seen* seen)>& act) {
        Seen seen;
        const bool returned = dialog_driver::Configure(loaded, [&](HWND dialog) {
            if (dialog == nullptr) return;
            seen.shown = true;
            seen.field = FieldText(dialog);
            seen.boxChecked = BoxChecked(dialog);
            seen.focusOnOk = FocusOf(dialog) == Control(dialog, IDOK);
            act(dialog, &seen);
        });
        EXPECT_TRUE(returned);
        return seen;
    }

    struct Entered {
        bool shown = false;
        int refusedField = -1;  // 0: taken; otherwise the control the refusal selected
        Seen seen;              // what a refusal left, seen on refusedAt
    };

    // Enters the settings as a person would (after first, when given) and presses OK; a refusal
    // is looked at on the field refusedAt and then cancelled.
    Entered Enter(const dialog_driver::SettingsEntry& entry, int refusedAt = SETTINGS_FORMAT_FIELD,
                  const std::function<void(HWND dialog)>& first = nullptr) {
        Entered entered;
        const bool returned = dialog_driver::Configure(loaded, [&](HWND dialog) {
            if (dialog == nullptr) return;
            entered.shown = true;
            entered.seen.reasonBefore = dialog_driver::Text(dialog, SETTINGS_REFUSAL_LINE);
            if (first) first(dialog);
            entered.refusedField = dialog_driver::EnterSettings(dialog, entry);
            if (entered.refusedField != 0) {
                SeeRefusal(dialog, &entered.seen, refusedAt);
                Click(dialog, IDCANCEL);
            }
        });
        EXPECT_TRUE(returned);
        return entered;
    }

    // Sets the field and the box as given and presses OK.
    Seen Choose(const std::wstring& format, bool divide) {
        return Run([&](HWND dialog, Seen* seen) {
            TypeFormat(dialog, format);
            if (BoxChecked(dialog) != divide) Click(dialog, SETTINGS_DIVIDE_BOX);
            Click(dialog, IDOK);
            seen->closed = !IsWindowVisible(dialog);
        });
    }

    // Exports frameCount copies of kFrame to clip.exr in the scratch directory.
    bool Export(int32_t frameCount) {
        const std::u16string path = directory.path.u16string() + u"\\clip.exr";
        HostOutputRecord record = {};
        record.width = 2;
        record.height = 2;
        record.frameCount = frameCount;
        record.outputPath = path.c_str();
        record.fetchFrame = FetchFrame;
        record.abortRequested = NeverAbort;
        record.reportProgress = IgnoreProgress;
        return loaded.table->output(&record);
    }

    // Returns the bytes the writer produces for kFrame with the given division flag.
    std::vector<uint8_t> Written(int32_t divideByAlpha) {
        ScratchDirectory elsewhere;
        const std::u16string path = elsewhere.path.u16string() + u"\\frame.exr";
        EXPECT_EQ(WriteExrFrame(kFrame, 2, 2, path.c_str(), divideByAlpha), 1);
        return ReadBytes(elsewhere.File("frame.exr"));
    }
};

TEST_F(ConfigureTest, SummaryStartsFromTheInitialSettingsInOneBuffer) {
    const TextUnit* first = loaded.table->describeSettings();
    EXPECT_EQ(std::u16string(first), kInitialSummary);
    EXPECT_EQ(loaded.table->describeSettings(), first);
}

TEST_F(ConfigureTest, OpensShowingTheSettingsWithTheFocusOnOk) {
    const Seen seen = Run([](HWND dialog, Seen*) { Click(dialog, IDCANCEL); });
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.field, L"_%05d");
    EXPECT_FALSE(seen.boxChecked);
    EXPECT_TRUE(seen.focusOnOk);
}

// Cancel, the title bar's close box and Escape all leave both settings as they were.
TEST_F(ConfigureTest, ClosingWithoutOkChangesNothing) {
    struct Way {
        const char* what;
        void (*close)(HWND dialog);
    };
    const Way ways[] = {
        {"Cancel", [](HWND dialog) { Click(dialog, IDCANCEL); }},
        {"close box", [](HWND dialog) { PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"Escape", [](HWND dialog) {
             const HWND field = Control(dialog, SETTINGS_FORMAT_FIELD);
             PostMessageW(field, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
             PostMessageW(field, WM_KEYUP, VK_ESCAPE, 0xC0010001);
         }},
    };
    for (const Way& way : ways) {
        const Seen seen = Run([&](HWND dialog, Seen* seen) {
            TypeFormat(dialog, L"x%d");
            Click(dialog, SETTINGS_DIVIDE_BOX);
            way.close(dialog);
            for (int i = 0; i < 500 && IsWindow(dialog); ++i) Sleep(10);
            seen->closed = !IsWindow(dialog);
        });
        ASSERT_TRUE(seen.shown) << way.what;
        EXPECT_TRUE(seen.closed) << way.what;
        EXPECT_EQ(Summary(), kInitialSummary) << way.what;
    }
    // Reopened, the dialog shows the settings as they are, not as they were last edited.
    const Seen again = Run([](HWND dialog, Seen*) { Click(dialog, IDCANCEL); });
    EXPECT_EQ(again.field, L"_%05d");
    EXPECT_FALSE(again.boxChecked);

    ASSERT_TRUE(Export(2));
    EXPECT_EQ(FileNames(directory.path), (std::vector<std::string>{"clip_00000.exr", "clip_00001.exr"}));
    EXPECT_EQ(ReadBytes(directory.File("clip_00000.exr")), Written(0));
}

TEST_F(ConfigureTest, OkStoresTheFormatAndTheDivisionForTheNextExport) {
    const Seen seen = Choose(L"-%03d", true);
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(Summary(), u"連番追加書式: -%03d, RGBをAで割る: 1");

    const Seen again = Run([](HWND dialog, Seen*) { Click(dialog, IDCANCEL); });
    EXPECT_EQ(again.field, L"-%03d");
    EXPECT_TRUE(again.boxChecked);

    ASSERT_TRUE(Export(2));
    EXPECT_EQ(FileNames(directory.path), (std::vector<std::string>{"clip-000.exr", "clip-001.exr"}));
    // The flag reaches the writer: the files are what it writes for this frame with division on,
    // its colour unlike the undivided frame's, in the fixed layout's 395 bytes all the same.
    const std::vector<uint8_t> divided = ReadBytes(directory.File("clip-001.exr"));
    EXPECT_EQ(divided, Written(1));
    EXPECT_NE(divided, Written(0));
    EXPECT_EQ(divided.size(), 395u);

    // And OK with the box cleared turns division off again.
    Choose(L"-%03d", false);
    EXPECT_EQ(Summary(), u"連番追加書式: -%03d, RGBをAで割る: 0");
}

TEST_F(ConfigureTest, OkWithAnEmptyFieldExportsToTheChosenPathItself) {
    Choose(L"", false);
    EXPECT_EQ(Summary(), u"連番追加書式: , RGBをAで割る: 0");
    ASSERT_TRUE(Export(2));
    EXPECT_EQ(FileNames(directory.path), (std::vector<std::string>{"clip.exr"}));
    EXPECT_EQ(ReadBytes(directory.File("clip.exr")), Written(0));
}

// The field takes at most the 259 units a format is stored with, however the text arrives: keys
// past the limit are refused and a paste or an input method's text is cut to it, so what OK
// stores, or refuses, is what the field shows.
TEST_F(ConfigureTest, FormatFieldHoldsAtMost259Units) {
    enum How { kTyped, kPastedFromClipboard };
    struct Case {
        const char* what;
        How how;
        std::wstring text;
        std::wstring shown;
        bool refused;
    };
    // Folders keep every name within the 255 units a file name may have.
    const std::wstring full = Directories(127) + L"abcde";  // 259 units
    const Case cases[] = {
        {"typed, a conversion past the limit", kTyped, full + L"%05d", full, false},
        {"typed, folders", kTyped, Directories(150), Directories(130).substr(0, 259), false},
        {"typed, the limit itself", kTyped, Directories(125) + L"bbbb_%04d", Directories(125) + L"bbbb_%04d", false},
        // Two conversions, the second beyond the limit: the field shows, and takes, one.
        {"typed, a second conversion past the limit", kTyped, Directories(128) + L"b%d%d", Directories(128) + L"b%d",
         false},
        // Cut in the middle of a conversion: refused, as the field shows it.
        {"typed, a conversion cut", kTyped, Directories(128) + L"c%05d", Directories(128) + L"c%0", true},
        {"kana from an input method", kTyped, L"x/x/" + std::wstring(300, L'ア'), L"x/x/" + std::wstring(255, L'ア'),
         false},
        {"pasted", kPastedFromClipboard, full + L"%05d" + std::wstring(16, L'z'), full, false},
        {"pasted, folders", kPastedFromClipboard, Directories(140), Directories(130).substr(0, 259), false},
    };
    for (const Case& c : cases) {
        std::wstring shown;
        const Seen seen = Run([&](HWND dialog, Seen* seen) {
            if (c.how == kTyped) {
                TypeFormat(dialog, c.text);
            } else {
                ASSERT_TRUE(dialog_driver::PasteFromClipboard(dialog, SETTINGS_FORMAT_FIELD, c.text)) << c.what;
            }
            shown = FieldText(dialog);
            Click(dialog, IDOK);
            seen->closed = !IsWindow(dialog) || !IsWindowVisible(dialog);
            if (!seen->closed) Click(dialog, IDCANCEL);
        });
        ASSERT_TRUE(seen.shown) << c.what;
        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_EQ(seen.closed, !c.refused) << c.what;
        if (c.refused) {
            EXPECT_EQ(Summary(), kInitialSummary) << c.what;
            continue;
        }
        EXPECT_EQ(Summary(), u"連番追加書式: " + Utf16(c.shown) + u", RGBをAで割る: 0") << c.what;
        const Seen again = Run([](HWND dialog, Seen*) { Click(dialog, IDCANCEL); });
        EXPECT_EQ(again.field, c.shown) << c.what;
        Choose(L"_%05d", false);
    }
}

// Typed key by key, a format longer than its field scrolls in it and is stored whole, and the
// export names its files with all of it.
TEST_F(ConfigureTest, FormatsLongerThanTheFieldAreStoredWhole) {
    struct Case {
        std::wstring typed;
        std::wstring firstFile;  // of an export to clip.exr
    };
    const Case cases[] = {
        {L"_render_final_%05d", L"clip_render_final_00000.exr"},
        {L".%04d_comp_v002_final", L"clip.0000_comp_v002_final.exr"},
        // Kana and kanji between typed keys, as an input method commits them.
        {L"_最終レンダリング_%03d_テイク2", L"clip_最終レンダリング_000_テイク2.exr"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Seen seen = Choose(cases[i].typed, false);
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(Summary(), u"連番追加書式: " + Utf16(cases[i].typed) + u", RGBをAで割る: 0");
        ASSERT_TRUE(Export(1));
        EXPECT_TRUE(std::filesystem::exists(directory.path / cases[i].firstFile));
    }
}

// The first number typed key by key, or in full-width digits as a Japanese input method commits
// them; each time over the number the dialog shows.
TEST_F(ConfigureTest, FirstNumberIsTypedInAsciiOrFullWidthDigits) {
    struct Case {
        std::wstring typed;
        std::u16string summaryAdds;
        std::wstring firstFile;  // of an export to clip.exr
    };
    const Case cases[] = {
        {L"1001", u", 開始番号: 1001", L"clip_01001.exr"},
        {L"２００２", u", 開始番号: 2002", L"clip_02002.exr"},
        {L"３0０3", u", 開始番号: 3003", L"clip_03003.exr"},  // keys and committed digits in turn
        {L"\u3000７\u3000", u", 開始番号: 7", L"clip_00007.exr"},
        {L"999999999", u", 開始番号: 999999999", L"clip_999999999.exr"},
        {L"0", u"", L"clip_00000.exr"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        dialog_driver::SettingsEntry entry;
        entry.firstNumber = cases[i].typed;
        ASSERT_EQ(Enter(entry, SETTINGS_FIRST_NUMBER_FIELD).refusedField, 0);
        EXPECT_EQ(Summary(), kInitialSummary + cases[i].summaryAdds);
        ASSERT_TRUE(Export(1));
        EXPECT_TRUE(std::filesystem::exists(directory.path / cases[i].firstFile));
    }
}

// Tab walks the controls as they are laid out: from OK (the focus on opening) and Cancel to the
// fields top to bottom, the left column then the right one, and back to OK; it passes the DWA
// level while the level cannot be edited.
TEST_F(ConfigureTest, TabFollowsTheLayout) {
    struct Case {
        int compression;
        std::vector<int> focused;  // after each Tab from OK
    };
    const Case cases[] = {
        {kCompressionNone,
         {IDCANCEL, SETTINGS_FORMAT_FIELD, SETTINGS_ALPHA_BOX, SETTINGS_DIVIDE_BOX, SETTINGS_FIRST_NUMBER_FIELD,
          SETTINGS_COMPRESSION_LIST, SETTINGS_SKIP_EXISTING_BOX, IDOK}},
        {kCompressionDwab,
         {IDCANCEL, SETTINGS_FORMAT_FIELD, SETTINGS_ALPHA_BOX, SETTINGS_DIVIDE_BOX, SETTINGS_FIRST_NUMBER_FIELD,
          SETTINGS_COMPRESSION_LIST, SETTINGS_DWA_LEVEL_FIELD, SETTINGS_SKIP_EXISTING_BOX, IDOK}},
    };
    for (const Case& c : cases) {
        std::vector<int> focused;
        const Seen seen = Run([&](HWND dialog, Seen*) {
            if (c.compression != kCompressionNone) dialog_driver::Choose(dialog, SETTINGS_COMPRESSION_LIST, c.compression);
            for (size_t i = 0; i < c.focused.size(); ++i) focused.push_back(dialog_driver::PressTab(dialog));
            Click(dialog, IDCANCEL);
        });
        ASSERT_TRUE(seen.shown);
        EXPECT_TRUE(seen.focusOnOk);
        EXPECT_EQ(focused, c.focused) << "compression " << c.compression;
    }
}

TEST_F(ConfigureTest, RefusedFormatKeepsTheDialogOpenAndChangesNothing) {
    const std::wstring refused[] = {
        L"%s", L"%d%d", L"100%", L"%lld", L"%f",
        // Accepted whole, but its first 259 units end in a lone '%'.
        std::wstring(258, L'c') + L"%d",
    };
    for (const std::wstring& text : refused) {
        const Seen seen = Run([&](HWND dialog, Seen* seen) {
            TypeFormat(dialog, text);
            Click(dialog, SETTINGS_DIVIDE_BOX);
            Click(dialog, IDOK);
            SeeRefusal(dialog, seen);
            Click(dialog, IDCANCEL);
        });
        const std::string what(text.begin(), text.begin() + std::min<size_t>(text.size(), 12));
        ASSERT_TRUE(seen.shown) << what;
        EXPECT_TRUE(seen.openAfterOk) << what;
        EXPECT_TRUE(seen.focusInField) << what;
        EXPECT_TRUE(seen.fieldSelected) << what;
        EXPECT_EQ(Summary(), kInitialSummary) << what;
    }
}

TEST_F(ConfigureTest, CorrectedFormatIsTakenAfterARefusal) {
    const Seen seen = Run([](HWND dialog, Seen* seen) {
        TypeFormat(dialog, L"%d_%d");
        Click(dialog, SETTINGS_DIVIDE_BOX);
        Click(dialog, IDOK);
        SeeRefusal(dialog, seen);
        TypeFormat(dialog, L"%d_");
        Click(dialog, IDOK);
        seen->closed = !IsWindow(dialog) || !IsWindowVisible(dialog);
    });
    EXPECT_TRUE(seen.openAfterOk);
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(Summary(), u"連番追加書式: %d_, RGBをAで割る: 1");
    ASSERT_TRUE(Export(1));
    EXPECT_EQ(FileNames(directory.path), (std::vector<std::string>{"clip0_.exr"}));
}

// Every refusal a person can meet says why on the dialog's own line, in full, whatever common
// controls the host uses; the limits it names are the ones applied. The compression list offers
// only compressions the export takes, so its refusal cannot be met through the dialog.
TEST_F(ConfigureTest, RefusalLineSaysWhy) {
    struct Case {
        const char* what;
        dialog_driver::SettingsEntry entry;
        int field;
        std::wstring title;
        std::vector<std::wstring> naming;  // what the reason must mention
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, int field, const std::wstring& title, std::vector<std::wstring> naming,
                   const std::function<void(dialog_driver::SettingsEntry*)>& set) {
        Case c{what, {}, field, title, std::move(naming)};
        set(&c.entry);
        cases.push_back(c);
    };
    add("two conversions", SETTINGS_FORMAT_FIELD, Shown(kTextRefusedFormatTitle),
        {L"%d %i %u %o %x %X のどれか一つ", L"% の文字そのものは %% と書きます"},
        [](dialog_driver::SettingsEntry* e) { e->format = L"%d_%d"; });
    add("a number text too long", SETTINGS_FORMAT_FIELD, Shown(kTextRefusedNumberTextLengthTitle), {L"255 文字", L"259 文字"},
        [](dialog_driver::SettingsEntry* e) { e->format = L"%.300d"; });
    add("a name Windows reads otherwise", SETTINGS_FORMAT_FIELD, Shown(kTextRefusedFormatNameTitle),
        {L"< > \" | ? *", L"ピリオド"}, [](dialog_driver::SettingsEntry* e) { e->format = L"_%05d."; });
    add("a first number too large", SETTINGS_FIRST_NUMBER_FIELD, Shown(kTextRefusedFirstNumberTitle, {0, 999999999}),
        {L"0 から 999999999 までの整数"}, [](dialog_driver::SettingsEntry* e) { e->firstNumber = L"1000000000"; });
    add("no first number", SETTINGS_FIRST_NUMBER_FIELD, Shown(kTextRefusedFirstNumberTitle, {0, 999999999}), {},
        [](dialog_driver::SettingsEntry* e) { e->firstNumber = L""; });
    add("a DWA level too large", SETTINGS_DWA_LEVEL_FIELD, Shown(kTextRefusedDwaLevelTitle, {0, 1000}),
        {L"0 から 1000 までの整数", L"標準は 45"}, [](dialog_driver::SettingsEntry* e) {
            e->compression = kCompressionDwab;
            e->dwaLevel = L"1001";
        });
    for (const Case& c : cases) {
        const Entered entered = Enter(c.entry, c.field);
        ASSERT_TRUE(entered.shown) << c.what;
        EXPECT_EQ(entered.refusedField, c.field) << c.what;
        EXPECT_EQ(entered.seen.reasonBefore, L"") << c.what;
        EXPECT_EQ(entered.seen.reason.substr(0, c.title.size() + 2), c.title + L"\r\n") << c.what;
        for (const std::wstring& named : c.naming) {
            EXPECT_NE(entered.seen.reason.find(named), std::wstring::npos) << c.what << ": lacks " << std::string(named.begin(), named.end());
        }
        EXPECT_TRUE(entered.seen.reasonFits) << c.what;
        EXPECT_EQ(Summary(), kInitialSummary) << c.what;
    }
}

// A second refusal replaces the first one's reason, and what is then taken closes the dialog.
TEST_F(ConfigureTest, RefusalLineShowsTheLatestReason) {
    std::wstring first;
    std::wstring second;
    const Seen seen = Run([&](HWND dialog, Seen* seen) {
        TypeFormat(dialog, L"%d%d");
        Click(dialog, IDOK);
        first = dialog_driver::Text(dialog, SETTINGS_REFUSAL_LINE);
        TypeFormat(dialog, L"_%d");
        dialog_driver::Type(dialog, SETTINGS_FIRST_NUMBER_FIELD, L"");
        Click(dialog, IDOK);
        second = dialog_driver::Text(dialog, SETTINGS_REFUSAL_LINE);
        dialog_driver::Type(dialog, SETTINGS_FIRST_NUMBER_FIELD, L"7");
        Click(dialog, IDOK);
        seen->closed = !IsWindow(dialog) || !IsWindowVisible(dialog);
    });
    EXPECT_EQ(first.substr(0, first.find(L"\r\n")), Shown(kTextRefusedFormatTitle));
    EXPECT_EQ(second.substr(0, second.find(L"\r\n")), Shown(kTextRefusedFirstNumberTitle, {0, 999999999}));
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(Summary(), u"連番追加書式: _%d, RGBをAで割る: 0, 開始番号: 7");
}

// The controls added beside the original four, as a person finds them on opening.
TEST_F(ConfigureTest, OpensShowingCompressionLevelFirstNumberAlphaAndSkipping) {
    std::vector<std::wstring> items;
    int chosen = -1;
    std::wstring level;
    std::wstring firstNumber;
    bool levelEnabled = true;
    bool levelLabelEnabled = true;
    bool alphaChecked = false;
    bool skipChecked = true;
    const Seen seen = Run([&](HWND dialog, Seen*) {
        const HWND list = Control(dialog, SETTINGS_COMPRESSION_LIST);
        for (LRESULT i = 0; i < SendMessageW(list, CB_GETCOUNT, 0, 0); ++i) {
            std::wstring item(static_cast<size_t>(SendMessageW(list, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
            item.resize(static_cast<size_t>(SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&item[0]))));
            items.push_back(item);
        }
        chosen = dialog_driver::Chosen(dialog, SETTINGS_COMPRESSION_LIST);
        level = dialog_driver::Text(dialog, SETTINGS_DWA_LEVEL_FIELD);
        firstNumber = dialog_driver::Text(dialog, SETTINGS_FIRST_NUMBER_FIELD);
        levelEnabled = IsWindowEnabled(Control(dialog, SETTINGS_DWA_LEVEL_FIELD));
        levelLabelEnabled = IsWindowEnabled(Control(dialog, SETTINGS_DWA_LEVEL_LABEL));
        alphaChecked = dialog_driver::Checked(dialog, SETTINGS_ALPHA_BOX);
        skipChecked = dialog_driver::Checked(dialog, SETTINGS_SKIP_EXISTING_BOX);
        Click(dialog, IDCANCEL);
    });
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.focusOnOk);
    EXPECT_EQ(items, (std::vector<std::wstring>{L"なし", L"RLE", L"ZIP (1行)", L"ZIP (16行)", L"PIZ", L"PXR24", L"B44",
                                                L"B44A", L"DWAA", L"DWAB"}));
    EXPECT_EQ(chosen, kCompressionNone);
    EXPECT_EQ(level, L"45");
    EXPECT_FALSE(levelEnabled);
    EXPECT_FALSE(levelLabelEnabled);
    EXPECT_EQ(firstNumber, L"0");
    EXPECT_TRUE(alphaChecked);
    EXPECT_FALSE(skipChecked);
}

TEST_F(ConfigureTest, DwaLevelIsEditableOnlyForTheDwaChoices) {
    std::vector<bool> enabled;
    Run([&](HWND dialog, Seen*) {
        for (int item = 0; item < kCompressionCount; ++item) {
            dialog_driver::Choose(dialog, SETTINGS_COMPRESSION_LIST, item);
            enabled.push_back(IsWindowEnabled(Control(dialog, SETTINGS_DWA_LEVEL_FIELD)) &&
                              IsWindowEnabled(Control(dialog, SETTINGS_DWA_LEVEL_LABEL)));
        }
        // Back to a choice without a level: greyed out again.
        dialog_driver::Choose(dialog, SETTINGS_COMPRESSION_LIST, kCompressionPiz);
        enabled.push_back(IsWindowEnabled(Control(dialog, SETTINGS_DWA_LEVEL_FIELD)));
        Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false, false, false, false, false, true, true, false}));

    // Stored with a DWA choice, the dialog opens with the level editable.
    dialog_driver::SettingsEntry dwab;
    dwab.compression = kCompressionDwab;
    ASSERT_EQ(Enter(dwab).refusedField, 0);
    bool openedEnabled = false;
    Run([&](HWND dialog, Seen*) {
        openedEnabled = IsWindowEnabled(Control(dialog, SETTINGS_DWA_LEVEL_FIELD));
        Click(dialog, IDCANCEL);
    });
    EXPECT_TRUE(openedEnabled);
}

TEST_F(ConfigureTest, OkStoresEverySettingAtOnceForTheNextExport) {
    dialog_driver::SettingsEntry entry;
    entry.format = L"-%03d";
    entry.divide = true;
    entry.compression = kCompressionDwaa;
    entry.dwaLevel = L"1000";
    entry.firstNumber = L"1001";
    entry.alpha = false;
    entry.skipExisting = true;
    const Entered entered = Enter(entry);
    ASSERT_TRUE(entered.shown);
    EXPECT_EQ(entered.refusedField, 0);
    EXPECT_EQ(Summary(),
              u"連番追加書式: -%03d, RGBをAで割る: 1, 圧縮: DWAA (レベル 1000), 開始番号: 1001, アルファ: なし, 既存: 飛ばす");

    std::wstring level;
    std::wstring firstNumber;
    int chosen = -1;
    bool alphaChecked = true;
    bool skipChecked = false;
    const Seen again = Run([&](HWND dialog, Seen*) {
        chosen = dialog_driver::Chosen(dialog, SETTINGS_COMPRESSION_LIST);
        level = dialog_driver::Text(dialog, SETTINGS_DWA_LEVEL_FIELD);
        firstNumber = dialog_driver::Text(dialog, SETTINGS_FIRST_NUMBER_FIELD);
        alphaChecked = dialog_driver::Checked(dialog, SETTINGS_ALPHA_BOX);
        skipChecked = dialog_driver::Checked(dialog, SETTINGS_SKIP_EXISTING_BOX);
        Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(again.field, L"-%03d");
    EXPECT_TRUE(again.boxChecked);
    EXPECT_EQ(chosen, kCompressionDwaa);
    EXPECT_EQ(level, L"1000");
    EXPECT_EQ(firstNumber, L"1001");
    EXPECT_FALSE(alphaChecked);
    EXPECT_TRUE(skipChecked);

    ASSERT_TRUE(Export(2));
    EXPECT_EQ(FileNames(directory.path), (std::vector<std::string>{"clip-1001.exr", "clip-1002.exr"}));
}

TEST_F(ConfigureTest, CancelStoresNoneOfTheNewSettings) {
    const Seen seen = Run([](HWND dialog, Seen*) {
        dialog_driver::Choose(dialog, SETTINGS_COMPRESSION_LIST, kCompressionDwab);
        dialog_driver::Type(dialog, SETTINGS_DWA_LEVEL_FIELD, L"7");
        dialog_driver::Type(dialog, SETTINGS_FIRST_NUMBER_FIELD, L"1001");
        Click(dialog, SETTINGS_ALPHA_BOX);
        Click(dialog, SETTINGS_SKIP_EXISTING_BOX);
        Click(dialog, IDCANCEL);
    });
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(Summary(), kInitialSummary);
    ASSERT_TRUE(Export(1));
    EXPECT_EQ(FileNames(directory.path), (std::vector<std::string>{"clip_00000.exr"}));
}

// Each refused value keeps the dialog open with its field selected, whatever else was entered,
// and changes nothing; the same values one step inside the limits are taken. The digits-only
// fields take no other key, so text that is no number arrives pasted.
TEST_F(ConfigureTest, NumbersOutsideTheirRangeOrNotNumbersAreRefused) {
    struct Case {
        const char* what;
        int field;
        std::wstring text;
        bool pasted;
    };
    const Case cases[] = {
        {"level 1001", SETTINGS_DWA_LEVEL_FIELD, L"1001", false},
        {"level -1", SETTINGS_DWA_LEVEL_FIELD, L"-1", true},
        {"level empty", SETTINGS_DWA_LEVEL_FIELD, L"", false},
        {"level 12a", SETTINGS_DWA_LEVEL_FIELD, L"12a", true},
        {"level 1e3", SETTINGS_DWA_LEVEL_FIELD, L"1e3", true},
        {"level past 32 bits", SETTINGS_DWA_LEVEL_FIELD, L"4294967341", false},
        {"first number 1,000,000,000", SETTINGS_FIRST_NUMBER_FIELD, L"1000000000", false},
        {"first number -1", SETTINGS_FIRST_NUMBER_FIELD, L"-1", true},
        {"first number empty", SETTINGS_FIRST_NUMBER_FIELD, L"", false},
        {"first number 12a", SETTINGS_FIRST_NUMBER_FIELD, L"12a", true},
        {"first number 1e3", SETTINGS_FIRST_NUMBER_FIELD, L"1e3", true},
        {"first number past 64 bits", SETTINGS_FIRST_NUMBER_FIELD, L"99999999999999999999", false},
        {"first number padded past 63 units", SETTINGS_FIRST_NUMBER_FIELD, L"1" + std::wstring(69, L' '), true},
    };
    for (const Case& c : cases) {
        dialog_driver::SettingsEntry entry;
        entry.divide = true;
        entry.compression = kCompressionDwab;
        entry.alpha = false;
        entry.skipExisting = true;
        std::function<void(HWND)> paste;
        if (c.pasted) {
            paste = [&](HWND dialog) {
                dialog_driver::Choose(dialog, SETTINGS_COMPRESSION_LIST, kCompressionDwab);
                dialog_driver::Paste(dialog, c.field, c.text);
            };
        } else {
            (c.field == SETTINGS_DWA_LEVEL_FIELD ? entry.dwaLevel : entry.firstNumber) = c.text;
        }
        const Entered entered = Enter(entry, c.field, paste);
        ASSERT_TRUE(entered.shown) << c.what;
        EXPECT_EQ(entered.refusedField, c.field) << c.what;
        EXPECT_TRUE(entered.seen.fieldSelected) << c.what;
        EXPECT_EQ(Summary(), kInitialSummary) << c.what;
    }
}

TEST_F(ConfigureTest, FormatsWhoseNumberTextCanNeverFitAreRefused) {
    struct Case {
        std::wstring format;
        std::wstring firstNumber;
    };
    const Case cases[] = {
        {L"%.300d", L"0"},
        {L"_%0260d", L"0"},
        {L"%256d", L"0"},
        // Fit for first number 0 (248 and 252 units), not for the largest one: a name of 256
        // units is longer than any file's, and 260 units in short names overflow the buffer.
        {std::wstring(246, L'a') + L"_%d", L"999999999"},
        {Directories(125) + L"_%d", L"999999999"},
    };
    for (const Case& c : cases) {
        dialog_driver::SettingsEntry entry;
        entry.format = c.format;
        entry.firstNumber = c.firstNumber;
        const Entered entered = Enter(entry, SETTINGS_FORMAT_FIELD);
        const std::string what(c.format.begin(), c.format.begin() + std::min<size_t>(c.format.size(), 12));
        ASSERT_TRUE(entered.shown) << what;
        EXPECT_EQ(entered.refusedField, SETTINGS_FORMAT_FIELD) << what;
        EXPECT_TRUE(entered.seen.fieldSelected) << what;
        EXPECT_EQ(Summary(), kInitialSummary) << what;
    }
}

TEST_F(ConfigureTest, TheLimitsThemselvesAreTaken) {
    struct Case {
        std::wstring format;
        int compression;
        std::wstring level;
        std::wstring firstNumber;
        std::u16string summary;
    };
    const Case cases[] = {
        {L"_%05d", kCompressionDwaa, L"0", L"0", u"連番追加書式: _%05d, RGBをAで割る: 0, 圧縮: DWAA (レベル 0)"},
        {L"_%05d", kCompressionDwab, L"1000", L"999999999",
         u"連番追加書式: _%05d, RGBをAで割る: 0, 圧縮: DWAB (レベル 1000), 開始番号: 999999999"},
        {L"%d", kCompressionZips, L"45", L"１００１", u"連番追加書式: %d, RGBをAで割る: 0, 圧縮: ZIP (1行), 開始番号: 1001"},
        {std::wstring(246, L'a') + L"%d", kCompressionNone, L"45", L"999999999",
         u"連番追加書式: " + Utf16(std::wstring(246, L'a')) + u"%d, RGBをAで割る: 0, 開始番号: 999999999"},
    };
    for (const Case& c : cases) {
        dialog_driver::SettingsEntry entry;
        entry.format = c.format;
        entry.compression = c.compression;
        entry.dwaLevel = c.level;
        entry.firstNumber = c.firstNumber;
        const Entered entered = Enter(entry);
        ASSERT_TRUE(entered.shown);
        EXPECT_EQ(entered.refusedField, 0) << std::string(c.summary.begin(), c.summary.end());
        EXPECT_EQ(Summary(), c.summary);
    }
}

// A level left in the greyed-out field cannot be selected for correction and shapes no file:
// it is not judged, and the stored level stays.
TEST_F(ConfigureTest, ALevelLeftBehindAGreyedFieldKeepsTheStoredOne) {
    const Seen seen = Run([](HWND dialog, Seen* seen) {
        dialog_driver::Choose(dialog, SETTINGS_COMPRESSION_LIST, kCompressionDwaa);
        dialog_driver::Type(dialog, SETTINGS_DWA_LEVEL_FIELD, L"abc");
        dialog_driver::Choose(dialog, SETTINGS_COMPRESSION_LIST, kCompressionZip);
        Click(dialog, IDOK);
        seen->closed = !IsWindowVisible(dialog);
    });
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(Summary(), kInitialSummary + u", 圧縮: ZIP (16行)");
    dialog_driver::SettingsEntry dwaa;
    dwaa.compression = kCompressionDwaa;
    ASSERT_EQ(Enter(dwaa).refusedField, 0);
    EXPECT_EQ(Summary(), kInitialSummary + u", 圧縮: DWAA (レベル 45)");
}

TEST_F(ConfigureTest, ReturnsTrueWhenTheDialogCannotBeShown) {
    // This program carries no "CONFIG" template, so nothing can be shown.
    dialog_driver::LoadedModule withoutTemplate = loaded;
    withoutTemplate.module = GetModuleHandleW(nullptr);
    bool shown = true;
    EXPECT_TRUE(dialog_driver::Configure(withoutTemplate, [&](HWND dialog) { shown = dialog != nullptr; }));
    EXPECT_FALSE(shown);
    EXPECT_EQ(Summary(), kInitialSummary);
}

TEST_F(ConfigureTest, ReloadingStartsFromTheInitialSettings) {
    Choose(L"#%d", true);
    ASSERT_EQ(Summary(), u"連番追加書式: #%d, RGBをAで割る: 1");
    FreeLibrary(loaded.module);
    loaded = dialog_driver::Load(testing_files::WindowsPathOfBuild(TAVELIN_MODULE_PATH));
    ASSERT_NE(loaded.module, nullptr);
    EXPECT_EQ(Summary(), kInitialSummary);
}

}  // namespace
