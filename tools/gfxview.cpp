// gfxview: shows BMP, ICO, CUR, PCX, GIF and TGA files with the toolkit's readers in the emulated
// display, one after another, fitted to the screen on a neutral background, with the toolkit's
// software cursor. Keys: q or Escape quit; Space, Right, Page Down or a left click the next
// file; Left, Backspace or Page Up the previous; Home and End the first and last; + and - zoom,
// 0 fits, 1 shows at 100 %; r and R turn by 90 degrees; p pauses an animation and . steps it.
// A picture larger than the screen pans with a left drag, and with the arrow keys along a side
// that does not fit. The right button quits too.
//
// Its own options: --mode WxHxBITS, --rotate DEGREES, --zoom FACTOR, --indexed, --slideshow
// SECONDS, -r/--recursive and --info. Every option of the host applies too (--headless, --shot,
// --script, --vram, ...). Files and directories are named by any path, a relative one from the
// folder the run starts in (--dir, by default the working directory); each file's own folder is
// the DOS directory while the file is read, so the emulated PC reaches the files the user named
// and their neighbours, nothing above. A file that cannot be shown is
// named on standard error with the reason and skipped; the run then ends with status 1.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "ems/ems.h"
#include "gfx/gfx.h"
#include "gfxview.h"
#include "gfxview_files.h"
#include "gfxview_options.h"
#include "host/host.h"
#include "import/import.h"
#include "mouse/mouse.h"
#include "platform/platform.h"
#include "svga/svga.h"

namespace gfxview {
namespace {

namespace fs = std::filesystem;

constexpr int kLargestAutoWidth = 1280, kLargestAutoHeight = 1024;  // the default mode at most
constexpr double kMinZoom = 1.0 / 64, kMaxZoom = 16;

bool anyFailed = false;

// A file that cannot be shown: named on standard error with the reason; the run ends with 1.
void Report(const std::string& file, const std::string& reason) {
    anyFailed = true;
    std::fflush(stdout);
    std::fprintf(stderr, "gfxview: %s: %s\n", file.c_str(), reason.c_str());
    std::fflush(stderr);
}

// Something the user should know about a file that is shown all the same.
void Note(const std::string& file, const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "gfxview: %s: %s\n", file.c_str(), text.c_str());
    std::fflush(stderr);
}

[[noreturn]] void Fail(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "gfxview: %s\n", text.c_str());
    platform::EndProgram(1);
}

// --- modes -----------------------------------------------------------------------------------

std::vector<ModeSize> ListModes() {
    std::vector<ModeSize> modes;
    for (int16_t i = 0;; ++i) {
        const std::string text = svga::DescribeVesaMode(i);
        if (text.empty()) break;
        ModeSize m;
        if (std::sscanf(text.c_str(), "%dx%d %d", &m.width, &m.height, &m.bits) == 3)
            modes.push_back(m);
    }
    return modes;
}

// The smallest mode of the depth that holds the area, up to the largest default size; else the
// largest of the depth within that size (the picture is then fitted to it).
ModeSize ChooseMode(int64_t width, int64_t height, int bits) {
    const std::vector<ModeSize> modes = ListModes();
    const ModeSize* best = nullptr;
    const ModeSize* largest = nullptr;
    const auto area = [](const ModeSize* p) { return int64_t{p->width} * p->height; };
    for (const ModeSize& m : modes) {
        if (m.bits != bits || m.width > kLargestAutoWidth || m.height > kLargestAutoHeight)
            continue;
        if (!largest || area(&m) > area(largest)) largest = &m;
        if (m.width >= width && m.height >= height && (!best || area(&m) < area(best))) best = &m;
    }
    if (best) return *best;
    if (largest) return *largest;
    Fail("the adapter has no " + std::to_string(bits) + "-bit mode up to " +
         std::to_string(kLargestAutoWidth) + "x" + std::to_string(kLargestAutoHeight) +
         " (vesamodes lists the modes; --mode chooses one)");
}

bool HasMode(const ModeSize& wanted) {
    for (const ModeSize& m : ListModes()) {
        if (m.width == wanted.width && m.height == wanted.height && m.bits == wanted.bits)
            return true;
    }
    return false;
}

