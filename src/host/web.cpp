// The web page's host, in place of the SDL2 window when the programs are built for the browser
// (emscripten): the display drawn onto the page's canvas, pointer and keys taken from the page's
// events, and the program handing the browser its turn at its waits (the next animation frame
// at a retrace, the next event at a key wait), so that the page stays responsive and a program
// waiting for the retrace costs nothing. The page's script (web/voranth.js) does the rest:
// scaling, full screen, the event queue this file reads.

#include <emscripten.h>
#include <wasm_simd128.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/internal.h"
#include "platform/platform.h"

namespace host::detail {
namespace {

using Clock = std::chrono::steady_clock;
// A program that neither retraces nor waits still lets the page run this often.
constexpr auto kYieldInterval = std::chrono::milliseconds(50);
constexpr int kPollStride = 1024;  // WindowPoll looks at the clock once per this many calls
// A display that has not changed for this many frames is at rest: the program then waits for
// the browser's event or a slow timer rather than every animation frame.
constexpr int kRestFrames = 30;

struct PageState {
    bool open = false;
    bool busy = false;  // inside a hook: a service called from here must not re-enter
    bool fast = false;  // the page's ?fast: no waiting for the browser's frames
    WindowOptions options;
    platform::DisplayImage image;
    platform::DisplayWatch watch;  // what the canvas shows was made of
    std::vector<uint32_t> rgba;    // the image as the canvas takes it: R, G, B, 255 bytes
    uint32_t shownFlip = UINT32_MAX;
    bool behind = false;  // ?fast: the canvas is drawn again only when the browser can show it
    int stillFrames = 0;  // retraces in a row at which the display had not changed
    Clock::time_point lastYield{};
    int pollCountdown = kPollStride;
};

PageState page;

struct BusyGuard {
    BusyGuard() { page.busy = true; }
    ~BusyGuard() { page.busy = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
};

// clang-format off
// The page's side, in web/voranth.js (Module.voranth): draws an RGBA image, hands over one event
// at a time, and waits for the next animation frame, the next event or nothing but the browser's
// own turn. A wait returns 1 when the page was closed or the program replaced (the run ends).
EM_JS(void, PageShow, (const uint32_t* rgba, int width, int height, uint32_t flip), {
    Module.voranth.show(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, flip);
});
EM_JS(int, PageNextEvent, (int* numbers, char* name, int nameSize), {
    var event = Module.voranth.next();
    if (!event) return 0;
    if (event.key) {
        stringToUTF8(event.key, name, nameSize);
        return 2;
    }
    HEAP32[numbers >> 2] = event.x;
    HEAP32[(numbers >> 2) + 1] = event.y;
    HEAP32[(numbers >> 2) + 2] = event.buttons;
    return 1;
});
EM_JS(void, PageFlipped, (uint32_t flip), { Module.voranth.flipped(flip); });
EM_JS(int, PageFast, (), { return Module.voranth.fast ? 1 : 0; });
EM_JS(int, PageWants, (uint32_t flip), { return Module.voranth.wants(flip) ? 1 : 0; });
EM_JS(int, PagePaused, (), { return Module.voranth.paused ? 1 : 0; });
EM_JS(void, PageTitle, (const char* title), { Module.voranth.title(UTF8ToString(title)); });
EM_ASYNC_JS(int, PageWait, (int what), { return await Module.voranth.wait(what); });
// clang-format on

enum PageWaitKind { kNextFrame = 0, kNextEvent = 1, kTurn = 2, kRest = 3 };

bool Draw();

void Wait(PageWaitKind kind) {
    if (page.behind) Draw();
    const int closed = PageWait(kind);
    page.lastYield = Clock::now();
    if (closed != 0) platform::EndProgram(0);
}

// The page's events so far into the input queue: pointer reports in image pixels (the page maps
// them through its letterbox), keys by the names the input script uses.
void TakeEvents() {
    int numbers[3];
    char name[32];
    for (;;) {
        const int kind = PageNextEvent(numbers, name, sizeof name);
        if (kind == 0) break;
        if (kind == 1 && page.options.feedPointer) {
            QueuePointer(
                PointerReport{static_cast<uint16_t>(numbers[2] & 7), numbers[0], numbers[1]}, true);
        } else if (kind == 2 && !PagePaused()) {
            QueueKey(platform::KeyNamed(name));
        }
    }
}

// 00RRGGBB words to the bytes R, G, B, 255 (a little-endian word FFBBGGRR), four at a time.
void ToCanvasBytes(const uint32_t* in, uint32_t* out, size_t pixels) {
    const v128_t opaque = wasm_i32x4_splat(static_cast<int32_t>(0xFF000000u));
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const v128_t p = wasm_v128_load(in + i);
        const v128_t swapped =
            wasm_i8x16_shuffle(p, p, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        wasm_v128_store(out + i, wasm_v128_or(swapped, opaque));
    }
    for (; i < pixels; ++i) {
        const uint32_t p = in[i];
        out[i] = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
    }
}

// The display onto the canvas when it changed since the canvas was drawn (the page on display,
// the palette, the mode); whether it did.
bool Draw() {
    page.behind = false;
    if (!platform::DisplayChanged(page.watch)) return false;
    platform::RenderDisplay(page.image);
    const size_t pixels = page.image.rgb.size();
    page.rgba.resize(pixels);
    ToCanvasBytes(page.image.rgb.data(), page.rgba.data(), pixels);
    PageShow(page.rgba.data(), page.image.width, page.image.height, page.shownFlip);
    return true;
}

// The page learns of the display-start change, and the canvas shows the display. Paced by the
// browser's frames, each one is seen; with ?fast the browser shows the canvas only when it has
// its turn, so the canvas is drawn then (Wait) and at the flips the page keeps (its shots).
bool Present() {
    page.shownFlip = DisplayStartChanges();
    bool changed = true;
    if (page.fast && !PageWants(page.shownFlip)) {
        page.behind = true;
    } else {
        changed = Draw();
    }
    PageFlipped(page.shownFlip);
    return changed;
}

// Paused (the Pause key on the page), the program stays in the hook that noticed it, its clocks
// held, until the page lets it go on.
void WaitWhilePaused() {
    if (!PagePaused()) return;
    platform::HoldClocks(true);
    while (PagePaused()) Wait(kNextEvent);
    platform::HoldClocks(false);
    TakeEvents();
}

}  // namespace

bool DisplayAvailable() {
    return true;  // the page's canvas
}

bool OpenWindow(const WindowOptions& options, std::string&) {
    page = PageState{};
    page.open = true;
    page.options = options;
    page.lastYield = Clock::now();
    page.fast = PageFast() != 0;
    ShowWindowTitle();
    Present();
    return true;
}

void CloseWindow() {
    if (page.behind) Draw();
    page = PageState{};  // the program's last frame stays on the canvas
}

// Every display-start change is shown (the canvas at a change is what a test compares with the
// native run's shot of it); a program that waits for the retrace makes one a frame.
void WindowDisplayStartChanged() {
    if (!page.open || page.busy) return;
    BusyGuard guard;
    TakeEvents();
    WaitWhilePaused();
    Present();
    if (Clock::now() - page.lastYield >= kYieldInterval) Wait(kTurn);
}

// The start of a retrace: the frame is shown and the program waits for the browser's next one,
// which paces it at the display's rate and uses no processor meanwhile; at rest (nothing has
// changed for a while) it waits for the page's next event or a slow timer instead. Without that
// pacing (?fast) it runs on, letting the page have its turn now and then.
void WindowRetrace() {
    if (!page.open || page.busy) return;
    BusyGuard guard;
    page.stillFrames = Present() ? 0 : page.stillFrames + 1;
    if (!page.fast) {
        Wait(page.stillFrames >= kRestFrames ? kRest : kNextFrame);
    } else if (Clock::now() - page.lastYield >= kYieldInterval) {
        Wait(kTurn);
    }
    TakeEvents();
    WaitWhilePaused();
    DeliverInput();
}

void WindowPoll() {
    if (!page.open || page.busy || --page.pollCountdown > 0) return;
    page.pollCountdown = kPollStride;
    if (Clock::now() - page.lastYield < kYieldInterval) return;
    BusyGuard guard;
    Present();
    Wait(kTurn);
    TakeEvents();
    WaitWhilePaused();
    DeliverAllInput();  // a program that does not change the display start gets its input too
}

void WindowWaitKey() {
    if (!page.open || page.busy) return;
    BusyGuard guard;
    const uint32_t keys = HostKeyPresses();
    Present();
    while (HostKeyPresses() == keys) {
        Wait(kNextEvent);
        TakeEvents();
        WaitWhilePaused();
        DeliverAllInput();  // the program is waiting, reading no frames
    }
}

void ShowWindowTitle() {
    if (page.open) PageTitle(WindowTitle().c_str());
}

}  // namespace host::detail
