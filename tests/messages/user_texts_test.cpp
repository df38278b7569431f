// The user's words have one home: the guides quote every text of messages/user_texts as the
// module shows it (the Japanese guide its Japanese, the English guide its English and the
// Japanese the user sees in the box or the dialog), and each text's two languages take the same
// numbers and names.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "messages/user_texts.h"
#include "text_utf8.h"

namespace {

using testing_text::Utf8;

// The guide's text without its white space, which wrapping and indenting move about.
std::string GuideWithoutSpaces(const char* name) {
    std::ifstream stream(std::string(TAVELIN_DOCS_DIR) + "/" + name, std::ios::binary);
    std::stringstream read;
    read << stream.rdbuf();
    const std::string whole = read.str();
    std::string text;
    for (size_t at = 0; at < whole.size(); ++at) {
        const char c = whole[at];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        // The ideographic space that indents the message's lines, as the box shows them.
        if (whole.compare(at, 3, "\xE3\x80\x80") == 0) {
            at += 2;
            continue;
        }
        text += c;
    }
    return text;
}

// A text's format cut at its conversions: literal pieces (white space dropped, "%%" as '%')
// between %d (digits, perhaps grouped by commas) and %s (anything).
struct Pattern {
    std::vector<std::string> literals;  // one more than conversions
    std::vector<char> conversions;      // 'd' or 's'
};

Pattern PatternOf(const TextUnit* format) {
    const std::string text = Utf8(format);
    Pattern pattern;
    pattern.literals.emplace_back();
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c != '%') {
            pattern.literals.back() += c;
            continue;
        }
        size_t end = at + 1;
        while (end < text.size() && std::string("-+ #0123456789.").find(text[end]) != std::string::npos) ++end;
        if (text[end] == '%') {
            pattern.literals.back() += '%';
        } else {
            pattern.conversions.push_back(text[end] == 's' ? 's' : 'd');
            pattern.literals.emplace_back();
        }
        at = end;
    }
    return pattern;
}

// Returns the conversions of a format, in order, as one word ("dds").
std::string ConversionsOf(const TextUnit* format) {
    const Pattern pattern = PatternOf(format);
    return std::string(pattern.conversions.begin(), pattern.conversions.end());
}

// Returns true when guide holds the pattern with numbers and names put in.
bool Quotes(const std::string& guide, const Pattern& pattern) {
    for (size_t start = guide.find(pattern.literals[0]); start != std::string::npos;
         start = guide.find(pattern.literals[0], start + 1)) {
        size_t at = start + pattern.literals[0].size();
        bool matched = true;
        for (size_t i = 0; matched && i < pattern.conversions.size(); ++i) {
            const std::string& next = pattern.literals[i + 1];
            if (pattern.conversions[i] == 'd') {
                const size_t digits = guide.find_first_not_of("0123456789,", at);
                matched = digits != at && guide.compare(digits, next.size(), next) == 0;
                at = digits + next.size();
            } else {
                // A name or a folder: the nearest end that fits, at least one byte on.
                const size_t found = next.empty() ? (at < guide.size() ? at + 1 : std::string::npos) : guide.find(next, at + 1);
                matched = found != std::string::npos && found - at < 400;
                at = found + next.size();
            }
        }
        if (matched) return true;
    }
    return false;
}

bool SeenInTheBoxOrTheDialog(const UserText& text) {
    const std::string key = text.key;
    return key.rfind("reason.", 0) == 0 || (key.rfind("refusal.", 0) == 0 && key.find(".title") != std::string::npos);
}

TEST(UserTexts, EveryTextIsQuotedByTheGuides) {
    const std::string japaneseGuide = GuideWithoutSpaces("guide-ja.txt");
    const std::string englishGuide = GuideWithoutSpaces("guide-en.txt");
    ASSERT_FALSE(japaneseGuide.empty());
    ASSERT_FALSE(englishGuide.empty());
    for (const UserText& text : kUserTexts) {
        EXPECT_TRUE(Quotes(japaneseGuide, PatternOf(text.japanese)))
            << "docs/guide-ja.txt does not quote " << text.key << ": " << Utf8(text.japanese);
        EXPECT_TRUE(Quotes(englishGuide, PatternOf(text.english)))
            << "docs/guide-en.txt does not quote " << text.key << ": " << Utf8(text.english);
        if (SeenInTheBoxOrTheDialog(text)) {
            EXPECT_TRUE(Quotes(englishGuide, PatternOf(text.japanese)))
                << "docs/guide-en.txt does not give the Japanese the user sees for " << text.key << ": "
                << Utf8(text.japanese);
        }
    }
}

TEST(UserTexts, BothLanguagesTakeTheSameNumbersAndNamesUnderOneKeyEach) {
    std::set<std::string> keys;
    for (const UserText& text : kUserTexts) {
        EXPECT_TRUE(keys.insert(text.key).second) << "two texts named " << text.key;
        EXPECT_EQ(ConversionsOf(text.japanese), ConversionsOf(text.english)) << text.key;
    }
}

// The matcher itself, on the cases the guides have: wrapped lines, numbers with commas, names.
TEST(UserTexts, AQuoteIsFoundAcrossWrappingWithItsNumbersAndNames) {
    struct Case {
        const char16_t* format;
        const char* guide;  // already without white space
        bool quoted;
    };
    const Case cases[] = {
        {u"from %d to %d", "Thefirstnumberisfrom0to999,999,999here", true},
        {u"from %d to %d", "fromto999", false},
        {u"（%d フレーム、最初は %s）", "・理由（3フレーム、最初はclip_01003.exr）", true},
        {u"（%d フレーム、最初は %s）", "（フレーム、最初はclip.exr）", false},
        {u"Write %%%% for %%", "Write%%for%", true},
        {u"Folder: %s", "Folder:D:\\render\\", true},
        {u"Folder: %s", "Folder:", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Quotes(c.guide, PatternOf(c.format)), c.quoted) << Utf8(c.format) << " in " << c.guide;
}

}  // namespace
