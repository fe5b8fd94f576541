// Sprites: placement (clip, key, translucency per format, block ends) checked against a plain
// per-pixel model of the same rules, and capture (corner order, header rules, round trip).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "gfx/internal.h"
#include "support.h"

namespace gfx {
namespace {

using test::FreshMachine;
using test::StoreAt;
using test::UseScreen;
using test::Vram;
using test::VramCopy;
using test::VramPixel;

constexpr uint32_t kVideoKB = 2048;  // 32 blocks of 64 KB

platform::MachineConfig SmallMachine() {
    return test::MemoryOf(kVideoKB);
}

// An ImageBuffer of w x h pixels whose pixel (col, row) is value(col, row), packed in bpp bytes.
template <typename F>
std::vector<uint8_t> MakeImage(int w, int h, F value) {
    const int bpp = state.bytesPerPixel;
    std::vector<uint8_t> image(4 + static_cast<size_t>(w) * h * bpp);
    image[0] = static_cast<uint8_t>(w - 1), image[1] = static_cast<uint8_t>((w - 1) >> 8);
    image[2] = static_cast<uint8_t>(h - 1), image[3] = static_cast<uint8_t>((h - 1) >> 8);
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const uint32_t v = value(col, row);
            for (int i = 0; i < bpp; ++i) {
                image[4 + (static_cast<size_t>(row) * w + col) * bpp + i] =
                    static_cast<uint8_t>(v >> (8 * i));
            }
        }
    }
    return image;
}

uint32_t ImagePixel(const std::vector<uint8_t>& image, int col, int row) {
    const int w = static_cast<int16_t>(image[0] | (image[1] << 8)) + 1;
    const int bpp = state.bytesPerPixel;
    uint32_t v = 0;
    for (int i = 0; i < bpp; ++i)
        v |= image[4 + (static_cast<size_t>(row) * w + col) * bpp + i] << (8 * i);
    return v;
}

// The plain model: floor((s - d) * level / 256) by real division, each format spelled out.
int FloorBlend(int s, int d, int level) {
    const int t = (s - d) * level;
    return d + (t >= 0 ? t / 256 : -((-t + 255) / 256));
}

uint32_t ModelPixel(uint32_t s, uint32_t d) {
    const int level = state.translucency;
    switch (detail::Format()) {
        case PixelFormat::Indexed8:
            if (level == 1 && state.blendTable != nullptr) return state.blendTable[s * 256 + d];
            return s;
        case PixelFormat::Rgb15: {
            if (level == 0) return s;
            const int r = FloorBlend((s >> 10) & 31, (d >> 10) & 31, level);
            const int g = FloorBlend((s >> 5) & 31, (d >> 5) & 31, level);
            const int b = FloorBlend(s & 31, d & 31, level);
            return static_cast<uint32_t>(r << 10 | g << 5 | b);
        }
        case PixelFormat::Rgb16: {
            if (level == 0) return s;
            const int r = FloorBlend((s >> 11) & 31, (d >> 11) & 31, level);
            const int g = FloorBlend((s >> 5) & 63, (d >> 5) & 63, level);
            const int b = FloorBlend(s & 31, d & 31, level);
            return static_cast<uint32_t>(r << 11 | g << 5 | b);
        }
        case PixelFormat::Rgb24:
            return s;
        case PixelFormat::Rgb32: {
            if (level == 0) return s;
            uint32_t v = 0;
            for (int i = 0; i < 24; i += 8) {
                v |= static_cast<uint32_t>(FloorBlend((s >> i) & 255, (d >> i) & 255, level)) << i;
            }
            return v;
        }
    }
    return s;
}

// PutSprite by the model, on a copy of video memory of a screen target.
void ModelPut(std::vector<uint8_t>& vram, int x, int y, const std::vector<uint8_t>& image) {
    const int w = static_cast<int16_t>(image[0] | (image[1] << 8)) + 1;
    const int h = static_cast<int16_t>(image[2] | (image[3] << 8)) + 1;
    const int bpp = state.bytesPerPixel;
    const ClipRect& c = state.clip;
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const int px = x + col, py = y + row;
            if (px < c.left || px >= c.right || py < c.top || py >= c.bottom) continue;
            const uint32_t s = ImagePixel(image, col, row);
            if (state.transparentKey >= 0 && s == static_cast<uint32_t>(state.transparentKey))
                continue;
            const size_t at = (static_cast<size_t>(py) + state.originY) * state.targetBytesPerLine +
                              static_cast<size_t>(px + state.originX) * bpp;
            uint32_t d = 0;
            for (int i = 0; i < bpp; ++i) d |= vram[at + i] << (8 * i);
            const uint32_t out = ModelPixel(s, d);
            for (int i = 0; i < bpp; ++i) vram[at + i] = static_cast<uint8_t>(out >> (8 * i));
        }
    }
}

