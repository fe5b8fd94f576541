#pragma once
// Inside the host layer: how the run, the script and the window share one run of a program.
// Only host_*.cpp include this; host_window.cpp is the only file that includes SDL.

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace host::detail {

// host_run.cpp: every key press the host queues goes through here, so that it is counted.
void FeedHostKey();

// host_script.cpp: the script of the current run.
void StartScript(std::vector<ScriptEvent> events);  // a run with a script
void StopScript();                                  // no script (also between runs)
bool ScriptGiven();
bool ScriptUsedUp();  // every event has been fed (true without a script)
// Feeds the events due right after display-start change `flip`, in file order.
void ApplyScript(uint32_t flip);

// host_window.cpp: where an image of imageWidth x imageHeight lands in an area, aspect kept.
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

}  // namespace host::detail
