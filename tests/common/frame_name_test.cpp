// The verdict on a frame's name, as Windows reads it: the chosen folder is taken as it is, the
// frame's own name and the folders its format adds are judged.
#include <gtest/gtest.h>

#include <string>

#include "common/frame_name.h"

namespace {

std::string Shown(const std::u16string& text) {
    std::string shown;
    for (char16_t unit : text) {
        shown += unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '#';
    }
    return shown.size() > 40 ? shown.substr(0, 40) + "..." : shown;
}

TEST(JudgeFrameName, Verdicts) {
    const std::u16string stem251(251, u'n'), stem252(252, u'n'), folder256(256, u'f');
    const struct {
        std::u16string folder;  // as chosen: never judged
        std::u16string name;    // the file's name, with the folders the format adds
        FrameNameVerdict verdict;
    } cases[] = {
        // Devices, judged on the part of the file's name before its first dot, without the
        // spaces that end that part, in any case.
        {u"D:\\r\\", u"COM1.exr", kFrameNameDevice},
        {u"D:\\r\\", u"com1.tar.exr", kFrameNameDevice},
        {u"D:\\r\\", u"NUL", kFrameNameDevice},
        {u"D:\\r\\", u"CON .exr", kFrameNameDevice},
        {u"D:\\r\\", u"Con  . exr", kFrameNameDevice},
        {u"D:\\r\\", u"AUX.", kFrameNameDevice},
        {u"D:\\r\\", u"prn.exr", kFrameNameDevice},
        {u"D:\\r\\", u"lPt9.exr", kFrameNameDevice},
        {u"D:\\r\\", u"LPT¹.exr", kFrameNameDevice},
        {u"D:\\r\\", u"COM².exr", kFrameNameDevice},
        {u"D:\\r\\", u"com³", kFrameNameDevice},
        {u"D:\\r\\", u"sub\\COM5.exr", kFrameNameDevice},
        // Names that only look like devices.
        {u"D:\\r\\", u"COM10.exr", kFrameNameAccepted},
        {u"D:\\r\\", u"CONSOLE.exr", kFrameNameAccepted},
        {u"D:\\r\\", u"COM0.exr", kFrameNameAccepted},
        {u"D:\\r\\", u"LPT.exr", kFrameNameAccepted},
        {u"D:\\r\\", u"COM⁴.exr", kFrameNameAccepted},  // superscript four: no port
        {u"D:\\r\\", u" CON.exr", kFrameNameAccepted},
        {u"D:\\r\\", u"NUL_00000.exr", kFrameNameAccepted},
        {u"D:\\r\\", u"clip.CON", kFrameNameAccepted},
        {u"D:\\r\\", u"CON\\0.exr", kFrameNameAccepted},  // a folder of the format: only the file's own name is a device
        // The chosen folder is the user's, whatever its names or its form.
        {u"D:\\r\\NUL\\", u"clip.exr", kFrameNameAccepted},
        {u"D:\\COM1\\x. \\", u"clip_00000.exr", kFrameNameAccepted},
        {u"\\\\?\\D:\\r\\", u"clip_00000.exr", kFrameNameAccepted},
        {u"\\\\.\\D:\\r\\", u"clip_00000.exr", kFrameNameAccepted},
        {u"\\\\server\\share\\", u"clip_00000.exr", kFrameNameAccepted},
        {u"D:\\r\\", u"連番_00000.exr", kFrameNameAccepted},
        {u"D:\\r\\", u".exr", kFrameNameAccepted},
        {u"D:\\r\\", u"..exr", kFrameNameAccepted},
        {u"D:\\r\\", u"clip_0 .exr", kFrameNameAccepted},
        {u"D:\\r\\", u"clip\\\\0.exr", kFrameNameAccepted},  // an empty folder is read as one separator
        // Characters Windows forbids in any name.
        {u"D:\\r\\", u"clip<0.exr", kFrameNameForbiddenCharacter},
        {u"D:\\r\\", u"clip>0.exr", kFrameNameForbiddenCharacter},
        {u"D:\\r\\", u"clip\"0.exr", kFrameNameForbiddenCharacter},
        {u"D:\\r\\", u"clip|0.exr", kFrameNameForbiddenCharacter},
        {u"D:\\r\\", u"clip?0.exr", kFrameNameForbiddenCharacter},
        {u"D:\\r\\", u"clip*0.exr", kFrameNameForbiddenCharacter},
        {u"D:\\r\\", u"clip\x01.exr", kFrameNameForbiddenCharacter},
        {u"D:\\r\\", u"clip\t0.exr", kFrameNameForbiddenCharacter},
        {u"D:\\r\\", u"clip\x1f.exr", kFrameNameForbiddenCharacter},
        {u"D:\\r\\", u"a?\\0.exr", kFrameNameForbiddenCharacter},
        {u"D:\\r\\", u"clip\x7f.exr", kFrameNameAccepted},
        // Streams.
        {u"D:\\r\\", u"clip:00000.exr", kFrameNameStream},
        {u"D:\\r\\", u"clip.exr:", kFrameNameStream},
        {u"D:\\r\\", u"a:b\\0.exr", kFrameNameStream},
        // Nothing for the file itself.
        {u"D:\\r\\", u"", kFrameNameEmpty},
        {u"D:\\r\\", u"clip\\", kFrameNameEmpty},
        // "." and "..", which lead elsewhere than the folder named.
        {u"D:\\r\\", u"clip\\..\\00000.exr", kFrameNameDotComponent},
        {u"D:\\r\\", u"\\..\\00000.exr", kFrameNameDotComponent},
        {u"D:\\r\\", u"clip/./0.exr", kFrameNameDotComponent},
        {u"D:\\r\\", u".", kFrameNameDotComponent},
        {u"D:\\r\\", u"..", kFrameNameDotComponent},
        // Trailing dots and spaces, which Windows drops, in the file's name and in the format's folders.
        {u"D:\\r\\", u"clip0     ", kFrameNameTrailingDotOrSpace},
        {u"D:\\r\\", u"clip_00000.", kFrameNameTrailingDotOrSpace},
        {u"D:\\r\\", u"clip.exr ", kFrameNameTrailingDotOrSpace},
        {u"D:\\r\\", u"...", kFrameNameTrailingDotOrSpace},
        {u"D:\\r\\", u"clip_1 \\0.exr", kFrameNameTrailingDotOrSpace},
        {u"D:\\r\\", u"clip_1.\\0.exr", kFrameNameTrailingDotOrSpace},
        // Length: 255 units for each name.
        {u"D:\\r\\", stem251 + u".exr", kFrameNameAccepted},
        {u"D:\\r\\", stem252 + u".exr", kFrameNameTooLong},
        {u"D:\\r\\", folder256 + u"\\0.exr", kFrameNameTooLong},
        {u"D:\\" + folder256 + u"\\", u"0.exr", kFrameNameAccepted},
        // Several rules broken: the first in the verdicts' order, wherever it is broken.
        {u"D:\\r\\", u"..\\a?b", kFrameNameForbiddenCharacter},
        {u"D:\\r\\", u"COM1:x", kFrameNameStream},
        {u"D:\\r\\", u"a.\\" + folder256 + u"\\..\\NUL", kFrameNameDotComponent},
        {u"D:\\r\\", folder256 + u"\\CON", kFrameNameDevice},
    };
    for (const auto& c : cases) {
        const std::u16string path = c.folder + c.name;
        EXPECT_EQ(JudgeFrameName(path.c_str(), c.folder.size()), c.verdict) << Shown(c.folder) << " | " << Shown(c.name);
    }
}

}  // namespace