ModeSize current{};

void SetMode(const ModeSize& mode) {
    if (mode.width == current.width && mode.height == current.height && mode.bits == current.bits)
        return;
    mouse::HideCursor();
    auto width = static_cast<int16_t>(mode.width), height = static_cast<int16_t>(mode.height);
    auto bits = static_cast<int16_t>(mode.bits);
    svga::FindAndSetMode(width, height, bits);
    current = mode;
}

// --- showing ---------------------------------------------------------------------------------

// Sets the display start again: the host refreshes its window and takes its shots and script
// steps at each display-start change, also when the page shown stays the same.
void Present() {
    platform::VbeSetDisplayStart(gfx::state.displayStartX, gfx::state.displayStartY);
}

std::string Thousands(int64_t n) {
    std::string digits = std::to_string(n);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
    return digits;
}

std::string Percent(double zoom) {
    const double p = zoom * 100;
    char text[32];
    if (std::abs(p - std::round(p)) < 0.05 || p >= 10) {
        std::snprintf(text, sizeof text, "%.0f %%", p);
    } else {
        std::snprintf(text, sizeof text, "%.1f %%", p);
    }
    return text;
}

void ShowTitle(const FileEntry& file, const Picture& picture, const View& view) {
    std::string title = fs::path(file.shown).filename().string() + " \u2014 " +
                        std::to_string(picture.width) + " \u00d7 " +
                        std::to_string(picture.height) + " \u2014 " +
                        Percent(EffectiveZoom(picture, view));
    const int turn = ((view.degrees % 360) + 360) % 360;
    if (turn != 0) title += " \u2014 " + std::to_string(turn) + "\u00b0";
    host::SetWindowTitle(title);
}

// The zoom steps of + and -.
constexpr double kSteps[] = {1.0 / 64, 1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 6, 1.0 / 4,
                             1.0 / 3,  1.0 / 2,  2.0 / 3,  1,       1.5,     2,
                             3,        4,        6,        8,       12,      16};

// A step changes the zoom by at least this factor, so that each one shows: from a fitted 32 %
// the next is 50 %, not 33 %.
constexpr double kLeastStep = 1.25;

double ZoomIn(double zoom) {
    for (const double s : kSteps) {
        if (s >= zoom * kLeastStep) return s;
    }
    return kMaxZoom;
}

double ZoomOut(double zoom) {
    for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it) {
        if (*it <= zoom / kLeastStep) return *it;
    }
    return kMinZoom;
}

enum class Action { Next, Previous, First, Last, Quit, Redraw, NextFrame };

// What the viewer keeps while one file is shown: the animation's pause and countdown, the
// slideshow's countdown and the left button's press (a click shows the next file, a drag pans).
struct Session {
    bool paused = false;
    int frameLeft = 0;   // retraces until the next frame of a playing animation
    int slideLeft = -1;  // retraces until the next file under --slideshow; -1: none
    bool leftDown = false;
    bool dragging = false;
    int pressX = 0, pressY = 0;
    int64_t pressPanX = 0, pressPanY = 0;
};

// A GIF of more than one image: it plays.
bool Plays(const Picture& picture) {
    return picture.animated && picture.probe.frames > 1;
}

// Retraces (70 a second) a frame of an animation stays: its delay in hundredths of a second, as
// browsers show it (a delay under 2 is taken as 10).
int FrameRetraces(const Picture& picture) {
    const int delay = picture.animation.frame.delay < 2 ? 10 : picture.animation.frame.delay;
    return std::max(1, (delay * 70 + 50) / 100);
}

// A left drag moves the pointer this far (in screen pixels, either way) before it pans; less is
// a click.
constexpr int kDragStart = 3;

// Moves the pan by (dx, dy) screen pixels; true when the view changed.
bool Pan(const Picture& picture, View& view, int64_t dx, int64_t dy) {
    const int64_t x = view.panX, y = view.panY;
    view.panX += dx;
    view.panY += dy;
    ClampPan(picture, view);
    return view.panX != x || view.panY != y;
}

