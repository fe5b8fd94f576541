// Running a program on the platform: the shared command-line options, the machine built from
// them, the window or a headless run, the script, shots and dumps at display-start changes, and
// the exit status.

#include <signal.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/command_line.h"
#include "host/host.h"
#include "host/internal.h"
#include "platform/platform.h"

namespace host {
namespace {

constexpr int64_t kHeadlessMaxFlips = 100000;
constexpr size_t kMaxScriptBytes = size_t{64} << 20;  // a recording of many hours
constexpr int kInterruptedStatus = 130;               // as a shell reports Ctrl+C

struct RunState {
    std::string name;
    std::string title;  // the program's own title; empty: its name
    HostOptions options;
    int64_t maxFlips = -1;  // -1: no limit
    uint32_t keys = 0;      // key presses handed to the machine by the host
    uint32_t flips = 0;     // the last display-start change seen
    bool window = false;    // the run is shown in a window
    std::vector<bool> shotsTaken, dumpsTaken;
    int64_t scriptEndedAt = -1;   // the change at which the script's last event was handed over
    bool scriptAnswered = false;  // the program has shown what follows from the last event
};

RunState run;

// Set by the SIGINT and SIGTERM handler; the run ends at the next platform call.
volatile sig_atomic_t interrupted = 0;
// Set while the window opens or closes: SDL may wait there for the display (for a report about
// a window destroyed from outside, say), where no platform call comes to end the run.
volatile sig_atomic_t inWindowSetUp = 0;
char interruptNote[160] = "interrupted\n";  // "<program>: interrupted", for the handler
size_t interruptNoteLength = 12;

// The first signal ends the run in order at the next platform call. A second one, or one while
// SDL may be blocked, ends the process at once: the recording is already on disk line by line.
extern "C" void OnInterrupt(int) {
    if (interrupted || inWindowSetUp) {
        if (write(STDERR_FILENO, interruptNote, interruptNoteLength) < 0) {
            // nothing more can be said
        }
        _exit(kInterruptedStatus);
    }
    interrupted = 1;
}

// Marks the window's opening or closing for the handler, also when it ends in an exception.
struct WindowSetUp {
    WindowSetUp() { inWindowSetUp = 1; }
    ~WindowSetUp() { inWindowSetUp = 0; }
    WindowSetUp(const WindowSetUp&) = delete;
    WindowSetUp& operator=(const WindowSetUp&) = delete;
};

void EndIfInterrupted() {
    if (interrupted) platform::EndProgram(kInterruptedStatus);
}

// Every message of the host is one line on standard error.
void Note(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

// A fatal line of the toolkit or a run-time error: on standard error with the program's name.
void ReportFatal(std::string_view text) {
    Note(run.name + ": " + std::string(text));
}

void WriteOutputs(const std::vector<FlipOutput>& outputs, std::vector<bool>& taken, uint32_t flip,
                  bool (*write)(const std::string&, std::string&)) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].flip != flip) continue;
        taken[i] = true;  // tried: a failure is reported here, not again at the end
        std::string error;
        if (!write(outputs[i].file, error)) {
            Note(run.name + ": " + error);
            platform::EndProgram(1);
        }
    }
}

// Shots and dumps whose change never came: the run still ends with its own status.
void WarnOutputsNotTaken(const std::vector<FlipOutput>& outputs, const std::vector<bool>& taken,
                         const char* what) {
    for (size_t i = 0; i < outputs.size() && i < taken.size(); ++i) {
        if (taken[i]) continue;
        Note(run.name + ": warning: " + what + " " + outputs[i].file + " not written: the run " +
             "ended after " + std::to_string(run.flips) + " display-start changes, before change " +
             std::to_string(outputs[i].flip));
    }
}

bool AllTaken(const std::vector<bool>& taken) {
    for (const bool t : taken) {
        if (!t) return false;
    }
    return true;
}

