// The SDL2 window that shows the emulated display: the page on display scaled to fit with its
// aspect kept (nearest-neighbour), the real pointer and keyboard queued for the machine, the
// host's own keys (screenshot, full screen), and closing the window ending the program.

#include <SDL.h>
#include <SDL_syswm.h>
#include <unistd.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "host/internal.h"
#include "host/sdl_keys.h"
#include "platform/platform.h"

namespace host::detail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kMinPresentInterval = std::chrono::microseconds(8333);  // at most ~120 a second
// How often a program that neither flips nor waits for the retrace has its page on display
// compared with the picture last presented (it may draw on the shown page).
constexpr auto kRefreshInterval = std::chrono::milliseconds(33);
constexpr auto kPumpInterval = std::chrono::milliseconds(4);
// A program that stops changing the display start for this long gets its input at once, if it
// is not a frame loop slowed down by a busy machine (which must still see each press and release
// at a flip of its own): it has waited for several retraces since, or spent that long computing.
constexpr auto kIdleDelivery = std::chrono::milliseconds(100);
constexpr int kIdleRetraces = 3;
constexpr int kWaitSliceMs = 50;
constexpr int kPreferredWidth = 1280, kPreferredHeight = 960;
// The host keys stay in the title this long after the window opens.
constexpr auto kKeyHintTime = std::chrono::seconds(5);
// The poll from inside emulated calls reads the clock once every `pollStride` calls, the stride
// following the program's rate of calls so that the clock is read about this often.
constexpr auto kPollClockInterval = std::chrono::microseconds(250);
constexpr int kMaxPollStride = 1024;
constexpr auto kFollowAfterToggle = std::chrono::milliseconds(1000);

constexpr const char* kCapturedNote = " — mouse captured (Ctrl+F10 releases)";
constexpr const char* kPausedNote = " — paused (Pause goes on)";

struct WindowState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int imageWidth = 0, imageHeight = 0;  // the texture's size: the mode last shown
    int givenWidth = 0, givenHeight = 0;  // the window size we last chose
    WindowOptions options;
    bool dirty = false;
    bool busy = false;      // inside a hook: a service called from here must not re-enter
    bool capNoted = false;  // the note that --scale was capped has been given
    bool paused = false;    // Pause: the machine stands still inside the hook
    bool captured = false;  // Ctrl+F10: relative motion moves the emulated pointer
    bool keyHint = true;    // the title still shows the host keys
    std::string title;      // the title last set
    uint16_t buttons = 0;
    double pointerX = 0, pointerY = 0;  // the emulated pointer last fed, in the mode's pixels
    bool fed = false;                   // a pointer report has been queued
    int pollStride = 1, pollCountdown = 1;
    Clock::time_point lastPresent{}, lastPump{}, lastChange{}, opened{}, lastPollClock{};
    int retraces = 0;                 // retrace starts since the last display-start change
    std::clock_t changeCpu = 0;       // the processor time used by then
    Clock::time_point followUntil{};  // the pointer is followed until then (full screen toggled)
    // Full screen toggled with the pointer over the picture: the program's pointer stays on the
    // pixel it was on until followUntil, and the host pointer is put back over that pixel.
    bool holdPixel = false;
    int heldX = 0, heldY = 0;
    std::array<int, 4> heldPlace{};  // the window's place and size the host pointer was put for
    // Back from full screen: the window is kept on the desktop until it has held still there.
    bool placePending = false;
    std::array<int, 4> lastPlace{};  // the window's place and size when last looked at
    Clock::time_point placeSince{}, fitSince{}, placeAsked{};
    platform::DisplayImage image;
    platform::DisplayWatch watch;  // what the picture last presented was made of
    uint64_t presents = 0;
    Clock::time_point lastCheck{};  // the page on display was last compared then
#if defined(SDL_VIDEO_DRIVER_X11)
    ::Window xWindow = 0;     // the X window, when SDL uses X11; 0 once destroyed from outside
    ::Window sdlXWindow = 0;  // the X window SDL made, also once destroyed
    ::Display* xDisplay = nullptr;
#endif
    bool ownFullscreen = false;  // full screen by our own hand (no window manager)
    SDL_Rect windowed{};         // the window's place before that
};

WindowState win;

#if defined(SDL_VIDEO_DRIVER_X11)
// X errors. A window destroyed from outside makes SDL's next requests on it fail: the run then
// ends as if the window had been closed, instead of Xlib's default of printing and exiting.
bool xWindowLost = false;
bool watchingX = false;
XErrorHandler previousErrorHandler = nullptr;
XIOErrorHandler previousIOErrorHandler = nullptr;

int OnXError(::Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) xWindowLost = true;
    return 0;
}

// The connection to the display is gone (the server killed this client): Xlib ends the process
// when this returns, so the run ends here, its recording complete.
int OnXIOError(::Display*) {
    StopRecording();
    HostNote("the display closed the window");
    std::fflush(nullptr);
    _exit(0);
}