// The first differing byte, for the failure message.
std::string FirstDifference(const std::vector<uint8_t>& expected,
                            std::span<const uint8_t> actual = Vram()) {
    if (actual.size() != expected.size()) return "sizes differ";
    if (std::memcmp(expected.data(), actual.data(), expected.size()) == 0) return "none";
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i]) {
            return "byte " + std::to_string(i) + ": expected " + std::to_string(expected[i]) +
                   ", got " + std::to_string(actual[i]);
        }
    }
    return "none";
}

// Fills the scene's memory (by default all of video memory) with a pattern so that untouched
// bytes are told from written ones.
void FillVram(uint32_t seed, const test::SceneMemory& memory = {}) {
    std::vector<uint8_t> bytes(memory.Size());
    uint32_t v = seed * 2654435761u + 1;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        v ^= v << 13, v ^= v >> 17, v ^= v << 5;  // xorshift
        std::memcpy(bytes.data() + i, &v, 4);
    }
    memory.Write(bytes);
}

// No bank beyond the end of video memory was selected since the call log was cleared.
void ExpectBanksInsideMemory() {
    test::ExpectBanksBelow(kVideoKB / 64);
}

TEST(PutSprite, ClipsAtEachEdge) {
    struct Case {
        int16_t x, y;
        ClipRect clip;
        int firstCol, firstRow, lastCol, lastRow;  // image pixels drawn, inclusive
    } cases[] = {
        {-8, -8, {0, 0, 320, 200}, 8, 8, 15, 15},   // bottom-right quarter only
        {312, -8, {0, 0, 320, 200}, 0, 8, 7, 15},   // right edge
        {-8, 192, {0, 0, 320, 200}, 8, 0, 15, 7},   // bottom edge
        {312, 192, {0, 0, 320, 200}, 0, 0, 7, 7},   // bottom-right corner
        {100, 50, {104, 52, 110, 60}, 4, 2, 9, 9},  // inside a small clip
        {100, 50, {0, 0, 320, 200}, 0, 0, 15, 15},  // wholly visible
        {-16, 10, {0, 0, 320, 200}, 1, 1, 0, 0},    // just off the left: nothing
        {100, 200, {0, 0, 320, 200}, 1, 1, 0, 0},   // just below: nothing
        {100, 50, {116, 0, 320, 200}, 1, 1, 0, 0},  // right of the image: nothing
    };
    for (const Case& c : cases) {
        FreshMachine(SmallMachine());
        UseScreen(PixelFormat::Rgb16);
        state.clip = c.clip;
        const auto image =
            MakeImage(16, 16, [](int col, int row) { return 0x100u * row + col + 1; });
        PutSprite(c.x, c.y, image.data());
        SCOPED_TRACE(::testing::Message() << "at " << c.x << "," << c.y);
        int drawn = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const int col = x - c.x, row = y - c.y;
                const bool inside =
                    col >= c.firstCol && col <= c.lastCol && row >= c.firstRow && row <= c.lastRow;
                const uint32_t expected = inside ? 0x100u * row + col + 1 : 0;
                ASSERT_EQ(VramPixel(x, y), expected) << "pixel " << x << "," << y;
                drawn += inside;
            }
        }
        EXPECT_EQ(drawn, std::max(0, c.lastCol - c.firstCol + 1) *
                             std::max(0, c.lastRow - c.firstRow + 1));
    }
}