// Whether the view is wider, taller than the screen: the arrow keys pan along those sides.
void Overflow(const Picture& picture, const View& view, bool& wide, bool& tall) {
    int64_t width = 0, height = 0;
    ViewExtent(picture, view, width, height);
    wide = picture.handle != 0 && width > gfx::state.modeWidth;
    tall = picture.handle != 0 && height > gfx::state.modeHeight;
}

// What a key does to the view; Redraw when it changed it, Next (meaning nothing) otherwise.
// `handled` tells whether the key is one of the view's.
Action ViewKey(uint16_t key, const Picture& picture, View& view, Session& session, bool& handled) {
    handled = true;
    const char c = static_cast<char>(key & 0xFF);
    bool wide = false, tall = false;
    Overflow(picture, view, wide, tall);
    const int64_t stepX = std::max(1, gfx::state.modeWidth / 8);
    const int64_t stepY = std::max(1, gfx::state.modeHeight / 8);
    switch (key) {
        case platform::keys::kRight:
        case platform::keys::kLeft:
            if (!wide) break;
            return Pan(picture, view, key == platform::keys::kRight ? -stepX : stepX, 0)
                       ? Action::Redraw
                       : Action::Next;
        case platform::keys::kUp:
        case platform::keys::kDown:
            if (!tall) break;
            return Pan(picture, view, 0, key == platform::keys::kDown ? -stepY : stepY)
                       ? Action::Redraw
                       : Action::Next;
        default:
            break;
    }
    if (c == 'p' && Plays(picture)) {
        session.paused = !session.paused;
        session.frameLeft = FrameRetraces(picture);
        return Action::Redraw;
    }
    if (c == '.' && Plays(picture)) {
        session.paused = true;
        return Action::NextFrame;
    }
    // A picture drawn without a layer has one view only.
    if (picture.handle != 0) {
        const double zoom = EffectiveZoom(picture, view);
        switch (c) {
            case '+':
            case '=':
                view.zoom = ZoomIn(zoom);
                return Action::Redraw;
            case '-':
            case '_':
                view.zoom = ZoomOut(zoom);
                return Action::Redraw;
            case '0':
                view.zoom = 0;
                return Action::Redraw;
            case '1':
                view.zoom = 1;
                return Action::Redraw;
            case 'r':
                view.degrees -= 90;
                return Action::Redraw;
            case 'R':
                view.degrees += 90;
                return Action::Redraw;
            default:
                break;
        }
    }
    handled = false;
    return Action::Next;
}

// Waits for a key or a button, flipping the shown page once a retrace so that the window and
// the script keep going and the cursor follows the pointer. Without a window and with the
// script used up there is nothing to wait for: the next file.
Action WaitForUser(const Picture& picture, View& view, Session& session) {
    const bool playing = Plays(picture) && !picture.animation.finished && !session.paused;
    while (host::HostInputExpected()) {
        if (playing && session.frameLeft-- <= 0) return Action::NextFrame;
        if (session.slideLeft >= 0 && session.slideLeft-- == 0) return Action::Next;
        while ((platform::InPort(0x3DA) & 8) == 0) {
        }
        mouse::UpdateCursor();
        Present();
        while ((platform::InPort(0x3DA) & 8) != 0) {
        }
        if (platform::KeyWaiting()) {
            const uint16_t key = platform::ReadKey();
            const char c = static_cast<char>(key & 0xFF);
            if (key == platform::keys::kWheelUp || key == platform::keys::kWheelDown) {
                const bool up = key == platform::keys::kWheelUp;
                // Over the picture the wheel zooms about the pointer; beside it (where the
                // picture fits) it shows the previous or the next file.
                int64_t left = 0, top = 0, width = 0, height = 0;
                ViewPlace(picture, view, left, top, width, height);
                const int x = gfx::GetMouseX(), y = gfx::GetMouseY();
                const bool over = x >= left && x < left + width && y >= top && y < top + height;
                if (picture.handle == 0 || !over) return up ? Action::Previous : Action::Next;
                const double zoom = EffectiveZoom(picture, view);
                ZoomAbout(picture, view, up ? ZoomIn(zoom) : ZoomOut(zoom), x, y);
                return Action::Redraw;
            }
            bool handled = false;
            const Action action = ViewKey(key, picture, view, session, handled);
            if (handled) {
                if (action != Action::Next) return action;
                continue;
            }
            switch (key) {
                case platform::keys::kEscape:
                    return Action::Quit;
                case platform::keys::kSpace:
                case platform::keys::kRight:
                case platform::keys::kPageDown:
                    return Action::Next;
                case platform::keys::kLeft:
                case platform::keys::kBackspace:
                case platform::keys::kPageUp:
                    return Action::Previous;
                case platform::keys::kHome:
                    return Action::First;
                case platform::keys::kEnd:
                    return Action::Last;
                default:
                    break;
            }
            if (c == 'q' || c == 'Q') return Action::Quit;
            continue;  // other keys do nothing
        }
        const uint16_t buttons = gfx::GetMouseButtons();
        if (buttons & 2) return Action::Quit;
        const int x = gfx::GetMouseX(), y = gfx::GetMouseY();
        if ((buttons & 1) != 0 && !session.leftDown) {
            session.leftDown = true;
            session.dragging = false;
            session.pressX = x;
            session.pressY = y;
            session.pressPanX = view.panX;
            session.pressPanY = view.panY;
        } else if ((buttons & 1) != 0) {
            if (std::abs(x - session.pressX) >= kDragStart ||
                std::abs(y - session.pressY) >= kDragStart) {
                session.dragging = true;
            }
            if (session.dragging && picture.handle != 0 &&
                Pan(picture, view, session.pressPanX + (x - session.pressX) - view.panX,
                    session.pressPanY + (y - session.pressY) - view.panY)) {
                return Action::Redraw;
            }
        } else if (session.leftDown) {
            session.leftDown = false;
            if (!session.dragging) return Action::Next;  // released without a drag: a click
        }
    }
    return Action::Next;
}

