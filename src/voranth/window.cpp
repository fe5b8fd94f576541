// Drawing a window of the demonstration: a translucent grey body with a raised bevel, a sunken
// white panel and the title; and its plain rectangle for the ID map.

#include <string>

#include "svga/svga.h"
#include "voranth/voranth.h"

namespace voranth {

namespace {

constexpr uint16_t kSolid = 0xFFFF;

gfx::ColorValue BodyGrey() {
    return gfx::MakeColor(221, 221, 221);
}
gfx::ColorValue Black() {
    return gfx::MakeColor(0, 0, 0);
}
gfx::ColorValue White() {
    return gfx::MakeColor(255, 255, 255);
}
gfx::ColorValue ShadowGrey() {
    return gfx::MakeColor(170, 170, 170);
}

// Coordinates are 16-bit, as everywhere in the drawing library.
int16_t At(int value) {
    return static_cast<int16_t>(value);
}

}  // namespace

void FillWindowRect(const WindowRec& window, int16_t value) {
    // The window number goes in unpacked: 1 to 4 lie in the lowest channel of every format.
    const auto raw = static_cast<gfx::ColorValue>(static_cast<int32_t>(value));
    gfx::FillBox(window.x, window.y, At(window.x + window.width), At(window.y + window.height),
                 raw);
}

void DrawWindow(const WindowRec& window) {
    const int x = window.x, y = window.y, w = window.width, h = window.height;
    gfx::SetTranslucency(static_cast<uint16_t>(window.shade));

    // The outer frame: black border, white highlight top and left, shadow right and bottom, the
    // two corners where highlight meets shadow turned back to white.
    gfx::FillBox(At(x), At(y), At(x + w), At(y + h), BodyGrey());
    gfx::DrawBox(At(x), At(y), At(x + w), At(y + h), Black());
    gfx::DrawLine(At(x + 1), At(y + 1), At(x + w - 1), At(y + 1), White(), kSolid);
    gfx::DrawLine(At(x + 1), At(y + 1), At(x + 1), At(y + h - 1), White(), kSolid);
    gfx::DrawLine(At(x + w - 1), At(y + 1), At(x + w - 1), At(y + h - 1), ShadowGrey(), kSolid);
    gfx::DrawLine(At(x + 1), At(y + h - 1), At(x + w - 1), At(y + h - 1), ShadowGrey(), kSolid);
    gfx::PutPixel(At(x + w - 1), At(y + 1), White());
    gfx::PutPixel(At(x + 1), At(y + h - 1), White());

    // The inner panel: white with a black border one pixel short on the right, sunken bevel.
    gfx::FillBox(At(x + 5), At(y + 5), At(x + w - 5), At(y + h - 5), White());
    gfx::DrawBox(At(x + 5), At(y + 5), At(x + w - 6), At(y + h - 5), Black());
    gfx::DrawLine(At(x + 4), At(y + 5), At(x + 4), At(y + h - 5), ShadowGrey(), kSolid);
    gfx::DrawLine(At(x + 4), At(y + 4), At(x + w - 6), At(y + 4), ShadowGrey(), kSolid);
    gfx::DrawLine(At(x + 5), At(y + h - 4), At(x + w - 5), At(y + h - 4), White(), kSolid);
    gfx::DrawLine(At(x + w - 5), At(y + h - 4), At(x + w - 5), At(y + 5), White(), kSolid);

    // The title, clipped to the panel's interior; at the left or top screen edge the clip starts
    // at 0 instead. The last applicable rectangle decides.
    gfx::SetClip(At(x + 6), At(y + 6), At(x + w - 6), At(y + h - 6));
    if (x <= 0) gfx::SetClip(0, At(y + 6), At(x + w - 6), At(y + h - 6));
    if (y <= 0) gfx::SetClip(At(x + 6), 0, At(x + w - 6), At(y + h - 6));
    if (x < 0 && y < 0) gfx::SetClip(0, 0, At(x + w - 6), At(y + h - 6));
    svga::PrintText(At(x + 10), At(y + 10), std::string(window.title.begin(), window.title.end()),
                    Black(), gfx::kNoColor);
    gfx::SetClip(0, 0, program.screenWidth, program.screenHeight);
}

}  // namespace voranth