TEST(PutSprite, TransparentKey) {
    struct Case {
        PixelFormat format;
        int32_t key;
        uint32_t keyed;  // the image value that equals the key where one is set
        bool skipped;
    } cases[] = {
        {PixelFormat::Rgb16, 0x00FF, 0x00FF, true},
        {PixelFormat::Rgb16, -1, 0x00FF, false},      // no key: every pixel drawn
        {PixelFormat::Rgb16, 0x10FF, 0x00FF, false},  // the whole packed value must match
        {PixelFormat::Indexed8, 0xFF, 0xFF, true},
        {PixelFormat::Rgb24, 0x0000FF, 0x0000FF, true},  // three bytes compared
        {PixelFormat::Rgb32, 0x000000FF, 0x000000FF, true},
        {PixelFormat::Rgb32, 0x000000FF, 0x010000FF, false},  // the fourth byte counts
    };
    for (const Case& c : cases) {
        FreshMachine(SmallMachine());
        UseScreen(c.format);
        state.transparentKey = c.key;
        // A checkerboard of the keyed value and 5.
        const auto image =
            MakeImage(4, 4, [&](int col, int row) { return (col + row) % 2 ? c.keyed : 5u; });
        auto expected = VramCopy();
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                const bool keyed = (x + y) % 2 != 0;
                const uint32_t v = keyed ? (c.skipped ? 0u : c.keyed) : 5u;
                for (int i = 0; i < state.bytesPerPixel; ++i) {
                    expected[y * state.targetBytesPerLine + (10 + x) * state.bytesPerPixel + i] =
                        static_cast<uint8_t>(v >> (8 * i));
                }
            }
        }
        PutSprite(10, 0, image.data());
        EXPECT_EQ(FirstDifference(expected), "none")
            << "format " << int(c.format) << " key " << c.key;
    }
}

TEST(PutSprite, TranslucencyPerFormat) {
    const uint8_t* table = test::TestBlendTable();
    struct Case {
        PixelFormat format;
        uint16_t level;
        bool withTable;
        uint32_t s, d, expected;
    } cases[] = {
        {PixelFormat::Rgb16, 128, false, 0xFFFF, 0,
         (15u << 11) | (31u << 5) | 15u},  // white over black
        {PixelFormat::Rgb16, 0, false, 0xFFFF, 0, 0xFFFF},
        {PixelFormat::Rgb16, 1, false, 0, 0xFFFF, (30u << 11) | (62u << 5) | 30u},  // rounds down
        {PixelFormat::Rgb16, 255, false, 0xFFFF, 0, (30u << 11) | (62u << 5) | 30u},
        {PixelFormat::Rgb15, 128, false, 0x7FFF, 0x8000,
         (15u << 10) | (15u << 5) | 15u},                              // bit 15 to 0
        {PixelFormat::Rgb15, 0, false, 0xFFFF, 0, 0xFFFF},             // opaque copies all 16 bits
        {PixelFormat::Rgb24, 1, false, 0x102030, 0xFFFFFF, 0x102030},  // never blended
        {PixelFormat::Rgb24, 128, false, 0x102030, 0xFFFFFF, 0x102030},
        {PixelFormat::Rgb32, 0, false, 0x12345678, 0, 0x12345678},
        {PixelFormat::Rgb32, 1, false, 0x12FFFFFF, 0x00000000, 0x00000000},  // fourth byte 0
        {PixelFormat::Rgb32, 128, false, 0xAAFF8000, 0x55000080, 0x007F4040},
        {PixelFormat::Indexed8, 200, true, 7, 9, 7},  // only level 1 blends
        {PixelFormat::Indexed8, 1, true, 7, 9, table[7 * 256 + 9]},
        {PixelFormat::Indexed8, 1, false, 7, 9, 7},  // no table: copied
    };
    for (const Case& c : cases) {
        FreshMachine(SmallMachine());
        UseScreen(c.format);
        state.blendTable = c.withTable ? table : nullptr;
        for (int x = 0; x < 3; ++x) StoreAt(x, 1, c.d);
        state.translucency = c.level;
        const auto image = MakeImage(3, 1, [&](int, int) { return c.s; });
        PutSprite(0, 1, image.data());
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(VramPixel(x, 1), c.expected)
                << "format " << int(c.format) << " level " << c.level << " pixel " << x;
        }
        EXPECT_EQ(VramPixel(3, 1), 0u) << "format " << int(c.format);
    }
}

