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

}  // namespace