// Before the window exists, so that it may be destroyed at any moment after.
void WatchX11Errors() {
    if (watchingX) return;
    watchingX = true;
    xWindowLost = false;
    previousErrorHandler = XSetErrorHandler(OnXError);
    previousIOErrorHandler = XSetIOErrorHandler(OnXIOError);
}

void WatchX11Window() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(win.window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    win.xWindow = win.sdlXWindow = info.info.x11.window;
    win.xDisplay = info.info.x11.display;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// Whether a window manager runs: an EWMH one names its check window on the root window.
bool WindowManagerRunning() {
    if (!win.xDisplay) return true;  // not X11: the compositor is the window manager
    const Atom check = XInternAtom(win.xDisplay, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found =
        XGetWindowProperty(win.xDisplay, DefaultRootWindow(win.xDisplay), check, 0, 1, False,
                           XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
        type == XA_WINDOW && items == 1;
    if (data) XFree(data);
    return found;
}

// The pointer in window coordinates and the window's size (and, when asked, its place on the
// screen), straight from the server: right also while SDL has yet to hear of a change.
bool PointerInWindow(int& x, int& y, int& width, int& height, int* originX = nullptr,
                     int* originY = nullptr) {
    if (!win.xDisplay || !win.xWindow) return false;
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0;
    unsigned int mask = 0;
    XWindowAttributes attributes;
    if (!XQueryPointer(win.xDisplay, win.xWindow, &root, &child, &rootX, &rootY, &x, &y, &mask) ||
        !XGetWindowAttributes(win.xDisplay, win.xWindow, &attributes)) {
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    if (originX) *originX = rootX - x;
    if (originY) *originY = rootY - y;
    return true;
}

// Both names of the title: SDL sets the UTF-8 one only where the C library's locale allows.
void SetXTitle(const std::string& title) {
    if (!win.xDisplay || !win.xWindow) return;
    const Atom name = XInternAtom(win.xDisplay, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(win.xDisplay, "UTF8_STRING", False);
    XChangeProperty(win.xDisplay, win.xWindow, name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    // The old name is Latin-1: dashes become '-', other characters beyond it '?'.
    std::string latin;
    for (size_t i = 0; i < title.size();) {
        const auto c = static_cast<unsigned char>(title[i]);
        uint32_t code = c;
        size_t length = 1;
        if (c >= 0xF0) {
            length = 4;
        } else if (c >= 0xE0) {
            length = 3;
        } else if (c >= 0xC0) {
            length = 2;
        }
        if (length > 1) {
            code = c & (0x7F >> length);
            for (size_t k = 1; k < length && i + k < title.size(); ++k) {
                code = code << 6 | (static_cast<unsigned char>(title[i + k]) & 0x3F);
            }
        }
        i += length;
        if (code == 0x2013 || code == 0x2014) code = '-';
        latin += static_cast<char>(code <= 0xFF ? code : '?');
    }
    XChangeProperty(win.xDisplay, win.xWindow, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin.data()),
                    static_cast<int>(latin.size()));
    XFlush(win.xDisplay);
}

void UnwatchX11Window() {
    if (!watchingX) return;
    watchingX = false;
    XSetErrorHandler(previousErrorHandler);
    XSetIOErrorHandler(previousIOErrorHandler);
    previousErrorHandler = nullptr;
    previousIOErrorHandler = nullptr;
}

// SDL hides a window before it destroys it and, for a window it takes to be mapped, blocks until
// the server reports it unmapped, which a window destroyed from outside never is again (SDL has
// already read the report it got). For such a window the report is put back in the queue.
void ReleaseLostWindow() {
    if (!win.xDisplay || !win.sdlXWindow) return;
    xWindowLost = false;
    XWindowAttributes attributes;
    const bool exists = XGetWindowAttributes(win.xDisplay, win.sdlXWindow, &attributes) != 0;
    if (exists && !xWindowLost) return;
    XEvent event{};
    event.type = UnmapNotify;
    event.xunmap.display = win.xDisplay;
    event.xunmap.event = event.xunmap.window = win.sdlXWindow;
    XPutBackEvent(win.xDisplay, &event);
}

void EndIfWindowLost() {
    if (xWindowLost) {
        xWindowLost = false;
        win.xWindow = 0;
        platform::EndProgram(0);
    }
}
#else
void WatchX11Errors() {}
void WatchX11Window() {}
void ReleaseLostWindow() {}
void UnwatchX11Window() {}
void EndIfWindowLost() {}
bool WindowManagerRunning() {
    return true;
}
bool PointerInWindow(int&, int&, int&, int&, int* = nullptr, int* = nullptr) {
    return false;
}
void SetXTitle(const std::string&) {}
#endif

// Marks the window busy for the life of the guard, also when the program ends inside.
struct BusyGuard {
    BusyGuard() { win.busy = true; }
    ~BusyGuard() { win.busy = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
};

// The window size for an image: --scale, or the largest multiple that fits the preferred size
// and the desktop; never larger than the usable desktop (minus the frame, once it is known): an
// image larger than that is shown smaller, its aspect kept.
void WindowSizeFor(int width, int height, int& windowWidth, int& windowHeight,
                   bool noteCap = false) {
    int scale = win.options.scale;
    SDL_Rect usable{0, 0, 0, 0};
    const int display = win.window ? std::max(0, SDL_GetWindowDisplayIndex(win.window)) : 0;
    const bool known =
        SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 && usable.h > 0;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (win.window) SDL_GetWindowBordersSize(win.window, &top, &left, &bottom, &right);
    const int roomWidth = known ? std::max(1, usable.w - left - right) : 0;
    const int roomHeight = known ? std::max(1, usable.h - top - bottom) : 0;
    if (scale <= 0) {
        int maxWidth = kPreferredWidth, maxHeight = kPreferredHeight;
        if (known) {
            maxWidth = std::min(maxWidth, roomWidth);
            maxHeight = std::min(maxHeight, roomHeight);
        }
        scale = FittingScale(width, height, maxWidth, maxHeight);
    } else if (known && (width * scale > roomWidth || height * scale > roomHeight)) {
        const int fitting = FittingScale(width, height, roomWidth, roomHeight);
        if (noteCap && !win.capNoted) {
            win.capNoted = true;
            HostNote("--scale " + std::to_string(scale) + " makes a window larger than the " +
                     "desktop (" + std::to_string(usable.w) + " x " + std::to_string(usable.h) +
                     "): using " +
                     (width > roomWidth || height > roomHeight ? std::string("less than 1")
                                                               : std::to_string(fitting)));
        }
        scale = fitting;
    }
    windowWidth = width * scale;
    windowHeight = height * scale;
    if (known && (windowWidth > roomWidth || windowHeight > roomHeight)) {
        const Letterbox box = FitImage(roomWidth, roomHeight, width, height);
        windowWidth = box.width;
        windowHeight = box.height;
    }
}

// Centres the window in the usable desktop with its title bar on screen.
void PlaceOnDesktop() {
    SDL_Rect usable;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(win.window));
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(win.window, &top, &left, &bottom, &right);
    int w = 0, h = 0;
    SDL_GetWindowSize(win.window, &w, &h);
    const int x = usable.x + left + std::max(0, (usable.w - left - right - w) / 2);
    const int y = usable.y + top + std::max(0, (usable.h - top - bottom - h) / 2);
    SDL_SetWindowPosition(win.window, x, y);
}

void FollowPointerIfInside(bool evenOutside = false);

// The program's title, then what the host has to say: paused, captured, or its keys for the
// first seconds.
void UpdateTitle() {
    if (!win.window) return;
    std::string title = WindowTitle();
    if (win.paused) {
        title += kPausedNote;
    } else if (win.captured) {
        title += kCapturedNote;
    } else if (win.keyHint) {
        title += HostKeysHint();
    }
    if (title == win.title) return;
    win.title = title;
    SDL_SetWindowTitle(win.window, title.c_str());
    SetXTitle(title);
}

bool IsFullscreen() {
    return win.ownFullscreen ||
           (SDL_GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

// A new streaming texture for the image size; a window we sized ourselves follows the mode.
bool UseImageSize(int width, int height) {
    if (win.texture && width == win.imageWidth && height == win.imageHeight) return true;
    if (win.texture) SDL_DestroyTexture(win.texture);
    win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_RGB888,
                                    SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!win.texture) return false;
    const bool firstImage = win.imageWidth == 0;
    win.imageWidth = width;
    win.imageHeight = height;
    win.fed = false;  // the pointer's place in the new mode's pixels is yet to be fed
    if (!firstImage && !IsFullscreen()) {
        int w = 0, h = 0;
        SDL_GetWindowSize(win.window, &w, &h);
        if (w == win.givenWidth && h == win.givenHeight) {
            // Resize about the window's centre, kept on the desktop.
            int x = 0, y = 0;
            SDL_GetWindowPosition(win.window, &x, &y);
            WindowSizeFor(width, height, win.givenWidth, win.givenHeight, true);
            x += (w - win.givenWidth) / 2;
            y += (h - win.givenHeight) / 2;
            // The frame and all of the window inside the usable desktop, its top left first.
            SDL_Rect usable;
            const int display = SDL_GetWindowDisplayIndex(win.window);
            if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0) {
                int top = 0, left = 0, bottom = 0, right = 0;
                SDL_GetWindowBordersSize(win.window, &top, &left, &bottom, &right);
                x = std::min(x, usable.x + usable.w - right - win.givenWidth);
                y = std::min(y, usable.y + usable.h - bottom - win.givenHeight);
                x = std::max(x, usable.x + left);
                y = std::max(y, usable.y + top);
            }
            SDL_SetWindowSize(win.window, win.givenWidth, win.givenHeight);
            SDL_SetWindowPosition(win.window, x, y);
        }
    }
    // The pointer's place in the new mode's pixels (at start the text screen is shown), also when
    // the host pointer is outside: the program's pointer then waits at the nearest edge, not at
    // the mode's centre, until the host pointer comes in.
    FollowPointerIfInside(true);
    return true;
}

void Present() {
    platform::DisplayChanged(win.watch);  // what this picture is made of
    platform::RenderDisplay(win.image);
    win.dirty = false;
    win.lastPresent = win.lastCheck = Clock::now();
    ++win.presents;
    const platform::DisplayImage& image = win.image;
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        return;
    }
    if (!UseImageSize(image.width, image.height)) return;
    SDL_UpdateTexture(win.texture, nullptr, image.rgb.data(), image.width * 4);
    int outWidth = 0, outHeight = 0;
    SDL_GetRendererOutputSize(win.renderer, &outWidth, &outHeight);
    const Letterbox box = FitImage(outWidth, outHeight, image.width, image.height);
    const SDL_Rect target{box.x, box.y, box.width, box.height};
    SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(win.renderer);
    SDL_RenderCopy(win.renderer, win.texture, nullptr, &target);
    SDL_RenderPresent(win.renderer);
}

// The window is drawn again only when what it shows changed: a window event (exposed, resized)
// or the picture itself. A program at rest costs a compare of its page, no render and no
// present. A change seen sooner than kMinPresentInterval after the last present stays due.
void PresentIfChanged() {
    if (!win.dirty) {
        win.lastCheck = Clock::now();
        win.dirty = platform::DisplayChanged(win.watch);
    }
    if (win.dirty && Clock::now() - win.lastPresent >= kMinPresentInterval) Present();
}

// Where the image lies in the window, in window coordinates (those of the pointer's events).
Letterbox WindowBox() {
    int w = 0, h = 0;
    SDL_GetWindowSize(win.window, &w, &h);
    return FitImage(w, h, win.imageWidth, win.imageHeight);
}

void FeedPointerAt(double x, double y) {
    win.fed = true;
    win.pointerX = std::clamp(x, 0.0, static_cast<double>(win.imageWidth - 1));
    win.pointerY = std::clamp(y, 0.0, static_cast<double>(win.imageHeight - 1));
    QueuePointer(
        PointerReport{win.buttons, static_cast<int>(win.pointerX), static_cast<int>(win.pointerY)},
        true);
}

void FeedRealPointer(int windowX, int windowY) {
    if (!win.options.feedPointer || win.imageWidth == 0) return;
    if (win.captured) {  // the emulated pointer stays where relative motion put it
        FeedPointerAt(win.pointerX, win.pointerY);
        return;
    }
    if (win.holdPixel) {  // a button meanwhile: where the program's pointer is held
        FeedPointerAt(win.heldX, win.heldY);
        return;
    }
    int x = 0, y = 0;
    AreaToImage(WindowBox(), win.imageWidth, win.imageHeight, windowX, windowY, x, y);
    FeedPointerAt(x, y);
}

// Captured, the host's motion moves the emulated pointer as far as the same motion over the
// shown image would, fractions kept.
void FeedRelativeMotion(int dx, int dy) {
    if (!win.options.feedPointer || win.imageWidth == 0) return;
    const Letterbox box = WindowBox();
    if (box.width <= 0 || box.height <= 0) return;
    FeedPointerAt(win.pointerX + dx * static_cast<double>(win.imageWidth) / box.width,
                  win.pointerY + dy * static_cast<double>(win.imageHeight) / box.height);
}

// The host pointer over the window (on entering, or at start when it is already there): the
// emulated pointer goes there at once instead of waiting for the first move. evenOutside: also
// when it is outside, to the nearest point of the picture.
void FollowPointerIfInside(bool evenOutside) {
    if (win.captured || win.holdPixel) return;
    int x = 0, y = 0, w = 0, h = 0;
    if (!PointerInWindow(x, y, w, h)) {
        int px = 0, py = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&px, &py);
        SDL_GetWindowPosition(win.window, &wx, &wy);
        SDL_GetWindowSize(win.window, &w, &h);
        x = px - wx;
        y = py - wy;
    }
    if ((!evenOutside && !PointInside(x, y, w, h)) || w <= 0 || h <= 0 || win.imageWidth == 0 ||
        !win.options.feedPointer) {
        return;
    }
    int ix = 0, iy = 0;
    AreaToImage(FitImage(w, h, win.imageWidth, win.imageHeight), win.imageWidth, win.imageHeight, x,
                y, ix, iy);
    if (win.fed && ix == static_cast<int>(win.pointerX) && iy == static_cast<int>(win.pointerY)) {
        return;  // where the program already has it
    }
    FeedPointerAt(ix, iy);
}

// F12: the page on display as the next free "<program>-NNNN.png" in the current directory.
void TakeScreenshot() {
    for (int n = 1; n <= 9999; ++n) {
        char number[8];
        std::snprintf(number, sizeof number, "%04d", n);
        const std::string file = win.options.title + "-" + number + ".png";
        std::error_code ec;
        if (std::filesystem::exists(file, ec) || ec) continue;
        std::string error;
        if (WriteDisplayImage(file, error)) {
            HostNote("screenshot " + file);
        } else {
            HostNote(error);
        }
        return;
    }
    HostNote("no screenshot: " + win.options.title + "-0001.png to -9999.png all exist");
}

// F11 and Alt+Enter: desktop full screen on and off.
// Without a window manager nobody answers SDL's request for full screen (SDL then draws for a
// size the window never gets): the window itself is moved over the whole display and back.
void SetOwnFullscreen(bool full) {
    if (full == win.ownFullscreen) return;
    SDL_Rect bounds;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(win.window));
    if (full && SDL_GetDisplayBounds(display, &bounds) != 0) return;
    if (full) {
        SDL_GetWindowPosition(win.window, &win.windowed.x, &win.windowed.y);
        SDL_GetWindowSize(win.window, &win.windowed.w, &win.windowed.h);
    } else {
        // Back to the window's place, at the size for the mode now shown (it may have changed
        // meanwhile, or the window opened full screen over the text screen), about its centre.
        bounds = win.windowed;
        if (win.imageWidth > 0) {
            int w = 0, h = 0;
            WindowSizeFor(win.imageWidth, win.imageHeight, w, h);
            bounds.x = std::max(0, bounds.x + (bounds.w - w) / 2);
            bounds.y = std::max(0, bounds.y + (bounds.h - h) / 2);
            bounds.w = win.givenWidth = w;
            bounds.h = win.givenHeight = h;
        }
    }
    win.ownFullscreen = full;
    SDL_SetWindowSize(win.window, bounds.w, bounds.h);
    SDL_SetWindowPosition(win.window, bounds.x, bounds.y);
}

// While the switch lasts the picture moves and scales under the pointer, and a window manager
// may move the host pointer too (openbox moves it by the window's offset): the program's pointer
// stays on the picture pixel it was on, and each time the window's place or size changes the
// host pointer is put over that pixel again.
void KeepPointerOnItsPixel() {
    int x = 0, y = 0, w = 0, h = 0, originX = 0, originY = 0;
    if (!PointerInWindow(x, y, w, h, &originX, &originY)) return;
    const std::array<int, 4> place{originX, originY, w, h};
    if (place == win.heldPlace) return;
    win.heldPlace = place;
    win.followUntil = std::max(win.followUntil, Clock::now() + kFollowAfterToggle / 2);
    const Letterbox box = FitImage(w, h, win.imageWidth, win.imageHeight);
    if (box.width <= 0 || box.height <= 0) return;
    SDL_WarpMouseInWindow(
        win.window, box.x + static_cast<int>((win.heldX + 0.5) * box.width / win.imageWidth),
        box.y + static_cast<int>((win.heldY + 0.5) * box.height / win.imageHeight));
}

// A window manager that takes the window out of full screen may put it back where it was
// before (at start, the place of the smaller text screen's window) after it has taken the new
// size: until the window has held still inside the usable desktop for a while, it is placed
// there again each time it is seen at its size partly off it.
constexpr auto kPlaceSettle = std::chrono::milliseconds(500);  // also between two requests
constexpr auto kPlaceGiveUp = std::chrono::seconds(10);
void KeepOnDesktop() {
    const Clock::time_point now = Clock::now();
    int x = 0, y = 0, w = 0, h = 0, originX = 0, originY = 0;
    if (IsFullscreen() || now - win.placeSince > kPlaceGiveUp ||
        !PointerInWindow(x, y, w, h, &originX, &originY)) {
        win.placePending = false;
        return;
    }
    SDL_Rect usable;
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(win.window, &top, &left, &bottom, &right);
    const int display = std::max(0, SDL_GetWindowDisplayIndex(win.window));
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) {
        win.placePending = false;
        return;
    }
    const bool sized = w == win.givenWidth && h == win.givenHeight;
    const bool inside = originX - left >= usable.x && originY - top >= usable.y &&
                        originX + w + right <= usable.x + usable.w &&
                        originY + h + bottom <= usable.y + usable.h;
    const std::array<int, 4> place{originX, originY, w, h};
    if (sized && inside) {
        if (place != win.lastPlace) win.fitSince = now;
        win.lastPlace = place;
        if (now - win.fitSince >= kPlaceSettle) win.placePending = false;
        return;
    }
    // Asked for already: the window manager is at it, or let the request pass and is asked again.
    if (place == win.lastPlace && now - win.placeAsked < kPlaceSettle) return;
    win.lastPlace = place;
    win.placeAsked = now;
    if (sized) PlaceOnDesktop();
}

void ToggleFullscreen() {
    int x = 0, y = 0, w = 0, h = 0;
    win.holdPixel = win.fed && !win.captured && win.options.feedPointer && win.imageWidth > 0 &&
                    PointerInWindow(x, y, w, h) && PointInside(x, y, w, h);
    win.heldX = static_cast<int>(win.pointerX);
    win.heldY = static_cast<int>(win.pointerY);
    win.heldPlace = {};
    win.placePending = IsFullscreen();
    win.placeSince = win.fitSince = Clock::now();
    win.lastPlace = {};
    if (win.ownFullscreen || !WindowManagerRunning()) {
        SetOwnFullscreen(!win.ownFullscreen);
    } else {
        const bool full = (SDL_GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(win.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        // Back in a window, at the size for the mode now shown.
        int w = 0, h = 0;
        if (full && win.imageWidth > 0) WindowSizeFor(win.imageWidth, win.imageHeight, w, h);
        if (full && win.imageWidth > 0 && (w != win.givenWidth || h != win.givenHeight)) {
            win.givenWidth = w;
            win.givenHeight = h;
            SDL_SetWindowSize(win.window, w, h);
            PlaceOnDesktop();
        }
    }
    win.dirty = true;
    // A window manager takes its time, and may move and size the window in steps: the pointer
    // is followed (or held on its pixel) for a while.
    win.followUntil = Clock::now() + kFollowAfterToggle;
    if (win.holdPixel) {
        KeepPointerOnItsPixel();
    } else {
        FollowPointerIfInside();
    }
}

// Ctrl+F10: the host pointer is hidden and confined, its motion moving the emulated pointer;
// released, the host pointer comes back where the emulated one is.
void SetCapture(bool captured) {
    if (captured == win.captured) return;
    if (captured && (!win.options.feedPointer || win.imageWidth == 0)) return;
    if (SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE) != 0 && captured) {
        HostNote(std::string("cannot capture the mouse: ") + SDL_GetError());
        return;
    }
    SDL_SetWindowGrab(win.window, captured ? SDL_TRUE : SDL_FALSE);
    win.captured = captured;
    if (!captured) {
        const Letterbox box = WindowBox();
        const int x = box.x + static_cast<int>((win.pointerX + 0.5) * box.width / win.imageWidth);
        const int y = box.y + static_cast<int>((win.pointerY + 0.5) * box.height / win.imageHeight);
        SDL_WarpMouseInWindow(win.window, x, y);
    }
    UpdateTitle();
}

void SetPaused(bool paused) {
    if (paused == win.paused) return;
    win.paused = paused;
    platform::HoldClocks(paused);
    UpdateTitle();
    win.dirty = true;
}

// The host's own keys, which never reach the program.
bool HostKey(const SDL_Keysym& key) {
    HostAction action{};
    if (!HostActionFor(key, action)) return false;
    switch (action) {
        case HostAction::Screenshot:
            TakeScreenshot();
            break;
        case HostAction::FullScreen:
            ToggleFullscreen();
            break;
        case HostAction::CaptureMouse:
            SetCapture(!win.captured);
            break;
        case HostAction::Pause:
            SetPaused(!win.paused);
            break;
    }
    return true;
}

uint16_t ButtonBit(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return 1;
        case SDL_BUTTON_RIGHT:
            return 2;
        case SDL_BUTTON_MIDDLE:
            return 4;
        default:
            return 0;
    }
}

void Handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            platform::EndProgram(0);
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    platform::EndProgram(0);
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    SetCapture(false);
                    break;
                // The image moved under a pointer that may not move (full screen on and off):
                // the emulated pointer goes where the host pointer now points.
                case SDL_WINDOWEVENT_ENTER:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_MOVED:
                    FollowPointerIfInside();
                    break;
                default:
                    break;
            }
            win.dirty = true;  // exposed, resized, shown: draw again
            break;
        case SDL_KEYDOWN:
            // While paused only the host's keys count; a modifier alone is no key press (the
            // BIOS puts none in its buffer).
            if (event.key.repeat == 0 && !HostKey(event.key.keysym) && !win.paused &&
                !IsModifier(event.key.keysym.sym)) {
                QueueKey(KeyWord(event.key.keysym));
            }
            break;
