// tavelin_host: a console stand-in for the host editor. Each command drives one of the
// module's entries the way the editor does; `export` runs an export of a generated clip.
// Settings given on the command line are entered in the module's own dialog, as a person
// would, so that one command line reproduces any export.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "reference_host.h"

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

// Decimal digits only, from lowest to highest; stored as the text a person would type.
bool ParseBoundedNumber(const wchar_t* text, int32_t lowest, int32_t highest, std::optional<std::wstring>* typed) {
    int32_t value = 0;
    if (text[0] < L'0' || text[0] > L'9' || !ParseInteger(text, &value) || value < lowest || value > highest) return false;
    *typed = std::to_wstring(value);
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
    bool (*apply)(const wchar_t* value, HostOptions* options);  // false: a bad value
};

// One line per option.
const OptionRule kOptionRules[] = {
    {L"--module", "tavelin.auo2", kAnyCommand, [](const wchar_t* v, HostOptions* o) { o->module = v; return true; }},
    {L"--output", "PATH", kExportOnly | kRequired, [](const wchar_t* v, HostOptions* o) { o->output = v; return true; }},
    {L"--clip", "sample|distinct", kExportOnly,
     [](const wchar_t* v, HostOptions* o) { return ParseClipKind(Narrow(v).c_str(), &o->job.clip); }},
    {L"--width", "1920", kExportOnly, [](const wchar_t* v, HostOptions* o) { return ParseInteger(v, &o->job.width); }},
    {L"--height", "1080", kExportOnly, [](const wchar_t* v, HostOptions* o) { return ParseInteger(v, &o->job.height); }},
    {L"--frames", "48", kExportOnly, [](const wchar_t* v, HostOptions* o) { return ParseInteger(v, &o->job.frameCount); }},
    {L"--abort-at", "K", kExportOnly, [](const wchar_t* v, HostOptions* o) { return ParseInteger(v, &o->job.abortAtFrame); }},
    {L"--null-at", "K", kExportOnly, [](const wchar_t* v, HostOptions* o) { return ParseInteger(v, &o->job.nullFrameAt); }},
    {L"--render-ms", "R", kExportOnly, [](const wchar_t* v, HostOptions* o) {  // CPU spent on each frame before serving it
         return ParseInteger(v, &o->job.renderMilliseconds) && o->job.renderMilliseconds >= 0;
     }},
    // Once frame 0 is served the host's current folder becomes DIR; PATH is then handed over as
    // given, so that a relative one is read against whichever folder is current.
    {L"--change-directory", "DIR", kExportOnly, [](const wchar_t* v, HostOptions* o) {
         o->job.changeDirectoryAfter = 0;
         o->job.changeDirectoryTo = FullHostPath(Narrow(v));
         return !o->job.changeDirectoryTo.empty();
     }},
    {L"--quiet", nullptr, kExportOnly, [](const wchar_t*, HostOptions* o) { o->job.showProgress = false; return true; }},
    {L"--configure", nullptr, kExportOnly, [](const wchar_t*, HostOptions* o) { o->configure = true; return true; }},
    {L"--format", "_%05d", kSettings, [](const wchar_t* v, HostOptions* o) { o->settings.format = v; return true; }},
    {L"--divide", "on|off", kSettings, [](const wchar_t* v, HostOptions* o) { return ParseSwitch(v, &o->settings.divide); }},
    {L"--compression", "NAME", kSettings,
     [](const wchar_t* v, HostOptions* o) { return ParseCompression(v, &o->settings.compression); }},
    {L"--dwa-level", "45", kSettings,
     [](const wchar_t* v, HostOptions* o) { return ParseBoundedNumber(v, kDwaLevelMin, kDwaLevelMax, &o->settings.dwaLevel); }},
    {L"--first-number", "0", kSettings, [](const wchar_t* v, HostOptions* o) {
         return ParseBoundedNumber(v, kFirstNumberMin, kFirstNumberMax, &o->settings.firstNumber);
     }},
    {L"--alpha", "on|off", kSettings, [](const wchar_t* v, HostOptions* o) { return ParseSwitch(v, &o->settings.alpha); }},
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

int Usage();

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
// dialog took them (or none were given); false, with the reason, when it refused them.
bool ApplySettingOptions(const HostOptions& options, const LoadedModule& loaded) {
    if (options.settings.Empty()) return true;
    int refusedControl = -1;  // -1: no dialog appeared
    dialog_driver::Configure(dialog_driver::LoadedModule{loaded.module, loaded.table}, [&](HWND dialog) {
        if (dialog != nullptr) refusedControl = dialog_driver::EnterSettings(dialog, options.settings);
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
    std::fprintf(stderr, "tavelin_host: the settings dialog refused the value of %s\n", option);
    return false;
}

int RunExportCommand(const HostOptions& options) {
    if (options.output == nullptr) {
        std::fprintf(stderr, "tavelin_host export: --output PATH is required\n");
        return Usage();
    }
    ExportJob job = options.job;
    const std::wstring given(options.output);
    job.outputPath = job.changeDirectoryAfter >= 0 ? std::u16string(given.begin(), given.end())
                                                   : FullHostPath(Narrow(options.output));

    LoadedModule loaded;
    if (!LoadModule(options, &loaded)) return 2;
    if (!ApplySettingOptions(options, loaded)) {
        UnloadOutputModule(&loaded);
        return Usage();
    }
    if (options.configure) loaded.table->configure(GetConsoleWindow(), loaded.module);
    PrintSummary(loaded.table);
    std::printf("Exporting %d frames of %d x %d (%s clip) to %s\n", job.frameCount, job.width, job.height,
                ClipKindName(job.clip), Utf8FromText(job.outputPath).c_str());
    const ExportOutcome outcome = RunExport(loaded.table, job);
    UnloadOutputModule(&loaded);

    int fetched = 0;
    for (const CallbackEvent& event : outcome.log) fetched += event.kind == kCallbackFetch ? 1 : 0;
    std::printf("output returned %s after %d frames fetched\n", outcome.returned ? "true" : "false", fetched);
    return outcome.returned ? 0 : 1;
}

int RunConfigureCommand(const HostOptions& options) {
    LoadedModule loaded;
    if (!LoadModule(options, &loaded)) return 2;
    bool returned = true;
    if (options.settings.Empty()) {
        returned = loaded.table->configure(GetConsoleWindow(), loaded.module);
    } else if (!ApplySettingOptions(options, loaded)) {
        UnloadOutputModule(&loaded);
        return Usage();
    }
    PrintSummary(loaded.table);
    UnloadOutputModule(&loaded);
    return returned ? 0 : 1;
}

int RunSummaryCommand(const HostOptions& options) {
    LoadedModule loaded;
    if (!LoadModule(options, &loaded)) return 2;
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
};

// Prints words after indent, wrapped before 100 columns; later lines line up under the second word.
void PrintWrapped(const char* indent, const std::vector<std::string>& words) {
    std::string line = indent + words[0];
    const std::string hanging(line.size() + 1, ' ');
    for (size_t i = 1; i < words.size(); ++i) {
        if (line.size() + 1 + words[i].size() > 100) {
            std::fprintf(stderr, "%s\n", line.c_str());
            line = hanging + words[i];
        } else {
            line += " " + words[i];
        }
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Returns the options of the given groups as the usage shows them, required ones first and bare.
std::vector<std::string> OptionWords(unsigned groups) {
    std::vector<std::string> words;
    for (bool required : {true, false}) {
        for (const OptionRule& rule : kOptionRules) {
            if ((rule.group & groups) == 0 || ((rule.group & kRequired) != 0) != required) continue;
            const std::string text = Narrow(rule.name) + (rule.value != nullptr ? std::string(" ") + rule.value : "");
            words.push_back(required ? text : "[" + text + "]");
        }
    }
    return words;
}

int Usage() {
    std::fprintf(stderr, "usage: tavelin_host COMMAND [options]\n");
    for (const Command& command : kCommands) {
        std::vector<std::string> words = {Narrow(command.name)};
        for (const std::string& word : OptionWords(command.groups & ~kSettings)) words.push_back(word);
        if (command.groups & kSettings) words.push_back("[SETTINGS]");
        PrintWrapped("  ", words);
        std::fprintf(stderr, "    %s\n", command.help);
    }
    std::vector<std::string> settings = {"SETTINGS:"};
    for (const std::string& word : OptionWords(kSettings)) settings.push_back(word);
    PrintWrapped("  ", settings);
    std::string names;
    for (const CompressionChoice& choice : kCompressionChoices) names += std::string(names.empty() ? "" : "|") + choice.toolName;
    std::fprintf(stderr, "    NAME: %s\n", names.c_str());
    std::fprintf(stderr, "    --dwa-level %d to %d (used by dwaa and dwab), --first-number %d to %d\n", kDwaLevelMin,
                 kDwaLevelMax, kFirstNumberMin, kFirstNumberMax);
    std::fprintf(stderr, "    entered in the module's own settings dialog as a person would, then OK\n");
    std::fprintf(stderr, "  exit status 2: an unknown command or option, a bad value, or settings the dialog refuses\n");
    return 2;
}

// Reads the options after a command's name. Returns false, with the reason, on any option the
// command does not take, a missing value or a bad one.
bool ParseOptions(const Command& command, int count, wchar_t** values, HostOptions* options) {
    for (int i = 0; i < count; ++i) {
        const OptionRule* found = nullptr;
        for (const OptionRule& rule : kOptionRules) {
            if ((rule.group & command.groups) != 0 && std::wcscmp(values[i], rule.name) == 0) found = &rule;
        }
        if (found == nullptr) {
            std::fprintf(stderr, "tavelin_host %s: unknown option %s\n", Narrow(command.name).c_str(), Narrow(values[i]).c_str());
            return false;
        }
        const wchar_t* value = nullptr;
        if (found->value != nullptr) {
            if (i + 1 == count) {
                std::fprintf(stderr, "tavelin_host: %s needs a value\n", Narrow(found->name).c_str());
                return false;
            }
            value = values[++i];
        }
        if (!found->apply(value, options)) {
            std::fprintf(stderr, "tavelin_host: bad value for %s: %s\n", Narrow(found->name).c_str(), Narrow(value).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    for (const Command& command : kCommands) {
        if (std::wcscmp(argv[1], command.name) != 0) continue;
        HostOptions options;
        options.job.showProgress = true;
        if (!ParseOptions(command, argc - 2, argv + 2, &options)) return Usage();
        return command.run(options);
    }
    return Usage();
}
