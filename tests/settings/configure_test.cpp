// The settings dialog of the built module, opened through its `configure` entry and worked from
// a second thread like a person would; the summary and the next export follow what was chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "exr/exr_writer.h"
#include "test_files.h"

namespace {

using dialog_driver::BoxChecked;
using dialog_driver::Click;
using dialog_driver::Control;
using dialog_driver::FieldText;
using dialog_driver::FocusOf;
using dialog_driver::SetField;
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
};

// Records what a refused OK leaves: the dialog open, the focus in the field, its text selected.
void SeeRefusal(HWND dialog, Seen* seen) {
    const HWND field = Control(dialog, SETTINGS_FORMAT_FIELD);
    seen->openAfterOk = IsWindow(dialog) && IsWindowVisible(dialog);
    seen->focusInField = FocusOf(dialog) == field;
    DWORD start = 1;
    DWORD end = 0;
    SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    seen->fieldSelected = start == 0 && end == static_cast<DWORD>(GetWindowTextLengthW(field));
}

struct ConfigureTest : ::testing::Test {
    dialog_driver::LoadedModule loaded;
    ScratchDirectory directory;

    void SetUp() override {
        loaded = dialog_driver::Load(dialog_driver::WindowsPath(TAVELIN_MODULE_PATH));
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

    // Sets the field and the box as given and presses OK.
    Seen Choose(const std::wstring& format, bool divide) {
        return Run([&](HWND dialog, Seen* seen) {
            SetField(dialog, format);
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
            SetField(dialog, L"x%d");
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
    // The flag reaches the writer: the files are what it writes for this frame with division on.
    EXPECT_EQ(ReadBytes(directory.File("clip-001.exr")), Written(1));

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

TEST_F(ConfigureTest, LongFieldTextIsStoredAsItsFirst259Units) {
    struct Case {
        std::wstring typed;
        std::wstring stored;
    };
    const Case cases[] = {
        {std::wstring(300, L'a'), std::wstring(259, L'a')},
        // Refused whole (two conversions), but the second one is beyond what is stored.
        {std::wstring(257, L'b') + L"%d%d", std::wstring(257, L'b') + L"%d"},
    };
    for (const Case& c : cases) {
        const Seen seen = Choose(c.typed, false);
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(Summary(), u"連番追加書式: " + Utf16(c.stored) + u", RGBをAで割る: 0");
        const Seen again = Run([](HWND dialog, Seen*) { Click(dialog, IDCANCEL); });
        EXPECT_EQ(again.field, c.stored);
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
            SetField(dialog, text);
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
        SetField(dialog, L"%d_%d");
        Click(dialog, SETTINGS_DIVIDE_BOX);
        Click(dialog, IDOK);
        SeeRefusal(dialog, seen);
        SetField(dialog, L"%d_");
        Click(dialog, IDOK);
        seen->closed = !IsWindow(dialog) || !IsWindowVisible(dialog);
    });
    EXPECT_TRUE(seen.openAfterOk);
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(Summary(), u"連番追加書式: %d_, RGBをAで割る: 1");
    ASSERT_TRUE(Export(1));
    EXPECT_EQ(FileNames(directory.path), (std::vector<std::string>{"clip0_.exr"}));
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
    loaded = dialog_driver::Load(dialog_driver::WindowsPath(TAVELIN_MODULE_PATH));
    ASSERT_NE(loaded.module, nullptr);
    EXPECT_EQ(Summary(), kInitialSummary);
}

}  // namespace