#if defined(SDL_VIDEO_DRIVER_X11)
        case SDL_SYSWMEVENT:
            // Destroyed from outside (xkill, a window manager): the run ends as if closed.
            if (event.syswm.msg && event.syswm.msg->subsystem == SDL_SYSWM_X11 &&
                event.syswm.msg->msg.x11.event.type == DestroyNotify &&
                event.syswm.msg->msg.x11.event.xdestroywindow.window == win.xWindow) {
                win.xWindow = 0;
                platform::EndProgram(0);
            }
            break;
#endif
        case SDL_MOUSEMOTION:
            if (win.holdPixel) break;  // the pointer is being put back over its pixel
            if (win.captured) {
                FeedRelativeMotion(event.motion.xrel, event.motion.yrel);
            } else {
                FeedRealPointer(event.motion.x, event.motion.y);
            }
            break;
        case SDL_MOUSEWHEEL: {
            // Each notch a key of its own (platform::keys::kWheelUp, kWheelDown).
            const int notches =
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            for (int i = 0; i < std::min(std::abs(notches), 8) && !win.paused; ++i) {
                QueueKey(notches > 0 ? platform::keys::kWheelUp : platform::keys::kWheelDown);
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const uint16_t bit = ButtonBit(event.button.button);
            if (bit == 0) break;
            win.buttons =
                event.type == SDL_MOUSEBUTTONDOWN ? (win.buttons | bit) : (win.buttons & ~bit);
            FeedRealPointer(event.button.x, event.button.y);
            break;
        }
        default:
            break;
    }
}

void PumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) Handle(event);
    EndIfWindowLost();
    if (win.placePending) KeepOnDesktop();
    if (win.holdPixel && Clock::now() < win.followUntil) {
        KeepPointerOnItsPixel();
    } else if (win.holdPixel) {
        win.holdPixel = false;
        FollowPointerIfInside();
    } else if (win.followUntil > win.lastPump) {
        FollowPointerIfInside();
    }
    if (win.keyHint && Clock::now() - win.opened >= kKeyHintTime) {
        win.keyHint = false;
        UpdateTitle();
    }
}

// Paused, the program stays inside the hook that noticed it: no frames, no time passing for it
// (the clocks are held), the window still drawn, closed or unpaused.
void WaitWhilePaused() {
    while (win.paused) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kWaitSliceMs)) {
            Handle(event);
            PumpEvents();
        }
        EndIfWindowLost();
        EndIfInterrupted();
        if (win.dirty) Present();
    }
    win.lastPump = win.lastChange = Clock::now();
}

}  // namespace

Letterbox FitImage(int areaWidth, int areaHeight, int imageWidth, int imageHeight) {
    if (areaWidth <= 0 || areaHeight <= 0 || imageWidth <= 0 || imageHeight <= 0) return {};
    const int64_t aw = areaWidth, ah = areaHeight, iw = imageWidth, ih = imageHeight;
    Letterbox box;
    if (aw * ih <= ah * iw) {  // the width limits: bars above and below
        box.width = areaWidth;
        box.height = static_cast<int>(std::clamp<int64_t>((aw * ih + iw / 2) / iw, 1, ah));
    } else {  // the height limits: bars left and right
        box.height = areaHeight;
        box.width = static_cast<int>(std::clamp<int64_t>((ah * iw + ih / 2) / ih, 1, aw));
    }
    box.x = (areaWidth - box.width) / 2;
    box.y = (areaHeight - box.height) / 2;
    return box;
}

