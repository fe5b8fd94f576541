// Seeded random scenes over all of video memory: lines, box outlines and text drawn by the
// library against plain per-pixel versions of the same rules, byte for byte. Every format, pitches
// with padding, any page, any clip and level; rows, columns and glyph boxes cross the 64 KB block
// ends at every kind of offset, 3-byte pixels straddling them. Every third seed draws into an EMS
// layer of the screen's size instead, all of its pages compared. A failing seed is printed; set
// VORANTH_SEED to play it alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/internal.h"
#include "support.h"

namespace gfx {
namespace {

using test::UseScreen;

namespace reference {

void Plot(int x, int y, ColorValue color, detail::Rgb24Rule rule) {
    if (!detail::InClip(x, y)) return;
    detail::WriteColor(detail::LinearAddress(static_cast<int16_t>(x), static_cast<int16_t>(y)),
                       color, rule);
}

// The dashed Bresenham line, one pixel at a time.
void Line(int x1, int y1, int x2, int y2, ColorValue color, uint16_t style) {
    const int32_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const bool xMajor = dy < dx;
    const int32_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    const int32_t signX = x1 > x2 ? -1 : 1, signY = y1 > y2 ? -1 : 1;
    const int32_t straightX = xMajor ? signX : 0, straightY = xMajor ? 0 : signY;
    int32_t d = 2 * minor - major;
    int32_t x = x1, y = y1;
    uint32_t pattern = style;
    for (int32_t count = major + 1; count > 0; --count) {
        const uint32_t bit = pattern >> 15;
        pattern = ((pattern << 1) | bit) & 0xFFFF;
        if (bit != 0) Plot(x, y, color, detail::Rgb24Rule::Average);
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

// Top and bottom rows and the two sides, every pixel written once by the span rule.
void Box(int x1, int y1, int x2, int y2, ColorValue color) {
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    for (int x = left; x <= right; ++x) {
        Plot(x, top, color, detail::Rgb24Rule::Overwrite);
        if (bottom != top) Plot(x, bottom, color, detail::Rgb24Rule::Overwrite);
    }
    for (int y = top + 1; y < bottom; ++y) {
        Plot(left, y, color, detail::Rgb24Rule::Overwrite);
        if (right != left) Plot(right, y, color, detail::Rgb24Rule::Overwrite);
    }
}

// Each glyph cell by itself: set bits in the foreground, clear ones in the background.
void Text(int x, int y, const std::string& text, ColorValue foreground, ColorValue background) {
    const int width = state.glyphWidth, height = state.glyphHeight;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto code = static_cast<uint8_t>(text[i]);
        const int left = x + static_cast<int>(i) * width;
        if (left >= state.clip.right) break;
        for (int row = 0; row < height; ++row) {
            const uint8_t bits = state.fontTable[code * height + row];
            for (int column = 0; column < width; ++column) {
                const bool set = column < 8 && ((bits >> (7 - column)) & 1) != 0;
                const ColorValue color = set ? foreground : background;
                if (color == kNoColor) continue;
                Plot(left + column, y + row, color, detail::Rgb24Rule::Average);
            }
        }
    }
}

}  // namespace reference

enum class Op { Line, Box, Text };

struct Step {
    Op op;
    ClipRect clip;
    uint16_t level;
    int16_t x1, y1, x2, y2;
    uint16_t style;
    ColorValue color, background;
    std::string text;
};

void Play(const std::vector<Step>& steps, bool library) {
    for (const Step& s : steps) {
        state.clip = s.clip;
        SetTranslucency(s.level);
        switch (s.op) {
            case Op::Line:
                library ? DrawLine(s.x1, s.y1, s.x2, s.y2, s.color, s.style)
                        : reference::Line(s.x1, s.y1, s.x2, s.y2, s.color, s.style);
                break;
            case Op::Box:
                library ? DrawBox(s.x1, s.y1, s.x2, s.y2, s.color)
                        : reference::Box(s.x1, s.y1, s.x2, s.y2, s.color);
                break;
            case Op::Text:
                library ? DrawText(s.x1, s.y1, s.text.c_str(), s.color, s.background)
                        : reference::Text(s.x1, s.y1, s.text, s.color, s.background);
                break;
        }
    }
}

TEST(Scenes, LinesBoxesAndTextMatchThePerPixelRules) {
    constexpr uint32_t kMemoryKB = 1024;
    constexpr uint16_t kWidths[] = {8, 37, 320, 333, 640, 1024};
    constexpr uint16_t kHeights[] = {16, 64, 200, 240};
    constexpr int kLevels[] = {0, 0, 1, 2, 99, 128, 249, 255};
    const test::WidestVectorsAfter restore;
    for (const uint64_t seed : test::SceneSeeds(1, 450)) {
        test::Rng rng{seed};
        test::UseVectorUnitOfSeed(seed);
        platform::ResetMachine(test::MemoryOf(kMemoryKB));
        ResetGraphicsState();

        const auto [format, size, width, height, pitch, pages, layer, memory] =
            test::SetUpSceneTarget(rng, seed, kWidths, kHeights, 4, kMemoryKB);
        const uint16_t targetPitch = state.targetBytesPerLine;

        // A font of random bits, 1 to 12 columns and 1 to 20 rows a glyph.
        state.glyphWidth = static_cast<uint16_t>(rng.Range(0, 2) == 0 ? rng.Range(1, 12) : 8);
        state.glyphHeight = static_cast<uint16_t>(rng.Range(0, 2) == 0 ? rng.Range(1, 20) : 16);
        std::vector<uint8_t> font(256u * state.glyphHeight);
        for (uint8_t& b : font) b = static_cast<uint8_t>(rng.Next());
        state.fontTable = font.data();

        std::vector<uint8_t> initial(kMemoryKB * 1024u);
        for (size_t i = 0; i < initial.size(); i += 8) {
            const uint64_t v = rng.Next();
            std::memcpy(initial.data() + i, &v, 8);
        }

        const auto coordinate = [&](int extent) {
            return static_cast<int16_t>(rng.Range(-20, extent + 20));
        };
        std::vector<Step> steps;
        const int count = rng.Range(1, 8);
        for (int i = 0; i < count; ++i) {
            Step s{};
            s.op = static_cast<Op>(rng.Range(0, 2));
            if (rng.Range(0, 2) == 0) {
                s.clip = ClipRect{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
            } else {
                const int left = rng.Range(0, width), top = rng.Range(0, height);
                s.clip = ClipRect{static_cast<int16_t>(left), static_cast<int16_t>(top),
                                  static_cast<int16_t>(rng.Range(left, width)),
                                  static_cast<int16_t>(rng.Range(top, height))};
            }
            s.level = static_cast<uint16_t>(rng.Range(0, 1) ? kLevels[rng.Range(0, 7)]
                                                            : rng.Range(0, 255));
            s.x1 = coordinate(width);
            s.y1 = coordinate(height);
            // Rows and columns often: they take the run and column kernels.
            const int shape = rng.Range(0, 3);
            s.x2 = shape == 1 ? s.x1 : coordinate(width);
            s.y2 = shape == 0 ? s.y1 : coordinate(height);
            s.style = rng.Range(0, 2) == 0 ? static_cast<uint16_t>(rng.Next()) : uint16_t{0xFFFF};
            s.color = static_cast<ColorValue>(rng.Next());
            s.background = rng.Range(0, 1) ? kNoColor : static_cast<ColorValue>(rng.Next());
            if (s.op == Op::Text && s.background == kNoColor && rng.Range(0, 3) == 0)
                std::swap(s.color, s.background);
            const int length = rng.Range(1, 12);
            for (int k = 0; k < length; ++k) s.text.push_back(static_cast<char>(rng.Range(1, 255)));
            steps.push_back(s);
        }

        const auto [drawn, expected] =
            test::PlayBothWays(memory, initial, [&](bool library) { Play(steps, library); });

        ASSERT_EQ(drawn.size(), expected.size());
        if (std::memcmp(drawn.data(), expected.data(), drawn.size()) != 0) {
            const size_t at = test::FirstDifference(drawn, expected);
            FAIL() << "seed " << seed << " (VORANTH_SEED=" << seed << " replays it) format "
                   << int(format) << (layer ? " layer " : " screen ") << width << "x" << height
                   << " pitch " << targetPitch << ": first difference at byte " << at << ", drawn "
                   << int(drawn[at]) << " expected " << int(expected[at]);
        }
    }
}

}  // namespace
}  // namespace gfx
