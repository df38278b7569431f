// The settings' one way of changing and their summary, on the portable core.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "settings/settings.h"

namespace {

// Every test starts from the initial settings and leaves them so.
struct SettingsTest : ::testing::Test {
    PluginSettings saved = pluginSettings;
    void SetUp() override { ASSERT_TRUE(ReplaceSettings(u"_%05d", 0)); }
    void TearDown() override { pluginSettings = saved; }
};

std::u16string StoredFormat() { return pluginSettings.sequenceFormat; }

TEST_F(SettingsTest, InitialSummaryIsExactAndLivesInOneBuffer) {
    const TextUnit* first = DescribeSettings();
    EXPECT_EQ(std::u16string(first), u"連番追加書式: _%05d, RGBをAで割る: 0");
    ASSERT_TRUE(ReplaceSettings(u"-%d", 1));
    const TextUnit* second = DescribeSettings();
    EXPECT_EQ(second, first);
    EXPECT_EQ(std::u16string(first), u"連番追加書式: -%d, RGBをAで割る: 1");
}

TEST_F(SettingsTest, EmptyFormatLeavesNothingBetweenColonAndComma) {
    ASSERT_TRUE(ReplaceSettings(u"", 0));
    EXPECT_EQ(std::u16string(DescribeSettings()), u"連番追加書式: , RGBをAで割る: 0");
}

// The summary shows the text as stored, conversions and all, without formatting it again.
TEST_F(SettingsTest, SummaryShowsTheLongestFormatWhole) {
    const std::u16string longest = std::u16string(252, u'x') + u"%%_%05d";
    ASSERT_EQ(longest.size(), 259u);
    ASSERT_TRUE(ReplaceSettings(longest.c_str(), 1));
    EXPECT_EQ(std::u16string(DescribeSettings()), u"連番追加書式: " + longest + u", RGBをAで割る: 1");
}

TEST_F(SettingsTest, AcceptedTextIsStoredAsItsFirst259Units) {
    struct Case {
        const char* what;
        std::u16string typed;
        std::u16string stored;
    };
    const Case cases[] = {
        {"conversion with flags", u"_%-+ #08.3X", u"_%-+ #08.3X"},
        {"literal percent only", u"100%%", u"100%%"},
        {"no conversion", u"take", u"take"},
        {"300 units", std::u16string(300, u'a'), std::u16string(259, u'a')},
        // The second conversion falls beyond the 259 units and is never stored.
        {"cut drops a conversion", std::u16string(257, u'a') + u"%d%d", std::u16string(257, u'a') + u"%d"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ReplaceSettings(u"_%05d", 0));
        EXPECT_TRUE(ReplaceSettings(c.typed.c_str(), 1)) << c.what;
        EXPECT_EQ(StoredFormat(), c.stored) << c.what;
        EXPECT_EQ(pluginSettings.divideByAlpha, 1) << c.what;
    }
}

TEST_F(SettingsTest, RefusedFormatChangesNeitherSetting) {
    const std::u16string refused[] = {
        u"%s", u"%ls", u"%lld", u"%*d", u"%f", u"%n", u"%d%d", u"_%05d%", u"%",
        // Accepted whole, but their first 259 units end in a lone '%'.
        std::u16string(258, u'a') + u"%d", std::u16string(258, u'a') + u"%%",
    };
    for (const std::u16string& text : refused) {
        EXPECT_FALSE(ReplaceSettings(text.c_str(), 1)) << std::string(text.begin(), text.end());
        EXPECT_EQ(StoredFormat(), u"_%05d");
        EXPECT_EQ(pluginSettings.divideByAlpha, 0);
    }
}

TEST_F(SettingsTest, AnyNonZeroFlagIsStoredAsOne) {
    const int32_t values[] = {1, 2, -1, INT32_MIN};
    for (int32_t value : values) {
        ASSERT_TRUE(ReplaceSettings(u"_%05d", value));
        EXPECT_EQ(pluginSettings.divideByAlpha, 1) << value;
    }
    ASSERT_TRUE(ReplaceSettings(u"_%05d", 0));
    EXPECT_EQ(pluginSettings.divideByAlpha, 0);
}

}  // namespace
