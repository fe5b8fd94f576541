// Circles and discs: the exact pixel sets of small radii, each pixel and row drawn once (seen
// through translucency), clipping at a clip corner, and huge radii and centres.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "gfx/internal.h"
#include "support.h"

namespace gfx {
namespace {

using test::FreshMachine;
using test::UseScreen;
using test::VramPixel;

using PixelSet = std::set<std::pair<int, int>>;  // (x, y)

constexpr ColorValue kWhite16 = 0x001F3F1F;
constexpr uint32_t kOnceOverBlack = (15u << 11) | (31u << 5) | 15u;  // white at 128 over black

constexpr uint32_t kVideoKB = 1024;  // 16 blocks of 64 KB

platform::MachineConfig SmallMachine() {
    return test::MemoryOf(kVideoKB);
}

// Every pixel of page 0 that is no longer 0, with its value.
std::map<std::pair<int, int>, uint32_t> Changed() {
    std::map<std::pair<int, int>, uint32_t> out;
    const auto vram = test::Vram();
    for (int y = 0; y < state.modeHeight; ++y) {
        const auto row =
            vram.subspan(static_cast<size_t>(y) * state.modeBytesPerLine, state.modeBytesPerLine);
        if (std::all_of(row.begin(), row.end(), [](uint8_t v) { return v == 0; })) continue;
        for (int x = 0; x < state.modeWidth; ++x) {
            if (const uint32_t v = VramPixel(x, y); v != 0) out[{x, y}] = v;
        }
    }
    return out;
}

// Every small radius, and a few larger ones up to the screen's half height.
std::vector<int16_t> Radii() {
    std::vector<int16_t> radii;
    for (int16_t r = 1; r <= 40; ++r) radii.push_back(r);
    for (int16_t r : {47, 64, 99}) radii.push_back(r);
    return radii;
}

PixelSet Keys(const std::map<std::pair<int, int>, uint32_t>& pixels) {
    PixelSet out;
    for (const auto& [at, v] : pixels) out.insert(at);
    return out;
}

PixelSet Shift(const PixelSet& set, int dx, int dy) {
    PixelSet out;
    for (const auto& [x, y] : set) out.insert({x + dx, y + dy});
    return out;
}

// The radius 5 outline around (0, 0): rows -5 and 5 from x -2 to 2, rows -4 and 4 at x -4, -3,
// 3 and 4, and the rows between as their mirror image across the diagonal.
PixelSet RadiusFive() {
    PixelSet s;
    for (int sx : {-1, 1}) {
        for (int sy : {-1, 1}) {
            for (int t = -2; t <= 2; ++t) {
                s.insert({t, 5 * sy});
                s.insert({5 * sx, t});
            }
            s.insert({3 * sx, 4 * sy});
            s.insert({4 * sx, 3 * sy});
            s.insert({4 * sx, 4 * sy});
        }
    }
    return s;
}

TEST(DrawCircle, PixelSetsOfSmallRadii) {
    PixelSet ring1;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx != 0 || dy != 0) ring1.insert({10 + dx, 10 + dy});
        }
    }
    struct Case {
        int16_t cx, cy, r;
        PixelSet expected;
    } cases[] = {
        {10, 10, 1, ring1},
        {40, 30, 5, Shift(RadiusFive(), 40, 30)},
        {40, 30, 0, {}},
        {40, 30, -3, {}},
    };
    for (const Case& c : cases) {
        FreshMachine(SmallMachine());
        UseScreen(PixelFormat::Rgb16);
        SetTranslucency(128);  // a pixel plotted twice would come out brighter
        DrawCircle(c.cx, c.cy, c.r, kWhite16);
        const auto changed = Changed();
        EXPECT_EQ(Keys(changed), c.expected) << "radius " << c.r;
        for (const auto& [at, v] : changed)
            EXPECT_EQ(v, kOnceOverBlack) << at.first << "," << at.second;
    }
    EXPECT_EQ(RadiusFive().size(), 32u);
}

