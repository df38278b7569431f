// tavelin_host: a console stand-in for the host editor. Each command drives one of the
// module's entries the way the editor does; `export` runs an export of a generated clip.
// Settings given on the command line are entered in the module's own dialog, as a person
// would, so that one command line reproduces any export.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "common/host_pixels.h"
#include "dialog_driver.h"
#include "reference_host.h"
#include "settings/compression_choices.h"
#include "settings/settings.h"

namespace {

// Everything the command line says, with the defaults of an unadorned command.
struct HostOptions {
    std::wstring module;         // empty: the module beside this program
    const wchar_t* output = nullptr;
    ExportJob job = DefaultExportJob(u"");
    bool configure = false;      // open the settings dialog for the person at the console
    dialog_driver::SettingsEntry settings;
};

std::string Narrow(const wchar_t* text) { return Utf8FromText(std::u16string(reinterpret_cast<const char16_t*>(text))); }

bool ParseInteger(const wchar_t* text, int32_t* value) {
    wchar_t* end = nullptr;
    errno = 0;
    const long long parsed = std::wcstoll(text, &end, 10);
    if (end == text || *end != 0 || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    *value = static_cast<int32_t>(parsed);
    return true;
}

// Decimal digits, ASCII or full-width (as a Japanese input method types them, and as the dialog
// takes them), from lowest to highest; kept as given, to be typed as given.
bool ParseBoundedNumber(const wchar_t* text, int32_t lowest, int32_t highest, std::optional<std::wstring>* typed) {
    int64_t value = 0;
    for (const wchar_t* at = text; *at != 0; ++at) {
        const int digit = *at >= L'0' && *at <= L'9'           ? *at - L'0'
                          : *at >= L'\uFF10' && *at <= L'\uFF19' ? *at - L'\uFF10'
                                                                 : -1;
        if (digit < 0) return false;
        value = value * 10 + digit;
        if (value > highest) return false;
    }
    if (text[0] == 0 || value < lowest) return false;
    *typed = text;
    return true;
}

bool ParseSwitch(const wchar_t* text, std::optional<bool>* on) {
    if (std::wcscmp(text, L"on") == 0) *on = true;
    else if (std::wcscmp(text, L"off") == 0) *on = false;
    else return false;
    return true;
}

bool ParseCompression(const wchar_t* text, std::optional<int>* compression) {
    const std::string name = Narrow(text);
    for (const CompressionChoice& choice : kCompressionChoices) {
        if (name == choice.toolName) {
            *compression = choice.compression;
            return true;
        }
    }
    return false;
}

// Which commands take an option; commands name the groups they take.
enum OptionGroup : unsigned { kAnyCommand = 1, kExportOnly = 2, kSettings = 4, kRequired = 8 };

struct OptionRule {
    const wchar_t* name;
    const char* value;  // as the usage shows it; null for a flag
    unsigned group;
    const char* help;   // what it does, for the usage
    bool (*apply)(const wchar_t* value, HostOptions* options);  // false: a bad value
    const char* valid;  // what a good value is, told with a bad one; null: the compressions' names
};

// "none, rle, …": the names --compression takes.
std::string CompressionNames(const char* separator) {
    std::string names;
    for (const CompressionChoice& choice : kCompressionChoices) names += std::string(names.empty() ? "" : separator) + choice.toolName;
    return names;
}

// What a good value of the option is, as a bad one is answered.
std::string ValidValues(const OptionRule& rule) {
    return rule.valid != nullptr ? rule.valid : "one of " + CompressionNames(", ");
}

// One line per option.
const OptionRule kOptionRules[] = {
    {L"--module", "tavelin.auo2", kAnyCommand, "the output module to load (default: the one beside this program)",
     [](const wchar_t* v, HostOptions* o) { o->module = v; return true; }, "a path"},
    {L"--output", "PATH", kExportOnly | kRequired, "the path chosen in the host's save dialog; frames are named from it",
     [](const wchar_t* v, HostOptions* o) { o->output = v; return true; }, "a path"},
    {L"--clip", "sample|distinct", kExportOnly,
     "the sample clip, or a half-float pattern of its own in every sample",
     [](const wchar_t* v, HostOptions* o) { return ParseClipKind(Narrow(v).c_str(), &o->job.clip); }, "sample or distinct"},
    {L"--width", "1920", kExportOnly, "frame width handed to the module, any 32-bit value",
     [](const wchar_t* v, HostOptions* o) { return ParseInteger(v, &o->job.width); }, "a whole number, -2147483648 to 2147483647"},
    {L"--height", "1080", kExportOnly, "frame height handed to the module, any 32-bit value",
     [](const wchar_t* v, HostOptions* o) { return ParseInteger(v, &o->job.height); }, "a whole number, -2147483648 to 2147483647"},
    {L"--frames", "48", kExportOnly, "number of frames, 0 or more",
     [](const wchar_t* v, HostOptions* o) { return ParseInteger(v, &o->job.frameCount) && o->job.frameCount >= 0; }, "a whole number, 0 to 2147483647"},
    // Frame indices, checked against --frames once every option is read.
    {L"--abort-at", "K", kExportOnly, "the host asks to stop from frame K on (0 to frames - 1)",
     [](const wchar_t* v, HostOptions* o) { return ParseInteger(v, &o->job.abortAtFrame) && o->job.abortAtFrame >= 0; }, "a frame, 0 to frames - 1"},
    {L"--null-at", "K", kExportOnly, "the host hands over no pixels for frame K (0 to frames - 1)",
     [](const wchar_t* v, HostOptions* o) { return ParseInteger(v, &o->job.nullFrameAt) && o->job.nullFrameAt >= 0; }, "a frame, 0 to frames - 1"},
    {L"--render-ms", "R", kExportOnly, "CPU time spent on each frame before serving it, as a host that renders",
     [](const wchar_t* v, HostOptions* o) {
         return ParseInteger(v, &o->job.renderMilliseconds) && o->job.renderMilliseconds >= 0;
     }, "milliseconds, 0 to 2147483647"},
    {L"--fetch-log", "PATH", kExportOnly, "appends the index of each frame fetched to PATH, one per line",
     [](const wchar_t* v, HostOptions* o) {
         o->job.fetchLogPath = reinterpret_cast<const char16_t*>(v);
         return true;
     }, "a path"},
    // Once frame 0 is served the host's current folder becomes DIR; PATH is then handed over as
    // given, so that a relative one is read against whichever folder is current.
    {L"--change-directory", "DIR", kExportOnly, "makes DIR the current folder once frame 0 is served",
     [](const wchar_t* v, HostOptions* o) {
         o->job.changeDirectoryAfter = 0;
         o->job.changeDirectoryTo = FullHostPath(Narrow(v));
         return !o->job.changeDirectoryTo.empty();
     }, "an existing folder"},
    {L"--quiet", nullptr, kExportOnly, "no progress lines",
     [](const wchar_t*, HostOptions* o) { o->job.showProgress = false; return true; }, nullptr},
    {L"--configure", nullptr, kExportOnly, "opens the settings dialog for you before the export",
     [](const wchar_t*, HostOptions* o) { o->configure = true; return true; }, nullptr},
    {L"--format", "_%05d", kSettings, "the number format inserted before the extension",
     [](const wchar_t* v, HostOptions* o) { o->settings.format = v; return true; }, "any text the dialog takes"},
    {L"--divide", "on|off", kSettings, "colour divided by alpha",
     [](const wchar_t* v, HostOptions* o) { return ParseSwitch(v, &o->settings.divide); }, "on or off"},
    {L"--compression", "NAME", kSettings, "the compression, by its name in OpenEXR's tools",
     [](const wchar_t* v, HostOptions* o) { return ParseCompression(v, &o->settings.compression); }, nullptr},
    // Typed as given; checked once every option is read, and only for a DWA compression.
    {L"--dwa-level", "45", kSettings, "0 to 1000, judged only with dwaa and dwab, as the dialog does",
     [](const wchar_t* v, HostOptions* o) { o->settings.dwaLevel = v; return true; }, "0 to 1000, in ASCII or full-width digits"},
    {L"--first-number", "0", kSettings, "number of the first frame, 0 to 999999999",
     [](const wchar_t* v, HostOptions* o) {
         return ParseBoundedNumber(v, kFirstNumberMin, kFirstNumberMax, &o->settings.firstNumber);
     }, "0 to 999999999, in ASCII or full-width digits"},
    {L"--alpha", "on|off", kSettings, "the A channel written",
     [](const wchar_t* v, HostOptions* o) { return ParseSwitch(v, &o->settings.alpha); }, "on or off"},
    {L"--skip-existing", "on|off", kSettings, "frames whose files are already done are not fetched again",
     [](const wchar_t* v, HostOptions* o) { return ParseSwitch(v, &o->settings.skipExisting); }, "on or off"},
};

struct Command {
    const wchar_t* name;
    unsigned groups;  // the options it takes
    int (*run)(const HostOptions& options);
    const char* help;
};

// The refused control the dialog selected, and the option that filled it.
struct RefusedOption {
    int control;
    const char* option;
};
const RefusedOption kRefusedOptions[] = {
    {SETTINGS_FORMAT_FIELD, "--format"},
    {SETTINGS_COMPRESSION_LIST, "--compression"},
    {SETTINGS_DWA_LEVEL_FIELD, "--dwa-level"},
    {SETTINGS_FIRST_NUMBER_FIELD, "--first-number"},
};

int CommandLineRefused();

// "1 frame", "2 frames".
const char* FramesWord(int32_t count) { return count == 1 ? "frame" : "frames"; }

// The module beside this program, as the build leaves them.
std::wstring DefaultModulePath() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    const size_t slash = path.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"tavelin.auo2";
}

// Loads the module of the options. Returns false, with a message, when it does not load.
bool LoadModule(const HostOptions& options, LoadedModule* loaded) {
    const std::wstring path = options.module.empty() ? DefaultModulePath() : options.module;
    if (LoadOutputModule(path.c_str(), loaded)) return true;
    std::fprintf(stderr, "tavelin_host: cannot load %s as an output module\n", Narrow(path.c_str()).c_str());
    return false;
}

// Prints the module's settings summary as UTF-8, as the host shows it beside the format.
void PrintSummary(const OutputPluginTable* table) {
    SetConsoleOutputCP(CP_UTF8);
    std::printf("%s\n", Utf8FromText(table->describeSettings()).c_str());
}

// Enters the settings options in the module's dialog and presses OK. Returns true when the
// dialog took them (or none were given); false, with the dialog's own reason, when it refused them.
bool ApplySettingOptions(const HostOptions& options, const LoadedModule& loaded) {
    if (options.settings.Empty()) return true;
    int refusedControl = -1;  // -1: no dialog appeared
    std::wstring refusalLine;
    dialog_driver::Configure(dialog_driver::LoadedModule{loaded.module, loaded.table}, [&](HWND dialog) {
        if (dialog == nullptr) return;
        refusedControl = dialog_driver::EnterSettings(dialog, options.settings);
        if (refusedControl != 0) refusalLine = dialog_driver::Text(dialog, SETTINGS_REFUSAL_LINE);
    });
    if (refusedControl == 0) return true;
    if (refusedControl < 0) {
        std::fprintf(stderr, "tavelin_host: the settings dialog did not appear\n");
        return false;
    }
    const char* option = "a setting";
    for (const RefusedOption& refused : kRefusedOptions) {
        if (refused.control == refusedControl) option = refused.option;
    }
    // The dialog's line as it reads there, its heading and its reason on one line.
    std::wstring said;
    for (wchar_t unit : refusalLine) {
        if (unit == L'\n') said += L' ';
        else if (unit != L'\r') said += unit;
    }
    std::fprintf(stderr, "tavelin_host: the settings dialog refused the value of %s: %s\n", option, Narrow(said.c_str()).c_str());
    return false;
}

int RunExportCommand(const HostOptions& options) {
    if (options.output == nullptr) {
        std::fprintf(stderr, "tavelin_host export: --output PATH is required\n");
        return CommandLineRefused();
    }
    ExportJob job = options.job;
    const std::wstring given(options.output);
    job.outputPath = job.changeDirectoryAfter >= 0 ? std::u16string(given.begin(), given.end())
                                                   : FullHostPath(Narrow(options.output));

    LoadedModule loaded;
    if (!LoadModule(options, &loaded)) return CommandLineRefused();
    if (!ApplySettingOptions(options, loaded)) {
        UnloadOutputModule(&loaded);
        return CommandLineRefused();
    }
    if (options.configure) loaded.table->configure(GetConsoleWindow(), loaded.module);
    PrintSummary(loaded.table);
    std::printf("Exporting %d %s of %d x %d (%s clip) to %s\n", job.frameCount, FramesWord(job.frameCount), job.width,
                job.height, ClipKindName(job.clip), Utf8FromText(job.outputPath).c_str());
    const ExportOutcome outcome = RunExport(loaded.table, job);
    UnloadOutputModule(&loaded);
    if (outcome.hostFailure == kHostCannotHoldFrame) {
        const double bytes = static_cast<double>(job.width) * job.height * kBytesPerPixel;
        std::fprintf(stderr, "tavelin_host: cannot hold a frame of %d x %d (%.0f bytes); nothing was exported\n", job.width,
                     job.height, bytes);
        return 1;
    }
    if (outcome.hostFailure == kHostCannotOpenFetchLog) {
        std::fprintf(stderr, "tavelin_host: cannot open the fetch log %s; nothing was exported\n",
                     Utf8FromText(job.fetchLogPath).c_str());
        return 1;
    }

    // What the module told the user, as the user read it.
    for (const std::u16string& notice : outcome.notices) {
        std::u16string lines;
        for (char16_t unit : notice) {
            if (unit != u'\r') lines += unit;
        }
        std::fprintf(stderr, "%s\n", Utf8FromText(lines).c_str());
    }
    int fetched = 0;
    for (const CallbackEvent& event : outcome.log) fetched += event.kind == kCallbackFetch ? 1 : 0;
    std::printf("output returned %s after %d %s fetched\n", outcome.returned ? "true" : "false", fetched,
                FramesWord(fetched));
    return outcome.returned ? 0 : 1;
}

int RunConfigureCommand(const HostOptions& options) {
    LoadedModule loaded;
    if (!LoadModule(options, &loaded)) return CommandLineRefused();
    bool returned = true;
    if (options.settings.Empty()) {
        returned = loaded.table->configure(GetConsoleWindow(), loaded.module);
    } else if (!ApplySettingOptions(options, loaded)) {
        UnloadOutputModule(&loaded);
        return CommandLineRefused();
    }
    PrintSummary(loaded.table);
    UnloadOutputModule(&loaded);
    return returned ? 0 : 1;
}

// Returns the file version in path's version resource as "1.2.3.4", or empty when it has none.
std::string FileVersionOf(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return "";
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr) {
        return "";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                  HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return text;
}

// This program's version, then the module's: its file version and the information text it
// hands the host.
int RunVersionCommand(const HostOptions& options) {
    std::printf("tavelin_host %s\n", TAVELIN_HOST_VERSION);
    const std::wstring path = options.module.empty() ? DefaultModulePath() : options.module;
    LoadedModule loaded;
    if (!LoadModule(options, &loaded)) return CommandLineRefused();
    const std::string fileVersion = FileVersionOf(path);
    SetConsoleOutputCP(CP_UTF8);
    std::printf("module %s: file version %s\n", Narrow(path.c_str()).c_str(),
                fileVersion.empty() ? "(none)" : fileVersion.c_str());
    std::printf("module information: %s\n", Utf8FromText(loaded.table->information).c_str());
    UnloadOutputModule(&loaded);
    return 0;
}

int RunSummaryCommand(const HostOptions& options) {
    LoadedModule loaded;
    if (!LoadModule(options, &loaded)) return CommandLineRefused();
    PrintSummary(loaded.table);
    UnloadOutputModule(&loaded);
    return 0;
}

const Command kCommands[] = {
    {L"export", kAnyCommand | kExportOnly | kSettings, RunExportCommand,
     "runs `output` as the host does, after the settings given (and the settings dialog with --configure),\n"
     "    spending R ms of CPU on each frame before serving it; exit 0 when it returned true, 1 when false"},
    {L"configure", kAnyCommand | kSettings, RunConfigureCommand,
     "enters the settings given in the settings dialog, or opens it for you without them, then prints the\n"
     "    summary (settings last as long as the module stays loaded: give them to export to export with them)"},
    {L"summary", kAnyCommand, RunSummaryCommand, "prints the text of `describeSettings`"},
    {L"version", kAnyCommand, RunVersionCommand,
     "prints this program's version, and the module's: the file version of its version resource and the\n"
     "    information text it hands the host (also as --version)"},
};

// Prints words to `to` after indent, wrapped before 100 columns; later lines line up under the
// second word.
void PrintWrapped(FILE* to, const char* indent, const std::vector<std::string>& words) {
    std::string line = indent + words[0];
    const std::string hanging(line.size() + 1, ' ');
    for (size_t i = 1; i < words.size(); ++i) {
        if (line.size() + 1 + words[i].size() > 100) {
            std::fprintf(to, "%s\n", line.c_str());
            line = hanging + words[i];
        } else {
            line += " " + words[i];
        }
    }
    std::fprintf(to, "%s\n", line.c_str());
}

// Returns the option as the usage shows it: its name and, when it takes one, its value.
std::string OptionText(const OptionRule& rule) {
    return Narrow(rule.name) + (rule.value != nullptr ? std::string(" ") + rule.value : "");
}

// Returns the options of the given groups as the usage shows them, required ones first and bare.
std::vector<std::string> OptionWords(unsigned groups) {
    std::vector<std::string> words;
    for (bool required : {true, false}) {
        for (const OptionRule& rule : kOptionRules) {
            if ((rule.group & groups) == 0 || ((rule.group & kRequired) != 0) != required) continue;
            words.push_back(required ? OptionText(rule) : "[" + OptionText(rule) + "]");
        }
    }
    return words;
}

// Prints each option of the groups with what it does, one line each.
void PrintOptionHelp(FILE* to, unsigned groups) {
    for (const OptionRule& rule : kOptionRules) {
        if ((rule.group & groups) != 0) std::fprintf(to, "    %-23s %s\n", OptionText(rule).c_str(), rule.help);
    }
}

void PrintUsage(FILE* to) {
    std::fprintf(to, "usage: tavelin_host COMMAND [options]\n");
    for (const Command& command : kCommands) {
        std::vector<std::string> words = {Narrow(command.name)};
        for (const std::string& word : OptionWords(command.groups & ~kSettings)) words.push_back(word);
        if (command.groups & kSettings) words.push_back("[SETTINGS]");
        PrintWrapped(to, "  ", words);
        std::fprintf(to, "    %s\n", command.help);
    }
    std::fprintf(to, "  help, --help, -h\n    prints this text\n");
    std::fprintf(to, "  options (each also as --option=value):\n");
    PrintOptionHelp(to, kAnyCommand | kExportOnly);
    std::vector<std::string> settings = {"SETTINGS:"};
    for (const std::string& word : OptionWords(kSettings)) settings.push_back(word);
    PrintWrapped(to, "  ", settings);
    PrintOptionHelp(to, kSettings);
    std::fprintf(to, "    NAME: %s\n", CompressionNames("|").c_str());
    std::fprintf(to, "    numbers in ASCII or full-width digits; every setting is entered in the module's own\n"
                     "    settings dialog as a person would (typed key by key, boxes clicked), then OK\n");
    std::fprintf(to, "  environment:\n"
                     "    TAVELIN_NOTICE_PICTURE=PATH  export: before answering a message box of the module, saves a\n"
                     "                                 picture of it to PATH (a Windows path, BMP), as the user saw it\n");
    std::fprintf(to, "  exit status 0: done (export: `output` returned true); 1: `output` returned false, or the\n"
                     "    host could not serve the export (a frame it cannot hold, a fetch log it cannot open);\n"
                     "    2: an unknown command or option, a bad value, settings the dialog refuses, or a module\n"
                     "    that does not load\n");
}

// A command line the host does not take: its reason is already on the error stream, one line;
// a pointer to the usage follows instead of the whole of it, which would bury that line.
int CommandLineRefused() {
    std::fprintf(stderr, "tavelin_host: `tavelin_host help` prints the commands and options\n");
    return 2;
}

// The usage asked for: on the output stream, status 0.
int Help() {
    PrintUsage(stdout);
    return 0;
}

bool IsHelpOption(const wchar_t* argument) {
    return std::wcscmp(argument, L"--help") == 0 || std::wcscmp(argument, L"-h") == 0;
}

enum ParseResult { kOptionsRead, kOptionsRefused, kHelpAsked };

// Checks what one option cannot check alone. Returns false, with the reason, when the options
// do not go together.
bool OptionsAgree(const HostOptions& options) {
    const ExportJob& job = options.job;
    const struct {
        const char* name;
        int32_t frame;
    } frames[] = {{"--abort-at", job.abortAtFrame}, {"--null-at", job.nullFrameAt}};
    for (const auto& option : frames) {
        if (option.frame >= job.frameCount) {  // never set: -1
            std::fprintf(stderr, "tavelin_host: %s %d is outside the %d %s\n", option.name, option.frame, job.frameCount,
                         FramesWord(job.frameCount));
            return false;
        }
    }
    // The dialog judges the level only while a DWA compression is chosen; the module starts
    // without compression.
    const int compression = options.settings.compression ? *options.settings.compression : kCompressionNone;
    std::optional<std::wstring> level;
    if (options.settings.dwaLevel && IsDwaFamily(compression) &&
        !ParseBoundedNumber(options.settings.dwaLevel->c_str(), kDwaLevelMin, kDwaLevelMax, &level)) {
        std::fprintf(stderr, "tavelin_host: bad value for --dwa-level: %s (valid: %d to %d)\n",
                     Narrow(options.settings.dwaLevel->c_str()).c_str(), kDwaLevelMin, kDwaLevelMax);
        return false;
    }
    return true;
}

// Reads the options after a command's name, each as `--name value` or `--name=value`. Refuses,
// with the reason, any option the command does not take, a missing value or a bad one, a value
// given to a flag, and options that do not go together.
ParseResult ParseOptions(const Command& command, int count, wchar_t** values, HostOptions* options) {
    for (int i = 0; i < count; ++i) {
        if (IsHelpOption(values[i])) return kHelpAsked;
        const wchar_t* equals = std::wcsncmp(values[i], L"--", 2) == 0 ? std::wcschr(values[i], L'=') : nullptr;
        const std::wstring name = equals != nullptr ? std::wstring(values[i], static_cast<size_t>(equals - values[i])) : std::wstring(values[i]);
        const OptionRule* found = nullptr;
        for (const OptionRule& rule : kOptionRules) {
            if ((rule.group & command.groups) != 0 && name == rule.name) found = &rule;
        }
        if (found == nullptr) {
            std::fprintf(stderr, "tavelin_host %s: unknown option %s\n", Narrow(command.name).c_str(), Narrow(name.c_str()).c_str());
            return kOptionsRefused;
        }
        const wchar_t* value = nullptr;
        if (equals != nullptr) {
            if (found->value == nullptr) {
                std::fprintf(stderr, "tavelin_host: %s takes no value\n", Narrow(found->name).c_str());
                return kOptionsRefused;
            }
            value = equals + 1;
        } else if (found->value != nullptr) {
            if (i + 1 == count) {
                std::fprintf(stderr, "tavelin_host: %s needs a value\n", Narrow(found->name).c_str());
                return kOptionsRefused;
            }
            value = values[++i];
        }
        if (!found->apply(value, options)) {
            std::fprintf(stderr, "tavelin_host: bad value for %s: %s (valid: %s)\n", Narrow(found->name).c_str(),
                         Narrow(value).c_str(), ValidValues(*found).c_str());
            return kOptionsRefused;
        }
    }
    return OptionsAgree(*options) ? kOptionsRead : kOptionsRefused;
}

// Returns true when this program runs under Wine rather than on Windows.
bool RunsUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Under Wine the output goes to a Linux terminal, pipe or file, whose lines end in LF; on
    // Windows the C library's text mode ends them in CR LF, as Windows programs do.
    if (RunsUnderWine()) {
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
    if (argc < 2) {
        std::fprintf(stderr, "tavelin_host: no command given\n");
        return CommandLineRefused();
    }
    if (IsHelpOption(argv[1]) || std::wcscmp(argv[1], L"help") == 0) return Help();
    if (std::wcscmp(argv[1], L"--version") == 0) argv[1] = const_cast<wchar_t*>(L"version");
    for (const Command& command : kCommands) {
        if (std::wcscmp(argv[1], command.name) != 0) continue;
        HostOptions options;
        options.job.showProgress = true;
        const ParseResult parsed = ParseOptions(command, argc - 2, argv + 2, &options);
        if (parsed == kHelpAsked) return Help();
        if (parsed == kOptionsRefused) return CommandLineRefused();
        return command.run(options);
    }
    std::fprintf(stderr, "tavelin_host: unknown command %s\n", Narrow(argv[1]).c_str());
    return CommandLineRefused();
}
