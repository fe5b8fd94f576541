#pragma once
// Inside the host layer: how the run, the input, the script and the window share one run of a
// program. Only src/host and its tests include this; only the window's files (window*.cpp)
// include SDL.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/host.h"
#include "import/import.h"

namespace host::detail {

// The image readers the host adds to the registry (png_reader.cpp, jpeg_reader.cpp).
extern const import::ImageFormat kPngFormat;
extern const import::ImageFormat kJpegFormat;

// run.cpp: every key press the host hands to the machine goes through here, so that it is
// counted. key: the key word as platform::ReadKey returns it, 0 for a key without a name.
void FeedHostKey(uint16_t key);
// A message of the host, one line on standard error after the program's name.
void HostNote(const std::string& text);
// Ends the program (status 130) once Ctrl+C or SIGTERM has come.
void EndIfInterrupted();
// The display-start changes the run has seen.
uint32_t DisplayStartChanges();
// Whether a shot's file name says PNG or PPM (image.cpp).
bool ImageTypeKnown(const std::string& file);

// input.cpp: pointer reports and key presses wait in one queue and reach the machine at
// display-start changes (or at once while the program waits for a key). A report that would
// change a button again that changed since the last change waits, with everything after it, for
// the next change: a frame reads the buttons once, and so every press and every release is seen
// by at least one frame.
struct PointerReport {
    uint16_t buttons = 0;
    int x = 0, y = 0;
};
void ResetInput();  // an empty queue, nothing held, no recording
// mergeMoves: a move replaces the move queued just before it (the window's many motion events).
void QueuePointer(const PointerReport& report, bool mergeMoves);
void QueueKey(uint16_t key);                    // a key word as platform::ReadKey returns it, or 0
void InputAtDisplayStartChange(uint32_t flip);  // the frame before it has read every press
void DeliverInput();                            // hands over the queue as far as the rule allows
void DeliverAllInput();                         // all of it (the program waits, reading no frames)
bool InputQueued();                             // events wait to be handed over
// --record: the settings first, as ScriptSettings reads them, then every event handed over from
// now on as a script line. A setting with a line break is refused.
bool StartRecording(const std::string& file, const std::vector<std::string>& settings,
                    std::string& error);
bool StopRecording(std::string* error = nullptr);

// script.cpp: the script of the current run.
void StartScript(std::vector<ScriptEvent> events);  // a run with a script
void StopScript();                                  // no script (also between runs)
bool ScriptGiven();
bool ScriptUsedUp();  // every event has been fed (true without a script)
// Queues the events due right after display-start change `flip`, in file order.
void ApplyScript(uint32_t flip);

// keys.cpp: the host's own keys, which never reach the program. A key counts with the modifiers
// its chord names held (others may be held too).
enum class HostAction { Screenshot, FullScreen, CaptureMouse, Pause };
struct HostKeyChord {
    const char* key = nullptr;  // the key's name as SDL_GetKeyName gives it ("F11", "Return")
    bool ctrl = false, alt = false;
    bool shown = false;  // --help and the README name it (not a second Enter key)
};
struct HostKey {
    HostAction action;
    std::array<HostKeyChord, 3> chords;  // unused ones have no key
    const char* help;                    // its text in --help; PROGRAM: the program's name
    const char* hint;                    // its words in the title's first seconds, or null
};
std::span<const HostKey> HostKeys();
// A key's shown chords, as --help ("F11, Alt+Enter") and the README ("F11 or Alt+Enter") write
// them.
std::string HostKeyNames(const HostKey& key, const std::string& separator);
// The table as --help shows it: a line or more a key, the texts in a column.
std::string HostKeysHelp(const std::string& program);
// What the title shows after the program's own for the first seconds ("— F11 full screen · ...").
std::string HostKeysHint();

// window.cpp: where an image of imageWidth x imageHeight lands in an area, aspect kept.
struct Letterbox {
    int x = 0, y = 0, width = 0, height = 0;
};
Letterbox FitImage(int areaWidth, int areaHeight, int imageWidth, int imageHeight);
// The image pixel under area point (px, py), clamped into the image.
void AreaToImage(const Letterbox& box, int imageWidth, int imageHeight, int px, int py, int& x,
                 int& y);
// The largest integer multiple (at least 1) of the image that fits maxWidth x maxHeight.
int FittingScale(int imageWidth, int imageHeight, int maxWidth, int maxHeight);

struct WindowOptions {
    std::string title;
    int scale = 0;  // 0: the largest multiple that fits about 1280 x 960 and the desktop
    bool fullscreen = false;
    bool feedPointer = true;  // false while a script drives the pointer
};
bool DisplayAvailable();  // DISPLAY or WAYLAND_DISPLAY is set
bool OpenWindow(const WindowOptions& options, std::string& error);
void CloseWindow();
// Hooks of the run while the window is shown; each may end the program (window closed).
void WindowDisplayStartChanged();
void WindowRetrace();
void WindowPoll();
void WindowWaitKey();
// The pictures the window has presented since it opened: one more only when what it shows
// changed (the picture, or the window itself was exposed or resized).
uint64_t WindowPresents();
// The window's title bar, when there is one: the program's title (host::WindowTitle), then the
// host's state (paused, mouse captured) or, for the first seconds, its keys.
void ShowWindowTitle();
// Whether window point (x, y) lies in a window of width x height: the right and bottom edges
// are outside.
bool PointInside(int x, int y, int width, int height);

}  // namespace host::detail