// The script's last event is answered once the program has read every key handed to it and a
// display-start change followed, or it waits for input again. A key still unread at the second
// change after the last event is one the program does not read (the demonstration reads none).
void NoteScriptProgress(uint32_t count) {
    if (!detail::ScriptGiven() || run.scriptAnswered) return;
    if (!detail::ScriptUsedUp() || detail::InputQueued()) return;
    if (run.scriptEndedAt < 0) {
        run.scriptEndedAt = count;
        return;
    }
    if (count > run.scriptEndedAt + (platform::KeysUnread() > 0 ? 1 : 0)) {
        run.scriptAnswered = true;
    }
}

// A headless run with a script ends once the script's last event is answered and every shot and
// dump has been written: nothing more can come of it. Without shots or dumps it runs on to the
// program's own end.
void EndIfNothingMoreToDo() {
    if (run.window || !run.scriptAnswered) return;
    if (run.shotsTaken.empty() && run.dumpsTaken.empty()) return;
    if (AllTaken(run.shotsTaken) && AllTaken(run.dumpsTaken)) platform::EndProgram(0);
}

// Right after display-start change `count` (0: before the program starts): shots and dumps,
// then the input due (script events, then what the window received), then the --max-flips
// check.
void AfterDisplayStartChange(uint32_t count) {
    run.flips = count;
    WriteOutputs(run.options.shots, run.shotsTaken, count, WriteDisplayImage);
    WriteOutputs(run.options.dumps, run.dumpsTaken, count, WriteVideoMemory);
    detail::InputAtDisplayStartChange(count);
    detail::ApplyScript(count);
    detail::WindowDisplayStartChanged();
    detail::DeliverInput();
    EndIfInterrupted();
    if (run.maxFlips >= 0 && count >= run.maxFlips) {
        Note(run.name + ": stopped after " + std::to_string(run.maxFlips) +
             " display-start changes (--max-flips)");
        platform::EndProgram(2);
    }
    NoteScriptProgress(count);
    EndIfNothingMoreToDo();
}

// A key wait with a window: once the script is used up it ends at once, as headless; otherwise
// (no script, or script events still to come) it waits for a real key.
// The program reads no frames while it waits, so everything queued is handed over first.
void WaitKeyWithWindow() {
    const uint32_t keys = run.keys;
    detail::DeliverAllInput();
    if (run.keys != keys) return;
    if (detail::ScriptGiven() && detail::ScriptUsedUp()) return;
    detail::WindowWaitKey();
}

// Headless, a wait ends at once; one with nothing left to read answers the script's last event.
void WaitKeyHeadless() {
    detail::DeliverAllInput();
    if (detail::ScriptGiven() && detail::ScriptUsedUp() && !detail::InputQueued() &&
        platform::KeysUnread() == 0) {
        run.scriptAnswered = true;
    }
}

void PollWithWindow() {
    detail::WindowPoll();
    EndIfInterrupted();
}

// --- options ---------------------------------------------------------------------------------

// A plain decimal number. A leading zero is refused: the options' own conversion would read
// "0512" as octal 330 after the check passed it as 512.
bool ParseNumber(const std::string& text, int64_t& value) {
    const size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() > first + 1 && text[first] == '0') return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

// "N:FILE" for --shot and --dump-vram.
bool ParseFlipOutput(const std::string& text, FlipOutput& output) {
    const size_t colon = text.find(':');
    int64_t flip = 0;
    if (colon == std::string::npos || !ParseNumber(text.substr(0, colon), flip) || flip < 0 ||
        flip > UINT32_MAX || colon + 1 == text.size()) {
        return false;
    }
    output.flip = static_cast<uint32_t>(flip);
    output.file = text.substr(colon + 1);
    return true;
}

CLI::Validator WholeNumber(int64_t minimum, int64_t maximum) {
    return CLI::Validator(
        [minimum, maximum](std::string& text) {
            int64_t value = 0;
            if (ParseNumber(text, value) && value >= minimum && value <= maximum)
                return std::string();
            return "expected a whole number from " + std::to_string(minimum) + " to " +
                   std::to_string(maximum) + ", got '" + text + "'";
        },
        "");
}