// GIFs whose images bring colour tables of their own: one DAC cannot hold them (each table
// would recolour the frames drawn before), so they are shown in a direct-colour mode.
std::set<const FileEntry*> directColour;

// The mode for a picture: --mode, or the smallest that holds the first view; a file that needs
// direct colour in the 32-bit mode of the same size, or the smallest.
ModeSize ModeFor(const FileEntry& file, const import::ImageProbe& probe, const View& view) {
    ModeSize mode;
    const bool direct = directColour.count(&file) != 0;
    if (!options.mode.empty()) {
        ParseMode(options.mode, mode);
        ModeSize wider = mode;
        wider.bits = 32;
        if (!direct || mode.bits != 8 || !HasMode(wider)) return mode;
        return wider;
    }
    const int bits = options.indexed && !probe.trueColour && !direct ? 8 : 32;
    double zoom = view.zoom > 0 ? view.zoom : 1;
    const double turn = view.degrees * 3.14159265358979323846 / 180;
    double c = std::abs(std::cos(turn)), s = std::abs(std::sin(turn));
    if (view.degrees % 90 == 0) {
        c = (view.degrees / 90) % 2 != 0 ? 0 : 1;
        s = 1 - c;
    }
    const auto coverW =
        static_cast<int64_t>(std::ceil((probe.width * c + probe.height * s) * zoom));
    const auto coverH =
        static_cast<int64_t>(std::ceil((probe.width * s + probe.height * c) * zoom));
    return ChooseMode(coverW, coverH, bits);
}

// A file drawn as far as it goes: named with where it ends, once however often it is shown
// again; the run ends with 1.
void ReportDamage(const FileEntry& file, const Picture& picture) {
    static std::set<const FileEntry*> reported;
    if (!picture.damage.empty() && reported.insert(&file).second) {
        Report(file.shown, picture.damage);
    }
}

// A GIF drawn in the 8-bit mode whose image now composed brought its own colour table.
bool NeedsDirectColour(const Picture& picture) {
    return picture.animated && gfx::CurrentFormatIsIndexed() && picture.animation.frame.localTable;
}

bool Show(const FileEntry& file, Picture& picture, View& view);

