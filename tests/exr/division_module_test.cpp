// The division end to end through the built module under Wine: the flag switched on in the
// module's own settings dialog, exports through the table's `output`, and each file compared
// byte for byte with the fixed layout worked out by hand; alpha, header and table as with the
// flag off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../settings/dialog_driver.h"
#include "division_cases.h"
#include "fake_host.h"
#include "test_files.h"

namespace {

using division_cases::CaseFrame;
using testing_files::ReadBytes;
using testing_files::ScratchDirectory;
using testing_files::Text;

// Exports frame once to path through the module. Returns what `output` returned.
bool ExportCaseFrame(const dialog_driver::LoadedModule& loaded, const CaseFrame& frame, const std::u16string& path) {
    testing_host::FakeHost host;
    host.width = frame.width;
    host.height = frame.height;
    host.frameCount = 1;
    host.path = path;
    host.serve = [&frame](int32_t) { return frame.host.data(); };
    return host.Run(loaded.table->output);
}

// Sets the dialog's check box as given, then OK, as a person would.
void SetDivision(const dialog_driver::LoadedModule& loaded, bool on) {
    ASSERT_TRUE(dialog_driver::Configure(loaded, [on](HWND dialog) {
        ASSERT_NE(dialog, nullptr);
        if (dialog_driver::BoxChecked(dialog) != on) dialog_driver::Click(dialog, SETTINGS_DIVIDE_BOX);
        dialog_driver::Click(dialog, IDOK);
    }));
}

// Every case of the division exported alone, a 1 × 1 frame of 355 bytes, and all of them in one
// frame (where they meet the vector steps and the tail), each file compared whole.
TEST(DivisionThroughTheModule, EveryCaseByteForByteAloneAndTogether) {
    const dialog_driver::LoadedModule loaded = dialog_driver::Load(testing_files::WindowsPathOfBuild(TAVELIN_MODULE_PATH));
    ASSERT_NE(loaded.table, nullptr);
    ScratchDirectory directory;
    std::vector<CaseFrame> frames;
    for (const division_cases::PixelCase& c : division_cases::kPixelCases) frames.push_back(division_cases::SingleCaseFrame(c));
    frames.push_back(division_cases::AllCasesFrame());

    SetDivision(loaded, true);
    for (size_t row = 0; row < frames.size(); ++row) {
        const CaseFrame& frame = frames[row];
        SCOPED_TRACE(frame.width == 1 ? "case " + std::to_string(row) + " alone" : std::string("every case in one frame"));
        const std::string name = "case" + std::to_string(row);
        ASSERT_TRUE(ExportCaseFrame(loaded, frame, Text(directory.File(name + ".exr"))));
        const std::vector<uint8_t> written = ReadBytes(directory.File(name + "_00000.exr"));
        const std::vector<uint8_t> expected = division_cases::ExpectedFile(frame, true);
        if (frame.width == 1) {
            EXPECT_EQ(expected.size(), 355u);
        }
        ASSERT_EQ(written.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(written[i], expected[i]) << "byte " << i;
    }

    // With the flag off, the colours as delivered; everything but the colour runs (the header,
    // the offset table, each block's y, size and A run) the same bytes as with it on.
    SetDivision(loaded, false);
    const CaseFrame& together = frames.back();
    ASSERT_TRUE(ExportCaseFrame(loaded, together, Text(directory.File("off.exr"))));
    const std::vector<uint8_t> off = ReadBytes(directory.File("off_00000.exr"));
    EXPECT_TRUE(off == division_cases::ExpectedFile(together, false));
    const std::vector<uint8_t> on = ReadBytes(directory.File("case" + std::to_string(frames.size() - 1) + "_00000.exr"));
    ASSERT_EQ(on.size(), off.size());
    const size_t tableEnd = fixed_layout::kHeaderBytes + 16;
    EXPECT_TRUE(std::equal(off.begin(), off.begin() + tableEnd, on.begin()));
    for (size_t y = 0; y < 2; ++y) {
        const size_t block = tableEnd + y * (8 + 8 * division_cases::kCaseCount);
        EXPECT_TRUE(std::equal(off.begin() + block, off.begin() + block + 8 + 2 * division_cases::kCaseCount, on.begin() + block))
            << "row " << y;
    }
    FreeLibrary(loaded.module);
}

}  // namespace