TEST(PutSprite, RowsAcrossABlockEnd) {
    // 1000 x 100 Rgb24: row 21 starts at 63000, so pixel 845 begins at FFFFh (1 + 2 bytes); row
    // 43 starts at 129000, so pixel 690 begins at 1FFFEh (2 + 1 bytes).
    struct Case {
        int16_t x, y;
        uint32_t split;  // linear address of the split pixel
        int32_t key;     // a key forces the pixel-by-pixel path
        bool keySplit;   // the key equals the split pixel, which must then stay untouched
    } cases[] = {
        {844, 21, 0xFFFF, -1, false},        {844, 21, 0xFFFF, 0x777777, false},
        {844, 21, 0xFFFF, 0, true},          {689, 43, 0x1FFFE, -1, false},
        {689, 43, 0x1FFFE, 0x777777, false}, {689, 43, 0x1FFFE, 0, true},
    };
    for (const Case& c : cases) {
        FreshMachine(SmallMachine());
        UseScreen(PixelFormat::Rgb24, 1000, 100);
        FillVram(7);
        // Pixel 1 of the image is the split one; under keySplit it carries the key's value.
        const auto image = MakeImage(4, 1, [&](int col, int) {
            if (col == 1 && c.keySplit) return static_cast<uint32_t>(c.key);
            return 0x0A0B0Cu + 0x101010u * static_cast<uint32_t>(col);
        });
        state.transparentKey = c.key;
        auto expected = VramCopy();
        ModelPut(expected, c.x, c.y, image);
        ASSERT_EQ(detail::LinearAddress(static_cast<int16_t>(c.x + 1), c.y), c.split);
        PutSprite(c.x, c.y, image.data());
        EXPECT_EQ(FirstDifference(expected), "none") << "split at " << c.split << " key " << c.key;
        if (!c.keySplit) {
            EXPECT_EQ(Vram()[c.split], 0x1C);
            EXPECT_EQ(Vram()[c.split + 1], 0x1B);
            EXPECT_EQ(Vram()[c.split + 2], 0x1A);
        }
    }
}

// Random scenes in every format: position, size, clip, origin, level, key and table; the target
// rows cross block ends at every kind of offset. Every third seed draws into an EMS layer of the
// same size instead of the screen, all of whose pages are compared. The model must agree byte for
// byte; VORANTH_SEED replays a failing seed.
TEST(PutSprite, MatchesThePerPixelModel) {
    constexpr PixelFormat kFormats[] = {PixelFormat::Indexed8, PixelFormat::Rgb15,
                                        PixelFormat::Rgb16, PixelFormat::Rgb32, PixelFormat::Rgb24};
    constexpr uint16_t kWidths[] = {320, 640, 800, 1000, 1024, 1366};
    constexpr uint16_t kLevels[] = {0, 0, 1, 2, 20, 128, 255};
    const test::WidestVectorsAfter restore;
    for (const uint64_t seed : test::SceneSeeds(1, 225)) {
        std::mt19937 rng(seed);
        test::UseVectorUnitOfSeed(seed);
        const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
        FreshMachine(SmallMachine());
        const PixelFormat format = kFormats[pick(5)];
        const uint16_t width = kWidths[pick(6)];
        UseScreen(format, width, 200);
        const int bpp = state.bytesPerPixel;
        const auto pagesInMemory =
            static_cast<int>(Vram().size() / (200u * state.targetBytesPerLine));
        state.originY = static_cast<uint16_t>(200 * pick(std::min(3, pagesInMemory)));
        const bool layer = test::LayerSeed(seed);
        if (layer) test::UseLayerOfTargetSize();
        const auto memory = test::SceneMemory::OfTarget();
        const int16_t l = static_cast<int16_t>(pick(width)), t = static_cast<int16_t>(pick(200));
        state.clip = ClipRect{l, t, static_cast<int16_t>(l + pick(width - l + 1)),
                              static_cast<int16_t>(t + pick(200 - t + 1))};
        if (pick(3) == 0) state.clip = ClipRect{0, 0, static_cast<int16_t>(width), 200};
        state.translucency = kLevels[pick(7)];
        state.blendTable = pick(2) ? test::TestBlendTable() : nullptr;
        FillVram(static_cast<uint32_t>(seed), memory);

        const int w = 1 + pick(300), h = 1 + pick(40);
        // Few distinct values so that the key hits; bytes above the format's width kept.
        uint32_t values[4];
        for (uint32_t& v : values) v = static_cast<uint32_t>(rng());
        const uint32_t mask = bpp == 4 ? 0x7FFFFFFFu : (1u << (8 * bpp)) - 1;
        const auto image = MakeImage(w, h, [&](int, int) { return values[rng() % 4] & mask; });
        state.transparentKey = pick(2) ? -1 : static_cast<int32_t>(values[pick(4)] & mask);
        const int16_t x = static_cast<int16_t>(pick(width + w) - w + 1);
        const int16_t y = static_cast<int16_t>(pick(200 + h) - h + 1);

        auto expected = memory.Read();
        ModelPut(expected, x, y, image);
        PutSprite(x, y, image.data());
        ASSERT_EQ(FirstDifference(expected, memory.Read()), "none")
            << "seed " << seed << " (VORANTH_SEED=" << seed << " replays it) format " << int(format)
            << (layer ? " layer" : " screen") << " width " << width << " at " << x << "," << y
            << " size " << w << "x" << h << " level " << state.translucency << " key "
            << state.transparentKey;
        if (layer) {
            ASSERT_TRUE(std::all_of(Vram().begin(), Vram().end(), [](uint8_t b) { return b == 0; }))
                << "seed " << seed << ": drawing into the layer reached the screen";
        }
    }
}

