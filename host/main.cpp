// tavelin_host: a console stand-in for the host editor. Each command drives one of the
// module's entries the way the editor does; `export` runs an export of a generated clip.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "reference_host.h"

namespace {

struct Arguments {
    int count;
    wchar_t** values;
};

// Returns the value after option name, or fallback when it is absent.
const wchar_t* Option(Arguments arguments, const wchar_t* name, const wchar_t* fallback) {
    for (int i = 0; i + 1 < arguments.count; ++i) {
        if (std::wcscmp(arguments.values[i], name) == 0) return arguments.values[i + 1];
    }
    return fallback;
}

bool HasFlag(Arguments arguments, const wchar_t* name) {
    for (int i = 0; i < arguments.count; ++i) {
        if (std::wcscmp(arguments.values[i], name) == 0) return true;
    }
    return false;
}

bool ParseInteger(const wchar_t* text, int32_t* value) {
    wchar_t* end = nullptr;
    const long parsed = std::wcstol(text, &end, 10);
    if (end == text || *end != 0) return false;
    *value = static_cast<int32_t>(parsed);
    return true;
}

std::string Narrow(const wchar_t* text) { return Utf8FromText(std::u16string(reinterpret_cast<const char16_t*>(text))); }

// The module beside this program, as the build leaves them.
std::wstring DefaultModulePath() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    const size_t slash = path.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"tavelin.auo2";
}

// Loads the module named by --module (default: beside this program). Returns false, with a
// message, when it does not load.
bool LoadModuleOption(Arguments arguments, LoadedModule* loaded) {
    const std::wstring fallback = DefaultModulePath();
    const wchar_t* path = Option(arguments, L"--module", fallback.c_str());
    if (LoadOutputModule(path, loaded)) return true;
    std::fprintf(stderr, "tavelin_host: cannot load %s as an output module\n", Narrow(path).c_str());
    return false;
}

// Prints the module's settings summary as UTF-8, as the host shows it beside the format.
void PrintSummary(const OutputPluginTable* table) {
    SetConsoleOutputCP(CP_UTF8);
    std::printf("%s\n", Utf8FromText(table->describeSettings()).c_str());
}

int RunExportCommand(Arguments arguments) {
    const wchar_t* output = Option(arguments, L"--output", nullptr);
    if (output == nullptr) {
        std::fprintf(stderr, "tavelin_host export: --output PATH is required\n");
        return 2;
    }
    ExportJob job = DefaultExportJob(FullHostPath(Narrow(output)));
    ClipKind clip = kClipSample;
    const bool parsed = ParseClipKind(Narrow(Option(arguments, L"--clip", L"sample")).c_str(), &clip) &&
                        ParseInteger(Option(arguments, L"--width", L"1920"), &job.width) &&
                        ParseInteger(Option(arguments, L"--height", L"1080"), &job.height) &&
                        ParseInteger(Option(arguments, L"--frames", L"48"), &job.frameCount) &&
                        ParseInteger(Option(arguments, L"--abort-at", L"-1"), &job.abortAtFrame) &&
                        ParseInteger(Option(arguments, L"--null-at", L"-1"), &job.nullFrameAt) &&
                        ParseInteger(Option(arguments, L"--render-ms", L"0"), &job.renderMilliseconds) &&
                        job.renderMilliseconds >= 0;
    if (!parsed) {
        std::fprintf(stderr, "tavelin_host export: bad option value\n");
        return 2;
    }
    job.clip = clip;
    job.showProgress = !HasFlag(arguments, L"--quiet");

    LoadedModule loaded;
    if (!LoadModuleOption(arguments, &loaded)) return 2;
    if (HasFlag(arguments, L"--configure")) {
        loaded.table->configure(GetConsoleWindow(), loaded.module);
        PrintSummary(loaded.table);
    }
    std::printf("Exporting %d frames of %d x %d (%s clip) to %s\n", job.frameCount, job.width, job.height,
                ClipKindName(job.clip), Utf8FromText(job.outputPath).c_str());
    const ExportOutcome outcome = RunExport(loaded.table, job);
    UnloadOutputModule(&loaded);

    int fetched = 0;
    for (const CallbackEvent& event : outcome.log) fetched += event.kind == kCallbackFetch ? 1 : 0;
    std::printf("output returned %s after %d frames fetched\n", outcome.returned ? "true" : "false", fetched);
    return outcome.returned ? 0 : 1;
}

int RunConfigureCommand(Arguments arguments) {
    LoadedModule loaded;
    if (!LoadModuleOption(arguments, &loaded)) return 2;
    const bool returned = loaded.table->configure(GetConsoleWindow(), loaded.module);
    PrintSummary(loaded.table);
    UnloadOutputModule(&loaded);
    return returned ? 0 : 1;
}

int RunSummaryCommand(Arguments arguments) {
    LoadedModule loaded;
    if (!LoadModuleOption(arguments, &loaded)) return 2;
    PrintSummary(loaded.table);
    UnloadOutputModule(&loaded);
    return 0;
}

struct Command {
    const wchar_t* name;
    int (*run)(Arguments arguments);  // receives the arguments after the command's name
    const char* usage;
};

const Command kCommands[] = {
    {L"export", RunExportCommand,
     "export --output PATH [--module tavelin.auo2] [--clip sample|distinct] [--width 1920] [--height 1080]\n"
     "       [--frames 48] [--abort-at K] [--null-at K] [--render-ms R] [--quiet] [--configure]\n"
     "    runs `output` as the host does (after the settings dialog with --configure), spending R ms\n"
     "    of CPU rendering each frame before serving it;\n"
     "    exit 0 when it returned true, 1 when false"},
    {L"configure", RunConfigureCommand,
     "configure [--module tavelin.auo2]\n"
     "    opens the settings dialog through `configure`, then prints the summary (settings last as long as\n"
     "    the module stays loaded, so use export --configure to export with them)"},
    {L"summary", RunSummaryCommand, "summary [--module tavelin.auo2]\n    prints the text of `describeSettings`"},
};

int Usage() {
    std::fprintf(stderr, "usage: tavelin_host COMMAND [options]\n");
    for (const Command& command : kCommands) std::fprintf(stderr, "  %s\n", command.usage);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    for (const Command& command : kCommands) {
        if (std::wcscmp(argv[1], command.name) == 0) return command.run(Arguments{argc - 2, argv + 2});
    }
    return Usage();
}
