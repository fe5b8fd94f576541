// Running a program on the platform: the shared command-line options, the machine built from
// them, the window or a headless run, the script, shots and dumps at display-start changes, and
// the exit status.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/internal.h"
#include "platform/platform.h"

namespace host {
namespace {

constexpr int64_t kHeadlessMaxFlips = 100000;

struct RunState {
    std::string name;
    HostOptions options;
    int64_t maxFlips = -1;  // -1: no limit
    uint32_t keys = 0;      // key presses queued by the host
    bool window = false;    // the run is shown in a window
};

RunState run;

// Every message of the host is one line on standard error.
void Note(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void WriteOutputs(const std::vector<FlipOutput>& outputs, uint32_t flip,
                  bool (*write)(const std::string&, std::string&)) {
    for (const FlipOutput& output : outputs) {
        if (output.flip != flip) continue;
        std::string error;
        if (!write(output.file, error)) {
            Note(run.name + ": " + error);
            platform::EndProgram(1);
        }
    }
}

// Right after display-start change `count` (0: before the program starts): shots and dumps,
// then script events, then the --max-flips check.
void AfterDisplayStartChange(uint32_t count) {
    WriteOutputs(run.options.shots, count, WriteDisplayImage);
    WriteOutputs(run.options.dumps, count, WriteVideoMemory);
    detail::ApplyScript(count);
    if (count > 0) detail::WindowDisplayStartChanged();
    if (run.maxFlips >= 0 && count >= run.maxFlips) {
        Note(run.name + ": stopped after " + std::to_string(run.maxFlips) +
             " display-start changes (--max-flips)");
        platform::EndProgram(2);
    }
}

// A key wait with a window: once the script is used up it ends at once, as headless; otherwise
// (no script, or script events still to come) it waits for a real key.
void WaitKeyWithWindow() {
    if (detail::ScriptGiven() && detail::ScriptUsedUp()) return;
    detail::WindowWaitKey();
}

// --- options ---------------------------------------------------------------------------------

bool ParseNumber(const std::string& text, int64_t& value) {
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
};

// Parses the options. Returns -1 to go on, otherwise the exit status (--help: 0).
int ParseOptions(int argc, char** argv, const std::string& name, ParsedOptions& parsed,
                 void (*addOptions)(CLI::App&)) {
    CLI::App app{"Runs " + name + " on the emulated PC, in a window or headless.", name};
    app.set_help_flag("-h,--help", "Print this help and exit");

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
                   "display-start change")
        ->type_name("FILE");
    app.add_option("--shot", shots,
                   "Write the page on display right after the N-th display-start change (PNG, or "
                   "PPM for .ppm); may repeat")
        ->type_name("N:FILE")
        ->expected(1)
        ->take_all()
        ->check(FlipOutputCheck());
    app.add_option("--dump-vram", dumps,
                   "Write all of video memory raw right after the N-th display-start change; may "
                   "repeat")
        ->type_name("N:FILE")
        ->expected(1)
        ->take_all()
        ->check(FlipOutputCheck());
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

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help() << std::flush;
        return 0;
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        for (char& c : message) c = c == '\n' ? ' ' : c;
        while (!message.empty() && message.back() == ' ') message.pop_back();
        Note(name + ": " + message);
        return 1;
    }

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

bool ReadScript(const std::string& file, std::vector<ScriptEvent>& events) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Note(run.name + ": cannot read the script " + file + ": " + std::strerror(errno));
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    int line = 0;
    std::string reason;
    if (!ParseScript(text.str(), events, line, reason)) {
        Note(file + ":" + std::to_string(line) + ": " + reason);
        return false;
    }
    return true;
}

void EndRun() {
    platform::SetHostHooks(platform::HostHooks{});
    detail::CloseWindow();
    detail::StopScript();
    std::fflush(stdout);
}

}  // namespace

uint32_t HostKeyPresses() {
    return run.keys;
}

bool HostInputExpected() {
    return run.window || (detail::ScriptGiven() && !detail::ScriptUsedUp());
}

namespace detail {

void FeedHostKey() {
    ++run.keys;
    platform::FeedKey();
}

}  // namespace detail

int RunProgram(int argc, char** argv, const char* name, void (*entry)()) {
    return RunProgram(argc, argv, name, entry, nullptr);
}

int ParseCommandLine(int argc, char** argv, const std::string& name, HostOptions& options,
                     platform::MachineConfig& machine) {
    ParsedOptions parsed;
    const int status = ParseOptions(argc, argv, name, parsed, nullptr);
    options = parsed.host;
    machine = parsed.machine;
    return status;
}

int RunProgram(int argc, char** argv, const char* name, void (*entry)(),
               void (*addOptions)(CLI::App&)) {
    EndRun();
    run = RunState{};
    run.name = name;

    ParsedOptions parsed;
    if (const int status = ParseOptions(argc, argv, run.name, parsed, addOptions); status >= 0)
        return status;
    run.options = parsed.host;

    std::vector<ScriptEvent> events;
    if (!run.options.scriptFile.empty()) {
        if (!ReadScript(run.options.scriptFile, events)) return 1;
        detail::StartScript(std::move(events));
    }

    int status = 0;
    try {
        platform::ResetMachine(parsed.machine);

        bool window = false;
        if (!run.options.headless && detail::DisplayAvailable()) {
            detail::WindowOptions windowOptions;
            windowOptions.title = run.name;
            windowOptions.scale = run.options.scale;
            windowOptions.fullscreen = run.options.fullscreen;
            windowOptions.feedPointer = !detail::ScriptGiven();
            std::string error;
            window = detail::OpenWindow(windowOptions, error);
            if (!window) {
                Note(run.name + ": running headless, no window (cannot open one: " + error + ")");
            }
        } else {
            Note(run.name + ": running headless, no window");
        }
        run.window = window;
        run.maxFlips = run.options.maxFlips >= 0 ? run.options.maxFlips
                       : window                  ? -1
                                                 : kHeadlessMaxFlips;

        platform::HostHooks hooks;
        hooks.displayStartChanged = AfterDisplayStartChange;
        if (window) {
            hooks.poll = detail::WindowPoll;
            hooks.waitKey = WaitKeyWithWindow;
            hooks.retrace = detail::WindowRetrace;
            hooks.realTime = true;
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
    EndRun();
    return status;
}

}  // namespace host
