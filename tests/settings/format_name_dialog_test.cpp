// The settings dialog of the built module refuses, as it refuses any value, a sequence format
// whose names Windows would read as a stream, another folder or another file. The format is
// typed key by key into the field, as a person types it, and OK pressed.
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dialog_driver.h"
#include "messages/user_texts.h"
#include "test_files.h"

namespace {

using dialog_driver::Click;
using dialog_driver::Control;
using dialog_driver::FieldText;
using dialog_driver::FocusOf;
using testing_files::ScratchDirectory;

const std::u16string kInitialSummary = u"連番追加書式: _%05d, RGBをAで割る: 0";
// The refusal line's first line for these formats.
const std::wstring kNameRefusal =
    std::wstring(ShownText(kTextRefusedFormatNameTitle), ShownText(kTextRefusedFormatNameTitle) +
                 std::char_traits<char16_t>::length(ShownText(kTextRefusedFormatNameTitle))) + L"\r\n";

// Selects what the field holds and types text over it, one WM_CHAR per UTF-16 unit.
void Type(HWND field, const std::wstring& text) {
    SendMessageW(field, EM_SETSEL, 0, -1);
    for (wchar_t unit : text) SendMessageW(field, WM_CHAR, unit, 1);
}

// What the person saw after typing the format and pressing OK.
struct Typed {
    bool shown = false;
    std::wstring field;       // the field's text before OK
    bool closed = false;      // the dialog took the format
    bool focusInField = false;
    bool fieldSelected = false;
    std::wstring reason;      // the refusal line's text, empty when none was shown
};

struct FormatNameDialogTest : ::testing::Test {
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

    Typed TypeFormatAndPressOk(const std::wstring& format) {
        Typed typed;
        dialog_driver::Configure(loaded, [&](HWND dialog) {
            if (dialog == nullptr) return;
            typed.shown = true;
            const HWND field = Control(dialog, SETTINGS_FORMAT_FIELD);
            Type(field, format);
            typed.field = FieldText(dialog);
            Click(dialog, IDOK);
            typed.closed = !IsWindow(dialog) || !IsWindowVisible(dialog);
            if (typed.closed) return;
            typed.focusInField = FocusOf(dialog) == field;
            DWORD start = 1;
            DWORD end = 0;
            SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            typed.fieldSelected = start == 0 && end == static_cast<DWORD>(GetWindowTextLengthW(field));
            typed.reason = dialog_driver::Text(dialog, SETTINGS_REFUSAL_LINE);
            Click(dialog, IDCANCEL);
        });
        return typed;
    }

    bool Export(int32_t frameCount) {
        static const uint16_t frame[2 * 2 * 4] = {};
        const std::u16string path = directory.path.u16string() + u"\\clip.exr";
        HostOutputRecord record = {};
        record.width = 2;
        record.height = 2;
        record.frameCount = frameCount;
        record.outputPath = path.c_str();
        record.fetchFrame = [](int32_t, uint32_t) -> const void* { return frame; };
        record.abortRequested = []() { return false; };
        record.reportProgress = [](int32_t, int32_t) {};
        return loaded.table->output(&record);
    }
};

TEST_F(FormatNameDialogTest, FormatsWindowsReadsOtherwiseAreRefusedWithTheFieldSelectedAndTheReason) {
    const struct {
        const char* what;
        std::wstring format;
    } cases[] = {
        {"a stream of one file", L":%05d"},
        {"a colon after the number", L"_%05d:x"},
        {"a folder above the chosen one", L"\\..\\%05d"},
        {"the same folder by another name", L"/./%05d"},
        {"<", L"_<%d"},
        {">", L"_%d>"},
        {"\"", L"\"%d"},
        {"|", L"_|%d"},
        {"?", L"_%d?"},
        {"*", L"*%d"},
        {"a dot after the number", L"_%05d."},
        {"a space after the number", L"_%05d "},
        {"spaces padding the number", L"%-6d"},
        {"a folder ending in a space", L"_%d \\x"},
    };
    for (const auto& c : cases) {
        const Typed typed = TypeFormatAndPressOk(c.format);
        ASSERT_TRUE(typed.shown) << c.what;
        EXPECT_EQ(typed.field, c.format) << c.what << ": the field did not take every key";
        EXPECT_FALSE(typed.closed) << c.what;
        EXPECT_TRUE(typed.focusInField) << c.what;
        EXPECT_TRUE(typed.fieldSelected) << c.what;
        EXPECT_EQ(typed.reason.substr(0, kNameRefusal.size()), kNameRefusal) << c.what;
        EXPECT_EQ(Summary(), kInitialSummary) << c.what;
    }
    // The reason names what the field may not hold.
    const std::wstring reason = TypeFormatAndPressOk(L"_%05d.").reason;
    for (const wchar_t* named : {L":", L"<", L">", L"\"", L"|", L"?", L"*", L"「..」", L"空白", L"ピリオド"}) {
        EXPECT_NE(reason.find(named), std::wstring::npos) << named;
    }
}

// '\' still makes a subfolder of the chosen folder, and a format refused first is taken once
// corrected.
TEST_F(FormatNameDialogTest, SubfoldersAreTaken) {
    ASSERT_EQ(TypeFormatAndPressOk(L"_%05d.").reason.substr(0, kNameRefusal.size()), kNameRefusal);
    const Typed typed = TypeFormatAndPressOk(L"_x\\%05d");
    ASSERT_TRUE(typed.shown);
    EXPECT_TRUE(typed.closed);
    EXPECT_EQ(Summary(), u"連番追加書式: _x\\%05d, RGBをAで割る: 0");
    std::filesystem::create_directory(directory.path / "clip_x");
    ASSERT_TRUE(Export(2));
    EXPECT_TRUE(std::filesystem::exists(directory.path / "clip_x" / "00000.exr"));
    EXPECT_TRUE(std::filesystem::exists(directory.path / "clip_x" / "00001.exr"));
}

}  // namespace
