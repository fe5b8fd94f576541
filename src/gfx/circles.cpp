// Circle outlines and filled discs. Both walk one incremental recurrence in four passes (top,
// upper sides, lower sides, bottom) whose stopping rules make every outline pixel and every disc
// row come out exactly once, which keeps translucent figures even.
//
// The recurrence and all positions are kept in 32 bits: with 16-bit values a large radius would
// wrap the decision value and the points, and wrapped points can land inside the clip.

#include <algorithm>
#include <utility>

#include "gfx/internal.h"

namespace gfx {

namespace {

// x from 0 upward, y from r downward, d the decision value.
struct Walk {
    int32_t x;
    int32_t y;
    int32_t d;
};

Walk Start(int32_t r) {
    return Walk{0, r, -2 * r};
}

// One step; `beforeTurn` runs when y is about to decrease, before d and y change.
template <typename F>
void Step(Walk& w, F beforeTurn) {
    ++w.x;
    if (w.d < 0) {
        w.d += 4 * w.x;
    } else {
        beforeTurn();
        w.d += 4 * (w.x - w.y);
        --w.y;
    }
}

void Step(Walk& w) {
    Step(w, [] {});
}

struct Point {
    int32_t x;
    int32_t y;
    bool operator==(const Point&) const = default;
};

}  // namespace

void DrawCircle(int16_t cx, int16_t cy, int16_t r, ColorValue color) {
    if (r <= 0) return;
    const detail::Area clip = detail::ClipArea();
    const int32_t x0 = cx, y0 = cy, radius = r;
    const auto plot = [&](int32_t px, int32_t py) {
        if (px < clip.left || px >= clip.right || py < clip.top || py >= clip.bottom) return;
        detail::WriteColor(detail::LinearAddress32(px, py), color, detail::Rgb24Rule::Average);
    };

    // Top: from the top point outwards along the rows, up to the diagonal.
    Walk w = Start(radius);
    int32_t topRow = y0 - radius;
    plot(x0, y0 - radius);
    do {
        Step(w);
        topRow = y0 - w.y;
        plot(x0 - w.x, topRow);
        plot(x0 + w.x, topRow);
    } while (w.x < w.y);

    // Upper sides: from the side points upwards, stopping short of the rows the top drew.
    w = Start(radius);
    plot(x0 - radius, y0);
    plot(x0 + radius, y0);
    do {
        Step(w);
        if (y0 - w.x <= topRow) break;
        plot(x0 - w.y, y0 - w.x);
        plot(x0 + w.y, y0 - w.x);
    } while (w.x <= w.y);

    // Lower sides: the bottom point, then from the side points downwards, up to the diagonal.
    w = Start(radius);
    Point lastSide{x0 + radius, y0};
    plot(x0, y0 + radius);
    do {
        Step(w);
        lastSide = Point{x0 + w.y, y0 + w.x};
        plot(x0 + w.y, y0 + w.x);
        plot(x0 - w.y, y0 + w.x);
    } while (w.x < w.y);

    // Bottom: from the bottom point outwards, stopping at the last point of the lower sides.
    w = Start(radius);
    do {
        Step(w);
        if (Point{x0 + w.x, y0 + w.y} == lastSide) break;
        plot(x0 + w.x, y0 + w.y);
        plot(x0 - w.x, y0 + w.y);
    } while (w.x < w.y);
}

void FillCircle(int16_t cx, int16_t cy, int16_t r, ColorValue color) {
    if (r <= 0) return;
    const detail::Area clip = detail::ClipArea();
    const int32_t x0 = cx, y0 = cy, radius = r;
    // Spans are cut to the clip here, in 32 bits, so that DrawSpan only ever sees ends that fit.
    const auto span = [&](int32_t row, int32_t a, int32_t b) {
        if (a > b) std::swap(a, b);
        if (row < clip.top || row >= clip.bottom || b < clip.left || a >= clip.right) return;
        DrawSpan(static_cast<int16_t>(row), static_cast<int16_t>(std::max(a, clip.left)),
                 static_cast<int16_t>(std::min(b, clip.right - 1)), color);
    };

    // A cap row is drawn once y is about to leave it, at the widest extent reached on it.
    struct Pending {
        int32_t row = 0, a = 0, b = 0;
        bool held = false;
    };

    // Top cap.
    Walk w = Start(radius);
    Pending pending;
    const auto drawPending = [&] {
        if (pending.held) span(pending.row, pending.a, pending.b);
    };
    do {
        Step(w, drawPending);
        pending = Pending{y0 - w.y, x0 - w.x, x0 + w.x, true};
    } while (w.x < w.y);
    const int32_t topRow = pending.row;  // left to the upper band

    // Upper band: the centre row and the rows above it, up to and including the cap's last row.
    w = Start(radius);
    span(y0, x0 - radius, x0 + radius);
    do {
        Step(w);
        span(y0 - w.x, x0 - w.y, x0 + w.y);
        if (y0 - w.x <= topRow) break;
    } while (w.x <= w.y);

    // Lower band.
    w = Start(radius);
    Point lastBand{x0 + radius, y0};  // (right end, row) of the band's last span
    do {
        Step(w);
        span(y0 + w.x, x0 + w.y, x0 - w.y);
        lastBand = Point{x0 + w.y, y0 + w.x};
    } while (w.x < w.y);

    // Bottom cap, stopping at the band's last row.
    w = Start(radius);
    pending = Pending{};
    do {
        Step(w, drawPending);
        pending = Pending{y0 + w.y, x0 - w.x, x0 + w.x, true};
        if (Point{pending.b, pending.row} == lastBand) break;
    } while (w.x < w.y);
}

}  // namespace gfx