// Coordinates near the ends of the 16-bit range and huge image headers: what is drawn is only
// what the clip allows, and no bank outside video memory is ever selected.
TEST(PutSprite, ExtremePositionsStayInsideTheTarget) {
    struct Case {
        int16_t x, y;
        int w, h;
    } cases[] = {
        {32767, 0, 16, 16},    {32760, 100, 16, 16},    {-32768, 0, 16, 16},
        {0, 32767, 16, 16},    {0, -32768, 16, 16},     {-32000, 10, 32768, 2},
        {-32768, 5, 32768, 1}, {100, -32000, 2, 32768}, {32767, 32767, 1, 1},
        {-20, -20, 32768, 1},
    };
    for (const Case& c : cases) {
        FreshMachine(SmallMachine());
        UseScreen(PixelFormat::Indexed8, 320, 200);
        const auto image = MakeImage(
            c.w, c.h, [](int col, int row) { return static_cast<uint32_t>(col * 3 + row) | 1; });
        auto expected = VramCopy();
        ModelPut(expected, c.x, c.y, image);
        platform::ClearCallLog();
        PutSprite(c.x, c.y, image.data());
        SCOPED_TRACE(::testing::Message()
                     << "at " << c.x << "," << c.y << " size " << c.w << "x" << c.h);
        EXPECT_EQ(FirstDifference(expected), "none");
        ExpectBanksInsideMemory();
    }
}

// A target origin past the end of video memory (a page number too large for the memory) draws
// nothing rather than reaching beyond it; a layer is kept to its own rows likewise.
TEST(PutSprite, OriginPastTheTargetMemoryDrawsNothing) {
    FreshMachine(SmallMachine());
    UseScreen(PixelFormat::Rgb32, 640, 480);  // 2560 bytes a row: 819 rows in 2 MB
    state.originY = 800;
    const auto image = MakeImage(16, 40, [](int, int) { return 0xFFFFFFFFu; });
    platform::ClearCallLog();
    PutSprite(0, 0, image.data());
    ExpectBanksInsideMemory();
    // Rows 800..818 were drawn, nothing after the memory's last row.
    EXPECT_EQ(Vram()[818u * 2560], 0xFF);
    EXPECT_EQ(Vram()[799u * 2560], 0x00);
    EXPECT_EQ(Vram()[819u * 2560], 0x00) << "the partial row at the end of memory";

    UseScreen(PixelFormat::Indexed8, 320, 200);
    const uint16_t frame = test::UseLayer(8);  // 128 KB
    state.originY = 190;                       // as the cursor does with a page's display start
    const auto bar = MakeImage(4, 30, [](int, int) { return 0xEEu; });
    PutSprite(0, 0, bar.data());
    MapEmsBlock(0);
    const uint8_t* layer = platform::SegmentWindow(frame);
    EXPECT_EQ(layer[199u * 320], 0xEE) << "the layer's last row";
    EXPECT_EQ(layer[200u * 320], 0x00) << "nothing below the layer";
}

TEST(GetSprite, CornerOrderAndHeader) {
    FreshMachine(SmallMachine());
    UseScreen(PixelFormat::Rgb16);
    FillVram(3);
    std::vector<uint8_t> a(4 + 11 * 11 * 2, 0xCD), b(a.size(), 0xCD);
    GetSprite(0, 0, 10, 10, a.data());
    GetSprite(10, 10, 0, 0, b.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0] | (a[1] << 8), 10);
    EXPECT_EQ(a[2] | (a[3] << 8), 10);
    for (int row = 0; row < 11; ++row) {
        for (int col = 0; col < 11; ++col) {
            ASSERT_EQ(ImagePixel(a, col, row), VramPixel(col, row)) << col << "," << row;
        }
    }
}

