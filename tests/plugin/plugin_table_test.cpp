// The table the real module hands the host, read through the reference host's loader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "reference_host.h"

namespace {

using namespace std::string_literals;

// Copies each UTF-16 unit into one wchar_t as it stands, with no conversion of surrogate pairs.
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Each test loads the module afresh and unloads it afterwards, so a table pointer holds only
// within one test.
class ModuleTable : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadOutputModule(Wide(FullHostPath(TAVELIN_MODULE_PATH)).c_str(), &module))
            << "cannot load " << TAVELIN_MODULE_PATH;
    }
    void TearDown() override { UnloadOutputModule(&module); }
    LoadedModule module{};
};

// Takes exactly count units, embedded zeros included, where the one-argument constructor would
// stop at the first zero.
std::u16string Units(const TextUnit* text, size_t count) { return std::u16string(text, count); }

TEST_F(ModuleTable, IsOneStaticTableWithTheRegisteredTexts) {
    const OutputPluginTable* table = module.table;
    // Repeated calls return the pointer the loader already holds: one table, not rebuilt per call.
    EXPECT_EQ(module.getTable(), table);
    EXPECT_EQ(module.getTable(), table);
    EXPECT_EQ(table->flags, 1);
    ASSERT_NE(table->name, nullptr);
    EXPECT_EQ(std::u16string(table->name), u"Tavelin");
    ASSERT_NE(table->fileFilter, nullptr);
    // The s suffix keeps the embedded zeros: four zero-ended texts plus the closing zero make 42
    // units.
    const std::u16string filter = u"EXR File (*.exr)\0*.exr\0AllFile (*.*)\0*.*\0\0"s;
    ASSERT_EQ(filter.size(), 42u);
    EXPECT_EQ(Units(table->fileFilter, filter.size()), filter);
    EXPECT_NE(table->output, nullptr);
    EXPECT_EQ(table->end, nullptr);

    // The table lies inside the module's image, not on a heap.
    const auto base = reinterpret_cast<uintptr_t>(module.module);
    // Only checks that the table lies above the module's base address.
    EXPECT_GT(reinterpret_cast<uintptr_t>(table), base);
}

TEST_F(ModuleTable, IsUnchangedByAnExport) {
    const OutputPluginTable* table = module.table;
    // A byte copy, so memcmp afterwards also catches any text pointer that changed.
    const OutputPluginTable before = *table;
    const std::u16string name = table->name;
    const std::u16string information = table->information != nullptr ? table->information : u"";

    const std::filesystem::path directory = std::filesystem::temp_directory_path() / "tavelin-table-test";
    std::filesystem::create_directories(directory);
    const std::wstring chosen = (directory / "clip.exr").wstring();
    ExportJob job = DefaultExportJob(std::u16string(chosen.begin(), chosen.end()));
    job.clip = kClipDistinct;
    job.width = 2;
    job.height = 2;
    job.frameCount = 2;
    EXPECT_TRUE(RunExport(table, job).returned);
    // EXPECT_TRUE does not stop the test, so the folder is removed whether or not the export
    // succeeded.
    std::filesystem::remove_all(directory);

    EXPECT_EQ(module.getTable(), table);
    EXPECT_EQ(std::memcmp(&before, table, sizeof before), 0);
    EXPECT_EQ(std::u16string(table->name), name);
    EXPECT_EQ(std::u16string(table->information != nullptr ? table->information : u""), information);
    EXPECT_EQ(Units(table->fileFilter, 42), Units(before.fileFilter, 42));
}

}  // namespace
