// A program other than an export that holds a frame's temporary file open, as a virus scanner,
// an indexer or a viewer does: it makes the file (a leftover) when missing, opens it for reading
// with the sharing asked for, prints "held" and keeps it open for the seconds asked, then exits.
// Usage: tavelin_hold_file FRAME_PATH SHARING SECONDS, SHARING made of r, w and d, or "none"; with
// SHARING "name" it only prints the frame's temporary path, for a test to plant something there.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "common/text.h"
#include "platform/temporary_path.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tavelin_hold_file FRAME_PATH SHARING SECONDS\n");
        return 2;
    }
    const std::u16string frame(reinterpret_cast<const char16_t*>(argv[1]));
    TextUnit temporary[kTemporaryPathCapacity];
    if (!MakeTemporaryPath(frame.c_str(), temporary, kTemporaryPathCapacity)) return 2;
    const wchar_t* path = reinterpret_cast<const wchar_t*>(temporary);
    if (std::wcscmp(argv[2], L"name") == 0) {
        std::printf("%ls\n", path);
        return 0;
    }
    DWORD sharing = 0;
    for (const wchar_t* mode = argv[2]; *mode != 0; ++mode) {
        if (*mode == L'r') sharing |= FILE_SHARE_READ;
        if (*mode == L'w') sharing |= FILE_SHARE_WRITE;
        if (*mode == L'd') sharing |= FILE_SHARE_DELETE;
    }
    // A leftover of a killed export: some bytes that are not a whole frame.
    const HANDLE maker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (maker != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(maker, "v/1\x01 cut", 8, &written, nullptr);
        CloseHandle(maker);
    }
    const HANDLE held = CreateFileW(path, GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "tavelin_hold_file: cannot open the temporary file (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(_wtoi(argv[3])) * 1000);
    CloseHandle(held);
    return 0;
}
