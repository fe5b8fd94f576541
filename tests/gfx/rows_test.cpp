// Rows for the image readers: PutSpan against a per-pixel model on seeded random scenes (every
// format, screen and layer targets, clip, key, level, rows that cross a 64 KB block end), the
// transparent key, the packing helpers and the row converters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "gfx/internal.h"
#include "support.h"

namespace gfx {
namespace {

using test::FreshMachine;
using test::UseScreen;

// The random scenes pick from this table by index, so its order is part of what a seed replays.
constexpr PixelFormat kFormats[] = {PixelFormat::Indexed8, PixelFormat::Rgb15, PixelFormat::Rgb16,
                                    PixelFormat::Rgb32, PixelFormat::Rgb24};

// Every pixel of the target, read through the window by the library's per-pixel reader.
std::vector<uint32_t> TargetPixels() {
    // Stored row by row: pixel (x, y) is at y * targetWidth + x, the index that ModelSpan and the
    // failure message of the random test rely on.
    std::vector<uint32_t> pixels;
    for (int y = 0; y < state.targetHeight; ++y) {
        for (int x = 0; x < state.targetWidth; ++x) {
            pixels.push_back(detail::LoadPixel(
                detail::LinearAddress(static_cast<int16_t>(x), static_cast<int16_t>(y))));
        }
    }
    return pixels;
}

void StoreTargetPixel(int x, int y, uint32_t pixel) {
    detail::StorePixel(detail::LinearAddress(static_cast<int16_t>(x), static_cast<int16_t>(y)),
                       pixel);
}

// floor((s - d) * level / 256) by plain division.
int FloorBlend(int s, int d, int level) {
    // C++ division cuts toward zero, so a negative t is rounded down by hand: s 0, d 1, level 1
    // gives t = -1, then -((1 + 255) / 256) = -1 and a result of 0, where plain t / 256 would
    // leave 1.
    const int t = (s - d) * level;
    return d + (t >= 0 ? t / 256 : -((-t + 255) / 256));
}

// Blends the three components at the width they have in the pixel, without widening them to 8
// bits. For levels 0 to 255 each result lies between s and d, so it fits its field and cannot
// spill into the next one. Bits outside the three fields come back as 0.
uint32_t BlendFields(uint32_t s, uint32_t d, int level, const int (&shifts)[3],
                     const int (&widths)[3]) {
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) {
        const uint32_t mask = (1u << widths[i]) - 1;
        const int c = FloorBlend(static_cast<int>((s >> shifts[i]) & mask),
                                 static_cast<int>((d >> shifts[i]) & mask), level);
        v |= static_cast<uint32_t>(c) << shifts[i];
    }
    return v;
}

// What one source pixel s makes of target pixel d, or d itself where the key hides s.
uint32_t ModelSpanPixel(uint32_t s, uint32_t d) {
    const int level = state.translucency;
    const int32_t key = state.transparentKey;
    // In the 3- and 4-byte formats the key covers the low 24 bits: a 32-bit source 0xFF123456 is
    // hidden by the key 0x123456.
    const bool wide = state.bytesPerPixel >= 3;
    const uint32_t value = wide ? (s & 0xFFFFFF) : s;
    if (key >= 0 && value == static_cast<uint32_t>(key)) return d;
    // The level counts only in the 15-, 16- and 32-bit formats; the other two store the source
    // pixel whatever the level is.
    switch (detail::Format()) {
        case PixelFormat::Indexed8:
            return s;
        case PixelFormat::Rgb24:
            return value;
        case PixelFormat::Rgb15:
            return level == 0 ? s : BlendFields(s, d, level, {10, 5, 0}, {5, 5, 5});
        case PixelFormat::Rgb16:
            return level == 0 ? s : BlendFields(s, d, level, {11, 5, 0}, {5, 6, 5});
        case PixelFormat::Rgb32:
            // A plain row keeps the source's fourth byte; a keyed or blended one writes it as 0.
            if (level == 0) return key < 0 ? s : value;
            return BlendFields(s, d, level, {16, 8, 0}, {8, 8, 8});
    }
    return s;
}

// Pixels lie in the row without padding, the low byte first.
uint32_t SourcePixel(const std::vector<uint8_t>& row, int i) {
    return detail::LoadBytes(row.data() + static_cast<size_t>(i) * state.bytesPerPixel,
                             state.bytesPerPixel);
}

// PutSpan by the model, on a copy of the target's pixels.
void ModelSpan(std::vector<uint32_t>& pixels, int y, int x1, int x2,
               const std::vector<uint8_t>& row) {
    // Source pixel 0 belongs to the smaller of the two ends, whichever is passed first. The source
    // index counts from this unclipped end, so clipping skips source pixels instead of shifting
    // the picture.
    const int first = std::min(x1, x2), last = std::max(x1, x2);
    const ClipRect& c = state.clip;
    for (int x = first; x <= last; ++x) {
        // Left and top belong to the clip, right and bottom do not. Callers use clips that start
        // at 0 or more, which keeps the index into pixels from going negative.
        if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) continue;
        if (x >= state.targetWidth || y >= state.targetHeight) continue;  // never past the target
        uint32_t& d = pixels[static_cast<size_t>(y) * state.targetWidth + x];
        d = ModelSpanPixel(SourcePixel(row, x - first), d);
    }
}

