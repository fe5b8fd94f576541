// Dashed Bresenham lines and box outlines.

#include <algorithm>
#include <cstdlib>

#include "gfx/internal.h"

namespace gfx {

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColorValue color, uint16_t style) {
    // In 32 bits: twice an extent of 16,384 or more does not fit in 16.
    const int32_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const bool xMajor = dy < dx;
    const int32_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    const int32_t signX = x1 > x2 ? -1 : 1, signY = y1 > y2 ? -1 : 1;
    const int32_t straightX = xMajor ? signX : 0, straightY = xMajor ? 0 : signY;

    int32_t d = 2 * minor - major;
    int32_t x = x1, y = y1;
    uint32_t pattern = style;
    for (int32_t count = major + 1; count > 0; --count) {
        // Every position moves the pattern on, plotted, skipped or clipped.
        const uint32_t bit = pattern >> 15;
        pattern = ((pattern << 1) | bit) & 0xFFFF;
        if (bit != 0 && detail::InClip(x, y)) {
            detail::WriteColor(
                detail::LinearAddress(static_cast<int16_t>(x), static_cast<int16_t>(y)), color,
                detail::Rgb24Rule::Average);
        }
        if (d < 0) {
            d += 2 * minor;
            x += straightX;
            y += straightY;
        } else {
            d += 2 * (minor - major);
            x += signX;
            y += signY;
        }
    }
}

void DrawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColorValue color) {
    const int16_t top = std::min(y1, y2), bottom = std::max(y1, y2);
    const int16_t left = std::min(x1, x2), right = std::max(x1, x2);

    DrawSpan(top, left, right, color);

    // The sides, one pixel per row between the two edges; rows outside the clip are skipped
    // before the loop. In Rgb24 the sides write the colour unblended, like the spans.
    const bool leftVisible = left >= state.clip.left && left < state.clip.right;
    const bool rightVisible = right != left && right >= state.clip.left && right < state.clip.right;
    if (leftVisible || rightVisible) {
        const int first = std::max(top + 1, static_cast<int>(state.clip.top));
        const int last = std::min(bottom - 1, state.clip.bottom - 1);
        for (int y = first; y <= last; ++y) {
            const auto row = static_cast<int16_t>(y);
            if (leftVisible)
                detail::WriteColor(detail::LinearAddress(left, row), color,
                                   detail::Rgb24Rule::Overwrite);
            if (rightVisible)
                detail::WriteColor(detail::LinearAddress(right, row), color,
                                   detail::Rgb24Rule::Overwrite);
        }
    }

    if (bottom != top) DrawSpan(bottom, left, right, color);
}

}  // namespace gfx