// Shows the file again in a direct-colour mode, said on standard error, composed up to the
// frame it had reached, with the view it had; false when it cannot be shown so.
bool ShowInDirectColour(const FileEntry& file, Picture& picture, View& view) {
    const int32_t frames = picture.animation.frameCount;
    const View kept = view;
    directColour.insert(&file);
    Note(file.shown, "its images bring colour tables of their own: shown in 32-bit colour");
    ReleasePicture(picture);
    if (!Show(file, picture, view)) return false;
    while (picture.animated && picture.animation.frameCount < frames &&
           import::NextGifFrame(picture.animation)) {
    }
    view = kept;
    ClampPan(picture, view);
    return true;
}

// Composes the animation's next frame; false when there is none.
bool NextFrame(const FileEntry& file, Picture& picture, View& view) {
    const bool next = import::NextGifFrame(picture.animation);
    if (next) {
        NoteRead(picture);
        ReportDamage(file, picture);
        if (NeedsDirectColour(picture)) return ShowInDirectColour(file, picture, view);
    }
    return next;
}

// Why a file that passed the header check cannot be shown in this mode, or empty.
std::string ModeProblem(const import::ImageProbe& probe) {
    if (probe.trueColour && gfx::CurrentFormatIsIndexed()) {
        return "a " + std::to_string(probe.bits) + "-bit " + probe.format +
               " cannot be shown in an 8-bit mode";
    }
    return {};
}

// Loads and shows one file; false (reported) when it cannot be shown.
bool Show(const FileEntry& file, Picture& picture, View& view) {
    if (!file.problem.empty()) {
        Report(file.shown, file.problem);
        return false;
    }
    picture = Picture{};
    platform::SetDosDirectory(file.folder);
    picture.probe = import::ProbeImage(file.dosName);
    const import::ImageProbe& probe = picture.probe;
    if (!probe.drawable) {
        Report(file.shown, probe.reason);
        return false;
    }
    picture.width = probe.width;
    picture.height = probe.height;
    view = View{};
    view.degrees = options.rotate;
    view.zoom = options.zoom;
    SetMode(ModeFor(file, probe, view));
    if (const std::string problem = ModeProblem(probe); !problem.empty()) {
        Report(file.shown, problem);
        return false;
    }
    mouse::HideCursor();
    std::string problem;
    // Every GIF through the animation interface, which shows transparency as transparency.
    const bool animated = probe.format == "GIF";
    if (animated ? !StartAnimation(file, picture, problem)
                 : !LoadIntoLayer(file, picture, problem)) {
        // Without a layer a picture can still be drawn as it is, when it fits.
        const bool plain = view.degrees % 360 == 0 && (view.zoom == 0 || view.zoom == 1) &&
                           picture.width <= gfx::state.modeWidth &&
                           picture.height <= gfx::state.modeHeight;
        if (!plain) {
            Report(file.shown, problem);
            return false;
        }
        gfx::SelectPage(0);
        gfx::Clear(Background());
        const auto x = static_cast<int16_t>((gfx::state.modeWidth - picture.width) / 2);
        const auto y = static_cast<int16_t>((gfx::state.modeHeight - picture.height) / 2);
        DrawPicture(probe, file.dosName, x, y);
        NoteRead(picture);
        view.zoom = 1;
    } else {
        if (NeedsDirectColour(picture)) return ShowInDirectColour(file, picture, view);
        DrawView(picture, view);
    }
    ReportDamage(file, picture);
    return true;
}

void Redraw(const Picture& picture, const View& view) {
    mouse::HideCursor();
    DrawView(picture, view);
}

// Steps from `index` in `direction` to the next file that shows; -1 past either end.
int Step(const std::vector<FileEntry>& files, int index, int direction) {
    const int n = static_cast<int>(files.size());
    index += direction;
    return index >= 0 && index < n ? index : -1;
}

