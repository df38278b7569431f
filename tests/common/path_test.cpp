// Where a path's file name starts: after its last separator, or after a bare drive.
#include <gtest/gtest.h>

#include <string>

#include "common/path.h"

namespace {

TEST(NameStart, AfterTheLastSeparatorOrABareDrive) {
    const struct {
        std::u16string path;
        size_t start;
    } cases[] = {
        {u"clip.exr", 0},
        {u"", 0},
        {u"D:\\renders\\clip.exr", 11},
        {u"D:/renders/sub\\clip.exr", 15},
        {u"\\\\server\\share\\clip.exr", 15},
        {u"renders\\", 8},           // a folder: the name is empty
        {u"C:clip.exr", 2},          // drive-relative: the drive is the folder
        {u"z:clip.exr", 2},
        {u"C:", 2},
        {u"C:\\clip.exr", 3},
        {u"5:clip.exr", 0},          // no drive: the ':' stays in the name, which names a stream
        {u"\u00c4:clip.exr", 0},     // drives are ASCII letters only
        {u":clip.exr", 0},
        {u"C", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NameStart(c.path.c_str()), c.start) << std::string(c.path.begin(), c.path.end());
    }
}

}  // namespace
