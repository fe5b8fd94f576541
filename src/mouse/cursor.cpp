// The software cursor and the mouse library's driver calls.
//
// The cursor is a 16 x 16 image drawn with PutSprite on the page on display, the pixels it
// covers kept in a save-under buffer taken with GetSprite. Every save, draw and restore works at
// the origin of the page on display, whatever page drawing goes to. At a page flip ShowPage runs
// the three hand-over steps below: the cursor is drawn on the new page before it is shown, and
// wiped from the page left behind once the next vertical retrace begins.

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "gfx/gfx.h"
#include "mouse/mouse.h"
#include "platform/platform.h"

namespace mouse {

namespace {

using gfx::state;

constexpr int kSide = 16;
constexpr int kLast = kSide - 1;
constexpr size_t kPixelBytes = kSide * kSide * 4;  // room for 4 bytes per pixel

// A 16 x 16 ImageBuffer: the header words 15 and 15, then the pixels.
struct CursorBuffer {
    std::array<uint8_t, 4 + kPixelBytes> bytes{kLast, 0, kLast, 0};
    uint8_t* pixels() { return bytes.data() + 4; }
    void ResetHeader() {
        bytes[0] = kLast, bytes[1] = 0;
        bytes[2] = kLast, bytes[3] = 0;
    }
};

struct CursorArea {
    CursorBuffer image;      // the cursor image
    CursorBuffer saveUnder;  // the page on display under the cursor
    CursorBuffer flipCopy;   // the save-under buffer of the page a flip leaves
};

CursorArea area;

// What point A of a flip remembers for point C: where the page left behind and its cursor are.
struct FlipRecord {
    uint16_t displayStartX = 0;
    uint16_t displayStartY = 0;
    int16_t cursorX = 0;
    int16_t cursorY = 0;
};

FlipRecord flip;

// The built-in arrow, leftmost pixel in the most significant bit. Mask 1: transparent; else the
// image bit chooses white (1) or black (0).
constexpr std::array<uint16_t, kSide> kArrowMask = {
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
    0x003F, 0x003F, 0x01FF, 0x10FF, 0x30FF, 0xF87F, 0xF87F, 0xFC7F,
};
constexpr std::array<uint16_t, kSide> kArrowImage = {
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
    0x7F80, 0x7800, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000,
};

constexpr uint32_t kArrowTransparent = 0xFF;  // equals the default cursorKey in every format

// White: palette index 15, or every bit of the pixel below a fourth byte (which stays 0, as
// every write leaves it; Rgb15's spare bit 15 is set).
uint32_t ArrowWhite() {
    const gfx::FormatInfo& f = gfx::CurrentFormatInfo();
    return f.Indexed() ? 0x0F : f.pixelMask & 0x00FFFFFF;
}

// The far corner of the cursor square, kept within 16 bits: near +32767 the square would wrap
// round to negative coordinates, which GetSprite would take for a huge rectangle.
int16_t FarCorner(int16_t v) {
    return v > INT16_MAX - kLast ? INT16_MAX : static_cast<int16_t>(v + kLast);
}

// The drawing state the cursor draws with, for one scope: the origin of the page on display,
// the transparent key and the translucency. The caller's values come back when the scope ends.
gfx::DrawingState CursorDrawing(uint16_t atX, uint16_t atY, int32_t key, uint16_t level) {
    return gfx::DrawingState{atX, atY, level, key};
}

void SaveCursor() {
    const gfx::ScopedDrawingState drawing(CursorDrawing(state.displayStartX, state.displayStartY,
                                                        state.transparentKey, state.translucency));
    gfx::GetSprite(state.cursorX, state.cursorY, FarCorner(state.cursorX), FarCorner(state.cursorY),
                   area.saveUnder.bytes.data());
}

// Puts back what the cursor covered: opaque, every pixel.
void RestoreCursor() {
    const gfx::ScopedDrawingState drawing(
        CursorDrawing(state.displayStartX, state.displayStartY, -1, 0));
    gfx::PutSprite(state.cursorX, state.cursorY, area.saveUnder.bytes.data());
}

// Drawn at whatever translucency the last drawing left set.
void DrawCursor() {
    const gfx::ScopedDrawingState drawing(CursorDrawing(state.displayStartX, state.displayStartY,
                                                        state.cursorKey, state.translucency));
    gfx::PutSprite(state.cursorX, state.cursorY, area.image.bytes.data());
}

void ResetHeaders() {
    area.image.ResetHeader();
    area.saveUnder.ResetHeader();
    area.flipCopy.ResetHeader();
}

// Hand-over point A: before the display start changes.
void RememberLeftPage() {
    flip = FlipRecord{state.displayStartX, state.displayStartY, state.cursorX, state.cursorY};
}

// Point B: displayStartY names the new page; draw the cursor there before it is shown.
void DrawOnNewPage() {
    std::memcpy(area.flipCopy.pixels(), area.saveUnder.pixels(),
                static_cast<size_t>(kSide * kSide) * state.bytesPerPixel);
    gfx::SetCursorShown(false);
    ShowCursor();
}

// Point C: the new page is on display; wipe the cursor from the old one once a retrace begins.
void WipeLeftPage() {
    constexpr uint16_t kInputStatus = 0x3DA;
    constexpr uint8_t kVerticalRetrace = 0x08;
    while ((platform::InPort(kInputStatus) & kVerticalRetrace) != 0) {
    }
    while ((platform::InPort(kInputStatus) & kVerticalRetrace) == 0) {
    }
    const gfx::ScopedDrawingState drawing(
        CursorDrawing(flip.displayStartX, flip.displayStartY, -1, 0));
    gfx::PutSprite(flip.cursorX, flip.cursorY, area.flipCopy.bytes.data());
}

}  // namespace

void ResetMouse() {
    area = CursorArea{};
    flip = FlipRecord{};
}

void ShowCursor() {
    uint16_t buttons = 0, x = 0, y = 0;
    platform::MouseState(buttons, x, y);
    gfx::SetPointerPosition(static_cast<int16_t>(x), static_cast<int16_t>(y));
    if (state.cursorStale != 0) SetDefaultCursor();
    if (state.cursorShown == 1) return;

    // From now on page flips carry the cursor over.
    gfx::SetCursorHandOver(gfx::CursorHandOver{RememberLeftPage, DrawOnNewPage, WipeLeftPage});
    gfx::SetCursorShown(true);
    gfx::SetCursorPosition(state.mouseX, state.mouseY);
    SaveCursor();
    DrawCursor();
}

void HideCursor() {
    if (state.cursorShown == 0) return;
    gfx::SetCursorShown(false);
    RestoreCursor();
}

void UpdateCursor() {
    if (state.cursorShown == 0) return;
    if (state.mouseX == state.cursorX && state.mouseY == state.cursorY) return;
    RestoreCursor();
    // The handler may have moved the pointer again meanwhile: take the latest position.
    gfx::SetCursorPosition(state.mouseX, state.mouseY);
    SaveCursor();
    DrawCursor();
}

void SetMousePosition(int16_t x, int16_t y) {
    const bool wasShown = state.cursorShown == 1;
    if (wasShown) HideCursor();
    gfx::SetPointerPosition(x, y);
    platform::MouseSetPosition(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    // ShowCursor reads the position back, as the driver clamped it.
    if (wasShown) ShowCursor();
}

void SetDefaultCursor() {
    const bool wasShown = state.cursorShown == 1;
    if (wasShown) HideCursor();
    ResetHeaders();
    gfx::SetCursorKeyValue(0xFF);

    const int bytes = state.bytesPerPixel;
    const uint32_t white = ArrowWhite();
    uint8_t* out = area.image.pixels();
    for (int row = 0; row < kSide; ++row) {
        for (int column = 0; column < kSide; ++column, out += bytes) {
            const uint16_t bit = static_cast<uint16_t>(0x8000 >> column);
            uint32_t pixel = 0;
            if ((kArrowMask[row] & bit) != 0) {
                pixel = kArrowTransparent;
            } else if ((kArrowImage[row] & bit) != 0) {
                pixel = white;
            }
            for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(pixel >> (8 * i));
        }
    }

    gfx::SetCursorStale(false);
    if (wasShown) ShowCursor();
}

void SetCursorImage(const uint8_t* pixels) {
    HideCursor();
    ResetHeaders();
    std::memcpy(area.image.pixels(), pixels,
                static_cast<size_t>(kSide * kSide) * state.bytesPerPixel);
    gfx::SetCursorStale(false);
    ShowCursor();
}

void SetCursorKey(int32_t key) {
    gfx::SetCursorKeyValue(key);
}

void SetMouseRange(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (x1 >= x2) std::swap(x1, x2);
    if (y1 >= y2) std::swap(y1, y2);
    platform::MouseHorizontalLimits(static_cast<uint16_t>(x1), static_cast<uint16_t>(x2));
    platform::MouseVerticalLimits(static_cast<uint16_t>(y1), static_cast<uint16_t>(y2));
}

void SetMouseSensitivity(int16_t horizontal, int16_t vertical) {
    constexpr uint16_t kDoubleSpeedThreshold = 64;
    platform::MouseSensitivity(static_cast<uint16_t>(horizontal), static_cast<uint16_t>(vertical),
                               kDoubleSpeedThreshold);
}

}  // namespace mouse
