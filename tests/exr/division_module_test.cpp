// The division end to end through the built module under Wine: the flag switched on in the
// module's own settings dialog, an export through the table's `output`, and the file compared
// byte for byte with the one worked out by hand; its alpha identical to the flag-off export.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../settings/dialog_driver.h"
#include "division_cases.h"
#include "fake_host.h"
#include "test_files.h"

namespace {

using testing_files::ReadBytes;
using testing_files::ScratchDirectory;
using testing_files::Text;

// Exports the case frame once to path through the module. Returns what `output` returned.
bool ExportCaseFrame(const dialog_driver::LoadedModule& loaded, const std::u16string& path) {
    const std::vector<uint16_t> pixels = division_cases::CasePixels();
    testing_host::FakeHost host;
    host.width = division_cases::kCaseCount;
    host.height = 2;
    host.frameCount = 1;
    host.path = path;
    host.serve = [&pixels](int32_t) { return pixels.data(); };
    return host.Run(loaded.table->output);
}

// Sets the dialog's check box to on, then OK, as a person would.
void SetDivision(const dialog_driver::LoadedModule& loaded, bool on) {
    ASSERT_TRUE(dialog_driver::Configure(loaded, [on](HWND dialog) {
        ASSERT_NE(dialog, nullptr);
        if (dialog_driver::BoxChecked(dialog) != on) dialog_driver::Click(dialog, SETTINGS_DIVIDE_BOX);
        dialog_driver::Click(dialog, IDOK);
    }));
}

TEST(DivisionThroughTheModule, FileByteForByteAndAlphaAsWithTheFlagOff) {
    const dialog_driver::LoadedModule loaded = dialog_driver::Load(testing_files::WindowsPathOfBuild(TAVELIN_MODULE_PATH));
    ASSERT_NE(loaded.table, nullptr);
    ScratchDirectory directory;

    ASSERT_TRUE(ExportCaseFrame(loaded, Text(directory.File("off.exr"))));
    const std::vector<uint8_t> off = ReadBytes(directory.File("off_00000.exr"));
    ASSERT_GE(off.size(), division_cases::kHeaderBytes);
    EXPECT_TRUE(off == division_cases::ExpectedFile(off, false));

    SetDivision(loaded, true);
    ASSERT_TRUE(ExportCaseFrame(loaded, Text(directory.File("on.exr"))));
    SetDivision(loaded, false);
    const std::vector<uint8_t> on = ReadBytes(directory.File("on_00000.exr"));
    const std::vector<uint8_t> expected = division_cases::ExpectedFile(off, true);
    ASSERT_EQ(on.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(on[i], expected[i]) << "byte " << i;

    // Each block's y, size and A run: the same bytes as with the flag off, after a header longer
    // by the division's attribute.
    const size_t offTableEnd = division_cases::kHeaderBytes + 16;
    const size_t onTableEnd = offTableEnd + division_cases::kDivisionAttributeBytes;
    for (size_t y = 0; y < 2; ++y) {
        const size_t block = y * (8 + 8 * division_cases::kCaseCount);
        EXPECT_TRUE(std::equal(off.begin() + offTableEnd + block, off.begin() + offTableEnd + block + 8 + 2 * division_cases::kCaseCount,
                               on.begin() + onTableEnd + block)) << "row " << y;
    }
    FreeLibrary(loaded.module);
}

}  // namespace