void Viewer(const std::vector<FileEntry>& files) {
    std::vector<bool> failed(files.size(), false);
    Picture picture;
    View view;
    int index = 0;
    int direction = 1;
    while (index >= 0) {
        ReleasePicture(picture);
        if (failed[static_cast<size_t>(index)] ||
            !Show(files[static_cast<size_t>(index)], picture, view)) {
            failed[static_cast<size_t>(index)] = true;
            // Skipped: on in the same direction past every file known to fail; going back past
            // the first, forward from here instead.
            const auto past = [&](int from, int step) {
                int next = Step(files, from, step);
                while (next >= 0 && failed[static_cast<size_t>(next)])
                    next = Step(files, next, step);
                return next;
            };
            int next = past(index, direction);
            if (next < 0 && direction < 0) {
                direction = 1;
                next = past(index, 1);
            }
            index = next;
            continue;
        }
        const FileEntry& file = files[static_cast<size_t>(index)];
        Session session;
        // A press that began before this file was shown is no click on it.
        session.leftDown = session.dragging = (gfx::GetMouseButtons() & 1) != 0;
        if (options.slideshow > 0) session.slideLeft = static_cast<int>(options.slideshow * 70);
        if (Plays(picture)) session.frameLeft = FrameRetraces(picture);
        Action action = Action::Redraw;
        while (action == Action::Redraw || action == Action::NextFrame) {
            ShowTitle(file, picture, view);
            if (host::HostInputExpected()) mouse::ShowCursor();
            Present();
            if (Plays(picture) && !host::HostInputExpected()) {
                // Nobody to watch it: each frame of one pass is shown once, then the next file.
                if (picture.animation.loopsDone == 0 && NextFrame(file, picture, view) &&
                    picture.animation.loopsDone == 0) {
                    Redraw(picture, view);
                    action = Action::NextFrame;
                    continue;
                }
                action = Action::Next;
                break;
            }
            action = WaitForUser(picture, view, session);
            if (action == Action::NextFrame) {
                NextFrame(file, picture, view);
                session.frameLeft = FrameRetraces(picture);
            }
            if (action == Action::Redraw || action == Action::NextFrame) {
                if (picture.handle != 0) Redraw(picture, view);
            }
        }
        switch (action) {
            case Action::Quit:
                index = -1;
                break;
            case Action::Next:
                direction = 1;
                index = Step(files, index, 1);
                break;
            case Action::Previous:
                direction = -1;
                index = std::max(0, index - 1);
                break;
            case Action::First:
                direction = 1;
                index = 0;
                break;
            case Action::Last:
                direction = -1;
                index = static_cast<int>(files.size()) - 1;
                break;
            case Action::Redraw:
            case Action::NextFrame:
                break;
        }
    }
    ReleasePicture(picture);
    mouse::HideCursor();
}

// --- --info ----------------------------------------------------------------------------------

// The distinct colours of the pictures as the readers draw them in a 32-bit layer.
struct ColourSet {
    std::vector<uint64_t> seen = std::vector<uint64_t>(size_t{1} << 18, 0);  // a bit a colour
    int64_t count = 0;
};

// Adds the colours of columns x1..x2 of rows y1..y2 of the layer `handle` (the screen is the
// target after), leaving out the clear pixel of transparent places.
void AddColours(ColourSet& colours, const Picture& picture, int32_t x1, int32_t y1, int32_t x2,
                int32_t y2) {
    const int16_t handle = picture.handle;
    const int32_t layerWidth = picture.layerWidth, layerHeight = picture.layerHeight;
    const int64_t clear =
        picture.clearPixel >= 0 ? gfx::PixelToColor(static_cast<uint32_t>(picture.clearPixel)) : -1;
    if (x1 > x2 || y1 > y2) return;
    std::vector<uint8_t> row(static_cast<size_t>(x2 - x1 + 1) * 4);
    ems::SetEmsTarget(handle, static_cast<int16_t>(layerWidth), static_cast<int16_t>(layerHeight));
    for (int32_t y = y1; y <= y2; ++y) {
        ems::ReadTargetRow(static_cast<int16_t>(y), static_cast<int16_t>(x1),
                           static_cast<int16_t>(x2), row.data());
        for (size_t i = 0; i < row.size(); i += 4) {
            const uint8_t* p = row.data() + i;
            const uint32_t rgb = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
            if (rgb == clear) continue;
            uint64_t& word = colours.seen[rgb >> 6];
            const uint64_t bit = uint64_t{1} << (rgb & 63);
            if ((word & bit) == 0) {
                word |= bit;
                ++colours.count;
            }
        }
    }
    gfx::SelectPage(0);
}