CLI::Validator FlipOutputCheck() {
    return CLI::Validator(
        [](std::string& text) {
            FlipOutput output;
            return ParseFlipOutput(text, output)
                       ? std::string()
                       : "expected N:FILE (a display-start change number and a file name), got '" +
                             text + "'";
        },
        "");
}

CLI::Validator ShotCheck() {
    return CLI::Validator(
        [](std::string& text) {
            FlipOutput output;
            if (!ParseFlipOutput(text, output)) {
                return "expected N:FILE (a display-start change number and a file name), got '" +
                       text + "'";
            }
            if (!detail::ImageTypeKnown(output.file)) {
                return "cannot tell the image type of " + output.file +
                       ": the name must end in .png or .ppm";
            }
            return std::string();
        },
        "");
}

CLI::Validator VramCheck() {
    return CLI::Validator(
        [](std::string& text) {
            int64_t kb = 0;
            if (ParseNumber(text, kb) && kb >= 256 && kb <= 65536 && kb % 64 == 0)
                return std::string();
            return "video memory must be a multiple of 64 KB from 256 to 65536, got '" + text + "'";
        },
        "");
}

CLI::Validator GranularityCheck() {
    return CLI::Validator(
        [](std::string& text) {
            int64_t kb = 0;
            if (ParseNumber(text, kb) && kb >= 1 && kb <= 64 && (kb & (kb - 1)) == 0) {
                return std::string();
            }
            return "the window granularity must be 1, 2, 4, 8, 16, 32 or 64 KB, got '" + text + "'";
        },
        "");
}

CLI::Validator ReadableDirectoryCheck() {
    return CLI::Validator(
        [](std::string& text) {
            std::error_code ec;
            if (std::filesystem::is_directory(text, ec) && access(text.c_str(), R_OK | X_OK) == 0) {
                return std::string();
            }
            return "not a readable directory: " + text;
        },
        "");
}

struct ParsedOptions {
    HostOptions host;
    platform::MachineConfig machine;
    // The options that shape what the program does, as command-line words ("--vram=256", then
    // "--" and the program's file arguments): what a recording carries.
    std::vector<std::string> settings;
    // Each option given, by every name it answers to, with its values as given ("--clock 100").
    std::map<std::string, std::string> given;
    // The values of each option given, by every name it answers to.
    std::map<std::string, std::vector<std::string>> givenValues;
    std::string positionalGiven;  // the file arguments given, joined; empty: none
    bool endOfOptions = false;    // "--" was given
    // Every name of every option a script may set, and whether the program takes files.
    std::set<std::string> settingNames;
    bool takesFiles = false;
};