void AreaToImage(const Letterbox& box, int imageWidth, int imageHeight, int px, int py, int& x,
                 int& y) {
    auto map = [](int p, int start, int extent, int size) {
        if (extent <= 0 || size <= 0) return 0;
        const int64_t offset = static_cast<int64_t>(p) - start;
        if (offset < 0) return 0;
        return static_cast<int>(std::min<int64_t>(offset * size / extent, size - 1));
    };
    x = map(px, box.x, box.width, imageWidth);
    y = map(py, box.y, box.height, imageHeight);
}

int FittingScale(int imageWidth, int imageHeight, int maxWidth, int maxHeight) {
    if (imageWidth <= 0 || imageHeight <= 0) return 1;
    return std::max(1, std::min(maxWidth / imageWidth, maxHeight / imageHeight));
}

bool DisplayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

bool OpenWindow(const WindowOptions& options, std::string& error) {
    CloseWindow();
    win.options = options;
    // Only a driver that shows something: SDL would otherwise fall back to its invisible
    // offscreen driver, and the run would never end. SDL_VIDEODRIVER still takes precedence.
    std::string drivers;
    if (const char* x11 = std::getenv("DISPLAY"); x11 && *x11) drivers = "x11";
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
        drivers += drivers.empty() ? "wayland" : ",wayland";
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    // Ctrl+C is the run's (status 130), not a window-close event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Before SDL starts: SDL's own X error handler passes errors on to the one it found, and
    // puts it back when it quits, when the last errors of a lost window may still arrive.
    if (drivers.rfind("x11", 0) == 0) WatchX11Errors();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        SDL_Quit();
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");

    platform::RenderDisplay(win.image);
    const int width = std::max(1, win.image.width), height = std::max(1, win.image.height);
    // The first image is the text screen: a cap is noted once a program's own mode is shown.
    WindowSizeFor(width, height, win.givenWidth, win.givenHeight);
    // Hidden until its renderer exists: a renderer may make SDL replace the window, and a window
    // that was shown for a moment may already have been found (and acted on) from outside.
    const uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    win.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, win.givenWidth, win.givenHeight, flags);
    if (win.window) win.renderer = SDL_CreateRenderer(win.window, -1, 0);
    if (win.window && !win.renderer) {
        win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!win.window || !win.renderer) {
        error = SDL_GetError();
        CloseWindow();
        return false;
    }
    WatchX11Window();
    win.opened = win.lastPollClock = Clock::now();
    UpdateTitle();
    PlaceOnDesktop();
    SDL_ShowWindow(win.window);
    if (options.fullscreen) ToggleFullscreen();
    // The programs draw their own pointer; the host's would only cover it.
    if (options.feedPointer) SDL_ShowCursor(SDL_DISABLE);
    win.lastPump = win.lastChange = Clock::now();
    Present();
    return true;
}

