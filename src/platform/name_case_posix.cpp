// POSIX side of upper-casing a name, for the native build: towupper_l in the C library's UTF-8
// locale, kept only where it goes both ways (the upper case's lower case is the unit again), as
// the system's table has it: "µ", "ς", "ı", "ſ" and the title-case digraphs stay as they are.
// Over all 65,536 units it then gives what the module gives under Wine (1,163 units change);
// tests/platform checks it in both builds.
#include "platform/name_case.h"

#include <locale.h>
#include <wctype.h>

void UpperCaseAsFileSystem(const TextUnit* name, size_t count, TextUnit* upper) {
    // Made once; a process without the locale folds ASCII only.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    for (size_t i = 0; i < count; ++i) {
        const TextUnit unit = name[i];
        if (unit >= u'a' && unit <= u'z') {
            upper[i] = static_cast<TextUnit>(unit - u'a' + u'A');
        } else if (unit < 0x80 || (unit >= 0xD800 && unit <= 0xDFFF) || utf8 == static_cast<locale_t>(0)) {
            upper[i] = unit;
        } else {
            const wint_t mapped = towupper_l(unit, utf8);
            const bool twoWays = mapped <= 0xFFFF && towlower_l(mapped, utf8) == unit;
            upper[i] = twoWays ? static_cast<TextUnit>(mapped) : unit;
        }
    }
}