// Options that say only how a run is watched, fed or kept; the rest shape what the program
// does, and a recording carries them.
bool WatchesTheRun(const CLI::Option& option) {
    static const std::set<std::string> kWatching = {
        "help", "headless",  "scale",  "fullscreen", "script",
        "shot", "dump-vram", "record", "max-flips",  "version"};
    for (const std::string& name : option.get_lnames()) {
        if (kWatching.count(name) > 0) return true;
    }
    return option.get_lnames().empty() && option.nonpositional();  // short names only: -h
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The word an option is written as: its first long name, or its short name.
std::string OptionWord(const CLI::Option& option) {
    if (!option.get_lnames().empty()) return "--" + option.get_lnames().front();
    return option.get_snames().empty() ? std::string() : "-" + option.get_snames().front();
}

void CollectSettings(const CLI::App& app, int argc, char** argv, ParsedOptions& parsed) {
    std::vector<std::string> files;
    for (const CLI::Option* option : app.get_options()) {
        if (!WatchesTheRun(*option)) {
            for (const std::string& n : option->get_lnames()) parsed.settingNames.insert("--" + n);
            for (const std::string& n : option->get_snames()) parsed.settingNames.insert("-" + n);
            parsed.takesFiles |= !option->nonpositional();
        }
        if (option->count() == 0) continue;
        if (!option->nonpositional()) {
            parsed.positionalGiven = Joined(option->results());
            if (!WatchesTheRun(*option)) {
                files.insert(files.end(), option->results().begin(), option->results().end());
            }
            continue;
        }
        const std::string word = OptionWord(*option);
        const bool flag = option->get_items_expected_max() == 0;
        const std::string shown = flag ? word : word + " " + Joined(option->results());
        for (const std::string& name : option->get_lnames()) {
            parsed.given["--" + name] = shown;
            parsed.givenValues["--" + name] = option->results();
        }
        for (const std::string& name : option->get_snames()) {
            parsed.given["-" + name] = shown;
            parsed.givenValues["-" + name] = option->results();
        }
        if (WatchesTheRun(*option)) continue;
        if (flag) {
            parsed.settings.push_back(word);
            continue;
        }
        for (std::string value : option->results()) {
            // The directory as an absolute path, so that the replay finds it from anywhere.
            std::error_code ec;
            const std::filesystem::path absolute = std::filesystem::absolute(value, ec);
            if (word == "--dir" && !ec) value = absolute.lexically_normal();
            parsed.settings.push_back(word + (word.starts_with("--") ? "=" : "") + value);
        }
    }
    if (!files.empty()) {
        parsed.settings.push_back("--");
        parsed.settings.insert(parsed.settings.end(), files.begin(), files.end());
    }
    for (int i = 1; i < argc; ++i) parsed.endOfOptions |= std::strcmp(argv[i], "--") == 0;
}

// Parses the options. Returns -1 to go on, otherwise the exit status (--help, --version: 0).
// `source` names where the words came from in a message, when not the command line alone. A probe
// only finds out which options the words give: nothing is required and nothing is printed.
int ParseOptions(int argc, char** argv, const std::string& name, ParsedOptions& parsed,
                 void (*addOptions)(CLI::App&), const std::string& source = {},
                 bool probe = false) {
    CLI::App app{"Runs " + name + " on the emulated PC, in a window or headless.", name};
    AddStandardFlags(app, name);
    app.footer(
        "Keys of the host in a window (the program never sees them; the title shows them for "
        "a few seconds):\n" +
        detail::HostKeysHelp(name));

    HostOptions& host = parsed.host;
    platform::MachineConfig& machine = parsed.machine;
    std::vector<std::string> shots, dumps;
    int64_t clock = 0, vramKB = machine.videoMemoryKB, granularityKB = machine.windowGranularityKB;
    int64_t emsPages = machine.emsPages;
    std::string directory;
    bool noVesa = false, noMouse = false;

    app.add_flag("--headless", host.headless,
                 "Run without a window (also when there is no display)");
    app.add_option("--scale", host.scale, "Window size as a multiple of the mode (default: fit)")
        ->type_name("N")
        ->check(WholeNumber(1, 16));
    app.add_flag("--fullscreen", host.fullscreen, "Show the window desktop-fullscreen");
    app.add_option("--script", host.scriptFile,
                   "Input script: 'N X Y BUTTONS' or 'N key' a line, fed right after the N-th "
                   "display-start change; '#! --OPTION=VALUE' lines set options as the command "
                   "line would (its own win). Headless, the run ends once the program has answered "
                   "the script's last event and every --shot and --dump-vram is written")
        ->type_name("FILE");
    app.add_option("--shot", shots,
                   "Write the page on display right after the N-th display-start change (PNG, or "
                   "PPM for .ppm); may repeat")
        ->type_name("N:FILE")
        ->expected(1)
        ->take_all()
        ->allow_extra_args(false)
        ->check(ShotCheck());
    app.add_option("--dump-vram", dumps,
                   "Write all of video memory raw right after the N-th display-start change; may "
                   "repeat")
        ->type_name("N:FILE")
        ->expected(1)
        ->take_all()
        ->allow_extra_args(false)
        ->check(FlipOutputCheck());
    app.add_option("--record", host.recordFile,
                   "Write the pointer and key events the program was given to FILE, in the "
                   "--script format, after the settings of the run (the clock, kept at the start's "
                   "time of day, --dir, --vram, the program's own options and files, ...), so "
                   "that --script FILE alone replays the run frame for frame")
        ->type_name("FILE");
    app.add_option("--max-flips", host.maxFlips,
                   "Stop after N display-start changes, status 2 (default 100000 headless, no "
                   "limit with a window)")
        ->type_name("N")
        ->check(WholeNumber(0, UINT32_MAX));
    app.add_option("--clock", clock, "Time of day of the emulated PC, in seconds since midnight")
        ->type_name("SECONDS")
        ->check(WholeNumber(0, 86399));
    app.add_option("--dir", directory, "The DOS current directory (default: the working directory)")
        ->type_name("DIR")
        ->check(ReadableDirectoryCheck());
    app.add_option("--vram", vramKB,
                   "Video memory in KB: a multiple of 64, at least 256 (default 16384)")
        ->type_name("KB")
        ->check(VramCheck());
    app.add_option("--win-granularity", granularityKB,
                   "VESA window granularity in KB: 1, 2, 4, 8, 16, 32 or 64 (default 64)")
        ->type_name("KB")
        ->check(GranularityCheck());
    app.add_option(
           "--ems-pages", emsPages,
           "Expanded memory in 16 KB pages, 0 to 32768; 0 installs no manager (default 1024)")
        ->type_name("N")
        ->check(WholeNumber(0, 32768));
    app.add_flag("--no-vesa", noVesa, "No VESA BIOS extension");
    app.add_flag("--no-mouse", noMouse, "No mouse driver");
    if (addOptions) addOptions(app);
    if (probe) {
        for (CLI::Option* option : app.get_options()) option->required(false);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        if (!probe) std::cout << app.help() << std::flush;
        return 0;
    } catch (const CLI::CallForVersion&) {
        if (!probe) std::cout << VersionLine(name) << "\n" << std::flush;
        return 0;
    } catch (const CLI::ParseError& e) {
        if (!probe) {
            Note(name + ": " + PlainParseError(e) + source + " (" + name +
                 " --help lists the options)");
        }
        return 1;
    }
    CollectSettings(app, argc, argv, parsed);

    for (const std::string& text : shots) ParseFlipOutput(text, host.shots.emplace_back());
    for (const std::string& text : dumps) ParseFlipOutput(text, host.dumps.emplace_back());
    machine.videoMemoryKB = static_cast<uint32_t>(vramKB);
    machine.windowGranularityKB = static_cast<uint16_t>(granularityKB);
    machine.emsPages = static_cast<uint32_t>(emsPages);
    machine.vesa = !noVesa;
    machine.mouse = !noMouse;
    if (app.count("--clock") > 0) machine.clockSeconds = static_cast<uint32_t>(clock);
    if (!directory.empty()) machine.dosDirectory = directory;
    return -1;
}

bool ReadScript(const std::string& file, std::vector<ScriptEvent>& events,
                std::vector<std::string>& settings) {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) {
        Note(run.name + ": cannot read the script " + file + ": it is a directory");
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Note(run.name + ": cannot read the script " + file + ": " + std::strerror(errno));
        return false;
    }
    // Read in pieces up to the limit, so that no file (or device) makes a giant allocation.
    std::string text;
    char piece[65536];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        text.append(piece, static_cast<size_t>(in.gcount()));
        if (text.size() > kMaxScriptBytes) {
            Note(run.name + ": the script " + file + " is larger than " +
                 std::to_string(kMaxScriptBytes >> 20) + " MB");
            return false;
        }
    }
    if (in.bad()) {
        Note(run.name + ": cannot read the script " + file + ": " + std::strerror(errno));
        return false;
    }
    int line = 0;
    std::string reason;
    if (!ParseScript(text, events, line, reason)) {
        Note(run.name + ": " + file + ":" + std::to_string(line) + ": " + reason);
        return false;
    }
    settings = ScriptSettings(text);
    return true;
}