void CloseWindow() {
    // The X error handler stays until SDL is done: destroying a window the server has already
    // destroyed fails harmlessly then.
    if (win.texture) SDL_DestroyTexture(win.texture);
    if (win.renderer) SDL_DestroyRenderer(win.renderer);
    if (win.window) ReleaseLostWindow();
    if (win.window) SDL_DestroyWindow(win.window);
    if (SDL_WasInit(0) != 0) SDL_Quit();
    UnwatchX11Window();
    win = WindowState{};
}

// A program that has not changed the display start for a while gets all its input at once: one
// that waits at the retrace without flipping, or one that computes without waiting for it.
bool Idle(Clock::time_point now) {
    if (now - win.lastChange < kIdleDelivery) return false;
    const double computed = static_cast<double>(std::clock() - win.changeCpu) / CLOCKS_PER_SEC;
    return win.retraces >= kIdleRetraces ||
           computed >= std::chrono::duration<double>(kIdleDelivery).count();
}

// At display-start changes queued input is handed over, and retraces come once a frame: both
// pump at once rather than at the pace of WindowPoll.
void WindowDisplayStartChanged() {
    if (!win.window || win.busy) return;
    BusyGuard guard;
    win.lastPump = win.lastChange = Clock::now();
    win.retraces = 0;
    win.changeCpu = std::clock();
    PumpEvents();
    WaitWhilePaused();
    PresentIfChanged();
}

