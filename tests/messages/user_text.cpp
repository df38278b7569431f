// tavelin_user_text: prints one text of messages/user_texts in UTF-8, with its numbers and names
// put in, so that tests written in shell compare the module's output with the text's one home.
// Usage: tavelin_user_text [--english] KEY [ARGUMENT...]  (an argument of digits fills a %d,
// any other a %s, in order). Exits 2 for an unknown key.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/format.h"
#include "messages/user_texts.h"
#include "text_utf8.h"

int main(int argc, char** argv) {
    int at = 1;
    const bool english = at < argc && std::strcmp(argv[at], "--english") == 0;
    if (english) ++at;
    if (at >= argc) {
        std::fprintf(stderr, "usage: tavelin_user_text [--english] KEY [ARGUMENT...]\n");
        return 2;
    }
    const UserText* found = nullptr;
    for (const UserText& text : kUserTexts) {
        if (std::strcmp(text.key, argv[at]) == 0) found = &text;
    }
    if (found == nullptr) {
        std::fprintf(stderr, "tavelin_user_text: no text %s\n", argv[at]);
        return 2;
    }
    std::vector<std::u16string> texts;
    std::vector<FormatArgument> arguments;
    for (int i = at + 1; i < argc; ++i) texts.push_back(testing_text::Utf16(argv[i]));
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string given = argv[at + 1 + static_cast<int>(i)];
        const bool digits = !given.empty() && given.find_first_not_of("0123456789") == std::string::npos;
        arguments.push_back(digits ? IntegerArgument(std::stoi(given)) : TextArgument(texts[i].c_str()));
    }
    TextUnit shown[4096];
    FormatBounded(shown, 4096, english ? found->english : found->japanese, arguments.data(), arguments.size());
    std::printf("%s\n", testing_text::Utf8(shown).c_str());
    return 0;
}