TEST(GetSprite, HeaderRulesAtTheEdges) {
    struct Case {
        int16_t x1, y1, x2, y2;
        bool header;   // the header is written
        int firstCol;  // image columns filled from here on (-1: none)
        int firstRow;  // image rows filled from here on
    } cases[] = {
        {0, -10, 5, -1, false, -1, 0},     // y2 < 0: even the header untouched
        {-10, 0, -1, 5, false, -1, 0},     // x2 < 0 likewise
        {320, 0, 330, 5, true, -1, 0},     // x1 beyond the right edge: the header only
        {0, 200, 5, 210, true, -1, 0},     // y1 below the bottom: the header only
        {-4, 0, 5, 3, true, 4, 0},         // over the left edge: first 4 pixels of a row kept
        {0, -3, 3, 2, true, 0, 3},         // over the top: first 3 rows kept
        {318, 198, 321, 201, true, 0, 0},  // over the right and bottom: only the part inside
    };
    for (const Case& c : cases) {
        FreshMachine(SmallMachine());
        UseScreen(PixelFormat::Rgb16);
        FillVram(11);
        state.clip = ClipRect{100, 100, 101, 101};  // the clip does not limit a capture
        const int w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
        std::vector<uint8_t> image(4 + static_cast<size_t>(w) * h * 2, 0xCD);
        GetSprite(c.x1, c.y1, c.x2, c.y2, image.data());
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
        if (!c.header) {
            EXPECT_TRUE(
                std::all_of(image.begin(), image.end(), [](uint8_t v) { return v == 0xCD; }));
            continue;
        }
        EXPECT_EQ(static_cast<int16_t>(image[0] | (image[1] << 8)), w - 1);
        EXPECT_EQ(static_cast<int16_t>(image[2] | (image[3] << 8)), h - 1);
        for (int row = 0; row < h; ++row) {
            for (int col = 0; col < w; ++col) {
                const int x = c.x1 + col, y = c.y1 + row;
                const bool filled =
                    c.firstCol >= 0 && col >= c.firstCol && row >= c.firstRow && x < 320 && y < 200;
                ASSERT_EQ(ImagePixel(image, col, row), filled ? VramPixel(x, y) : 0xCDCDu)
                    << col << "," << row;
            }
        }
    }
}

// A capture hanging over the left edge, put back at the same place, redraws exactly what was
// on screen: the kept columns lie off screen and are clipped away.
TEST(GetSprite, RoundTripOverTheLeftEdge) {
    for (PixelFormat format : {PixelFormat::Indexed8, PixelFormat::Rgb24, PixelFormat::Rgb32}) {
        FreshMachine(SmallMachine());
        UseScreen(format, 1000, 100);
        FillVram(5);
        std::vector<uint8_t> image(4 + 24 * 70 * state.bytesPerPixel, 0xCD);
        GetSprite(-4, 10, 19, 79, image.data());
        const auto before = VramCopy();
        for (int y = 10; y < 80; ++y) {
            for (int x = 0; x < 20; ++x) StoreAt(x, y, 0);
        }
        state.translucency = 0;
        PutSprite(-4, 10, image.data());
        EXPECT_EQ(FirstDifference(before), "none") << "format " << int(format);
    }
}

// Capture and placement across block ends of a screen and of an EMS layer.
TEST(GetSprite, CapturesAcrossBlockEndsOfScreenAndLayer) {
    FreshMachine(SmallMachine());
    UseScreen(PixelFormat::Rgb24, 1000, 100);
    FillVram(9);
    std::vector<uint8_t> image(4 + 300 * 40 * 3);
    GetSprite(700, 10, 999, 49, image.data());  // rows 21 and 43 cross block ends
    for (int row = 0; row < 40; ++row) {
        for (int col = 0; col < 300; ++col) {
            ASSERT_EQ(ImagePixel(image, col, row), VramPixel(700 + col, 10 + row))
                << col << "," << row;
        }
    }

    UseScreen(PixelFormat::Rgb24, 1000, 80);  // 240,000 bytes: blocks 0 to 3
    const uint16_t frame = test::UseLayer(16);
    PutSprite(700, 10, image.data());
    std::vector<uint8_t> back(image.size(), 0);
    GetSprite(700, 10, 999, 49, back.data());
    EXPECT_EQ(back, image);
    // The layer has the screen's geometry: pixel 845 of row 21 begins at FFFFh in both.
    MapEmsBlock(0);
    EXPECT_EQ(platform::SegmentWindow(frame)[0xFFFF], Vram()[0xFFFF]);
    MapEmsBlock(1);
    EXPECT_EQ(platform::SegmentWindow(frame)[0], Vram()[0x10000]);
    EXPECT_EQ(platform::SegmentWindow(frame)[1], Vram()[0x10001]);
}

}  // namespace
}  // namespace gfx
