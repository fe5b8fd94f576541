// Clipping, translucency, pixel access, clearing and filling, and the image-buffer blend. The
// fast fills are checked against a plain per-pixel version on seeded random scenes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/internal.h"
#include "support.h"

namespace gfx {
namespace {

using test::FreshMachine;
using test::MemoryOf;
using test::StoreAt;
using test::TestBlendTable;
using test::UseCanvas;
using test::UseScreen;
using test::Vram;
using test::VramPixel;

// The banks programmed into window A, in order.
std::vector<uint32_t> BanksSet() {
    std::vector<uint32_t> banks;
    for (const auto& call : test::CallsOf(0x10, 0x4F05)) {
        // In a 4F05h call BX is 0 for setting window A and DX holds the bank. Calls for the other
        // window are skipped, otherwise a bank programmed into both windows would be listed twice.
        if (call.args[0] == 0) banks.push_back(call.args[2]);
    }
    return banks;
}

// Where the 15, 16 and 32-bit formats blend, each channel becomes old + (new - old) * level / 256,
// rounded down. Rounding down is why 31 over 0 at level 1 stays 0 while 0 over 31 already drops to
// 30, and why level 255 reaches 0 but not 31. Level 0 does not blend but writes the colour as it
// is.
TEST(Translucency, WriteRulePerFormat) {
    struct Case {
        PixelFormat format;
        int level;
        uint32_t old;
        ColorValue color;
        uint32_t pixel;  // PutPixel's result
        // The two results differ only for Rgb24 at level 1. PutPixel halves old and new separately
        // and adds them, so 0xFF over 0xFF gives 127 + 127 = 0xFE, while DrawSpan writes the
        // colour unblended.
        uint32_t span;   // DrawSpan's result (Rgb24 never blends there)
    } cases[] = {
        {PixelFormat::Rgb16, 128, 0x528A, 0x001F3F1F, 0xA534, 0xA534},  // (10,20,10) -> (20,41,20)
        {PixelFormat::Rgb16, 255, 0xFFFF, 0x00000000, 0x0000, 0x0000},  // 0 over 31 gives 0
        {PixelFormat::Rgb16, 255, 0x0000, 0x001F3F1F, 0xF7DE, 0xF7DE},  // 31 over 0 gives 30
        {PixelFormat::Rgb16, 1, 0x0000, 0x001F3F1F, 0x0000, 0x0000},    // 31 over 0 stays 0
        {PixelFormat::Rgb16, 1, 0xFFFF, 0x00000000, 0xF7DE, 0xF7DE},    // 0 over 31 gives 30
        {PixelFormat::Rgb16, 0, 0x1234, 0x00081718, 0x42F8, 0x42F8},
        {PixelFormat::Rgb15, 128, 0x2A8A, 0x001F1F1F, 0x5334, 0x5334},
        {PixelFormat::Rgb15, 128, 0x8000, 0x00000000, 0x4000, 0x4000},  // bit 15 is red + 32
        {PixelFormat::Rgb15, 0, 0xFFFF, 0x00080B18, 0x2178, 0x2178},
        {PixelFormat::Rgb24, 1, 0xFFFFFF, 0xFFFFFF, 0xFEFEFE, 0xFFFFFF},
        {PixelFormat::Rgb24, 1, 0x102030, 0xFF8001, 0x875018, 0xFF8001},
        {PixelFormat::Rgb24, 2, 0x102030, 0xFF8001, 0xFF8001, 0xFF8001},
        {PixelFormat::Rgb24, 0, 0x102030, 0x77FF8001, 0xFF8001, 0xFF8001},
        {PixelFormat::Rgb32, 0, 0x00000000, 0x12345678, 0x12345678, 0x12345678},
        {PixelFormat::Rgb32, 1, 0xAABBCCDD, 0x12345678, 0x00BACBDC, 0x00BACBDC},
        {PixelFormat::Rgb32, 128, 0x00000000, 0xFF102040, 0x00081020, 0x00081020},
        {PixelFormat::Indexed8, 200, 5, 0x0307, 7, 7},
        {PixelFormat::Indexed8, 1, 5, 7, 7, 7},  // no blend table: unblended
    };
    for (const Case& c : cases) {
        FreshMachine();
        UseScreen(c.format, 64, 8);
        // The whole row gets the old value, so that the pixels at x 9 and x 31, just beside the
        // span, can show whether it wrote too far.
        for (int x = 0; x < 64; ++x) StoreAt(x, 2, c.old);
        SetTranslucency(static_cast<uint16_t>(c.level));
        PutPixel(3, 2, c.color);
        // The ends are passed in reverse on purpose: DrawSpan has to order 30 and 10 and fill both
        // end columns.
        DrawSpan(2, 30, 10, c.color);
        SCOPED_TRACE(::testing::Message() << "format " << int(c.format) << " level " << c.level
                                          << std::hex << " old " << c.old << " color " << c.color);
        EXPECT_EQ(VramPixel(3, 2), c.pixel);
        for (int x = 10; x <= 30; ++x) ASSERT_EQ(VramPixel(x, 2), c.span) << "x " << x;
        EXPECT_EQ(VramPixel(9, 2), c.old);
        EXPECT_EQ(VramPixel(31, 2), c.old);
    }
}

TEST(Translucency, Indexed8BlendsThroughTheTableAtLevelOneOnly) {
    FreshMachine();
    UseScreen(PixelFormat::Indexed8, 64, 8);
    state.blendTable = TestBlendTable();
    for (int x = 0; x < 64; ++x) StoreAt(x, 1, 5);
    SetTranslucency(1);
    PutPixel(0, 1, 7);
    DrawSpan(1, 2, 4, 7);
    // The expected value is three times the new index plus the old one plus 1, here 27. Because
    // new and old weigh differently, a lookup with the two swapped would give 5 * 3 + 7 + 1 = 23
    // and fail.
    EXPECT_EQ(VramPixel(0, 1), 7u * 3 + 5 + 1);
    EXPECT_EQ(VramPixel(3, 1), 7u * 3 + 5 + 1);
    SetTranslucency(2);
    PutPixel(10, 1, 7);
    DrawSpan(1, 12, 14, 7);
    EXPECT_EQ(VramPixel(10, 1), 7u);
    EXPECT_EQ(VramPixel(13, 1), 7u);
}

// Only the low byte is stored, so 300 becomes 300 - 256 = 44, and 256 becomes 0, which turns
// blending off instead of making it stronger.
TEST(Translucency, SetTranslucencyKeepsTheLowByte) {
    struct Case {
        uint16_t level, stored;
    } cases[] = {{0, 0}, {1, 1}, {255, 255}, {256, 0}, {300, 44}, {0x1234, 0x34}};
    FreshMachine();
    for (const Case& c : cases) {
        SetTranslucency(c.level);
        EXPECT_EQ(state.translucency, c.stored) << c.level;
    }
}

// The axes differ: an x past the width becomes the width, but a y past the height becomes the last
// row, so 300 gives 199 while exactly 200 is kept. Values are limited first and ordered
// afterwards. With height 1, the rows 3 and 1 become 0 and 1, giving 0 to 1; ordering first would
// leave top 1 above bottom 0.
TEST(Clip, SetClipBringsTheValuesIntoTheTarget) {
    struct Case {
        int16_t x1, y1, x2, y2;
        ClipRect clip;
        uint16_t height = 200;
    } cases[] = {
        {0, 0, 400, 300, {0, 0, 320, 199}},  // past the height: the last row
        {0, 0, 320, 200, {0, 0, 320, 200}},
        {0, 0, 321, 201, {0, 0, 320, 199}},
        {100, 50, 10, 5, {10, 5, 100, 50}},
        {-10, -4, 100, 100, {0, 0, 100, 100}},
        {-10, -4, -1, -2, {0, 0, 0, 0}},
        {5, 6, 5, 6, {5, 6, 5, 6}},
        {32767, 32767, -32768, -32768, {0, 0, 320, 199}},
        // A target without rows has no last row: no value may bring row -1 into the clip.
        {0, 0, 16, 5, {0, 0, 16, 0}, 0},
        {0, -1, 16, -1, {0, 0, 16, 0}, 0},
        {0, 3, 16, 1, {0, 0, 16, 1}, 1},
    };
    for (const Case& c : cases) {
        FreshMachine();
        UseScreen(PixelFormat::Rgb16, 320, c.height);
        SetClip(c.x1, c.y1, c.x2, c.y2);
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2
                                          << " height " << c.height);
        EXPECT_EQ(state.clip.left, c.clip.left);
        EXPECT_EQ(state.clip.top, c.clip.top);
        EXPECT_EQ(state.clip.right, c.clip.right);
        EXPECT_EQ(state.clip.bottom, c.clip.bottom);
    }
}

TEST(PixelAccess, ReadPixelUnpacksAndAnswersNoneOutsideTheClip) {
    struct Case {
        PixelFormat format;
        uint32_t pixel;
        ColorValue color;
    } cases[] = {
        {PixelFormat::Indexed8, 0xAB, 0xAB},        {PixelFormat::Rgb15, 0x2178, 0x00080B18},
        {PixelFormat::Rgb15, 0x8000, 0x00200000},   {PixelFormat::Rgb16, 0x42F8, 0x00081718},
        {PixelFormat::Rgb24, 0x455EC3, 0x00455EC3}, {PixelFormat::Rgb32, 0x12345678, 0x12345678},
    };
    for (const Case& c : cases) {
        FreshMachine();
        UseScreen(c.format, 40, 30);
        StoreAt(7, 9, c.pixel);
        SCOPED_TRACE(::testing::Message() << "format " << int(c.format));
        EXPECT_EQ(ReadPixel(7, 9), c.color);
        // The pixel is stored before the clip is set, so kNoColor at (20, 20) must come from the
        // clip test and not from an empty pixel.
        StoreAt(20, 20, c.pixel);
        SetClip(10, 10, 20, 20);  // (20, 20) is inside the target but on the excluded edges
        EXPECT_EQ(ReadPixel(20, 20), kNoColor);
        EXPECT_EQ(ReadPixel(19, 20), kNoColor);
        EXPECT_EQ(ReadPixel(20, 19), kNoColor);
        EXPECT_EQ(ReadPixel(7, 9), kNoColor);
        EXPECT_EQ(ReadPixel(-1, -1), kNoColor);
        // The left and top edges belong to the clip. The answer there is colour 0, a real pixel
        // value that must stay distinct from kNoColor.
        EXPECT_EQ(ReadPixel(10, 10), 0u);
    }
}

TEST(PixelAccess, PutPixelSkipsPointsOutsideTheClip) {
    FreshMachine(MemoryOf(64));
    UseScreen(PixelFormat::Rgb16, 40, 30);
    SetClip(10, 10, 20, 20);
    // The first four points each miss the clip by one pixel, on a different side. The last two are
    // outside the clip as well, one of them at the end of the 16-bit range.
    const int16_t points[][2] = {{9, 10}, {20, 10}, {10, 9}, {10, 20}, {-1, 0}, {32767, 5}};
    for (const auto& p : points) PutPixel(p[0], p[1], 0x001F3F1F);
    EXPECT_TRUE(std::all_of(Vram().begin(), Vram().end(), [](uint8_t b) { return b == 0; }));
    PutPixel(19, 19, 0x001F3F1F);
    EXPECT_EQ(VramPixel(19, 19), 0xFFFFu);
}

// Indexed8 320 x 200 over a small video memory: what a fill wrote is a set of bytes of value 9.
struct FillCase {
    const char* name;
    ClipRect clip;
    // Each test uses these as it needs: FillBox takes all four, DrawSpan reads y1 as its row and
    // ignores y2, and Clear ignores all of them because the clip alone decides what it fills.
    int16_t x1, y1, x2, y2;
    int left, top, right, bottom;  // expected filled pixels, inclusive; right < left: none
};

void ExpectFilled(const FillCase& c) {
    const auto vram = Vram();
    // Wrong bytes are counted and reported once, since a check for each byte could print tens of
    // thousands of failures. With right at -1 no x is inside, so the whole of video memory must
    // still be 0.
    size_t wrong = 0;
    for (size_t i = 0; i < vram.size(); ++i) {
        const int x = static_cast<int>(i % 320), y = static_cast<int>(i / 320);
        const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        if (vram[i] != (inside ? 9 : 0)) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << c.name;
}

// Box corners are inclusive and the clip's right and bottom are not: columns 10 to 20 under a clip
// from 15 to 18 leave 15, 16 and 17. The cases ending at 32767 matter for loops, as a 16-bit
// counter stepping past that value would wrap to negative and never finish.
TEST(Fill, FillBoxCoversTheCornersInAnyOrderWithinTheClip) {
    const FillCase cases[] = {
        {"one pixel", {0, 0, 320, 200}, 10, 10, 10, 10, 10, 10, 10, 10},
        {"reversed corners", {0, 0, 320, 200}, 20, 5, 10, 1, 10, 1, 20, 5},
        {"clipped", {15, 3, 18, 4}, 20, 5, 10, 1, 15, 3, 17, 3},
        {"bottom row 32767", {0, 0, 320, 200}, 5, 190, 8, 32767, 5, 190, 8, 199},
        {"far below", {0, 0, 320, 200}, 0, 32000, 10, 32767, 0, 0, -1, -1},
        {"far left", {0, 0, 320, 200}, -32768, 0, -30000, 10, 0, 0, -1, -1},
        {"whole plane", {0, 0, 320, 200}, -32768, -32768, 32767, 32767, 0, 0, 319, 199},
        {"zero-width clip", {50, 0, 50, 200}, 0, 0, 319, 199, 0, 0, -1, -1},
    };
    for (const FillCase& c : cases) {
        UseCanvas();
        state.clip = c.clip;
        FillBox(c.x1, c.y1, c.x2, c.y2, 9);
        ExpectFilled(c);
    }
}

// Both ends are inclusive and may come in either order, while the row must lie in top <= y <
// bottom. Row 20 under a clip ending at 20 therefore draws nothing.
TEST(Fill, DrawSpanClipsAndOrdersItsEnds) {
    const FillCase cases[] = {
        {"ordered", {0, 0, 320, 200}, 4, 10, 9, 0, 4, 10, 9, 10},
        {"reversed", {0, 0, 320, 200}, 9, 10, 4, 0, 4, 10, 9, 10},
        {"one pixel", {0, 0, 320, 200}, 7, 7, 7, 0, 7, 7, 7, 7},
        {"clipped both ends", {5, 0, 8, 200}, -32768, 3, 32767, 0, 5, 3, 7, 3},
        {"row outside", {0, 10, 320, 20}, 0, 20, 319, 0, 0, 0, -1, -1},
        {"left of clip", {100, 0, 320, 200}, 0, 5, 99, 0, 0, 0, -1, -1},
        {"right of clip", {0, 0, 100, 200}, 100, 5, 200, 0, 0, 0, -1, -1},
    };
    for (const FillCase& c : cases) {
        UseCanvas();
        state.clip = c.clip;
        DrawSpan(c.y1, c.x1, c.x2, 9);  // x1 .. x2 on row y1
        ExpectFilled(c);
    }
}

TEST(Fill, ClearFillsTheClipOpaqueAndNothingForAnEmptyClip) {
    const FillCase cases[] = {
        {"whole screen", {0, 0, 320, 200}, 0, 0, 0, 0, 0, 0, 319, 199},
        {"part", {10, 20, 30, 25}, 0, 0, 0, 0, 10, 20, 29, 24},
        {"zero width", {10, 20, 10, 25}, 0, 0, 0, 0, 0, 0, -1, -1},
        {"zero rows", {10, 20, 30, 20}, 0, 0, 0, 0, 0, 0, -1, -1},
        {"reversed", {30, 25, 10, 20}, 0, 0, 0, 0, 0, 0, -1, -1},
    };
    for (const FillCase& c : cases) {
        UseCanvas();
        // The clip is assigned directly because SetClip would put the reversed case in order, and
        // Clear would then never meet a clip whose right is below its left.
        state.clip = c.clip;
        state.blendTable = TestBlendTable();
        // With this table and level 1, a blended 9 over 0 would come out as 9 * 3 + 0 + 1 = 28, so
        // finding plain 9 proves that Clear ignored the level.
        SetTranslucency(1);  // Clear never blends
        Clear(9);
        ExpectFilled(c);
    }

    FreshMachine();
    UseScreen(PixelFormat::Rgb16, 64, 4);
    for (int x = 0; x < 64; ++x) StoreAt(x, 1, 0xFFFF);
    SetTranslucency(100);
    Clear(0x00010203);
    EXPECT_EQ(VramPixel(5, 1), 0x0843u) << "Rgb16 under level 100 still gets the exact colour";
}

TEST(Fill, Rgb24FillsWriteBlueGreenRedPerPixel) {
    // Colours are written 0x00RRGGBB but lie in memory with the low byte first, so 0x00C0B0A0
    // becomes A0, B0, C0.
    constexpr uint8_t kBgr[3] = {0xA0, 0xB0, 0xC0};
    for (int count = 1; count <= 3; ++count) {
        FreshMachine();
        UseScreen(PixelFormat::Rgb24, 64, 4);
        FillBox(5, 1, static_cast<int16_t>(5 + count - 1), 1, 0x00C0B0A0);
        // Row 1 starts at 64 * 3 = 192 and column 5 is 15 bytes further, so the first byte is 207.
        // The loop below looks at all four rows, which also catches a fill that writes whole words
        // past a run of one, two or three pixels.
        const uint32_t start = 64 * 3 + 15;
        for (uint32_t i = 0; i < 64 * 3 * 4; ++i) {
            const bool inside = i >= start && i < start + 3u * count;
            EXPECT_EQ(Vram()[i], inside ? kBgr[(i - start) % 3] : 0)
                << count << " pixels, byte " << i;
        }
    }

    // Clear restarts the pattern on every row, from the clip's left column.
    FreshMachine();
    UseScreen(PixelFormat::Rgb24, 10, 3);
    SetClip(1, 0, 4, 3);
    Clear(0x00030201);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(VramPixel(x, y), x >= 1 && x < 4 ? 0x030201u : 0u) << x << "," << y;
        }
    }
}

