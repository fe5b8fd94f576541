// The SDL2 window that shows the emulated display: the page on display scaled to fit with its
// aspect kept (nearest-neighbour), the real pointer and keyboard queued for the machine, the
// host's own keys (screenshot, full screen), and closing the window ending the program.

#include <SDL.h>
#include <SDL_syswm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "host/internal.h"
#include "platform/platform.h"

namespace host::detail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kMinPresentInterval = std::chrono::microseconds(8333);  // at most ~120 a second
constexpr auto kRefreshInterval = std::chrono::milliseconds(33);       // drawing on the shown page
constexpr auto kPumpInterval = std::chrono::milliseconds(4);
// A program that stops changing the display start for this long gets its input at once.
constexpr auto kIdleDelivery = std::chrono::milliseconds(100);
constexpr int kWaitSliceMs = 50;
constexpr int kPreferredWidth = 1280, kPreferredHeight = 960;

// The host's keys: no DOS program of the kind reads F11 or F12 (the BIOS of the time did not
// even report them to most programs).
constexpr SDL_Keycode kScreenshotKey = SDLK_F12;
constexpr SDL_Keycode kFullscreenKey = SDLK_F11;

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
    uint16_t buttons = 0;
    Clock::time_point lastPresent{}, lastPump{}, lastChange{};
    platform::DisplayImage image;
#if defined(SDL_VIDEO_DRIVER_X11)
    ::Window xWindow = 0;  // the X window, when SDL uses X11
#endif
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
    win.xWindow = info.info.x11.window;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void UnwatchX11Window() {
    if (!watchingX) return;
    watchingX = false;
    XSetErrorHandler(previousErrorHandler);
    XSetIOErrorHandler(previousIOErrorHandler);
    previousErrorHandler = nullptr;
    previousIOErrorHandler = nullptr;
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
void UnwatchX11Window() {}
void EndIfWindowLost() {}
#endif

// Marks the window busy for the life of the guard, also when the program ends inside.
struct BusyGuard {
    BusyGuard() { win.busy = true; }
    ~BusyGuard() { win.busy = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
};

// The window size for an image: --scale, or the largest multiple that fits the preferred size
// and the desktop; never larger than the usable desktop (minus the frame, once it is known).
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
                     "): using " + std::to_string(fitting));
        }
        scale = fitting;
    }
    windowWidth = width * scale;
    windowHeight = height * scale;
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

void FollowPointerIfInside();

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
    if (!firstImage && !win.options.fullscreen) {
        int w = 0, h = 0;
        SDL_GetWindowSize(win.window, &w, &h);
        if (w == win.givenWidth && h == win.givenHeight) {
            // Resize about the window's centre, kept on the desktop.
            int x = 0, y = 0;
            SDL_GetWindowPosition(win.window, &x, &y);
            WindowSizeFor(width, height, win.givenWidth, win.givenHeight, true);
            x += (w - win.givenWidth) / 2;
            y += (h - win.givenHeight) / 2;
            SDL_Rect usable;
            const int display = SDL_GetWindowDisplayIndex(win.window);
            if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0) {
                x = std::max(x, usable.x);
                y = std::max(y, usable.y);
            }
            SDL_SetWindowSize(win.window, win.givenWidth, win.givenHeight);
            SDL_SetWindowPosition(win.window, x, y);
        }
    }
    // The pointer's place in the new mode's pixels (at start the text screen is shown).
    FollowPointerIfInside();
    return true;
}