// For the radii 1 to 40, 47, 64 and 99: the outline is symmetric in both axes and the diagonal,
// lies within a pixel of the true circle, and each pixel is blended exactly once.
TEST(DrawCircle, EveryRadiusPlotsEachPixelOnce) {
    for (int16_t r : Radii()) {
        FreshMachine(SmallMachine());
        UseScreen(PixelFormat::Rgb16);
        SetTranslucency(128);
        DrawCircle(160, 100, r, kWhite16);
        const auto changed = Changed();
        PixelSet rel;
        for (const auto& [at, v] : changed) {
            ASSERT_EQ(v, kOnceOverBlack)
                << "radius " << r << " at " << at.first << "," << at.second;
            rel.insert({at.first - 160, at.second - 100});
        }
        for (const auto& [x, y] : rel) {
            ASSERT_TRUE(rel.count({-x, y}) && rel.count({x, -y}) && rel.count({y, x}))
                << "radius " << r << " point " << x << "," << y << " lacks a mirror";
            ASSERT_LE(std::abs(std::hypot(x, y) - r), 1.0)
                << "radius " << r << " point " << x << "," << y;
        }
        ASSERT_TRUE(rel.count({0, -r}) && rel.count({r, 0})) << "radius " << r;
    }
}

TEST(DrawCircle, WritesByThePixelRule) {
    struct Case {
        PixelFormat format;
        uint16_t level;
        ColorValue color;
        uint32_t background, expected;
    } cases[] = {
        {PixelFormat::Rgb24, 1, 0xFFFFFF, 0xFFFFFF, 0xFEFEFE},  // halves added
        {PixelFormat::Rgb24, 2, 0x123456, 0xFFFFFF, 0x123456},  // only level 1 blends
        {PixelFormat::Indexed8, 200, 0x07, 0x09, 0x07},
        {PixelFormat::Rgb32, 0, 0x12345678, 0, 0x12345678},
        {PixelFormat::Rgb32, 1, 0x12FFFFFF, 0, 0},  // fourth byte 0 when blending
        {PixelFormat::Rgb15, 128, 0x001F1F1F, 0, (15u << 10) | (15u << 5) | 15u},
    };
    for (const Case& c : cases) {
        FreshMachine(SmallMachine());
        UseScreen(c.format);
        Clear(c.background);
        SetTranslucency(c.level);
        DrawCircle(50, 50, 3, c.color);
        EXPECT_EQ(VramPixel(50, 47), c.expected)
            << "format " << int(c.format) << " level " << c.level;
        EXPECT_EQ(VramPixel(50, 50), PackColor(c.background)) << "format " << int(c.format);
    }
}

TEST(FillCircle, RadiusOneFillsTheSquare) {
    FreshMachine(SmallMachine());
    UseScreen(PixelFormat::Rgb16);
    SetTranslucency(128);
    FillCircle(10, 10, 1, kWhite16);
    PixelSet square;
    for (int y = 9; y <= 11; ++y) {
        for (int x = 9; x <= 11; ++x) square.insert({x, y});
    }
    const auto changed = Changed();
    EXPECT_EQ(Keys(changed), square);
    for (const auto& [at, v] : changed)
        EXPECT_EQ(v, kOnceOverBlack) << at.first << "," << at.second;
}

// For the radii 1 to 40, 47, 64 and 99: every row of the disc is one run drawn once, the disc is
// symmetric in both axes, spans rows cy - r to cy + r, covers its own outline and stays within the
// circle.
TEST(FillCircle, EveryRadiusDrawsEachRowOnce) {
    for (int16_t r : Radii()) {
        FreshMachine(SmallMachine());
        UseScreen(PixelFormat::Rgb16);
        DrawCircle(160, 100, r, 0x1F);  // the outline in blue first
        const PixelSet outline = Keys(Changed());
        Clear(0);
        SetTranslucency(128);
        FillCircle(160, 100, r, kWhite16);
        const auto changed = Changed();
        std::map<int, std::pair<int, int>> rows;  // y -> (min x, max x) relative to the centre
        for (const auto& [at, v] : changed) {
            ASSERT_EQ(v, kOnceOverBlack)
                << "radius " << r << " at " << at.first << "," << at.second;
            const int x = at.first - 160, y = at.second - 100;
            auto [it, fresh] = rows.try_emplace(y, x, x);
            it->second.first = std::min(it->second.first, x);
            it->second.second = std::max(it->second.second, x);
            ASSERT_LE(std::hypot(x, y), r + 1.0) << "radius " << r;
        }
        ASSERT_EQ(rows.size(), static_cast<size_t>(2 * r + 1)) << "radius " << r;
        for (const auto& [y, ends] : rows) {
            ASSERT_EQ(ends.first, -ends.second) << "radius " << r << " row " << y;
            ASSERT_EQ(rows.at(-y), ends) << "radius " << r << " row " << y;
            ASSERT_TRUE(y >= -r && y <= r);
        }
        size_t count = 0;
        for (const auto& [y, ends] : rows)
            count += static_cast<size_t>(ends.second - ends.first + 1);
        ASSERT_EQ(count, changed.size()) << "radius " << r << ": a row with a gap";
        for (const auto& p : outline)
            ASSERT_TRUE(changed.count(p)) << "radius " << r << " outline point";
    }
}

