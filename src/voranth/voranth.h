#pragma once
// The demonstration: four translucent windows that can be raised and dragged with the mouse,
// drawn on a hidden page each frame and shown by a page flip.

#include <array>
#include <cstdint>

#include "gfx/gfx.h"

namespace voranth {

struct WindowRec {
    int16_t x = 0;
    int16_t y = 0;
    int16_t height = 0;
    int16_t width = 0;
    int16_t shade = 0;           // translucency level; 0 at start
    std::array<char, 32> title{};  // padded on the right with spaces
};

// 1 when window.x <= px <= window.x + width and window.y <= py <= window.y + height.
int16_t HitTest(const WindowRec& window, const int16_t& px, const int16_t& py);
// shade := round(shade - (shade - target) * 0.4f), the difference a 16-bit integer.
void EaseShade(WindowRec& window, int16_t target);
// Fills the window's rectangle with a raw value, for the ID map.
void FillWindowRect(const WindowRec& window, const int16_t& value);
// Draws the window: body, bevels, inner panel and clipped title at the window's shade.
void DrawWindow(const WindowRec& window);

// The program's entry routine: start-up, the frame loop, and the return to the text screen.
void Run();

}  // namespace voranth