void WindowRetrace() {
    if (!win.window || win.busy) return;
    BusyGuard guard;
    win.lastPump = Clock::now();
    PumpEvents();
    WaitWhilePaused();
    ++win.retraces;
    if (Idle(win.lastPump)) DeliverAllInput();
    PresentIfChanged();
}

void WindowPoll() {
    if (!win.window || win.busy || --win.pollCountdown > 0) return;
    const Clock::time_point now = Clock::now();
    // The stride that makes the next clock read come about kPollClockInterval after this one.
    const auto since = now - win.lastPollClock;
    win.lastPollClock = now;
    if (since > Clock::duration::zero()) {
        const double stride = win.pollStride * (std::chrono::duration<double>(kPollClockInterval) /
                                                std::chrono::duration<double>(since));
        win.pollStride = static_cast<int>(std::clamp(stride, 1.0, double{kMaxPollStride}));
    }
    win.pollCountdown = win.pollStride;
    if (now - win.lastPump < kPumpInterval) return;
    win.lastPump = now;
    BusyGuard guard;
    PumpEvents();
    WaitWhilePaused();
    // A program that does not change the display start still gets its input, a little later.
    if (Idle(now)) DeliverAllInput();
    if (win.dirty || now - win.lastCheck >= kRefreshInterval) PresentIfChanged();
}

void WindowWaitKey() {
    if (!win.window || win.busy) return;
    BusyGuard guard;
    const uint32_t keys = HostKeyPresses();
    if (win.dirty || platform::DisplayChanged(win.watch)) Present();
    while (HostKeyPresses() == keys) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kWaitSliceMs)) {
            Handle(event);
            PumpEvents();
        }
        WaitWhilePaused();
        DeliverAllInput();  // the program is waiting, reading no frames
        EndIfWindowLost();
        if (win.dirty) Present();
    }
}

uint64_t WindowPresents() {
    return win.presents;
}

void ShowWindowTitle() {
    UpdateTitle();
}

bool PointInside(int x, int y, int width, int height) {
    return x >= 0 && y >= 0 && x < width && y < height;
}

}  // namespace host::detail