// Whether a script's setting says what the command line gives: the same value, or for --dir the
// same folder however written.
bool SettingAgrees(const std::string& name, const std::string& word,
                   const std::vector<std::string>& given) {
    const bool long_ = word.starts_with("--");
    const size_t equals = word.find('=');
    if (long_ ? equals == std::string::npos : word.size() <= 2) return true;  // a flag
    const std::string value = long_ ? word.substr(equals + 1) : word.substr(2);
    if (given.size() != 1) return false;
    if (name != "--dir") return given.front() == value;
    std::error_code ec;
    return std::filesystem::equivalent(given.front(), value, ec) && !ec;
}

// The command line with a script's settings put in: each setting whose option the command line
// does not give (those it gives win, with a note), the file arguments when the command line
// names none; a setting the command line gives alike is taken without a word. False, with a
// message, for a setting that is no option of the program's or one that only says how a run is
// watched.
bool MergeSettings(const std::vector<std::string>& settings, const std::string& file,
                   const ParsedOptions& commandLine, int argc, char** argv,
                   std::vector<std::string>& words) {
    std::vector<std::string> options, files;
    bool inFiles = false;
    for (const std::string& word : settings) {
        if (!inFiles && word == "--") {
            inFiles = true;
            continue;
        }
        (inFiles ? files : options).push_back(word);
    }
    std::vector<std::string> kept;
    for (const std::string& word : options) {
        const size_t equals = word.find('=');
        const std::string name =
            word.starts_with("--") ? word.substr(0, equals) : word.substr(0, 2);
        if (commandLine.settingNames.count(name) == 0) {
            Note(run.name + ": " + file + ": the setting '" + word + "' is not an option " +
                 run.name + " takes from a script");
            return false;
        }
        if (const auto it = commandLine.given.find(name); it != commandLine.given.end()) {
            if (!SettingAgrees(name, word, commandLine.givenValues.at(name))) {
                Note(run.name + ": " + it->second + " of the command line, not " + word + " of " +
                     file);
            }
            continue;
        }
        kept.push_back(word);
    }
    words.assign(argv, argv + argc);
    words.insert(words.begin() + 1, kept.begin(), kept.end());
    if (!files.empty() && !commandLine.positionalGiven.empty()) {
        Note(run.name + ": the files of the command line (" + commandLine.positionalGiven +
             "), not those of " + file + " (" + Joined(files) + ")");
    } else if (!files.empty()) {
        if (!commandLine.takesFiles) {
            Note(run.name + ": " + file + ": " + run.name + " takes no files, but the script " +
                 "names " + Joined(files));
            return false;
        }
        if (!commandLine.endOfOptions) words.push_back("--");
        words.insert(words.end(), files.begin(), files.end());
    }
    return true;
}