TEST(Fill, Rgb16SpanTwoBytesBeforeABlockEndContinuesInTheNextBlock) {
    // Level 0 only writes, while level 128 has to read each pixel first, so both ways of crossing
    // the block end are covered.
    for (const int level : {0, 128}) {
        FreshMachine();
        UseScreen(PixelFormat::Rgb16);
        // Row 102 starts at 65,280: column 127 is at 65,534.
        ASSERT_EQ(detail::LinearAddress(127, 102), 0xFFFEu);
        platform::ClearCallLog();
        SetTranslucency(static_cast<uint16_t>(level));
        DrawSpan(102, 127, 130, 0x001F3F1F);
        // Half of white over black is 31 * 128 / 256 = 15 for red and blue and 63 * 128 / 256 = 31
        // for green, which packs to 0x7BEF.
        const uint16_t expected = level == 0 ? 0xFFFF : 0x7BEF;  // half of white over black
        // The four pixels take bytes 0xFFFE to 0x10005. The loop starts one pixel earlier and ends
        // one later, to show that the neighbours on both sides stay black.
        for (uint32_t at = 0xFFFC; at < 0x10008; at += 2) {
            const bool inside = at >= 0xFFFE && at < 0x10006;
            const uint32_t word = Vram()[at] | (Vram()[at + 1] << 8);
            EXPECT_EQ(word, inside ? expected : 0u) << "level " << level << " at " << at;
        }
        // Each block is finished before the next is mapped. Even when blending, bank 1 is set just
        // once, so reading and writing a pixel must not cause switches of their own.
        EXPECT_EQ(BanksSet(), (std::vector<uint32_t>{1})) << "bank 0 was already set";
    }
}

