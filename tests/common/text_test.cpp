// The bounded copy: never past capacity, always terminated, and says when it cut.
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"

namespace {

TEST(CopyBounded, CopiesCutsAndTerminates) {
    struct Case {
        const char16_t* source;
        size_t capacity;
        std::u16string expected;
        bool fits;
    };
    const Case cases[] = {
        {u"abc", 4, u"abc", true},  {u"abc", 3, u"ab", false}, {u"abc", 1, u"", false},
        {u"", 1, u"", true},        {u"", 5, u"", true},       {u"abcd", 10, u"abcd", true},
    };
    for (const Case& c : cases) {
        char16_t buffer[12];
        for (char16_t& unit : buffer) unit = u'#';
        size_t copied = 99;
        EXPECT_EQ(CopyBounded(buffer, c.capacity, c.source, &copied), c.fits) << c.capacity;
        EXPECT_EQ(std::u16string(buffer), c.expected);
        EXPECT_EQ(copied, c.expected.size());
        EXPECT_EQ(buffer[c.capacity], u'#') << "wrote past capacity " << c.capacity;
    }
}

TEST(CopyBounded, CapacityZeroWritesNothing) {
    char16_t buffer[1] = {u'#'};
    size_t copied = 99;
    EXPECT_FALSE(CopyBounded(buffer, 0, u"a", &copied));
    EXPECT_TRUE(CopyBounded(buffer, 0, u"", nullptr));
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(copied, 0u);
}

// A text too long for its room keeps its start and its end around "…", never past the room
// and never half a surrogate pair; only the first length units are taken.
TEST(CopyShortened, KeepsBothEndsWithinTheRoom) {
    struct Case {
        const char16_t* source;
        size_t length;
        size_t capacity;
        std::u16string expected;
        bool whole;
    };
    const Case cases[] = {
        {u"clip_01002.exr", 14, 20, u"clip_01002.exr", true},
        {u"D:\\render\\clip.exr", 10, 20, u"D:\\render\\", true},  // a folder: the path's first units
        {u"abcdefghijklmnop", 16, 11, u"abc…klmnop", false},       // 3 + 1 + 6 units
        {u"abcdefghij", 10, 10, u"ab…efghij", false},
        {u"abc", 3, 3, u"ab", false},                              // too small to shorten: cut
        {u"a\U0001F600cdefghijkl", 14, 9, u"a…hijkl", false},      // the pair in the head is left out whole
        {u"abcdefg\U0001F600jkla", 13, 9, u"ab…jkla", false},     // and the one at the tail's start
        {u"", 0, 4, u"", true},
    };
    for (const Case& c : cases) {
        TextUnit destination[32];
        std::fill(std::begin(destination), std::end(destination), u'#');
        EXPECT_EQ(CopyShortened(destination, c.capacity, c.source, c.length), c.whole) << c.capacity;
        EXPECT_EQ(std::u16string(destination), c.expected) << c.capacity;
        EXPECT_LT(std::u16string(destination).size(), c.capacity);
    }
}

}  // namespace
