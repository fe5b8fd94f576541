// Dashed Bresenham lines and box outlines.

#include <algorithm>
#include <cstdlib>

#include "gfx/internal.h"
#include "gfx/kernels.h"

namespace gfx {

namespace {

constexpr uint16_t kSolid = 0xFFFF;

// Rows first..last of column x, all inside the clip, by the write rule under `rgb24`: the pieces
// that lie in one 64 KB block go to a column kernel, a 3-byte pixel across a block end and the
// rules only the per-pixel writer knows (Rgb24 averaging) go pixel by pixel.
void WriteColumn(int16_t x, int first, int last, ColorValue color, detail::Rgb24Rule rgb24) {
    if (first > last) return;
    const int level = state.translucency;
    const bool reads = detail::RuleReadsTarget(level, rgb24);
    const PixelFormat format = detail::Format();
    const uint32_t pitch = state.targetBytesPerLine;
    const uint32_t bytes = state.bytesPerPixel;
    // Row numbers in 16 bits, as LinearAddress computes them, must not wrap along the column.
    const bool perPixel = (reads && format == PixelFormat::Rgb24) || pitch == 0 ||
                          static_cast<uint32_t>(last) + state.originY >= 0x10000;
    if (perPixel) {
        for (int y = first; y <= last; ++y) {
            detail::WriteColor(detail::LinearAddress(x, static_cast<int16_t>(y)), color, rgb24);
        }
        return;
    }
    const uint32_t packed = reads ? 0 : detail::BlendColor(color, 0, level, rgb24);
    detail::ForEachBlockBand(
        detail::LinearAddress(x, static_cast<int16_t>(first)), bytes, pitch,
        static_cast<uint32_t>(last - first + 1),
        [&](uint8_t* at, uint32_t, uint32_t n) {
            if (reads) {
                detail::BlendColorColumn(format, at, pitch, n, color, level, state.blendTable);
            } else {
                detail::FillColumn(at, pitch, n, packed, bytes);
            }
        },
        [&](uint32_t linear, uint32_t) { detail::WriteColor(linear, color, rgb24); });
}

}  // namespace

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColorValue color, uint16_t style) {
    // Solid lines along a row or a column are runs: a row is a span (the same rule but in Rgb24
    // at level 1, where lines average), a column goes to the column writer.
    if (style == kSolid && y1 == y2 &&
        !(detail::Format() == PixelFormat::Rgb24 &&
          detail::RuleReadsTarget(state.translucency, detail::Rgb24Rule::Average))) {
        DrawSpan(y1, x1, x2, color);
        return;
    }
    if (style == kSolid && x1 == x2) {
        if (x1 >= state.clip.left && x1 < state.clip.right) {
            WriteColumn(x1, std::max<int>(std::min(y1, y2), state.clip.top),
                        std::min<int>(std::max(y1, y2), state.clip.bottom - 1), color,
                        detail::Rgb24Rule::Average);
        }
        return;
    }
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
        if (leftVisible) WriteColumn(left, first, last, color, detail::Rgb24Rule::Overwrite);
        if (rightVisible) WriteColumn(right, first, last, color, detail::Rgb24Rule::Overwrite);
    }

    if (bottom != top) DrawSpan(bottom, left, right, color);
}

}  // namespace gfx
