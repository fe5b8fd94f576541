#pragma once
/// @file
/// The host side of the platform: the window the emulated display is shown in, the real pointer
/// and keyboard, the input script, screenshots and video-memory dumps, and the command-line
/// options every program built on the platform shares.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace CLI {
class App;
}

/// The host: window, options, input script and screenshots.
namespace host {

/// A file to write after a given page flip (--shot, --dump-vram).
struct FlipOutput {
    uint32_t flip = 0;  ///< right after this display-start change
    std::string file;   ///< the file name, as given
};

/// One line of an input script: right after display-start change `flip`, either a pointer
/// report or a key press ('N key', or 'N key NAME' with a name platform::KeyNamed takes).
struct ScriptEvent {
    uint32_t flip = 0;     ///< display-start changes before the event (0: before the start)
    bool key = false;      ///< true: a key press; false: a pointer report
    int x = 0;             ///< pointer column of a report
    int y = 0;             ///< pointer row of a report
    uint16_t buttons = 0;  ///< button mask of a report: 1 left, 2 right, 4 middle
    uint16_t keyCode = 0;  ///< the named key as platform::ReadKey returns it; 0: not named
};

/// The host options of the command line (see --help), as ParseCommandLine fills them.
struct HostOptions {
    bool headless = false;          ///< --headless, or no display
    int scale = 0;                  ///< --scale; 0: fit to the desktop
    bool fullscreen = false;        ///< --fullscreen
    std::string scriptFile;         ///< --script: the input script, or empty
    std::string recordFile;         ///< --record: where the session is recorded, or empty
    std::vector<FlipOutput> shots;  ///< --shot: screenshots
    std::vector<FlipOutput> dumps;  ///< --dump-vram: raw video memory
    int64_t maxFlips = -1;          ///< -1: the default (100,000 headless, none with a window)
};

/// Parses a script; on a malformed line returns false with its number (from 1) and the reason.
/// Lines starting with '#' are comments, among them the settings that ScriptSettings reads.
bool ParseScript(const std::string& text, std::vector<ScriptEvent>& events, int& errorLine,
                 std::string& reason);

/// The settings a script carries: every line that starts with "#! " gives the rest of the line
/// (a final CR dropped) as one command-line word, in file order, e.g. "--clock=41000",
/// "--vram=256", "--no-mouse", or "--" followed by one line for each of the program's file
/// arguments. A recording (--record) starts with the settings of its run; --script applies them,
/// the command line's own options winning. Empty words are skipped; nothing is checked here.
std::vector<std::string> ScriptSettings(const std::string& text);

/// Writes an image of the display as PNG (a name ending in ".png") or binary PPM (".ppm"); any
/// other name is refused.
bool WriteDisplayImage(const std::string& file, std::string& error);
/// Writes a given image the same way.
bool WriteImageFile(const platform::DisplayImage& image, const std::string& file,
                    std::string& error);
/// Writes all of video memory, raw.
bool WriteVideoMemory(const std::string& file, std::string& error);

/// Key presses the host has handed to the machine so far in this run (real keyboard and script;
/// they arrive at display-start changes, or at once during a key wait): a program that must
/// notice a key without waiting for one compares this count between frames.
uint32_t HostKeyPresses();
/// True while input may still come: a window is open, or the script has events still to feed or
/// the program has not yet answered its last one (read every key handed over, then changed the
/// display start or waited for input). A program that waits for the user in a loop stops
/// waiting once this is false.
bool HostInputExpected();

/// Sets the text the window's title shows for the program, e.g. "logo.gif — 160 × 100 — 100 %"
/// (UTF-8). An empty text puts back the default, the program's name. Without a window the text
/// is only kept (WindowTitle returns it); each run starts with the default.
void SetWindowTitle(const std::string& title);
/// The program's title as SetWindowTitle last set it in this run, or the program's name.
std::string WindowTitle();

/// Adds the host's image readers (PNG through libpng, JPEG through libjpeg-turbo, both reading
/// through the DOS file layer) to the image readers' registry, so that ProbeImage and DrawImage
/// take those files. RunProgram does it before the program starts; adding them again is
/// harmless.
void RegisterImageReaders();

/// Parses the options, builds the machine and the host, runs the program's entry routine and
/// returns the exit status: 0 at the program's normal end or when the window is closed, 1 after
/// a fatal message or a run-time error, 2 when --max-flips ran out, 130 after Ctrl+C or SIGTERM.
int RunProgram(int argc, char** argv, const char* name, void (*entry)());
/// The same for a program with options of its own: addOptions adds them to the shared ones before
/// the command line is parsed, and they show in --help.
int RunProgram(int argc, char** argv, const char* name, void (*entry)(),
               void (*addOptions)(CLI::App&));

/// Only parses the shared options, as RunProgram would, and runs nothing: -1 when a run would go
/// on (the options and the machine filled in), otherwise the status it would end with at once.
int ParseCommandLine(int argc, char** argv, const std::string& name, HostOptions& options,
                     platform::MachineConfig& machine);
/// The same with a program's own options added as RunProgram adds them (null: none).
int ParseCommandLine(int argc, char** argv, const std::string& name, HostOptions& options,
                     platform::MachineConfig& machine, void (*addOptions)(CLI::App&));

}  // namespace host
