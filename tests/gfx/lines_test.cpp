// Dashed Bresenham lines and box outlines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "gfx/internal.h"
#include "support.h"

namespace gfx {
namespace {

using test::FreshMachine;
using test::UseCanvas;
using test::UseScreen;
using test::VramPixel;

using Points = std::set<std::pair<int, int>>;

// Every non-zero pixel of the canvas (the video memory holds nothing else).
Points Plotted() {
    Points points;
    const auto vram = test::Vram();
    for (size_t i = 0; i < vram.size(); ++i) {
        // The scan covers the whole of video memory, not just the 200 visible rows, so a pixel
        // drawn below the screen shows up as an extra point. At one byte a pixel and 320 bytes a
        // row, byte 1605 is x 5, y 5. Colour 0 would look like background, which is why these
        // tests draw with colour 1.
        if (vram[i] != 0) points.emplace(static_cast<int>(i % 320), static_cast<int>(i / 320));
    }
    return points;
}

// The style is read from its top bit, one bit for each step of the major axis, and repeats after
// 16 steps. With 0x8001, steps 0, 15, 16, 31 and 32 are drawn: going up from y 40 that is 40, 25,
// 24, 9 and 8. Direction matters on exact halves: from (0,0) to (4,1) the pixel at x 2 already has
// y 1, while the reverse line has y 0 there, so swapping the ends is not a neutral change.
TEST(Lines, BresenhamPixelSets) {
    struct Case {
        int16_t x1, y1, x2, y2;
        uint16_t style;
        Points points;
    } cases[] = {
        {0, 0, 5, 2, 0xFFFF, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {0, 0, 4, 1, 0xFFFF, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {4, 1, 0, 0, 0xFFFF, {{4, 1}, {3, 1}, {2, 0}, {1, 0}, {0, 0}}},
        {0, 0, 3, 3, 0xFFFF, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},  // a tie is y-major: diagonal
        {2,
         0,
         3,
         9,
         0xFFFF,
         {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 5}, {3, 6}, {3, 7}, {3, 8}, {3, 9}}},
        {9, 9, 6, 9, 0xFFFF, {{9, 9}, {8, 9}, {7, 9}, {6, 9}}},
        {3, 3, 3, 3, 0x8000, {{3, 3}}},
        {3, 3, 3, 3, 0x7FFF, {}},
        {0, 5, 9, 5, 0xAAAA, {{0, 5}, {2, 5}, {4, 5}, {6, 5}, {8, 5}}},
        {0, 5, 40, 5, 0x8000, {{0, 5}, {16, 5}, {32, 5}}},
        {0, 5, 40, 5, 0x0000, {}},
        {5, 40, 5, 0, 0x8001, {{5, 40}, {5, 25}, {5, 24}, {5, 9}, {5, 8}}},
    };
    for (const Case& c : cases) {
        UseCanvas();
        DrawLine(c.x1, c.y1, c.x2, c.y2, 1, c.style);
        EXPECT_EQ(Plotted(), c.points) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2
                                       << " style " << std::hex << c.style;
    }
}

// The unclipped line, filtered by the clip, is the expected result for the clipped one. In the
// first case x 10 is step 23, and 23 mod 16 is 7, a gap in 0xF0F0, so the first visible dash is x
// 11 to 14. A pattern restarted at the clip edge would draw x 10 as well.
TEST(Lines, ClippingKeepsThePatternPhase) {
    struct Case {
        int16_t x1, y1, x2, y2;
        uint16_t style;
        ClipRect clip;
    } cases[] = {
        {-13, 7, 300, 7, 0xF0F0, {10, 0, 30, 200}},
        {-40, -25, 250, 180, 0xE38E, {20, 20, 84, 84}},
        {150, 190, 10, -30, 0xCCC3, {0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        UseCanvas();
        DrawLine(c.x1, c.y1, c.x2, c.y2, 1, c.style);
        Points expected;
        for (const auto& p : Plotted()) {
            if (p.first >= c.clip.left && p.first < c.clip.right && p.second >= c.clip.top &&
                p.second < c.clip.bottom) {
                expected.insert(p);
            }
        }
        // An empty expectation would let a DrawLine that plots nothing pass, so each clip must
        // keep at least one drawn pixel.
        ASSERT_FALSE(expected.empty());
        UseCanvas();
        state.clip = c.clip;
        DrawLine(c.x1, c.y1, c.x2, c.y2, 1, c.style);
        EXPECT_EQ(Plotted(), expected) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
}

// Long lines: each visible step of the major axis has exactly one pixel, within half a pixel of
// the ideal line. A 16-bit decision value would wrap and bend them.
TEST(Lines, ExtentsBeyond16384StayOnTheIdealLine) {
    struct Case {
        int16_t x1, y1, x2, y2;
    } cases[] = {
        {0, -20000, 1, 20000},   {-30000, 5, 30000, 5},    {-20000, -20000, 20000, 20000},
        {-16384, 0, 16384, 150}, {300, -32768, 10, 32767}, {-32768, -32768, 32767, 32767},
        {32767, 199, -32768, 0},
    };
    for (const Case& c : cases) {
        UseCanvas();
        DrawLine(c.x1, c.y1, c.x2, c.y2, 1, 0xFFFF);
        const Points points = Plotted();
        // The int16_t ends are promoted to int before the subtraction, so a full extent of 65535
        // does not overflow. Keeping the result in double also makes the products below exact
        // enough for these ranges.
        const double dx = c.x2 - c.x1, dy = c.y2 - c.y1;
        const bool xMajor = std::abs(dy) < std::abs(dx);
        std::map<int, int> perStep;  // major coordinate -> pixels
        for (const auto& [x, y] : points) {
            const int along = xMajor ? x : y;
            // For the line from (-16384,0) to (16384,150), x 0 gives 16384 * 150 / 32768, that is
            // y 75. The divisor is the longer extent, which is zero only for a single point, so a
            // case with two equal ends must not be added here.
            const double ideal = xMajor ? c.y1 + (x - c.x1) * dy / dx : c.x1 + (y - c.y1) * dx / dy;
            // Exact halves are allowed: the line from (0,-20000) to (1,20000) has its ideal x at
            // 0.5 for y 0, and either column is then right. The small extra term only absorbs
            // rounding in the double arithmetic.
            EXPECT_LE(std::abs((xMajor ? y : x) - ideal), 0.5 + 1e-9)
                << "(" << x << "," << y << ") on " << c.x1 << "," << c.y1 << " to " << c.x2 << ","
                << c.y2;
            ++perStep[along];
        }
        EXPECT_FALSE(points.empty()) << c.x1 << "," << c.y1;
        for (const auto& [along, n] : perStep) EXPECT_EQ(n, 1) << "major step " << along;
    }
}

// The outline of the box with corners (l, t) and (r, b) inside the clip.
Points Outline(int l, int t, int r, int b, const ClipRect& clip) {
    Points points;
    // Walking the clip instead of the box keeps the work within the screen even for corners at
    // 32767. Box corners are inclusive while the clip's right and bottom are exclusive. An edge
    // outside the clip is dropped, not moved to the clip's border, so a box that surrounds the
    // clip gives no points.
    for (int y = clip.top; y < clip.bottom; ++y) {
        for (int x = clip.left; x < clip.right; ++x) {
            const bool inBox = x >= l && x <= r && y >= t && y <= b;
            if (inBox && (x == l || x == r || y == t || y == b)) points.emplace(x, y);
        }
    }
    return points;
}

TEST(Boxes, OutlinePixelSets) {
    const ClipRect full{0, 0, 320, 200};
    struct Case {
        int16_t x1, y1, x2, y2;
        ClipRect clip;
        size_t pixels;
    } cases[] = {
        {10, 10, 10, 10, full, 1},
        {10, 10, 20, 10, full, 11},
        {10, 10, 10, 20, full, 11},
        {20, 20, 10, 10, full, 40},
        {5, 5, 50, 40, {0, 0, 30, 30}, 25 + 24},  // the top edge and the left side
        {-32768, -32768, 32767, 32767, full, 0},
        {5, 5, 32767, 32767, full, 315 + 194},  // the top edge and the left side
        {-5, -5, 319, 199, full, 320 + 199},    // the bottom edge and the right side
    };
    for (const Case& c : cases) {
        UseCanvas();
        state.clip = c.clip;
        DrawBox(c.x1, c.y1, c.x2, c.y2, 1);
        // Outline needs ordered corners, but DrawBox takes them in either order, as the case from
        // (20,20) to (10,10) checks.
        const Points expected = Outline(std::min(c.x1, c.x2), std::min(c.y1, c.y2),
                                        std::max(c.x1, c.x2), std::max(c.y1, c.y2), c.clip);
        EXPECT_EQ(Plotted(), expected) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
        // The counts in the table are worked out by hand, so a mistake in Outline cannot pass by
        // agreeing with DrawBox. An 11 by 11 box has 4 * 11 - 4 = 40 edge pixels, each corner
        // counted once.
        EXPECT_EQ(expected.size(), c.pixels)
            << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
}

TEST(Boxes, TranslucentOutlineBlendsEachPixelOnce) {
    FreshMachine();
    UseScreen(PixelFormat::Rgb16, 64, 32);
    Clear(0x000A140A);  // (10, 20, 10)
    SetTranslucency(128);
    DrawBox(10, 5, 20, 15, 0x001F3F1F);
    int blended = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool edge = x >= 10 && x <= 20 && y >= 5 && y <= 15 &&
                              (x == 10 || x == 20 || y == 5 || y == 15);
            // White at level 128 over (10, 20, 10) gives (20, 41, 20), packed as 0xA534. A corner
            // drawn by both a row and a column would be blended a second time and its red would
            // reach 25, so the exact value proves a single write.
            ASSERT_EQ(VramPixel(x, y), edge ? 0xA534u : 0x528Au) << x << "," << y;
            blended += edge;
        }
    }
    EXPECT_EQ(blended, 40);
}

TEST(Boxes, Rgb24AtLevelOneBoxesWriteTheColourWhileLinesAverage) {
    FreshMachine();
    UseScreen(PixelFormat::Rgb24, 64, 32);
    Clear(0x00204060);
    SetTranslucency(1);
    DrawBox(2, 2, 8, 8, 0x00A0C0E0);
    DrawLine(20, 3, 30, 3, 0x00A0C0E0, 0xFFFF);
    for (const auto& [x, y] : {std::pair{2, 2}, {8, 2}, {2, 5}, {8, 5}, {5, 8}}) {
        EXPECT_EQ(VramPixel(x, y), 0x00A0C0E0u) << "box at " << x << "," << y;
    }
    EXPECT_EQ(VramPixel(5, 5), 0x00204060u);
    // Each byte is the mean of old and new: 0x20 and 0xA0 give 0x60, 0x40 and 0xC0 give 0x80, 0x60
    // and 0xE0 give 0xA0.
    EXPECT_EQ(VramPixel(25, 3), 0x006080A0u) << "the line averages";
}

}  // namespace
}  // namespace gfx