// Centred on a corner of the clip, a figure shows exactly the quarter of it inside the clip.
TEST(FillCircle, ClipCornerShowsOnlyTheQuarterInside) {
    struct Case {
        bool disc;
        int16_t cx, cy;  // a corner of the clip 100..200 x 50..150
        int16_t r;
    } cases[] = {
        {true, 100, 50, 30},  {true, 199, 149, 30}, {true, 100, 149, 7},
        {false, 100, 50, 30}, {false, 199, 50, 12}, {true, 100, 50, 200},
    };
    const ClipRect clip{100, 50, 200, 150};
    for (const Case& c : cases) {
        FreshMachine(SmallMachine());
        UseScreen(PixelFormat::Rgb16);
        const auto draw = [&] {
            if (c.disc) {
                FillCircle(c.cx, c.cy, c.r, kWhite16);
            } else {
                DrawCircle(c.cx, c.cy, c.r, kWhite16);
            }
        };
        draw();
        PixelSet inside;
        for (const auto& p : Keys(Changed())) {
            if (p.first >= clip.left && p.first < clip.right && p.second >= clip.top &&
                p.second < clip.bottom) {
                inside.insert(p);
            }
        }
        Clear(0);
        state.clip = clip;
        draw();
        EXPECT_EQ(Keys(Changed()), inside)
            << (c.disc ? "disc" : "circle") << " at " << c.cx << "," << c.cy;
        EXPECT_FALSE(inside.empty());
    }
}

// Radius 32767 and centres far outside: the points are worked out without wrapping, so what
// shows is the true arc inside the clip, and nothing outside the clip or video memory changes.
TEST(Circles, HugeRadiiAndCentres) {
    struct Case {
        bool disc;
        int16_t cx, cy, r;
    } cases[] = {
        {false, -32700, 100, 32767},    {false, 32767, -32768, 32767}, {false, 160, 100, 32767},
        {true, -32700, 100, 32767},     {true, 160, 100, 32767},       {true, 32767, 32767, 32767},
        {false, -32768, -32768, 32767}, {true, 30000, 100, 29900},
    };
    const ClipRect clip{10, 10, 300, 190};
    for (const Case& c : cases) {
        FreshMachine(SmallMachine());
        UseScreen(PixelFormat::Rgb16);
        state.clip = clip;
        platform::ClearCallLog();
        if (c.disc) {
            FillCircle(c.cx, c.cy, c.r, kWhite16);
        } else {
            DrawCircle(c.cx, c.cy, c.r, kWhite16);
        }
        SCOPED_TRACE(::testing::Message() << (c.disc ? "disc" : "circle") << " at " << c.cx << ","
                                          << c.cy << " radius " << c.r);
        const PixelSet drawn = Keys(Changed());
        for (const auto& [x, y] : drawn) {
            ASSERT_TRUE(x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
                << x << "," << y;
            const double d = std::hypot(x - c.cx, y - c.cy);
            if (c.disc) {
                ASSERT_LE(d, c.r + 1.0) << x << "," << y;
            } else {
                ASSERT_LE(std::abs(d - c.r), 1.0) << x << "," << y;
            }
        }
        // A disc fills every clip pixel well inside it.
        if (c.disc) {
            for (int y = clip.top; y < clip.bottom; ++y) {
                for (int x = clip.left; x < clip.right; ++x) {
                    if (std::hypot(x - c.cx, y - c.cy) < c.r - 1.0) {
                        ASSERT_TRUE(drawn.count({x, y})) << x << "," << y;
                    }
                }
            }
        }
        test::ExpectBanksBelow(kVideoKB / 64);
    }
}

}  // namespace
}  // namespace gfx