// At the natural pitch of 960 every pixel address is a multiple of 3. That reaches 65,535 (68 *
// 960 + 85 * 3) but can never give 65,534, so the case with two bytes before the block end needs a
// pitch of 1000: 65 * 1000 + 178 * 3 = 65,534.
TEST(Fill, Rgb24PixelsAcrossABlockEnd) {
    struct Case {
        uint16_t bytesPerLine;
        int16_t x, y;
        uint32_t linear;
    } cases[] = {
        {960, 85, 68, 0xFFFF},    // one byte in the first block, two in the next
        {1000, 178, 65, 0xFFFE},  // two bytes in the first block, one in the next
    };
    for (const Case& c : cases) {
        for (const bool span : {false, true}) {
            FreshMachine();
            UseScreen(PixelFormat::Rgb24);
            // Target and mode pitch are changed together so that they agree, and this must come
            // before LinearAddress is asked for the pixel's place.
            state.targetBytesPerLine = state.modeBytesPerLine = c.bytesPerLine;
            ASSERT_EQ(detail::LinearAddress(c.x, c.y), c.linear);
            if (span) {
                DrawSpan(c.y, static_cast<int16_t>(c.x - 1), static_cast<int16_t>(c.x + 1),
                         0x00332211);
            } else {
                PutPixel(c.x, c.y, 0x00332211);
            }
            // The span also covers the pixel on each side, nine bytes in all, so its first byte
            // lies 3 before the tested pixel and its end 6 after it.
            const uint32_t first = span ? c.linear - 3 : c.linear;
            const uint32_t end = span ? c.linear + 6 : c.linear + 3;
            for (uint32_t at = c.linear - 6; at < c.linear + 9; ++at) {
                const uint8_t expected = at >= first && at < end
                                             ? static_cast<uint8_t>(0x11 * (1 + (at - first) % 3))
                                             : 0;
                EXPECT_EQ(Vram()[at], expected) << "span " << span << " at " << at;
            }
            EXPECT_EQ(ReadPixel(c.x, c.y), 0x00332211u);
        }
    }
}