// The distinct colours the file shows: of the picture, or of every frame of one pass of a GIF
// (each frame's own area, after the first frame's whole screen), transparency not counted; -1
// when no layer could be had.
int64_t CountColours(const FileEntry& file, Picture& picture) {
    std::string problem;
    ColourSet colours;
    const import::ImageProbe& probe = picture.probe;
    // A GIF as the viewer shows it: its transparent places are no colour.
    if (probe.format == "GIF") {
        if (!StartAnimation(file, picture, problem)) return -1;
        const import::GifAnimation& a = picture.animation;
        AddColours(colours, picture, 0, 0, a.width - 1, a.height - 1);
        while (import::NextGifFrame(picture.animation) && a.loopsDone == 0) {
            NoteRead(picture);
            const import::GifFrame& f = a.frame;
            AddColours(colours, picture, f.left, f.top,
                       std::min<int32_t>(int32_t{f.left} + f.width, a.width) - 1,
                       std::min<int32_t>(int32_t{f.top} + f.height, a.height) - 1);
        }
    } else {
        if (!LoadIntoLayer(file, picture, problem)) return -1;
        AddColours(colours, picture, 0, 0, picture.width - 1, picture.height - 1);
    }
    ReleasePicture(picture);
    return colours.count;
}

void PrintInfo(const std::vector<FileEntry>& files) {
    SetMode(ChooseMode(1, 1, 32));
    for (const FileEntry& file : files) {
        if (!file.problem.empty()) {
            Report(file.shown, file.problem);
            continue;
        }
        Picture picture;
        platform::SetDosDirectory(file.folder);
        picture.probe = import::ProbeImage(file.dosName);
        const import::ImageProbe& probe = picture.probe;
        // A file that cannot be shown is a refusal, on standard error as when viewing.
        if (!probe.drawable) {
            Report(file.shown, probe.reason);
            continue;
        }
        std::string line = file.shown + " " + probe.format;
        if (probe.width > 0 && probe.height > 0) {
            line += " " + std::to_string(probe.width) + "x" + std::to_string(probe.height);
        }
        if (probe.bits > 0) line += " " + std::to_string(probe.bits) + "-bit";
        picture.width = probe.width;
        picture.height = probe.height;
        const int64_t colours = CountColours(file, picture);
        if (colours >= 0) {
            line += " " + Thousands(colours) + (colours == 1 ? " colour" : " colours");
        }
        line += " " + std::to_string(probe.frames) + (probe.frames == 1 ? " frame" : " frames");
        std::printf("%s\n", line.c_str());
        ReportDamage(file, picture);
    }
    std::fflush(stdout);
}

void Run() {
    if (gfx::DetectVesa() == 0) Fail("VESA not supported (the adapter has no VESA BIOS extension)");
    if (!options.mode.empty()) {
        ModeSize mode;
        ParseMode(options.mode, mode);
        if (!HasMode(mode)) {
            Fail("--mode " + options.mode + ": VESA: Mode not found (vesamodes lists the modes)");
        }
    }
    const std::string dosDirectory = platform::Config().dosDirectory;
    std::vector<std::string> empty;
    const std::vector<FileEntry> files =
        CollectFiles(platform::Config().dosDirectory, options.files, options.recursive, empty);
    for (const std::string& folder : empty) {
        Report(folder, "no pictures (BMP, ICO, CUR, PCX, GIF, TGA, PNG, JPEG) in the directory");
    }
    if (options.info) {
        PrintInfo(files);
    } else if (!files.empty()) {
        Viewer(files);
    }
    platform::SetDosDirectory(dosDirectory);
    svga::RestoreTextScreen();
    if (anyFailed) platform::EndProgram(1);
}

}  // namespace
}  // namespace gfxview

int main(int argc, char** argv) {
    // --info shows nothing: no window is opened for it.
    std::vector<char*> args(argv, argv + argc);
    bool info = false, headless = false;
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        info = info || std::strcmp(argv[i], "--info") == 0;
        headless = headless || std::strcmp(argv[i], "--headless") == 0;
    }
    static char headlessFlag[] = "--headless";
    if (info && !headless) args.insert(args.begin() + 1, headlessFlag);
    return host::RunProgram(static_cast<int>(args.size()), args.data(), "gfxview", gfxview::Run,
                            gfxview::AddViewerOptions);
}
