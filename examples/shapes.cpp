// shapes: a small paint program of lines, dashed lines, boxes, circles and discs at three levels
// of translucency.
//
//   shapes [platform options]
//
// Click a tool or a level in the bar at the top. In the canvas, press the left button where a
// shape starts and let go where it ends: a line or box between the two points, a circle or disc
// about the first point through the second. The right button ends the program.
//
// A finished shape is drawn on both video pages, so that the page flips needed to take in input
// show the same picture. The software cursor is hidden while the page it is on is drawn on.

#include <cmath>
#include <cstdint>

#include "gfx/gfx.h"
#include "host/host.h"
#include "mouse/mouse.h"
#include "svga/svga.h"

namespace {

enum Tool { kLine, kDashed, kBox, kCircle, kDisc, kTools };
const char* const kToolNames[kTools] = {"Line", "Dashed", "Box", "Circle", "Disc"};
const uint16_t kLevels[3] = {0, 128, 192};  // translucency: 0 opaque .. 255
constexpr int16_t kCell = 80, kBarHeight = 30;

struct Paint {
    int tool = kLine;
    int level = 0;  // index into kLevels
} paint;

gfx::ColorValue ToolColor(int tool) {
    const uint16_t rgb[kTools][3] = {
        {255, 255, 255}, {255, 230, 0}, {0, 220, 255}, {255, 0, 200}, {255, 140, 0}};
    return gfx::MakeColor(rgb[tool][0], rgb[tool][1], rgb[tool][2]);
}

// The bar: five tools and three levels, the chosen ones framed.
void DrawBar() {
    gfx::SetTranslucency(0);
    gfx::FillBox(0, 0, 639, kBarHeight - 1, gfx::MakeColor(70, 70, 80));
    for (int i = 0; i < kTools + 3; ++i) {
        const int16_t x = static_cast<int16_t>(i * kCell);
        const bool chosen = i < kTools ? i == paint.tool : i - kTools == paint.level;
        const gfx::ColorValue ink = i < kTools ? ToolColor(i) : gfx::MakeColor(230, 230, 230);
        const char* levelNames[3] = {"0", "128", "192"};
        gfx::DrawText(static_cast<int16_t>(x + 8), 11,
                      i < kTools ? kToolNames[i] : levelNames[i - kTools], ink, gfx::kNoColor);
        gfx::DrawBox(static_cast<int16_t>(x + 2), 2, static_cast<int16_t>(x + kCell - 3),
                     kBarHeight - 3,
                     chosen ? gfx::MakeColor(255, 255, 255) : gfx::MakeColor(40, 40, 50));
    }
}

void DrawShape(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    const gfx::ColorValue color = ToolColor(paint.tool);
    // Shapes stay in the canvas: the clip rectangle keeps them off the bar.
    gfx::SetClip(0, kBarHeight, 640, 480);
    gfx::SetTranslucency(kLevels[paint.level]);
    const auto radius = static_cast<int16_t>(std::lround(std::hypot(x2 - x1, y2 - y1)));
    switch (paint.tool) {
        case kLine:
            gfx::DrawLine(x1, y1, x2, y2, color, 0xFFFF);
            break;  // solid
        case kDashed:
            gfx::DrawLine(x1, y1, x2, y2, color, 0xF0F0);
            break;  // 4 on, 4 off
        case kBox:
            gfx::FillBox(x1, y1, x2, y2, color);
            break;
        case kCircle:
            gfx::DrawCircle(x1, y1, radius, color);
            break;
        case kDisc:
            gfx::FillCircle(x1, y1, radius, color);
            break;
    }
    gfx::SetTranslucency(0);
    gfx::SetClip(0, 0, 640, 480);
}

// Runs `draw` on both pages, with the cursor off while it works.
template <typename Draw>
void OnBothPages(Draw draw) {
    mouse::HideCursor();
    for (int16_t page = 0; page < 2; ++page) {
        gfx::SelectPage(page);
        draw();
    }
    mouse::ShowCursor();
}

void Shapes() {
    int16_t bits = 16;
    svga::SetMode640x480(bits);
    OnBothPages([] {
        gfx::Clear(gfx::MakeColor(24, 28, 36));
        DrawBar();
    });

    bool wasDown = false;
    int16_t startX = 0, startY = 0;
    for (int16_t page = 0;; page = static_cast<int16_t>(1 - page)) {
        gfx::ShowPage(page);  // both pages hold the picture; the flip brings the input
        mouse::UpdateCursor();
        const int16_t x = gfx::GetMouseX(), y = gfx::GetMouseY();
        const uint16_t buttons = gfx::GetMouseButtons();
        if (buttons & 2) break;
        const bool down = (buttons & 1) != 0;
        if (down && !wasDown) {
            if (y < kBarHeight) {  // a cell of the bar
                const int cell = x / kCell;
                if (cell < kTools)
                    paint.tool = cell;
                else if (cell < kTools + 3)
                    paint.level = cell - kTools;
                OnBothPages(DrawBar);
            } else {
                startX = x, startY = y;
            }
        } else if (!down && wasDown && startY >= kBarHeight) {
            OnBothPages([&] { DrawShape(startX, startY, x, y); });
            startY = 0;
        }
        wasDown = down;
        if (!host::HostInputExpected()) break;
    }
    svga::RestoreTextScreen();
}

}  // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "shapes", Shapes);
}