// The --script of a command line, found before it is parsed (the last one; none after "--").
std::string ScriptOnCommandLine(int argc, char** argv) {
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") break;
        if (word == "--script" && i + 1 < argc) file = argv[++i];
        if (word.starts_with("--script=")) file = word.substr(9);
    }
    return file;
}

// Seconds since midnight, local time, as the machine's clock reads it when not set.
uint32_t LocalTimeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return static_cast<uint32_t>(now % 86400);
    return static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

void EndRun() {
    platform::SetHostHooks(platform::HostHooks{});
    {
        const WindowSetUp setUp;
        detail::CloseWindow();
    }
    detail::StopScript();
    detail::ResetInput();
    std::fflush(stdout);
}

// Ctrl+C and SIGTERM end the run in order (status 130), with the recording closed.
struct InterruptHandlers {
    struct sigaction oldInt {
    }, oldTerm{};
    InterruptHandlers() {
        interrupted = 0;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt);
        sigaction(SIGTERM, &action, &oldTerm);
    }
    ~InterruptHandlers() {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
    }
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;
};

}  // namespace

uint32_t HostKeyPresses() {
    return run.keys;
}

void SetWindowTitle(const std::string& title) {
    run.title = title;
    detail::ShowWindowTitle();
}

std::string WindowTitle() {
    return run.title.empty() ? run.name : run.title;
}

