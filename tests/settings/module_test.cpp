// What the built module carries and hands out: its table, the dialog template "CONFIG" as
// stored in its resources, and its version resource.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/compression.h"
#include "dialog_driver.h"
#include "test_files.h"

namespace {

struct DialogItem {
    uint32_t style;
    uint32_t extendedStyle;
    int16_t x, y, width, height;
    uint16_t id;
    uint16_t classOrdinal;  // 0x80 button, 0x81 edit; 0 when the class is named
    std::u16string text;
};

struct DialogTemplate {
    uint32_t style;
    uint32_t extendedStyle;
    int16_t x, y, width, height;
    bool hasMenu;
    bool hasClass;
    std::u16string caption;
    uint16_t pointSize;
    std::u16string font;
    std::vector<DialogItem> items;
};

// Reads a DLGTEMPLATE (the form without extended styles) and its items, as the dialog manager does.
struct TemplateReader {
    const uint8_t* at;
    const uint8_t* end;
    bool failed = false;

    uint16_t Word() {
        if (end - at < 2) {
            failed = true;
            return 0;
        }
        uint16_t value;
        std::memcpy(&value, at, 2);
        at += 2;
        return value;
    }
    uint32_t Dword() { return Word() | static_cast<uint32_t>(Word()) << 16; }
    int16_t Short() { return static_cast<int16_t>(Word()); }
    std::u16string Text() {
        std::u16string text;
        for (uint16_t unit = Word(); unit != 0 && !failed; unit = Word()) text.push_back(static_cast<char16_t>(unit));
        return text;
    }
    // A name or an ordinal: 0 for none, 0xFFFF then the ordinal, or a text.
    uint16_t NameOrOrdinal(std::u16string* name) {
        const uint16_t first = Word();
        if (first == 0) return 0;
        if (first == 0xFFFF) return Word();
        at -= 2;
        *name = Text();
        return 0;
    }
    void AlignToDword(const uint8_t* start) { at += (4 - (at - start) % 4) % 4; }
};

bool ReadTemplate(const uint8_t* bytes, size_t size, DialogTemplate* dialog) {
    TemplateReader reader{bytes, bytes + size};
    dialog->style = reader.Dword();
    dialog->extendedStyle = reader.Dword();
    const uint16_t itemCount = reader.Word();
    dialog->x = reader.Short();
    dialog->y = reader.Short();
    dialog->width = reader.Short();
    dialog->height = reader.Short();
    std::u16string name;
    dialog->hasMenu = reader.NameOrOrdinal(&name) != 0 || !name.empty();
    name.clear();
    dialog->hasClass = reader.NameOrOrdinal(&name) != 0 || !name.empty();
    dialog->caption = reader.Text();
    if (dialog->style & DS_SETFONT) {
        dialog->pointSize = reader.Word();
        dialog->font = reader.Text();
    }
    for (uint16_t i = 0; i < itemCount && !reader.failed; ++i) {
        reader.AlignToDword(bytes);
        DialogItem item;
        item.style = reader.Dword();
        item.extendedStyle = reader.Dword();
        item.x = reader.Short();
        item.y = reader.Short();
        item.width = reader.Short();
        item.height = reader.Short();
        item.id = reader.Word();
        std::u16string className;
        item.classOrdinal = reader.NameOrOrdinal(&className);
        reader.NameOrOrdinal(&item.text);
        const uint16_t extraBytes = reader.Word();
        reader.at += extraBytes;
        dialog->items.push_back(item);
    }
    return !reader.failed && reader.at <= reader.end;
}

struct ModuleTest : ::testing::Test {
    dialog_driver::LoadedModule loaded;
    void SetUp() override {
        loaded = dialog_driver::Load(testing_files::WindowsPathOfBuild(TAVELIN_MODULE_PATH));
        ASSERT_NE(loaded.module, nullptr);
    }
    void TearDown() override {
        if (loaded.module != nullptr) FreeLibrary(loaded.module);
    }
};

TEST_F(ModuleTest, ConfigTemplateIsLaidOutAsDesigned) {
    const HRSRC found = FindResourceW(loaded.module, L"CONFIG", MAKEINTRESOURCEW(5));  // RT_DIALOG
    ASSERT_NE(found, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(loaded.module, found)));
    ASSERT_NE(bytes, nullptr);
    // The form with extended styles starts with the words 1, 0xFFFF; this one must not.
    ASSERT_FALSE(bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0xFF && bytes[3] == 0xFF);
    DialogTemplate dialog = {};
    ASSERT_TRUE(ReadTemplate(bytes, SizeofResource(loaded.module, found), &dialog));

