// Where frames can go, through the real module under Wine: real folder trees deep enough that
// frame paths reach 259, 260 and 4,095 units, relative, drive-relative and share paths, ".."
// components (the chosen folder resolved to its full form when the export starts), and the files
// of an earlier render in the way. Each frame is written under its
// temporary name and renamed on its handle. The module's file calls pass through a recorder put
// in its import table: it logs the path each call gets (for a call on a handle, the path the
// handle was opened with) and, run as Windows, refuses what Windows refuses but Wine lets
// through (a path of MAX_PATH units or more without "\\?\"; replacing a read-only file, or a
// hidden or system one, with CREATE_ALWAYS; renaming onto a read-only file).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/temporary_path.h"
#include "reference_host.h"

namespace {

// ---- The recorder in the module's import table

// Points the module's import of functionName at replacement. Returns the function it pointed
// at, or null when the module does not import it by that name.
void* ReplaceImport(HMODULE module, const char* functionName, void* replacement) {
    auto* base = reinterpret_cast<uint8_t*>(module);
    const auto* dosHeader = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dosHeader->e_lfanew);
    const IMAGE_DATA_DIRECTORY imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), functionName) != 0) continue;
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection);
            void* original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
            return original;
        }
    }
    return nullptr;
}

struct FileCall {
    std::string function;
    std::wstring path;
};

// What the module's file calls meet. Frames may be written from more than one thread.
struct RecordedFileSystem {
    std::mutex lock;
    bool asWindows = false;
    std::wstring failingName;  // writes to the file whose path ends so fail half-way
    HANDLE failingHandle = INVALID_HANDLE_VALUE;
    std::vector<FileCall> calls;
    std::map<HANDLE, std::wstring> opened;  // the path each open handle was created with
} fileSystem;

decltype(&CreateFileW) realCreateFileW;
decltype(&WriteFile) realWriteFile;
decltype(&CloseHandle) realCloseHandle;
decltype(&DeleteFileW) realDeleteFileW;
decltype(&GetFileAttributesW) realGetFileAttributesW;
decltype(&SetFileAttributesW) realSetFileAttributesW;
decltype(&SetFileInformationByHandle) realSetFileInformationByHandle;

bool HasLongPrefix(const std::wstring& path) { return path.compare(0, 4, L"\\\\?\\") == 0; }

// Logs the call. Returns true, with the error set, when Windows (without the long-path opt-in)
// would refuse the path as too long.
bool RecordAndRefuse(const char* function, const wchar_t* path) {
    std::lock_guard<std::mutex> hold(fileSystem.lock);
    fileSystem.calls.push_back({function, path});
    if (!fileSystem.asWindows || std::wcslen(path) < MAX_PATH || HasLongPrefix(path)) return false;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return true;
}

HANDLE WINAPI RecordCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flagsAndAttributes, HANDLE pattern) {
    if (RecordAndRefuse("CreateFileW", path)) return INVALID_HANDLE_VALUE;
    if (fileSystem.asWindows && disposition == CREATE_ALWAYS) {
        const DWORD existing = realGetFileAttributesW(path);
        const bool refused = existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                             ((existing & FILE_ATTRIBUTE_READONLY) != 0 ||
                              (existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) & ~flagsAndAttributes) != 0);
        if (refused) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    const HANDLE handle = realCreateFileW(path, access, share, security, disposition, flagsAndAttributes, pattern);
    const std::wstring name = path;
    std::lock_guard<std::mutex> hold(fileSystem.lock);
    if (handle != INVALID_HANDLE_VALUE) fileSystem.opened[handle] = name;
    const std::wstring& failing = fileSystem.failingName;
    if (handle != INVALID_HANDLE_VALUE && !failing.empty() && name.size() >= failing.size() &&
        name.compare(name.size() - failing.size(), failing.size(), failing) == 0) {
        fileSystem.failingHandle = handle;
    }
    return handle;
}