bool HostInputExpected() {
    return run.window || (detail::ScriptGiven() && !run.scriptAnswered) || detail::InputQueued();
}

namespace detail {

void HostNote(const std::string& text) {
    Note(run.name + ": " + text);
}

void EndIfInterrupted() {
    host::EndIfInterrupted();
}

uint32_t DisplayStartChanges() {
    return run.flips;
}

void FeedHostKey(uint16_t key) {
    ++run.keys;
    platform::FeedKey(key);
}

}  // namespace detail

int RunProgram(int argc, char** argv, const char* name, void (*entry)()) {
    return RunProgram(argc, argv, name, entry, nullptr);
}

int ParseCommandLine(int argc, char** argv, const std::string& name, HostOptions& options,
                     platform::MachineConfig& machine) {
    return ParseCommandLine(argc, argv, name, options, machine, nullptr);
}

int ParseCommandLine(int argc, char** argv, const std::string& name, HostOptions& options,
                     platform::MachineConfig& machine, void (*addOptions)(CLI::App&)) {
    ParsedOptions parsed;
    const int status = ParseOptions(argc, argv, name, parsed, addOptions);
    options = parsed.host;
    machine = parsed.machine;
    return status;
}

void RegisterImageReaders() {
#ifdef VORANTH_HAVE_PNG
    import::RegisterImageFormat(detail::kPngFormat);
#endif
#ifdef VORANTH_HAVE_JPEG
    import::RegisterImageFormat(detail::kJpegFormat);
#endif
}