    EXPECT_EQ(dialog.style, static_cast<uint32_t>(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                                  DS_3DLOOK | DS_SETFONT));
    EXPECT_EQ(dialog.extendedStyle, 0u);
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    // Grown to the right for the new controls, and downwards for the refusal line under them.
    EXPECT_EQ(dialog.width, 252);
    EXPECT_EQ(dialog.height, 150);
    EXPECT_FALSE(dialog.hasMenu);
    EXPECT_FALSE(dialog.hasClass);
    EXPECT_EQ(dialog.caption, u"Tavelinの設定");
    EXPECT_EQ(dialog.pointSize, 9);
    EXPECT_EQ(dialog.font, u"メイリオ");

    // Every control, in template order, which is tab order. The four the dialog first had keep
    // their places and their order among themselves, OK first; the format field only gained
    // sideways scrolling, without which it refuses every key past its width.
    const uint32_t child = WS_CHILD | WS_VISIBLE;
    const uint32_t tabStop = child | WS_TABSTOP;
    const uint32_t formatFieldBefore = tabStop | WS_BORDER | ES_LEFT;
    const uint32_t numberField = tabStop | WS_BORDER | ES_LEFT | ES_NUMBER | ES_AUTOHSCROLL;
    enum : uint16_t { kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kComboBox = 0x85 };
    const DialogItem expected[] = {
        {tabStop | BS_PUSHBUTTON | BS_CENTER, 0, 8, 76, 52, 16, IDOK, kButton, u"OK"},
        {tabStop | BS_PUSHBUTTON | BS_CENTER, 0, 68, 76, 52, 16, IDCANCEL, kButton, u"Cancel"},
        {child | SS_LEFT, 0, 8, 8, 112, 10, SETTINGS_FORMAT_LABEL, kStatic, u"連番追加書式"},
        {formatFieldBefore | ES_AUTOHSCROLL, 0, 8, 20, 64, 16, SETTINGS_FORMAT_FIELD, kEdit, u""},
        {tabStop | BS_AUTOCHECKBOX, 0, 8, 38, 112, 16, SETTINGS_ALPHA_BOX, kButton, u"アルファを書き出す"},
        {tabStop | BS_AUTOCHECKBOX, 0, 8, 56, 112, 16, SETTINGS_DIVIDE_BOX, kButton, u"RGBをAで割る"},
        {child | SS_LEFT, 0, 132, 23, 44, 10, SETTINGS_FIRST_NUMBER_LABEL, kStatic, u"開始番号"},
        {numberField, 0, 180, 20, 64, 16, SETTINGS_FIRST_NUMBER_FIELD, kEdit, u""},
        {child | SS_LEFT, 0, 132, 41, 44, 10, SETTINGS_COMPRESSION_LABEL, kStatic, u"圧縮"},
        // A list chosen from only: CBS_DROPDOWN alone would let any text be typed.
        {tabStop | CBS_DROPDOWNLIST | WS_VSCROLL, 0, 180, 38, 64, 140, SETTINGS_COMPRESSION_LIST, kComboBox, u""},
        {child | SS_LEFT, 0, 132, 59, 44, 10, SETTINGS_DWA_LEVEL_LABEL, kStatic, u"DWAレベル"},
        {numberField, 0, 180, 56, 64, 16, SETTINGS_DWA_LEVEL_FIELD, kEdit, u""},
        {tabStop | BS_AUTOCHECKBOX, 0, 132, 76, 112, 16, SETTINGS_SKIP_EXISTING_BOX, kButton, u"既存のフレームを飛ばす"},
        // '&' in a reason is a character, not an access key.
        {child | SS_LEFT | SS_NOPREFIX, 0, 8, 100, 236, 46, SETTINGS_REFUSAL_LINE, kStatic, u""},
    };
    ASSERT_EQ(dialog.items.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const DialogItem& item = dialog.items[i];
        const DialogItem& want = expected[i];
        SCOPED_TRACE("item " + std::to_string(i) + ", control " + std::to_string(want.id));
        EXPECT_EQ(item.id, want.id);
        EXPECT_EQ(item.classOrdinal, want.classOrdinal);
        EXPECT_EQ(item.text, want.text);
        EXPECT_EQ(item.style, want.style) << std::hex << item.style;
        EXPECT_EQ(item.extendedStyle, 0u);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.width, want.width);
        EXPECT_EQ(item.height, want.height);
    }
    // Spelled out because they are what a person notices: no default button.
    EXPECT_EQ(dialog.items[0].style & BS_DEFPUSHBUTTON, 0u);
    EXPECT_EQ(dialog.items[1].style & BS_DEFPUSHBUTTON, 0u);
    EXPECT_EQ(dialog.style & DS_CENTER, 0u);

    // Every control lies inside the dialog, and no two overlap. A drop-down list's template
    // height includes its open list; closed, it takes one line (14 units, below the 16 of a field).
    struct Box {
        int left, top, right, bottom;
    };
    std::vector<Box> boxes;
    for (const DialogItem& item : dialog.items) {
        const int height = item.classOrdinal == 0x85 ? 14 : item.height;
        boxes.push_back(Box{item.x, item.y, item.x + item.width, item.y + height});
        EXPECT_GE(item.x, 0) << item.id;
        EXPECT_GE(item.y, 0) << item.id;
        EXPECT_LE(item.x + item.width, dialog.width) << item.id;
        EXPECT_LE(item.y + height, dialog.height) << item.id;
    }
    for (size_t a = 0; a < boxes.size(); ++a) {
        for (size_t b = a + 1; b < boxes.size(); ++b) {
            const bool apart = boxes[a].right <= boxes[b].left || boxes[b].right <= boxes[a].left ||
                               boxes[a].bottom <= boxes[b].top || boxes[b].bottom <= boxes[a].top;
            EXPECT_TRUE(apart) << "controls " << dialog.items[a].id << " and " << dialog.items[b].id << " overlap";
        }
    }
}