// Returns a.size() when the two agree; b must be at least as long as a.
size_t FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
}

// A 320 x 200 target: page 0 of the screen, or a fresh expanded-memory layer of the same size.
void UseTarget(PixelFormat format, bool layer) {
    FreshMachine(test::MemoryOf(1024));
    UseScreen(format, 320, 200, 0);
    // The layer's size is rounded up to 16 KB pages: in Rgb24 it is 320 * 200 * 3 = 192000 bytes,
    // which takes 12 pages. UseScreen has to come first, because bytesPerPixel is read here.
    if (layer)
        test::UseLayer(static_cast<uint16_t>((320u * 200 * state.bytesPerPixel + 16383) / 16384));
}

// In Rgb24 at 320 pixels a row is 960 bytes: row 68 crosses the first block end inside pixel 85.
constexpr int kStraddleRow = 68;
// Row 68 starts at byte 68 * 960 = 65280 and pixel 85 lies 255 bytes further on, so its bytes are
// 65535, 65536 and 65537: one in block 0, two in block 1.
constexpr int kStraddleColumn = 85;

TEST(PutSpan, MatchesThePerPixelModelOnRandomScenes) {
    const test::WidestVectorsAfter restore;
    for (const uint64_t seed : test::SceneSeeds(0, 399)) {
        // Each seed its own scene, so that one can be replayed alone.
        std::mt19937 rng(static_cast<uint32_t>(20261224 + seed));
        test::UseVectorUnitOfSeed(seed);
        // The scene is one chain of draws from rng. Adding, dropping or reordering a draw changes
        // what follows it, and a seed noted from an earlier failure then gives another scene.
        const PixelFormat format = kFormats[rng() % 5];
        const bool layer = rng() % 2 == 0;
        UseTarget(format, layer);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) StoreTargetPixel(x, y, rng());
        }
        // Level 0 is listed twice to give the unblended path a larger share; 1 and 255 are the
        // smallest and the largest blend.
        const int levels[] = {0, 0, 1, 128, 255};
        state.translucency = static_cast<uint16_t>(levels[rng() % 5]);
        // Spans never blend in Indexed8, not even through a blend table.
        if (rng() % 2 == 0) state.blendTable = test::TestBlendTable();
        const int16_t left = static_cast<int16_t>(rng() % 40);
        const int16_t top = static_cast<int16_t>(rng() % 40);
        // Now and then a clip wider than the target, which must still stop at its edge.
        const int16_t right = static_cast<int16_t>(rng() % 4 == 0 ? 400 : 280 + rng() % 41);
        state.clip = ClipRect{left, top, right, static_cast<int16_t>(160 + rng() % 41)};

        // A third of the scenes use the row that crosses a block end. It lies inside each clip
        // drawn above, as top is at most 39 and bottom at least 160. The other rows run from -10
        // to 209, so some miss the clip or the target.
        const int y = rng() % 3 == 0 ? kStraddleRow : static_cast<int>(rng() % 220) - 10;
        // Both ends range from -20 to 339, past either edge of the target, and come in either
        // order.
        const int x1 = static_cast<int>(rng() % 360) - 20;
        const int x2 = rng() % 4 == 0 ? x1 : static_cast<int>(rng() % 360) - 20;
        const int count = std::abs(x2 - x1) + 1;

        // The row holds the whole span, clipped pixels included, since PutSpan is given the data
        // of the unclipped left end.
        std::vector<uint8_t> row(static_cast<size_t>(count) * state.bytesPerPixel);
        for (auto& b : row) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0x5A : rng());
        const bool keyed = rng() % 2 == 0;
        // The key is taken from the row itself: a random 16- or 24-bit value would hardly ever
        // meet a pixel.
        uint32_t keyValue = SourcePixel(row, static_cast<int>(rng() % count));
        // The fourth byte is cut as SetTransparentColor would cut it. The copies stored below have
        // 0 there while the pixel picked here keeps its own, so keyed Rgb32 rows hold matches of
        // both kinds.
        if (state.bytesPerPixel >= 3) keyValue &= 0xFFFFFF;
        // Make the key occur a few more times in the row.
        for (int k = 0; k < 4; ++k) {
            const size_t at = (rng() % count) * state.bytesPerPixel;
            detail::StoreBytes(row.data() + at, keyValue, state.bytesPerPixel);
        }
        // The key is drawn and written into the row even when it is not used, so keyed and unkeyed
        // scenes consume the same draws.
        state.transparentKey = keyed ? static_cast<int32_t>(keyValue) : -1;

        // The target must be read before PutSpan changes it. Comparing all of it, not just row y,
        // also catches pixels written to other rows.
        auto expected = TargetPixels();
        ModelSpan(expected, y, x1, x2, row);
        PutSpan(static_cast<int16_t>(y), static_cast<int16_t>(x1), static_cast<int16_t>(x2),
                row.data());
        const auto actual = TargetPixels();
        const size_t at = FirstDifference(expected, actual);
        // The message is built only on failure, when at is a valid index; on success it equals
        // expected.size(), which must not be used to index.
        ASSERT_EQ(at, expected.size())
            << "seed " << seed << " format " << int(format) << (layer ? " layer" : " screen")
            << " level " << state.translucency << " key " << state.transparentKey << " row " << y
            << " x1 " << x1 << " x2 " << x2 << ": pixel " << at % 320 << "," << at / 320
            << " expected " << std::hex << expected[at] << " got " << actual[at];
    }
}