// A 64 KB block is four EMS pages of 16 KB. The box starts at 101 * 640 = 64,640 in block 0 and
// runs on into block 1, so logical pages 0 to 3 are mapped first and 4 to 7 after them, each once.
TEST(Fill, LayerFillsMapTheEmsPagesOfEachBlock) {
    FreshMachine();
    UseScreen(PixelFormat::Rgb16, 320, 200);
    const uint16_t frame = test::UseLayer(8);
    platform::ClearCallLog();
    FillBox(0, 101, 319, 103, 0x00000001);  // rows 101-103: bytes 64,640 .. 66,559
    std::vector<uint32_t> logical;
    for (const auto& call : platform::CallLog()) {
        // The EMS function number is in AH, so only the high byte is compared; 44h maps a page,
        // and BX, the logical page, is args[0].
        if (call.vector == 0x67 && (call.function >> 8) == 0x44) logical.push_back(call.args[0]);
    }
    EXPECT_EQ(logical, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(state.mappedBlock, 1);
    const uint8_t* window = platform::SegmentWindow(frame);
    EXPECT_EQ(window[66558 - 65536], 1);
    EXPECT_EQ(window[66560 - 65536], 0);
    // The frame shows one block at a time and the fill left block 1 in it, so block 0 has to be
    // mapped again before its bytes can be checked.
    MapEmsBlock(0);
    window = platform::SegmentWindow(frame);
    EXPECT_EQ(window[64640], 1);
    EXPECT_EQ(window[64638], 0);
}

// ---------------------------------------------------------------------------------------------
// Seeded random scenes: the fills against a plain per-pixel version, over the whole video memory.

namespace reference {

// Every pixel of the span is tested against the clip; the loops only skip what lies outside the
// target, where no clip reaches.
void Span(int y, int x1, int x2, ColorValue color) {
    if (x1 > x2) std::swap(x1, x2);
    // The limits are one step outside the target on each side, so the clip test still sees
    // positions just past the edge. They also keep a span from -32768 to 32767 short. The counter
    // is an int, so it can go past 32767 without wrapping.
    for (int x = std::max(x1, -1); x <= std::min<int>(x2, state.targetWidth); ++x) {
        if (!detail::InClip(x, y)) continue;
        // Overwrite is the rule DrawSpan follows for Rgb24 at level 1. With PutPixel's averaging
        // the two versions would differ on that format.
        detail::WriteColor(detail::LinearAddress(static_cast<int16_t>(x), static_cast<int16_t>(y)),
                           color, detail::Rgb24Rule::Overwrite);
    }
}

// Only the rows are ordered here, as Span orders its own ends.
void Box(int x1, int y1, int x2, int y2, ColorValue color) {
    if (y1 > y2) std::swap(y1, y2);
    for (int y = std::max(y1, -1); y <= std::min<int>(y2, state.targetHeight); ++y) {
        Span(y, x1, x2, color);
    }
}

void Clear(ColorValue color) {
    const ClipRect c = state.clip;
    for (int y = c.top; y < c.bottom; ++y) {
        for (int x = c.left; x < c.right; ++x) {
            // StorePixel with the packed colour bypasses the translucency, as Clear must. An empty
            // or reversed clip needs no test of its own because the loops then do not run.
            detail::StorePixel(
                detail::LinearAddress(static_cast<int16_t>(x), static_cast<int16_t>(y)),
                PackColor(color));
        }
    }
}

}  // namespace reference

// The scene generator casts a number from 0 to 3 to this type, so a new operation needs a wider
// range there and a case in Play.
enum class Op { Clear, Box, Span, Pixel };

struct Step {
    Op op;
    int16_t clip[4];
    uint16_t level;
    int16_t x1, y1, x2, y2;
    ColorValue color;
};

constexpr uint32_t kSceneMemoryKB = 2048;

// Clip and level are set through the library in both runs; only the fills differ. PutPixel also
// runs in both, so a Pixel step compares nothing by itself but changes the background that later
// blended fills read.
void Play(const std::vector<Step>& steps, bool fast) {
    for (const Step& s : steps) {
        SetClip(s.clip[0], s.clip[1], s.clip[2], s.clip[3]);
        SetTranslucency(s.level);
        switch (s.op) {
            case Op::Clear:
                fast ? Clear(s.color) : reference::Clear(s.color);
                break;
            case Op::Box:
                fast ? FillBox(s.x1, s.y1, s.x2, s.y2, s.color)
                     : reference::Box(s.x1, s.y1, s.x2, s.y2, s.color);
                break;
            case Op::Span:
                fast ? DrawSpan(s.y1, s.x1, s.x2, s.color)
                     : reference::Span(s.y1, s.x1, s.x2, s.color);
                break;
            case Op::Pixel:
                PutPixel(s.x1, s.y1, s.color);
                break;
        }
    }
}

TEST(FillScenes, FastFillsMatchThePerPixelVersion) {
    constexpr uint16_t kWidths[] = {1, 3, 37, 320, 333, 640, 1024};
    constexpr uint16_t kHeights[] = {1, 2, 9, 64, 200, 240};
    constexpr int kLevels[] = {0, 0, 1, 2, 128, 255};
    const test::WidestVectorsAfter restore;
    for (const uint64_t seed : test::SceneSeeds(1, 300)) {
        // Each scene has its own generator, so it depends on its seed alone and can be replayed
        // without the scenes before it. Adding, removing or moving a draw from rng changes every
        // later value of the scene.
        test::Rng rng{seed};
        test::UseVectorUnitOfSeed(seed);
        platform::ResetMachine(MemoryOf(kSceneMemoryKB));
        ResetGraphicsState();

        const auto target = test::SetUpSceneTarget(rng, seed, kWidths, kHeights, 3, kSceneMemoryKB);
        state.useMmx = static_cast<uint16_t>(rng.Range(0, 1));
        const auto [format, size, width, height, pitch, pages, layer, memory] = target;
        const uint16_t targetPitch = state.targetBytesPerLine;

        std::vector<uint8_t> initial(kSceneMemoryKB * 1024u, 0);
        // Noise as a background makes blends depend on what they read and stray writes visible. On
        // a screen it covers the pages and 4096 bytes more, where an overrun would land, capped at
        // the size of video memory.
        const size_t used =
            std::min(initial.size(),
                     layer ? memory.Size() : static_cast<size_t>(pages) * pitch * height + 4096);
        for (size_t i = 0; i < used; i += 8) {
            const uint64_t v = rng.Next();
            // The generator gives 8 bytes at a time; the min keeps the last copy inside the
            // buffer.
            std::memcpy(initial.data() + i, &v, std::min<size_t>(8, initial.size() - i));
        }

        // One coordinate in ten comes from the full 16-bit range to reach overflow cases. The rest
        // stay within 20 of the target, so that most shapes touch it and many cross an edge.
        const auto coordinate = [&](int extent) {
            const int pick = rng.Range(0, 9);
            if (pick == 0) return static_cast<int16_t>(rng.Range(-32768, 32767));
            return static_cast<int16_t>(rng.Range(-20, extent + 20));
        };
        // All steps are drawn before anything is played, so both versions get the same list and
        // neither run can shift the random sequence.
        std::vector<Step> steps;
        const int count = rng.Range(1, 6);
        for (int i = 0; i < count; ++i) {
            Step s{};
            s.op = static_cast<Op>(rng.Range(0, 3));
            const bool whole = rng.Range(0, 2) == 0;
            s.clip[0] = whole ? 0 : coordinate(width);
            s.clip[1] = whole ? 0 : coordinate(height);
            s.clip[2] = whole ? static_cast<int16_t>(width) : coordinate(width);
            s.clip[3] = whole ? static_cast<int16_t>(height) : coordinate(height);
            // Half of the levels come from the table, where 0 stands twice, so that the special
            // levels 0 and 1 turn up far more often than an even choice from 256 values would
            // give.
            s.level = static_cast<uint16_t>(rng.Range(0, 1) ? kLevels[rng.Range(0, 5)]
                                                            : rng.Range(0, 255));
            s.x1 = coordinate(width);
            s.y1 = coordinate(height);
            s.x2 = coordinate(width);
            s.y2 = coordinate(height);
            s.color = static_cast<ColorValue>(rng.Next());
            steps.push_back(s);
        }

        // The same steps run from the same initial bytes, once through the library and once
        // through the reference, and the resulting memories are compared in full. A write outside
        // the target therefore counts as a difference too.
        const auto [fast, slow] =
            test::PlayBothWays(memory, initial, [&](bool library) { Play(steps, library); });

        ASSERT_EQ(fast.size(), slow.size());
        if (std::memcmp(fast.data(), slow.data(), fast.size()) != 0) {
            const size_t at = test::FirstDifference(fast, slow);
            FAIL() << "seed " << seed << " (VORANTH_SEED=" << seed << " replays it) format "
                   << int(format) << (layer ? " layer " : " screen ") << width << "x" << height
                   << " pitch " << targetPitch << ": first difference at byte " << at;
        }
    }
}

// ---------------------------------------------------------------------------------------------

TEST(Mmx, DetectionAndSwitch) {
    FreshMachine();
    EXPECT_EQ(DetectMmx(), -1) << "the emulated processor reports MMX";
    SetMmxUse(1);
    EXPECT_EQ(state.useMmx, 1);
    SetMmxUse(0);
    EXPECT_EQ(state.useMmx, 0);
}

// The header holds the last column and last row, not the width and height: a row of three pixels
// has lastColumn 2. A lastColumn of -1 means no pixels, which leaves just the four header bytes.
std::vector<uint8_t> Buffer(int16_t lastColumn, int16_t lastRow, std::vector<uint8_t> pixels) {
    std::vector<uint8_t> b(4 + pixels.size());
    std::memcpy(b.data(), &lastColumn, 2);
    std::memcpy(b.data() + 2, &lastRow, 2);
    std::copy(pixels.begin(), pixels.end(), b.begin() + 4);
    return b;
}

// At level 128 a top byte of 200 over 100 becomes 150. In Rgb24 the first pixel is blank, yet it
// is blended because the byte after it, the next pixel's blue, is 8. The last pixel has no byte
// after it, so its own three decide and it stays blank.
TEST(BlendImage, BlendsNonBlankPixelsInRgb24AndRgb32Only) {
    struct Case {
        const char* name;
        PixelFormat format;
        int16_t lastColumn;
        std::vector<uint8_t> top, bottom, expected;
    } cases[] = {
        {"Rgb32",
         PixelFormat::Rgb32,
         2,
         {200, 100, 0, 7, 0, 0, 0, 0, 0, 0, 0, 9},
         {100, 200, 50, 1, 80, 80, 80, 80, 40, 60, 80, 100},
         // blank pixel left; a fourth byte alone makes a pixel non-blank; fourth kept
         {150, 150, 25, 7, 0, 0, 0, 0, 20, 30, 40, 9}},
        {"Rgb24",
         PixelFormat::Rgb24,
         2,
         // pixel 0 blank but followed by blue 8; pixel 1 non-blank; pixel 2 blank (last)
         {0, 0, 0, 8, 0, 0, 0, 0, 0},
         {100, 50, 10, 0, 200, 0, 90, 90, 90},
         {50, 25, 5, 4, 100, 0, 0, 0, 0}},
        {"Rgb16 unchanged", PixelFormat::Rgb16, 1, {1, 2, 3, 4}, {9, 9, 9, 9}, {1, 2, 3, 4}},
        {"Rgb15 unchanged", PixelFormat::Rgb15, 1, {1, 2, 3, 4}, {9, 9, 9, 9}, {1, 2, 3, 4}},
        {"Indexed8 unchanged", PixelFormat::Indexed8, 1, {1, 2}, {9, 9}, {1, 2}},
        {"no columns", PixelFormat::Rgb24, -1, {}, {}, {}},
    };
    for (const Case& c : cases) {
        FreshMachine();
        UseScreen(c.format);
        // Exactly sized: a look past the end of either buffer is a fault the sanitizer reports.
        auto top = Buffer(c.lastColumn, 0, c.top);
        const auto bottom = Buffer(c.lastColumn, 0, c.bottom);
        BlendImageBuffer(128, top.data(), bottom.data());
        EXPECT_EQ(std::vector<uint8_t>(top.begin() + 4, top.end()), c.expected) << c.name;
    }

    FreshMachine();
    UseScreen(PixelFormat::Rgb32);
    auto top = Buffer(0, 0, {255, 0, 10, 0});
    const auto bottom = Buffer(0, 0, {0, 255, 10, 0});
    // 511 keeps 255 in its low byte: 255 over 0 gives 255 * 255 / 256 = 254, 0 over 255 rounds
    // down to 0, and equal bytes stay at 10.
    BlendImageBuffer(255 + 256, top.data(), bottom.data());  // only the low byte counts
    EXPECT_EQ(std::vector<uint8_t>(top.begin() + 4, top.end()),
              (std::vector<uint8_t>{254, 0, 10, 0}));
}

}  // namespace
}  // namespace gfx