int RunProgram(int argc, char** argv, const char* name, void (*entry)(),
               void (*addOptions)(CLI::App&)) {
    RegisterImageReaders();
    EndRun();
    run = RunState{};
    run.name = name;
    const int length =
        std::snprintf(interruptNote, sizeof interruptNote, "%s: interrupted\n", name);
    interruptNoteLength =
        length > 0 ? std::min(static_cast<size_t>(length), sizeof interruptNote - 1) : 0;

    // A script's settings join the command line before it is parsed: a recording needs no
    // other option to replay.
    std::vector<std::string> words(argv, argv + argc);
    std::vector<ScriptEvent> events;
    const std::string scriptFile = ScriptOnCommandLine(argc, argv);
    std::string source;
    if (!scriptFile.empty()) {
        std::vector<std::string> settings;
        if (!ReadScript(scriptFile, events, settings)) return 1;
        ParsedOptions commandLine;
        // A command line that does not parse, or asks for help, is answered below as it is.
        if (!settings.empty() &&
            ParseOptions(argc, argv, run.name, commandLine, addOptions, {}, true) < 0) {
            if (!MergeSettings(settings, scriptFile, commandLine, argc, argv, words)) return 1;
            source = " (with the settings of " + scriptFile + ")";
        }
    }
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);

    ParsedOptions parsed;
    if (const int status = ParseOptions(static_cast<int>(words.size()), args.data(), run.name,
                                        parsed, addOptions, source);
        status >= 0) {
        return status;
    }
    run.options = parsed.host;
    if (!run.options.scriptFile.empty()) {
        std::vector<std::string> settings;
        if (run.options.scriptFile != scriptFile &&
            !ReadScript(run.options.scriptFile, events, settings)) {
            return 1;
        }
        detail::StartScript(std::move(events));
    }
    // A recorded run keeps the folder it ran in, absolute, so that its replay from anywhere finds
    // its files.
    if (!run.options.recordFile.empty() && parsed.given.count("--dir") == 0) {
        std::error_code ec;
        const std::filesystem::path folder =
            std::filesystem::absolute(parsed.machine.dosDirectory, ec).lexically_normal();
        if (!ec) parsed.settings.insert(parsed.settings.begin(), "--dir=" + folder.string());
    }
    // A recorded run keeps the time of day it started at, so that its replay sees the same.
    if (!run.options.recordFile.empty() && !parsed.machine.clockSeconds) {
        parsed.machine.clockSeconds = LocalTimeOfDay();
        parsed.settings.insert(parsed.settings.begin(),
                               "--clock=" + std::to_string(*parsed.machine.clockSeconds));
    }
    run.shotsTaken.assign(run.options.shots.size(), false);
    run.dumpsTaken.assign(run.options.dumps.size(), false);
    if (!run.options.recordFile.empty()) {
        std::string error;
        if (!detail::StartRecording(run.options.recordFile, parsed.settings, error)) {
            Note(run.name + ": " + error);
            EndRun();
            return 1;
        }
    }

    const InterruptHandlers interruptHandlers;
    int status = 0;
    try {
        platform::ResetMachine(parsed.machine);

        // A headless run that was asked for says nothing of it; one that was not says why.
        bool window = false;
        if (!run.options.headless && !detail::DisplayAvailable()) {
            Note(run.name +
                 ": no display (DISPLAY and WAYLAND_DISPLAY are not set): running headless, no "
                 "window");
        } else if (!run.options.headless) {
            detail::WindowOptions windowOptions;
            windowOptions.title = run.name;
            windowOptions.scale = run.options.scale;
            windowOptions.fullscreen = run.options.fullscreen;
            windowOptions.feedPointer = !detail::ScriptGiven();
            std::string error;
            {
                const WindowSetUp setUp;
                window = detail::OpenWindow(windowOptions, error);
            }
            if (!window) {
                Note(run.name + ": no display (cannot open a window: " + error +
                     "): running headless, no window");
            }
        }
        run.window = window;
        run.maxFlips = run.options.maxFlips >= 0 ? run.options.maxFlips
                       : window                  ? -1
                                                 : kHeadlessMaxFlips;

        platform::HostHooks hooks;
        hooks.displayStartChanged = AfterDisplayStartChange;
        hooks.fatalMessage = ReportFatal;
        if (window) {
            hooks.poll = PollWithWindow;
            hooks.waitKey = WaitKeyWithWindow;
            hooks.retrace = detail::WindowRetrace;
#ifndef __EMSCRIPTEN__
            hooks.realTime = true;  // the web page's retrace hook waits for the browser instead
#endif
        } else {
            hooks.poll = EndIfInterrupted;
            hooks.waitKey = WaitKeyHeadless;
        }
        platform::SetHostHooks(hooks);

        AfterDisplayStartChange(0);
        entry();
    } catch (const platform::ProgramEnd& end) {
        status = end.status;
    } catch (const std::exception& e) {
        Note(run.name + ": " + e.what());
        status = 1;
    }
    if (status == kInterruptedStatus && interrupted) Note(run.name + ": interrupted");
    std::string recordError;
    if (!detail::StopRecording(&recordError)) {
        Note(run.name + ": " + recordError);
        if (status == 0) status = 1;
    }
    WarnOutputsNotTaken(run.options.shots, run.shotsTaken, "shot");
    WarnOutputsNotTaken(run.options.dumps, run.dumpsTaken, "video-memory dump");
    EndRun();
#ifdef __EMSCRIPTEN__
    // On the page, main has long returned to the browser at the program's first wait: its status
    // reaches the page only through an explicit exit.
    emscripten_force_exit(status);
#endif
    return status;
}

}  // namespace host