BOOL WINAPI RecordWriteFile(HANDLE file, LPCVOID bytes, DWORD byteCount, LPDWORD written, LPOVERLAPPED overlapped) {
    {
        std::lock_guard<std::mutex> hold(fileSystem.lock);
        if (file != fileSystem.failingHandle) return realWriteFile(file, bytes, byteCount, written, overlapped);
    }
    // The disk fills up half-way: half the bytes land, and the call fails.
    realWriteFile(file, bytes, byteCount / 2, written, overlapped);
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI RecordCloseHandle(HANDLE handle) {
    {
        std::lock_guard<std::mutex> hold(fileSystem.lock);
        if (handle == fileSystem.failingHandle) fileSystem.failingHandle = INVALID_HANDLE_VALUE;
        fileSystem.opened.erase(handle);
    }
    return realCloseHandle(handle);
}

// A rename is logged with its new name, a deletion through a handle with the handle's path.
BOOL WINAPI RecordSetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                             DWORD bytes) {
    if (kind == FileRenameInfo) {
        const auto* rename = static_cast<const FILE_RENAME_INFO*>(information);
        const std::wstring newName(rename->FileName, rename->FileNameLength / sizeof(wchar_t));
        if (RecordAndRefuse("rename", newName.c_str())) return FALSE;
        const DWORD existing = realGetFileAttributesW(newName.c_str());
        if (fileSystem.asWindows && existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    } else if (kind == FileDispositionInfo) {
        std::lock_guard<std::mutex> hold(fileSystem.lock);
        fileSystem.calls.push_back({"delete through handle", fileSystem.opened[file]});
    }
    return realSetFileInformationByHandle(file, kind, information, bytes);
}

BOOL WINAPI RecordDeleteFileW(LPCWSTR path) {
    return RecordAndRefuse("DeleteFileW", path) ? FALSE : realDeleteFileW(path);
}

DWORD WINAPI RecordGetFileAttributesW(LPCWSTR path) {
    return RecordAndRefuse("GetFileAttributesW", path) ? INVALID_FILE_ATTRIBUTES : realGetFileAttributesW(path);
}

BOOL WINAPI RecordSetFileAttributesW(LPCWSTR path, DWORD attributes) {
    return RecordAndRefuse("SetFileAttributesW", path) ? FALSE : realSetFileAttributesW(path, attributes);
}

// Puts the recorder in place of the module's import of name. A function the module does not
// import stays as it is here, for the test's own use.
template <typename Function>
void Replace(HMODULE module, const char* name, Function replacement, Function* real, Function system) {
    *real = reinterpret_cast<Function>(ReplaceImport(module, name, reinterpret_cast<void*>(replacement)));
    if (*real == nullptr) *real = system;
}

// ---- Folders and files, always reached through the "\\?\" form

std::wstring LongForm(const std::wstring& fullPath) {
    if (HasLongPrefix(fullPath)) return fullPath;
    if (fullPath.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + fullPath.substr(2);
    return L"\\\\?\\" + fullPath;
}

// Makes directory (a full path) and the folders above it that are missing.
void MakeDirectories(const std::wstring& directory) {
    for (size_t at = directory.find(L'\\', 3);; at = directory.find(L'\\', at + 1)) {
        CreateDirectoryW(LongForm(directory.substr(0, at)).c_str(), nullptr);
        if (at == std::wstring::npos) break;
    }
}

// Makes a tree of long folder names under base. Returns its deepest folder, whose full path has
// exactly `units` units.
std::wstring DeepDirectory(std::wstring path, size_t units) {
    while (path.size() < units) {
        const size_t room = units - path.size() - 1;
        size_t name = std::min<size_t>(room, 200);
        if (room - name == 1) --name;  // a separator needs a name after it
        path += L'\\' + std::wstring(name, L'd');
    }
    MakeDirectories(path);
    return path;
}

// Returns a folder under base, made, where frame paths have frameUnits units (0: base itself).
std::wstring FolderForFrames(const std::wstring& base, size_t frameUnits) {
    if (frameUnits == 0) {
        MakeDirectories(base);
        return base;
    }
    return DeepDirectory(base, frameUnits - std::wstring(L"\\clip_00000.exr").size());
}

void RemoveTree(const std::wstring& directory) {
    const std::wstring longForm = LongForm(directory);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((longForm + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = directory + L"\\" + name;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                RemoveTree(child);
            } else {
                SetFileAttributesW(LongForm(child).c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(LongForm(child).c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(longForm.c_str());
}

struct FileState {
    bool exists;
    DWORD attributes;
    uint64_t bytes;
};

FileState StateOf(const std::wstring& fullPath) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(LongForm(fullPath).c_str(), GetFileExInfoStandard, &data)) return {false, 0, 0};
    return {true, data.dwFileAttributes, (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
}

// A path for a failure message: runs of one letter shown as a count.
std::string Shown(const std::wstring& path) {
    std::string shown;
    for (size_t at = 0; at < path.size();) {
        size_t run = 1;
        while (at + run < path.size() && path[at + run] == path[at]) ++run;
        const char unit = path[at] < 0x80 ? static_cast<char>(path[at]) : '?';
        shown += run >= 8 ? std::string(1, unit) + "{" + std::to_string(run) + "}" : std::string(run, unit);
        at += run;
    }
    return shown;
}

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
std::wstring Wide(const std::string& utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], static_cast<int>(wide.size()))));
    if (!wide.empty()) wide.pop_back();  // the terminator
    return wide;
}
// Returns how many more bytes than units text takes in UTF-8, as Linux counts a path's length.
size_t ExtraUtf8Bytes(const std::wstring& text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    return static_cast<size_t>(bytes) - text.size();
}
std::wstring FrameName(int frame) { return L"clip_0000" + std::to_wstring(frame) + L".exr"; }
std::wstring Slashed(std::wstring path) {
    std::replace(path.begin() + 2, path.end(), L'\\', L'/');
    return path;
}
std::wstring LastName(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

// Three frames of 4 × 2: each file holds 427 bytes.
constexpr int kFrames = 3;
constexpr uint64_t kFrameBytes = 427;
constexpr DWORD kHiddenSystemReadOnly = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;

// ---- The exports

LoadedModule module;
std::wstring filesRoot;    // full form of TAVELIN_PATHS_FILES
std::wstring shareFolder;  // the folder Wine serves as \\<server>\share, empty when not under Wine
std::wstring share;        // \\<server>\share
using WineUnixFileName = char*(CDECL*)(const wchar_t*);
WineUnixFileName wineUnixFileName;
// The longest path a file can be made at here. Wine hands Linux the path below its prefix's
// dosdevices folder, and Linux takes at most 4,095 bytes: less than 4,095 units remain.
size_t longestFileUnits = 4095;
// The longest frame path whose temporary file can be made here: the temporary name is longer
// than a frame's "clip_0000N.exr".
size_t LongestFrameUnits() { return longestFileUnits - (kTemporaryNameUnits - FrameName(0).size()); }

struct Outcome {
    bool returned;
    int fetched;
    std::vector<FileCall> calls;
};

Outcome ExportTo(const std::wstring& output, bool asWindows, const std::wstring& failingName = L"") {
    {
        std::lock_guard<std::mutex> hold(fileSystem.lock);
        fileSystem.asWindows = asWindows;
        fileSystem.failingName = failingName;
        fileSystem.calls.clear();
    }
    ExportJob job = DefaultExportJob(std::u16string(output.begin(), output.end()));
    job.width = 4;
    job.height = 2;
    job.frameCount = kFrames;
    const ExportOutcome outcome = RunExport(module.table, job);
    const int fetched = static_cast<int>(std::count_if(outcome.log.begin(), outcome.log.end(),
                                                       [](const CallbackEvent& event) { return event.kind == kCallbackFetch; }));
    std::lock_guard<std::mutex> hold(fileSystem.lock);
    fileSystem.failingName.clear();
    return {outcome.returned, fetched, fileSystem.calls};
}

// function got exactly the paths expected, in any order.
void ExpectCalls(const Outcome& outcome, const std::string& function, std::vector<std::wstring> expected) {
    std::vector<std::wstring> paths;
    for (const FileCall& call : outcome.calls) {
        if (call.function == function) paths.push_back(call.path);
    }
    std::sort(paths.begin(), paths.end());
    std::sort(expected.begin(), expected.end());
    std::string got, wanted;
    for (const std::wstring& path : paths) got += "\n  " + Shown(path);
    for (const std::wstring& path : expected) wanted += "\n  " + Shown(path);
    EXPECT_TRUE(paths == expected) << function << " got:" << got << "\nexpected:" << wanted;
}

// Every file call got one of the frames' paths in the form expected for it.
void ExpectOnlyPaths(const Outcome& outcome, const std::vector<std::wstring>& handed) {
    for (const FileCall& call : outcome.calls) {
        EXPECT_NE(std::find(handed.begin(), handed.end(), call.path), handed.end())
            << call.function << " got " << Shown(call.path);
    }
}

std::wstring TemporaryName(const std::wstring& frameName) {
    const std::u16string name(frameName.begin(), frameName.end());
    std::u16string temporary(kTemporaryPathCapacity, u'\0');
    MakeTemporaryPath(name.c_str(), temporary.data(), temporary.size());
    return Wide(temporary.substr(0, kTemporaryNameUnits));
}

bool IsShort(const std::wstring& path) { return path.size() < MAX_PATH; }

// The paths the module's calls get for the frames of an export into directory (a full path),
// when it was handed `chosen`, a path ending in "clip.exr": each frame's temporary file, created
// in the form chosen while Windows takes it so; and each frame's own name, the new name of a
// rename and so always in full.
struct Handed {
    std::vector<std::wstring> temporary;
    std::vector<std::wstring> final;
    std::vector<std::wstring> All() const {
        std::vector<std::wstring> all = temporary;
        all.insert(all.end(), final.begin(), final.end());
        return all;
    }
};

Handed HandedPaths(const std::wstring& chosen, const std::wstring& directory) {
    Handed handed;
    const bool longForm = HasLongPrefix(chosen);
    // The folder is resolved once when the export starts: its full form, unless chosen in the long form.
    const std::wstring chosenFolder =
        longForm ? chosen.substr(0, chosen.size() - std::wstring(L"clip.exr").size()) : directory + L"\\";
    const auto temporaryPath = [&](const std::wstring& name) {
        const std::wstring temporaryName = TemporaryName(name);
        const std::wstring chosenTemporary = chosenFolder + temporaryName;
        const std::wstring fullTemporary = directory + L"\\" + temporaryName;
        return longForm || (IsShort(chosenTemporary) && IsShort(fullTemporary)) ? chosenTemporary : LongForm(fullTemporary);
    };
    for (int frame = 0; frame < kFrames; ++frame) {
        handed.temporary.push_back(temporaryPath(FrameName(frame)));
        const std::wstring fullFrame = directory + L"\\" + FrameName(frame);
        handed.final.push_back(longForm ? chosenFolder + FrameName(frame) : IsShort(fullFrame) ? fullFrame : LongForm(fullFrame));
    }
    return handed;
}

// No frame's temporary file is left in directory.
void ExpectNoTemporaryFile(const std::wstring& directory) {
    for (int frame = 0; frame < kFrames; ++frame) {
        EXPECT_FALSE(StateOf(directory + L"\\" + TemporaryName(FrameName(frame))).exists) << "frame " << frame;
    }
}

void RemoveFrames(const std::wstring& directory) {
    for (int frame = 0; frame < kFrames; ++frame) {
        const std::wstring file = LongForm(directory + L"\\" + FrameName(frame));
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(file.c_str());
    }
}

class ModulePaths : public testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() {
        filesRoot = Wide(FullHostPath(TAVELIN_PATHS_FILES));
        // Frames of 259 units need room under it for a folder tree.
        ASSERT_FALSE(filesRoot.empty());
        ASSERT_LT(filesRoot.size(), 150u) << "the build folder's path is too long for these tests";
        RemoveTree(filesRoot);
        MakeDirectories(filesRoot);
        ASSERT_TRUE(LoadOutputModule(Wide(FullHostPath(TAVELIN_MODULE_PATH)).c_str(), &module))
            << "cannot load " << TAVELIN_MODULE_PATH;
        Replace(module.module, "CreateFileW", &RecordCreateFileW, &realCreateFileW, &CreateFileW);
        Replace(module.module, "WriteFile", &RecordWriteFile, &realWriteFile, &WriteFile);
        Replace(module.module, "CloseHandle", &RecordCloseHandle, &realCloseHandle, &CloseHandle);
        Replace(module.module, "DeleteFileW", &RecordDeleteFileW, &realDeleteFileW, &DeleteFileW);
        Replace(module.module, "GetFileAttributesW", &RecordGetFileAttributesW, &realGetFileAttributesW, &GetFileAttributesW);
        Replace(module.module, "SetFileAttributesW", &RecordSetFileAttributesW, &realSetFileAttributesW, &SetFileAttributesW);
        Replace(module.module, "SetFileInformationByHandle", &RecordSetFileInformationByHandle,
                &realSetFileInformationByHandle, &SetFileInformationByHandle);

        // Under Wine, \\server\share is the folder dosdevices\unc\server\share of the prefix.
        wineUnixFileName = reinterpret_cast<WineUnixFileName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        if (wineUnixFileName != nullptr) {
            char* unixName = wineUnixFileName(L"C:\\");  // <prefix>/dosdevices/c:/
            std::string driveC = unixName;
            HeapFree(GetProcessHeap(), 0, unixName);
            driveC.resize(driveC.rfind('/', driveC.size() - 2));
            // "Z:\a\b" reaches Linux as "<prefix>/dosdevices/z:/a/b", and a build folder named in
            // Japanese takes three bytes for each of those units.
            longestFileUnits -= driveC.size() + 1 + ExtraUtf8Bytes(filesRoot);
            const std::wstring server = L"tavelin-paths-" + std::to_wstring(GetCurrentProcessId());
            shareFolder = Wide(FullHostPath(driveC + "/unc")) + L"\\" + server;
            share = L"\\\\" + server + L"\\share";
            MakeDirectories(shareFolder + L"\\share");
        }
    }
    static void TearDownTestSuite() {
        UnloadOutputModule(&module);
        RemoveTree(filesRoot);
        if (!shareFolder.empty()) {
            RemoveTree(shareFolder);
            RemoveDirectoryW(LongForm(shareFolder.substr(0, shareFolder.rfind(L'\\'))).c_str());  // unc, if now empty
        }
    }
    bool AsWindows() const { return GetParam(); }
};

struct PathCase {
    std::string what;
    std::wstring output;     // as handed to `output`
    std::wstring directory;  // full path of the folder the frames must land in
    bool lands = true;       // false: the system cannot hold the files, the frames are skipped
};

TEST_P(ModulePaths, FramesLandWhereChosenLongPathsInTheLongForm) {
    const std::wstring& root = filesRoot;
    const size_t frameName = 1 + FrameName(0).size();  // "\clip_00000.exr"
    const std::wstring at259 = DeepDirectory(root + L"\\259", 259 - frameName);
    const std::wstring at260 = DeepDirectory(root + L"\\260", 260 - frameName);
    const std::wstring at4095 = DeepDirectory(root + L"\\4095", 4095 - frameName);
    const std::wstring atLongest = DeepDirectory(root + L"\\longest", LongestFrameUnits() - frameName);
    const std::wstring at300 = DeepDirectory(root + L"\\300", 300 - frameName);
    const std::wstring shortFolder = DeepDirectory(root + L"\\short", root.size() + 10);
    // The current folder for relative paths: 200 units, under the 259 Windows allows for it.
    const std::wstring current = DeepDirectory(root + L"\\current", 200);
    const std::wstring belowCurrent = DeepDirectory(current + L"\\shot", 300 - frameName);
    const std::wstring relative = belowCurrent.substr(current.size() + 1) + L"\\clip.exr";

    std::vector<PathCase> cases = {
        {"frames of 259 units, their temporary files longer", at259 + L"\\clip.exr", at259},
        {"frames of 260 units", at260 + L"\\clip.exr", at260},
        {"frames of 4,095 units", at4095 + L"\\clip.exr", at4095, LongestFrameUnits() >= 4095},
        {"frames of " + std::to_string(LongestFrameUnits()) + " units, the longest whose temporary file can be made here",
         atLongest + L"\\clip.exr", atLongest},
        {"a short path with .. and forward slashes", Slashed(shortFolder) + L"/../" + LastName(shortFolder) + L"/clip.exr",
         shortFolder},
        {"a long path with .. and forward slashes", Slashed(at300) + L"/./../" + LastName(at300) + L"/clip.exr", at300},
        {"a long path rooted on the current drive", at300.substr(2) + L"\\clip.exr", at300},
        {"a relative path, short in full", L"clip.exr", current},
        {"a relative path, long in full", relative, belowCurrent},
        {"a drive-relative path, long in full", current.substr(0, 2) + relative, belowCurrent},
        {"a relative path with .., long in full", L"..\\" + LastName(current) + L"\\" + relative, belowCurrent},
        {"a long path already in the \\\\?\\ form", LongForm(at300) + L"\\clip.exr", at300},
    };
    if (wineUnixFileName != nullptr) {
        // Linux's limit: a frame could be made here, its temporary file cannot.
        const std::wstring atLongestFile = DeepDirectory(root + L"\\longest-file", longestFileUnits - frameName);
        cases.push_back({"frames of " + std::to_string(longestFileUnits) + " units, too long here for their temporary files",
                         atLongestFile + L"\\clip.exr", atLongestFile, false});
        const std::wstring shareAt300 = DeepDirectory(share + L"\\deep", 300 - frameName);
        char* unixName = wineUnixFileName(at300.c_str());
        std::wstring unixForm = Wide(std::string(unixName));
        HeapFree(GetProcessHeap(), 0, unixName);
        std::replace(unixForm.begin(), unixForm.end(), L'/', L'\\');
        cases.push_back({"a short share path", share + L"\\clip.exr", share});
        cases.push_back({"a long share path", shareAt300 + L"\\clip.exr", shareAt300});
        cases.push_back({"a long share path with forward slashes", L"//" + Slashed(shareAt300.substr(2)) + L"/clip.exr",
                         shareAt300});
        cases.push_back({"Wine's \\\\?\\unix\\ form", L"\\\\?\\unix" + unixForm + L"\\clip.exr", at300});
    }

    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveFrames(c.directory);
        const Handed handed = HandedPaths(c.output, c.directory);
        const Outcome outcome = ExportTo(c.output, AsWindows());
        EXPECT_EQ(outcome.returned, c.lands);
        // A folder that cannot take the frames' files is found at each frame's turn, before its fetch.
        EXPECT_EQ(outcome.fetched, c.lands ? kFrames : 0);
        if (c.lands) ExpectCalls(outcome, "CreateFileW", handed.temporary);
        ExpectCalls(outcome, "rename", c.lands ? handed.final : std::vector<std::wstring>{});
        ExpectOnlyPaths(outcome, handed.All());
        for (int frame = 0; frame < kFrames; ++frame) {
            const FileState state = StateOf(c.directory + L"\\" + FrameName(frame));
            EXPECT_EQ(state.exists, c.lands) << "frame " << frame;
            if (c.lands) {
                EXPECT_EQ(state.bytes, kFrameBytes) << "frame " << frame;
            }
        }
        ExpectNoTemporaryFile(c.directory);
    }
    SetCurrentDirectoryW(previous);
}

TEST_P(ModulePaths, EarlierRenderInTheWay) {
    struct Case {
        const char* what;
        DWORD attributes;
        bool replaced;  // false: the frame is skipped and the earlier file kept as it was
    };
    const Case cases[] = {
        {"an ordinary file", FILE_ATTRIBUTE_NORMAL, true},
        {"a hidden file", FILE_ATTRIBUTE_HIDDEN, true},
        {"a system file", FILE_ATTRIBUTE_SYSTEM, true},
        {"a hidden system file", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, true},
        {"a read-only file", FILE_ATTRIBUTE_READONLY, false},
        {"a read-only hidden file", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, false},
    };
    const std::string earlier = "an earlier render's frame\n";
    for (const size_t frameUnits : {size_t{0}, size_t{300}}) {
        const std::wstring directory = FolderForFrames(filesRoot + L"\\earlier", frameUnits);
        const Handed handed = HandedPaths(directory + L"\\clip.exr", directory);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (frameUnits == 0 ? ", short path" : ", long path"));
            RemoveFrames(directory);
            const std::wstring inTheWay = LongForm(directory + L"\\" + FrameName(1));
            const HANDLE file = CreateFileW(inTheWay.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            DWORD written = 0;
            WriteFile(file, earlier.data(), static_cast<DWORD>(earlier.size()), &written, nullptr);
            CloseHandle(file);
            ASSERT_TRUE(SetFileAttributesW(inTheWay.c_str(), c.attributes));

            const Outcome outcome = ExportTo(directory + L"\\clip.exr", AsWindows());
            EXPECT_EQ(outcome.returned, c.replaced);
            EXPECT_EQ(outcome.fetched, kFrames);
            ExpectOnlyPaths(outcome, handed.All());
            const FileState frame1 = StateOf(directory + L"\\" + FrameName(1));
            if (c.replaced) {
                EXPECT_EQ(frame1.bytes, kFrameBytes);
                EXPECT_EQ(frame1.attributes & kHiddenSystemReadOnly, 0u) << "the new frame has normal attributes";
            } else {
                EXPECT_EQ(frame1.bytes, earlier.size()) << "the earlier file is kept";
                EXPECT_EQ(frame1.attributes & kHiddenSystemReadOnly, c.attributes);
                ExpectCalls(outcome, "delete through handle", {handed.temporary[1]});
            }
            EXPECT_EQ(StateOf(directory + L"\\" + FrameName(0)).bytes, kFrameBytes);
            EXPECT_EQ(StateOf(directory + L"\\" + FrameName(2)).bytes, kFrameBytes);
            ExpectNoTemporaryFile(directory);
        }
    }
}