TEST(PutSpan, ClipsAndSwapsEnds) {
    struct Case {
        int16_t x1, x2;
        ClipRect clip;
        int firstDrawn, lastDrawn;  // columns drawn, inclusive; first > last: none
        int firstSource;            // source pixel at firstDrawn
    } cases[] = {
        {10, 19, {0, 0, 320, 200}, 10, 19, 0},
        {19, 10, {0, 0, 320, 200}, 10, 19, 0},   // ends exchanged: the same pixels
        {45, 60, {50, 0, 320, 200}, 50, 60, 5},  // 5 left of the clip: from the sixth pixel on
        {300, 330, {0, 0, 310, 200}, 300, 309, 0},
        {-5, 3, {0, 0, 320, 200}, 0, 3, 5},
        {310, 400, {0, 0, 320, 200}, 310, 319, 0},
        {-20, -1, {0, 0, 320, 200}, 1, 0, 0},   // left of the clip: nothing
        {320, 330, {0, 0, 320, 200}, 1, 0, 0},  // at the right edge: nothing
        {49, 49, {50, 0, 320, 200}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        FreshMachine(test::MemoryOf(1024));
        UseScreen(PixelFormat::Rgb16, 320, 200, 0);
        state.clip = c.clip;
        // 200 pixels are enough for the longest span below, 310..400 with its 91 pixels.
        std::vector<uint8_t> row(2 * 200);
        for (size_t i = 0; i < 200; ++i) detail::StoreBytes(row.data() + 2 * i, 0x100 + i, 2);
        PutSpan(7, c.x1, c.x2, row.data());
        for (int x = 0; x < 320; ++x) {
            const bool drawn = x >= c.firstDrawn && x <= c.lastDrawn;
            // Source pixel i has the value 0x100 + i, so a column tells which source pixel it came
            // from. In the case 45..60 with clip left 50, column 50 must hold 0x100 + 0 + 5 =
            // 0x105. Columns not drawn keep the 0 of the fresh machine.
            const uint32_t expected = drawn ? 0x100u + (x - c.firstDrawn + c.firstSource) : 0;
            ASSERT_EQ(test::VramPixel(x, 7), expected)
                << "span " << c.x1 << ".." << c.x2 << " clip left " << c.clip.left << " x " << x;
        }
        // A span that ran on past column 319 would show up at the start of row 8.
        EXPECT_EQ(test::VramPixel(0, 6) | test::VramPixel(0, 8), 0u);
    }
}

TEST(PutSpan, RowsAboveAndBelowTheClipDrawNothing) {
    // The clip covers rows 10 to 19, so 9 and 20 are its nearest neighbours outside; -1 and 200
    // lie outside the target as well.
    for (const int16_t y : {-1, 9, 20, 200}) {
        FreshMachine(test::MemoryOf(1024));
        UseScreen(PixelFormat::Indexed8, 320, 200, 0);
        state.clip = ClipRect{0, 10, 320, 20};
        const std::vector<uint8_t> row(320, 7);
        const auto before = test::VramCopy();
        PutSpan(y, 0, 319, row.data());
        EXPECT_TRUE(before == test::VramCopy()) << "row " << y;
    }
}

// A 24-bit pixel split by the end of a 64 KB block lands in both blocks, on the screen and on a
// layer, plain, keyed (drawn and hidden) and at a level (which Rgb24 spans ignore).
TEST(PutSpan, Rgb24PixelAcrossABlockEnd) {
    // The key 0x123456 occurs nowhere in the row, so the keyed path runs and still draws every
    // pixel. The key 0x332211 is the split pixel itself, which must then stay untouched in both
    // blocks.
    struct Case {
        bool layer;
        int32_t key;
        uint16_t level;
        bool drawn;
    } cases[] = {
        {false, -1, 0, true},      {true, -1, 0, true},         {false, 0x123456, 0, true},
        {true, 0x123456, 0, true}, {false, 0x332211, 0, false}, {true, 0x332211, 0, false},
        {false, -1, 200, true},    {true, -1, 200, true},
    };
    for (const Case& c : cases) {
        UseTarget(PixelFormat::Rgb24, c.layer);
        state.transparentKey = c.key;
        state.translucency = c.level;
        // The known background shows a pixel of which only the part in one block was written: it
        // would be neither 0x332211 nor 0xA0A0A0.
        for (int x = 80; x < 90; ++x) StoreTargetPixel(x, kStraddleRow, 0xA0A0A0);
        // Pixel 85 is 0x332211, its neighbours 0x010203.
        std::vector<uint8_t> row;
        for (int i = 0; i < 10; ++i) {
            // Bytes go in low byte first, so 0x11, 0x22, 0x33 make the pixel 0x332211.
            const bool split = 80 + i == kStraddleColumn;
            row.insert(row.end(), {uint8_t(split ? 0x11 : 0x03), uint8_t(split ? 0x22 : 0x02),
                                   uint8_t(split ? 0x33 : 0x01)});
        }
        PutSpan(kStraddleRow, 80, 89, row.data());
        const uint32_t linear = detail::LinearAddress(kStraddleColumn, kStraddleRow);
        // These two checks protect the premise of the test: if the pitch or the pixel size
        // changed, the pixel might no longer be split and the rest would prove nothing.
        ASSERT_EQ(linear >> 16, 0u) << "the pixel starts in block 0";
        ASSERT_EQ((linear + 2) >> 16, 1u) << "and ends in block 1";
        for (int x = 80; x < 90; ++x) {
            const uint32_t expected =
                x == kStraddleColumn ? (c.drawn ? 0x332211u : 0xA0A0A0u) : 0x010203u;
            EXPECT_EQ(
                detail::LoadPixel(detail::LinearAddress(static_cast<int16_t>(x), kStraddleRow)),
                expected)
                << (c.layer ? "layer" : "screen") << " key " << c.key << " level " << c.level
                << " x " << x;
        }
    }
}

// The layer's neighbour: a span on the last row of a layer writes nothing into the pages of
// the handle allocated after it.
TEST(PutSpan, StaysInsideTheLayer) {
    FreshMachine(test::MemoryOf(1024));
    UseScreen(PixelFormat::Rgb32, 64, 64, 0);  // 16 KB: exactly one page
    const uint16_t frame = test::UseLayer(1);
    // Kept for the last check, which needs this handle to map the layer's page back after the
    // neighbour's page has replaced it.
    const uint16_t layerHandle = state.targetHandle;
    uint16_t other = 0;
    ASSERT_EQ(platform::EmsAllocate(1, other), platform::kEmsOk);
    state.clip = ClipRect{0, 0, 200, 200};  // wider and taller than the layer
    const std::vector<uint8_t> row(4 * 200, 0xEE);
    // Rows 60 to 63 are in the layer, 64 to 69 below it. Without the stop at the target's edge,
    // column 64 of row 63 would start at byte (63 * 64 + 64) * 4 = 16384, the first one past the
    // layer's page.
    for (int16_t y = 60; y < 70; ++y) PutSpan(y, 0, 199, row.data());
    ASSERT_EQ(platform::EmsMapPage(0, 0, other), platform::kEmsOk);
    const uint8_t* page = platform::SegmentWindow(frame);
    EXPECT_TRUE(std::all_of(page, page + 16384, [](uint8_t b) { return b == 0; }));
    // The page frame shows one page at a time at this position, so the same pointer now reads the
    // layer. This check keeps the test from passing when nothing was drawn at all. Byte 16383 is
    // the fourth byte of the last pixel, which an unkeyed, unblended Rgb32 row copies from the
    // source.
    ASSERT_EQ(platform::EmsMapPage(0, 0, layerHandle), platform::kEmsOk);
    EXPECT_EQ(page[16383], 0xEE);  // the last byte of the layer was drawn
}

TEST(SetTransparentColor, PacksTheKeyForTheFormat) {
    // A colour has one byte per component, red highest, already scaled to the format's bits and
    // not to 8. In Rgb16, 0x012001 is red 1, green 32, blue 1: (1 << 11) + (32 << 5) + 1 = 0x0C01.
    // kNoColor gives -1, which turns the key off.
    struct Case {
        PixelFormat format;
        ColorValue color;
        int32_t key;
    } cases[] = {
        {PixelFormat::Indexed8, 0x2A, 0x2A},
        {PixelFormat::Rgb15, 0x1F101F, 0x7E1F},  // (31 << 10) + (16 << 5) + 31
        {PixelFormat::Rgb15, 0xFF00E1, 0x7C01},  // components cut to their 5 bits
        {PixelFormat::Rgb16, 0x1F3F1F, 0xFFFF},
        {PixelFormat::Rgb16, 0x012001, 0x0C01},
        {PixelFormat::Rgb24, 0x123456, 0x123456},
        {PixelFormat::Rgb32, 0x00ABCDEF, 0xABCDEF},
        {PixelFormat::Rgb32, kNoColor, -1},
        {PixelFormat::Rgb16, kNoColor, -1},
    };
    for (const Case& c : cases) {
        FreshMachine();
        UseScreen(c.format);
        SetTransparentColor(c.color);
        EXPECT_EQ(state.transparentKey, c.key)
            << "format " << int(c.format) << " colour " << std::hex << c.color;
    }
}

TEST(SetTransparentColor, KeyedSpanSkipsTheColour) {
    FreshMachine(test::MemoryOf(1024));
    UseScreen(PixelFormat::Rgb16, 320, 200, 0);
    SetTransparentColor(0x1F0000);  // pure red
    // The two calls scale differently: 31 is full red for SetTransparentColor, 255 for RgbToPixel.
    // Both must pack to 0xF800, or the key would not match the row.
    const uint32_t red = RgbToPixel(255, 0, 0);
    std::vector<uint8_t> row(2 * 4);
    const uint32_t source[4] = {red, 0x07E0, red, 0x001F};
    for (int i = 0; i < 4; ++i) detail::StoreBytes(row.data() + 2 * i, source[i], 2);
    // Columns 0 and 2, where the key falls, get a value that is neither red nor 0, so a skipped
    // pixel differs from a drawn and from a cleared one.
    test::StoreAt(0, 0, 0x1234), test::StoreAt(2, 0, 0x1234);
    PutSpan(0, 0, 3, row.data());
    EXPECT_EQ(test::VramPixel(0, 0), 0x1234u);
    EXPECT_EQ(test::VramPixel(1, 0), 0x07E0u);
    EXPECT_EQ(test::VramPixel(2, 0), 0x1234u);
    EXPECT_EQ(test::VramPixel(3, 0), 0x001Fu);
    // With the key off the same row must overwrite column 0.
    SetTransparentColor(kNoColor);
    PutSpan(0, 0, 3, row.data());
    EXPECT_EQ(test::VramPixel(0, 0), red);
}

TEST(RgbToPixel, PacksByFormat) {
    // Components are 8-bit values in 16-bit arguments: the high byte is ignored and the low bits
    // the format lacks are cut. In Rgb15, red 0x108 counts as 8 and becomes 8 >> 3 = 1.
    struct Case {
        PixelFormat format;
        uint16_t r, g, b;
        uint32_t pixel;
    } cases[] = {
        {PixelFormat::Indexed8, 255, 255, 255, 255},
        {PixelFormat::Indexed8, 1, 2, 0x103, 3},  // the blue argument's low byte
        {PixelFormat::Rgb15, 255, 255, 255, 0x7FFF},
        {PixelFormat::Rgb15, 0x108, 0x10, 0x18, (1 << 10) + (2 << 5) + 3},
        {PixelFormat::Rgb16, 255, 255, 255, 0xFFFF},
        {PixelFormat::Rgb16, 8, 4, 24, (1 << 11) + (1 << 5) + 3},
        {PixelFormat::Rgb24, 255, 255, 255, 0xFFFFFF},
        {PixelFormat::Rgb32, 0x12, 0x34, 0x156, 0x123456},
    };
    for (const Case& c : cases) {
        FreshMachine();
        UseScreen(c.format);
        EXPECT_EQ(RgbToPixel(c.r, c.g, c.b), c.pixel)
            << "format " << int(c.format) << " rgb " << c.r << "," << c.g << "," << c.b;
    }
}

TEST(PixelToColor, InvertsThePacking) {
    FreshMachine();
    UseScreen(PixelFormat::Rgb16);
    for (const uint32_t rgb : {0x000000u, 0xFFFFFFu, 0x123456u, 0x80FF07u, 0xF8FCF8u}) {
        const uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        // The colour comes back at the format's own width, not widened to 8 bits: 0x123456 through
        // Rgb16 gives 0x12 >> 3 = 2, 0x34 >> 2 = 13 and 0x56 >> 3 = 10, so 0x020D0A.
        EXPECT_EQ(PixelToColor(RgbToPixel(uint16_t(r), uint16_t(g), uint16_t(b))),
                  ((r >> 3) << 16) + ((g >> 2) << 8) + (b >> 3))
            << std::hex << rgb;
    }
    // Bits above the format's own must be dropped: the fourth byte in 24 and 32 bits, bit 8 of
    // 0x1FF in Indexed8.
    struct Case {
        PixelFormat format;
        uint32_t pixel;
        ColorValue color;
    } cases[] = {
        {PixelFormat::Indexed8, 0x1FF, 0xFF},       {PixelFormat::Rgb15, 0x7FFF, 0x1F1F1F},
        {PixelFormat::Rgb15, 0x10421, 0x010101},  // from the low 16 bits
        {PixelFormat::Rgb16, 0xF81F, 0x1F001F},     {PixelFormat::Rgb24, 0xFF123456, 0x123456},
        {PixelFormat::Rgb32, 0xFF123456, 0x123456},
    };
    for (const Case& c : cases) {
        UseScreen(c.format);
        EXPECT_EQ(PixelToColor(c.pixel), c.color) << "format " << int(c.format);
    }
}

TEST(RotateWord, RotatesLeftModulo16) {
    // Bits leaving at the top come back at the bottom: 0x8001 by 1 is 0x0003. A count of 17 acts
    // as 1, and 16 as 0.
    struct Case {
        uint16_t value, count, result;
    } cases[] = {
        {0x1234, 8, 0x3412},  {0x1234, 0, 0x1234}, {0x1234, 16, 0x1234}, {0x8001, 1, 0x0003},
        {0x8001, 17, 0x0003}, {0x1234, 4, 0x2341}, {0x0001, 15, 0x8000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RotateWord(c.value, c.count), c.result)
            << std::hex << c.value << " by " << std::dec << c.count;
    }
}

// The converters write exactly `count` pixels of the format's size; the guard bytes after them
// stay as they were.
struct Converted {
    std::vector<uint32_t> pixels;
    bool guardIntact = true;
};

// Runs a converter on a buffer filled with 0xCD that has room for four pixels more than count, at
// 4 bytes each. What lies past count pixels of the current format is the guard: 5 pixels in Rgb16
// use 10 of the 36 bytes and leave 26 to check. The format must be set before the call.
template <typename F>
Converted Convert(uint16_t count, F convert) {
    std::vector<uint8_t> out(4 * (size_t{count} + 4), 0xCD);
    convert(out.data());
    Converted result;
    const size_t bytes = state.bitsPerPixel == 8 ? 1 : state.bytesPerPixel;
    for (size_t i = 0; i < count; ++i)
        result.pixels.push_back(detail::LoadBytes(out.data() + i * bytes, uint32_t(bytes)));
    result.guardIntact = std::all_of(out.begin() + static_cast<long>(count * bytes), out.end(),
                                     [](uint8_t b) { return b == 0xCD; });
    return result;
}

TEST(ConvertBgrRow, PacksTripletsByFormat) {
    // Each triplet is blue, green, red. The first has red 0xF8, green 0x20, blue 0x10: 31, 4, 2 in
    // Rgb15 and 31, 8, 2 in Rgb16. The last one is too dark for the narrow formats and becomes 0
    // there.
    const uint8_t source[] = {0x10, 0x20, 0xF8, 0xFF, 0xFF, 0xFF, 0x07, 0x03, 0x00};
    struct Case {
        PixelFormat format;
        std::vector<uint32_t> pixels;
    } cases[] = {
        {PixelFormat::Rgb15, {(31u << 10) + (4 << 5) + 2, 0x7FFF, 0}},
        {PixelFormat::Rgb16, {(31u << 11) + (8 << 5) + 2, 0xFFFF, 0}},
        {PixelFormat::Rgb24, {0xF82010, 0xFFFFFF, 0x000307}},
        {PixelFormat::Rgb32, {0xF82010, 0xFFFFFF, 0x000307}},
    };
    for (const Case& c : cases) {
        FreshMachine();
        UseScreen(c.format);
        const auto out = Convert(3, [&](uint8_t* d) { ConvertBgrRow(d, source, 3); });
        EXPECT_EQ(out.pixels, c.pixels) << "format " << int(c.format);
        EXPECT_TRUE(out.guardIntact) << "format " << int(c.format);
        const auto none = Convert(0, [&](uint8_t* d) { ConvertBgrRow(d, source, 0); });
        EXPECT_TRUE(none.guardIntact) << "count 0, format " << int(c.format);
    }
    // Convert is told 0 pixels while the converter is asked for 3, which makes the whole buffer
    // guard: in Indexed8 the call must write nothing.
    UseScreen(PixelFormat::Indexed8);
    EXPECT_TRUE(Convert(0, [&](uint8_t* d) { ConvertBgrRow(d, source, 3); }).guardIntact);
}

TEST(ConvertIndexRow, LooksUpTheTable) {
    uint32_t table[256];
    // Entries are ready pixels, stored without packing and cut to the format's size. Entry 7 is
    // 0xAB070E15: Rgb16 stores 0x0E15, Rgb24 0x070E15 and Rgb32 all four bytes.
    for (uint32_t i = 0; i < 256; ++i) table[i] = 0xAB000000u + i * 0x010203u;
    const uint8_t source[] = {0, 255, 7, 7, 128};
    struct Case {
        PixelFormat format;
        uint32_t mask;
    } cases[] = {
        {PixelFormat::Rgb15, 0xFFFF},
        {PixelFormat::Rgb16, 0xFFFF},
        {PixelFormat::Rgb24, 0xFFFFFF},
        {PixelFormat::Rgb32, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        FreshMachine();
        UseScreen(c.format);
        const auto out = Convert(5, [&](uint8_t* d) { ConvertIndexRow(table, d, source, 5); });
        ASSERT_EQ(out.pixels.size(), 5u);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(out.pixels[i], table[source[i]] & c.mask)
                << "format " << int(c.format) << " i " << i;
        EXPECT_TRUE(out.guardIntact) << "format " << int(c.format);
        EXPECT_TRUE(
            Convert(0, [&](uint8_t* d) { ConvertIndexRow(table, d, source, 0); }).guardIntact);
    }
    // As with ConvertBgrRow, an Indexed8 target must be left untouched even though 5 pixels are
    // asked for.
    UseScreen(PixelFormat::Indexed8);
    EXPECT_TRUE(Convert(0, [&](uint8_t* d) { ConvertIndexRow(table, d, source, 5); }).guardIntact);
}

TEST(ConvertNibbleRow, HighNibbleFirstExactlyCountPixels) {
    uint32_t table[16];
    for (uint32_t i = 0; i < 16; ++i) table[i] = 0xEE000000u + i * 0x111111u;
    // The odd count ends in the middle of 0x4C: its high nibble 4 is the fifth pixel, while the
    // low nibble and the byte 0x99 must produce none.
    const uint8_t source[] = {0x1F, 0x23, 0x4C, 0x99};  // count 5 uses three bytes and one nibble
    const uint8_t nibbles[] = {1, 15, 2, 3, 4};
    struct Case {
        PixelFormat format;
        uint32_t mask;
    } cases[] = {
        {PixelFormat::Indexed8, 0},  // the nibbles themselves
        {PixelFormat::Rgb15, 0xFFFF},     {PixelFormat::Rgb16, 0xFFFF},
        {PixelFormat::Rgb24, 0xFFFFFF},  // in their colours in 24 bits too
        {PixelFormat::Rgb32, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        FreshMachine();
        UseScreen(c.format);
        const auto out = Convert(5, [&](uint8_t* d) { ConvertNibbleRow(table, d, source, 5); });
        ASSERT_EQ(out.pixels.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            // Mask 0 marks Indexed8, where the nibble is the pixel and the table plays no part.
            // Elsewhere nibble 15 becomes 0xEEFFFFFF cut by the mask, so 0xFFFF in the 16-bit
            // formats.
            const uint32_t expected = c.mask == 0 ? nibbles[i] : table[nibbles[i]] & c.mask;
            EXPECT_EQ(out.pixels[i], expected) << "format " << int(c.format) << " i " << i;
        }
        EXPECT_TRUE(out.guardIntact) << "format " << int(c.format);
        EXPECT_TRUE(
            Convert(0, [&](uint8_t* d) { ConvertNibbleRow(table, d, source, 0); }).guardIntact);
    }
}

}  // namespace
}  // namespace gfx