void Present() {
    platform::RenderDisplay(win.image);
    win.dirty = false;
    win.lastPresent = Clock::now();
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

void PresentIfDue() {
    if (Clock::now() - win.lastPresent >= kMinPresentInterval) {
        Present();
    } else {
        win.dirty = true;
    }
}

void FeedRealPointer(int windowX, int windowY) {
    if (!win.options.feedPointer || win.imageWidth == 0) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(win.window, &w, &h);
    int x = 0, y = 0;
    AreaToImage(FitImage(w, h, win.imageWidth, win.imageHeight), win.imageWidth, win.imageHeight,
                windowX, windowY, x, y);
    QueuePointer(PointerReport{win.buttons, x, y}, true);
}

// The host pointer over the window (on entering, or at start when it is already there): the
// emulated pointer goes there at once instead of waiting for the first move.
void FollowPointerIfInside() {
    int px = 0, py = 0, wx = 0, wy = 0, w = 0, h = 0;
    SDL_GetGlobalMouseState(&px, &py);
    SDL_GetWindowPosition(win.window, &wx, &wy);
    SDL_GetWindowSize(win.window, &w, &h);
    if (px < wx || py < wy || px >= wx + w || py >= wy + h) return;
    FeedRealPointer(px - wx, py - wy);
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

// F11: desktop full screen on and off.
void ToggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(win.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    win.dirty = true;
}

// The host's own keys, which never reach the program.
bool HostKey(SDL_Keycode key) {
    switch (key) {
        case kScreenshotKey:
            TakeScreenshot();
            return true;
        case kFullscreenKey:
            ToggleFullscreen();
            return true;
        default:
            return false;
    }
}

// The key word a DOS program reads for a key (US keyboard): named keys by their BIOS codes,
// character keys by the character they type with Shift and Caps Lock; 0 for other keys.
uint16_t KeyWord(const SDL_Keysym& keysym) {
    switch (keysym.sym) {
        case SDLK_ESCAPE:
            return platform::keys::kEscape;
        case SDLK_BACKSPACE:
            return platform::keys::kBackspace;
        case SDLK_TAB:
            return platform::keys::kTab;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return platform::keys::kEnter;
        case SDLK_HOME:
            return platform::keys::kHome;
        case SDLK_UP:
            return platform::keys::kUp;
        case SDLK_PAGEUP:
            return platform::keys::kPageUp;
        case SDLK_LEFT:
            return platform::keys::kLeft;
        case SDLK_RIGHT:
            return platform::keys::kRight;
        case SDLK_END:
            return platform::keys::kEnd;
        case SDLK_DOWN:
            return platform::keys::kDown;
        case SDLK_PAGEDOWN:
            return platform::keys::kPageDown;
        case SDLK_INSERT:
            return platform::keys::kInsert;
        case SDLK_DELETE:
            return platform::keys::kDelete;
        case SDLK_KP_MINUS:
            return platform::keys::kPadMinus;
        case SDLK_KP_PLUS:
            return platform::keys::kPadPlus;
        default:
            break;
    }
    if (keysym.sym >= SDLK_F1 && keysym.sym <= SDLK_F10) {
        return static_cast<uint16_t>(platform::keys::kF1 + 0x100 * (keysym.sym - SDLK_F1));
    }
    if (keysym.sym < 0x20 || keysym.sym > 0x7E) return 0;
    const auto c = static_cast<char>(keysym.sym);
    const uint16_t key = platform::KeyForCharacter(c);
    const bool letter = c >= 'a' && c <= 'z';
    const bool shift = (keysym.mod & KMOD_SHIFT) != 0;
    const bool caps = letter && (keysym.mod & KMOD_CAPS) != 0;
    return shift != caps ? platform::ShiftedKey(key) : key;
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
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) platform::EndProgram(0);
            if (event.window.event == SDL_WINDOWEVENT_ENTER) FollowPointerIfInside();
            win.dirty = true;  // exposed, resized, shown: draw again
            break;
        case SDL_KEYDOWN:
            if (event.key.repeat == 0 && !HostKey(event.key.keysym.sym)) {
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
            FeedRealPointer(event.motion.x, event.motion.y);
            break;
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
    uint32_t flags = SDL_WINDOW_RESIZABLE;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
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
    if (!options.fullscreen) PlaceOnDesktop();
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
    if (win.window) SDL_DestroyWindow(win.window);
    if (SDL_WasInit(0) != 0) SDL_Quit();
    UnwatchX11Window();
    win = WindowState{};
}

// At display-start changes queued input is handed over, and retraces come once a frame: both
// pump at once rather than at the pace of WindowPoll.
void WindowDisplayStartChanged() {
    if (!win.window || win.busy) return;
    BusyGuard guard;
    win.lastPump = win.lastChange = Clock::now();
    PumpEvents();
    PresentIfDue();
}

void WindowRetrace() {
    if (!win.window || win.busy) return;
    BusyGuard guard;
    win.lastPump = Clock::now();
    PumpEvents();
    if (win.lastPump - win.lastChange >= kIdleDelivery) DeliverAllInput();
    PresentIfDue();
}

void WindowPoll() {
    if (!win.window || win.busy) return;
    const Clock::time_point now = Clock::now();
    if (now - win.lastPump < kPumpInterval) return;
    win.lastPump = now;
    BusyGuard guard;
    PumpEvents();
    // A program that does not change the display start still gets its input, a little later.
    if (now - win.lastChange >= kIdleDelivery) DeliverAllInput();
    const auto sincePresent = Clock::now() - win.lastPresent;
    if ((win.dirty && sincePresent >= kMinPresentInterval) || sincePresent >= kRefreshInterval) {
        Present();
    }
}

void WindowWaitKey() {
    if (!win.window || win.busy) return;
    BusyGuard guard;
    const uint32_t keys = HostKeyPresses();
    Present();
    while (HostKeyPresses() == keys) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kWaitSliceMs)) {
            Handle(event);
            PumpEvents();
        }
        DeliverAllInput();  // the program is waiting, reading no frames
        EndIfWindowLost();
        if (win.dirty) Present();
    }
}

void ShowWindowTitle(const std::string& title) {
    if (!win.window) return;
    SDL_SetWindowTitle(win.window, title.c_str());
#if defined(SDL_VIDEO_DRIVER_X11)
    // SDL leaves _NET_WM_NAME, the name window managers show, as it was when the title does not
    // convert to the C library's locale (a program that never sets one has the C locale): it is
    // set here in UTF-8.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(win.window, &info) && info.subsystem == SDL_SYSWM_X11) {
        ::Display* display = info.info.x11.display;
        XChangeProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()),
                        static_cast<int>(title.size()));
        XFlush(display);
    }
#endif
}

}  // namespace host::detail