// A write that fails half-way (a full disk): the frame's temporary file is deleted through its
// handle, never by name, and an earlier file of that frame stays as it was.
TEST_P(ModulePaths, FailedFrameLeavesNoFile) {
    const std::string earlier = "an earlier render's frame\n";
    for (const size_t frameUnits : {size_t{0}, size_t{300}, LongestFrameUnits()}) {
        for (const bool earlierFrame : {false, true}) {
            SCOPED_TRACE((frameUnits == 0 ? std::string("short frame paths") : "frames of " + std::to_string(frameUnits) + " units") +
                         (earlierFrame ? ", over an earlier frame" : ""));
            const std::wstring directory = FolderForFrames(filesRoot + L"\\failed", frameUnits);
            RemoveFrames(directory);
            const Handed handed = HandedPaths(directory + L"\\clip.exr", directory);
            if (earlierFrame) {
                const HANDLE file = CreateFileW(LongForm(directory + L"\\" + FrameName(1)).c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_NEW, 0, nullptr);
                ASSERT_NE(file, INVALID_HANDLE_VALUE);
                DWORD written = 0;
                WriteFile(file, earlier.data(), static_cast<DWORD>(earlier.size()), &written, nullptr);
                CloseHandle(file);
            }

            const Outcome outcome = ExportTo(directory + L"\\clip.exr", AsWindows(), TemporaryName(FrameName(1)));
            EXPECT_FALSE(outcome.returned);
            EXPECT_EQ(outcome.fetched, kFrames);
            ExpectOnlyPaths(outcome, handed.All());
            ExpectCalls(outcome, "delete through handle", {handed.temporary[1]});
            ExpectCalls(outcome, "DeleteFileW", {});
            ExpectCalls(outcome, "rename", {handed.final[0], handed.final[2]});
            const FileState frame1 = StateOf(directory + L"\\" + FrameName(1));
            EXPECT_EQ(frame1.exists, earlierFrame) << "a partial file is left, or the earlier one is lost";
            if (earlierFrame) {
                EXPECT_EQ(frame1.bytes, earlier.size());
            }
            EXPECT_EQ(StateOf(directory + L"\\" + FrameName(0)).bytes, kFrameBytes);
            EXPECT_EQ(StateOf(directory + L"\\" + FrameName(2)).bytes, kFrameBytes);
            ExpectNoTemporaryFile(directory);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ModulePaths, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "AsWindows" : "AsWine"; });

}  // namespace