std::u16string VersionString(const std::vector<uint8_t>& block, const wchar_t* name) {
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translation = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof(Translation)) {
        return u"(no translation)";
    }
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &size) || value == nullptr) return u"(missing)";
    return std::u16string(reinterpret_cast<const char16_t*>(value));
}

TEST_F(ModuleTest, VersionResourceSaysWhatTheFileIs) {
    const std::wstring path = testing_files::WindowsPathOfBuild(TAVELIN_MODULE_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    const std::u16string version = testing_files::Text(TAVELIN_EXPECTED_VERSION);
    const unsigned major = std::stoul(TAVELIN_EXPECTED_VERSION);
    EXPECT_EQ(fixed->dwFileVersionMS >> 16, major);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    EXPECT_EQ(VersionString(block, L"ProductName"), u"Tavelin");
    EXPECT_EQ(VersionString(block, L"FileVersion"), version);
    EXPECT_EQ(VersionString(block, L"ProductVersion"), version);
    EXPECT_EQ(VersionString(block, L"OriginalFilename"), u"tavelin.auo2");
    const std::u16string description = VersionString(block, L"FileDescription");
    EXPECT_NE(description.find(u"OpenEXR"), std::u16string::npos) << std::string(description.begin(), description.end());

    // The copyright the file's properties show is the licence's own.
    std::ifstream licence(std::filesystem::path(testing_files::WindowsPathOfBuild(TAVELIN_LICENSE_PATH)));
    std::string line;
    std::string copyrightLine;
    while (copyrightLine.empty() && std::getline(licence, line)) {
        if (line.rfind("Copyright", 0) == 0) copyrightLine = line;
    }
    ASSERT_FALSE(copyrightLine.empty()) << "no copyright line in " << TAVELIN_LICENSE_PATH;
    EXPECT_EQ(VersionString(block, L"LegalCopyright"), testing_files::Text(copyrightLine + " (MIT License)"));
}

// The table's texts and entries, copied out so that any later change shows.
struct TableContents {
    OutputPluginTable slots;
    std::u16string name;
    std::u16string filter;  // every unit up to and including the double NUL
    std::u16string information;
    bool operator==(const TableContents& other) const {
        return std::memcmp(&slots, &other.slots, sizeof(slots)) == 0 && name == other.name &&
               filter == other.filter && information == other.information;
    }
};

TableContents Contents(const OutputPluginTable* table) {
    TableContents contents;
    std::memcpy(&contents.slots, table, sizeof(contents.slots));
    contents.name = table->name;
    for (size_t i = 0; i == 0 || table->fileFilter[i - 1] != 0 || table->fileFilter[i] != 0; ++i) {
        contents.filter.push_back(table->fileFilter[i]);
    }
    contents.filter.push_back(0);
    contents.information = table->information;
    return contents;
}

const void* HOST_CALL FetchBlackFrame(int32_t, uint32_t) {
    static const uint16_t frame[8] = {};
    return frame;
}
bool HOST_CALL NeverAbort() { return false; }
void HOST_CALL IgnoreProgress(int32_t, int32_t) {}

// The name, the filter and the export entry are checked with the host's loader (tests/plugin).
TEST_F(ModuleTest, TableHoldsTheSettingsEntriesAndTheInformation) {
    const OutputPluginTable* table = loaded.table;
    EXPECT_NE(table->configure, nullptr);
    EXPECT_NE(table->describeSettings, nullptr);

    // The information text is one line that names the format and its version.
    const std::u16string information = table->information;
    EXPECT_EQ(information.find(u'\n'), std::u16string::npos);
    EXPECT_EQ(information.find(u'\r'), std::u16string::npos);
    EXPECT_EQ(information.rfind(u"Tavelin " + testing_files::Text(TAVELIN_EXPECTED_VERSION), 0), 0u);
    // It names the compressions offered, not only the uncompressed layout, and calls "none" by
    // the word of the dialog's list.
    for (const char16_t* name : {u"OpenEXR", kCompressionChoices[kCompressionNone].displayName, u"RLE", u"ZIP", u"PIZ",
                                 u"PXR24", u"B44", u"DWA"}) {
        EXPECT_NE(information.find(name), std::u16string::npos) << testing::PrintToString(std::u16string(name));
    }
    for (const char16_t* other : {u"非圧縮", u"無圧縮"}) {
        EXPECT_EQ(information.find(other), std::u16string::npos) << testing::PrintToString(std::u16string(other));
    }
}

TEST_F(ModuleTest, TableIsTheSameEveryCallAndNeverChanges) {
    typedef const OutputPluginTable*(HOST_CALL * GetTable)();
    const auto getTable = reinterpret_cast<GetTable>(
        reinterpret_cast<void*>(GetProcAddress(loaded.module, "GetOutputPluginTable")));
    ASSERT_NE(getTable, nullptr);
    const OutputPluginTable* table = getTable();
    EXPECT_EQ(getTable(), table);
    const TableContents before = Contents(table);

    testing_files::ScratchDirectory directory;
    const std::u16string path = directory.path.u16string() + u"\\clip.exr";
    HostOutputRecord record = {};
    record.width = 1;
    record.height = 1;
    record.frameCount = 2;
    record.outputPath = path.c_str();
    record.fetchFrame = FetchBlackFrame;
    record.abortRequested = NeverAbort;
    record.reportProgress = IgnoreProgress;
    EXPECT_TRUE(table->output(&record));
    EXPECT_EQ(getTable(), table);
    EXPECT_TRUE(Contents(table) == before);

    dialog_driver::Configure(loaded, [](HWND dialog) {
        if (dialog == nullptr) return;
        dialog_driver::TypeFormat(dialog, L"+%x");
        dialog_driver::Click(dialog, SETTINGS_DIVIDE_BOX);
        dialog_driver::Click(dialog, IDOK);
    });
    ASSERT_EQ(std::u16string(table->describeSettings()), u"連番追加書式: +%x, RGBをAで割る: 1");
    EXPECT_EQ(getTable(), table);
    EXPECT_TRUE(Contents(table) == before);
}

}  // namespace
