// Bitmap text: glyph bits to pixels, clipping, the per-format writes, and reading font files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/internal.h"
#include "support.h"

namespace gfx {
namespace {

using test::FreshMachine;
using test::UseScreen;
using test::VramPixel;

// A font whose every row of glyph c is the byte c: column j of glyph c is set when bit 7 - j of c
// is, so the bit order and the code of each glyph can be told from the pixels.
struct CodeFont {
    std::vector<uint8_t> bytes;
    CodeFont(uint16_t width, uint16_t height) : bytes(256u * height) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / height);
        state.fontTable = bytes.data();
        state.glyphWidth = width;
        state.glyphHeight = height;
    }
};

bool GlyphBit(uint8_t code, int column) {
    return column < 8 && ((code >> (7 - column)) & 1) != 0;
}

class DrawTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshMachine();
        UseScreen(PixelFormat::Rgb16);
    }
    // Every pixel of the top-left 64 x 48 of page 0.
    std::vector<uint32_t> Snapshot() const {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) pixels.push_back(VramPixel(x, y));
        }
        return pixels;
    }
};

TEST_F(DrawTextTest, SetBitsTakeTheForegroundAndClearBitsTheBackground) {
    const ColorValue red = MakeColor(255, 0, 0), green = MakeColor(0, 255, 0);
    const std::string text = "\x01\x0A\xFF\x80";
    struct Case {
        ColorValue foreground, background;
    } cases[] = {{red, kNoColor}, {kNoColor, green}, {red, green}, {kNoColor, kNoColor}};
    for (const Case& c : cases) {
        SetUp();
        CodeFont font(8, 8);
        DrawText(10, 20, text.c_str(), c.foreground, c.background);
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                uint32_t expected = 0;
                const int glyph = (x - 10) / 8;
                if (x >= 10 && y >= 20 && y < 28 && glyph < 4) {
                    const bool set = GlyphBit(static_cast<uint8_t>(text[glyph]), (x - 10) % 8);
                    const ColorValue chosen = set ? c.foreground : c.background;
                    if (chosen != kNoColor) expected = PackColor(chosen);
                }
                ASSERT_EQ(VramPixel(x, y), expected)
                    << "at " << x << "," << y << " fg " << c.foreground << " bg " << c.background;
            }
        }
    }
}

TEST_F(DrawTextTest, ZeroEndsTheTextAndEveryOtherCodeDrawsItsGlyph) {
    CodeFont font(8, 8);
    const char text[] = "\x0A\x0D\x1B\xFF\x00\xFF";  // line feed, return, escape: glyphs too
    DrawText(0, 0, text, MakeColor(255, 255, 255), kNoColor);
    for (int glyph = 0; glyph < 6; ++glyph) {
        for (int column = 0; column < 8; ++column) {
            const bool set = glyph < 4 && GlyphBit(static_cast<uint8_t>(text[glyph]), column);
            EXPECT_EQ(VramPixel(glyph * 8 + column, 3), set ? 0xFFFFu : 0u)
                << "glyph " << glyph << " column " << column;
        }
    }
}

TEST_F(DrawTextTest, ClipCutsPixelsButGlyphsKeepTheirPlaces) {
    CodeFont font(8, 8);
    SetClip(13, 22, 30, 26);
    DrawText(10, 20, "\xFF\x81\xFF\xFF", MakeColor(255, 255, 255), MakeColor(0, 0, 255));
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint32_t expected = 0;
            if (x >= 13 && x < 30 && y >= 22 && y < 26) {
                const uint8_t code = (x - 10) / 8 == 1 ? 0x81 : 0xFF;
                expected = GlyphBit(code, (x - 10) % 8) ? 0xFFFF : 0x001F;
            }
            ASSERT_EQ(VramPixel(x, y), expected) << "at " << x << "," << y;
        }
    }
}

TEST_F(DrawTextTest, TallGlyphBoxOnALaterPage) {
    CodeFont font(8, 16);
    UseScreen(PixelFormat::Rgb16, 320, 200, 3);
    state.originY = 200;  // page 1
    DrawText(10, 20, "\x0F\xF0", MakeColor(255, 255, 255), MakeColor(255, 0, 0));
    // The two glyph boxes cover x 10..25 and y 20..35 of page 1, that is rows 220..235.
    const auto& vram = test::Vram();
    for (uint32_t row = 0; row < 600; ++row) {
        for (uint32_t x = 0; x < 320; ++x) {
            const uint32_t at = row * 640 + x * 2;
            const bool inside = row >= 220 && row <= 235 && x >= 10 && x <= 25;
            const uint32_t pixel = vram[at] | (vram[at + 1] << 8);
            if (!inside) {
                ASSERT_EQ(pixel, 0u) << "row " << row << " x " << x;
            } else {
                const uint8_t code = x < 18 ? 0x0F : 0xF0;
                ASSERT_EQ(pixel, GlyphBit(code, static_cast<int>(x - 10) % 8) ? 0xFFFFu : 0xF800u)
                    << "row " << row << " x " << x;
            }
        }
    }
}

TEST_F(DrawTextTest, WidthAboveEightDrawsClearColumns) {
    CodeFont font(12, 4);
    DrawText(0, 0, "\xFF\xFF", MakeColor(255, 255, 255), MakeColor(255, 0, 0));
    for (int x = 0; x < 30; ++x) {
        const uint32_t expected = x >= 24 ? 0 : (x % 12 < 8 ? 0xFFFF : 0xF800);
        EXPECT_EQ(VramPixel(x, 2), expected) << "x " << x;
    }
}

TEST_F(DrawTextTest, PixelWritesFollowTheFormatAndLevel) {
    struct Case {
        PixelFormat format;
        uint16_t level;
        ColorValue color;
        uint32_t old, expected;
    } cases[] = {
        {PixelFormat::Rgb16, 0, 0x001F3F1F, 0x1234, 0xFFFF},
        // (31, 63, 31) over (10, 20, 10) at 128/256 gives (20, 41, 20).
        {PixelFormat::Rgb16, 128, 0x001F3F1F, (10 << 11) | (20 << 5) | 10,
         (20 << 11) | (41 << 5) | 20},
        {PixelFormat::Rgb15, 0, 0x00080B18, 0, 0x2178},
        {PixelFormat::Rgb15, 255, 0x00000000, 0x001F, 0x0000},
        {PixelFormat::Rgb15, 255, 0x0000001F, 0x0000, 0x001E},
        {PixelFormat::Rgb24, 0, 0x00FFFFFF, 0x808080, 0xFFFFFF},
        {PixelFormat::Rgb24, 1, 0x00FFFFFF, 0x808080, 0xBFBFBF},  // byte by byte average
        {PixelFormat::Rgb24, 2, 0x00FFFFFF, 0x808080, 0xFFFFFF},
        {PixelFormat::Rgb32, 0, 0x12345678, 0, 0x12345678},
        {PixelFormat::Rgb32, 1, 0x12345678, 0xAA102030, 0x00102030},  // fourth byte 0
        {PixelFormat::Indexed8, 200, 7, 3, 7},
    };
    for (const Case& c : cases) {
        FreshMachine();
        UseScreen(c.format);
        CodeFont font(8, 8);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) test::StoreAt(x, y, c.old);
        }
        SetTranslucency(c.level);
        DrawText(0, 0, "\xFF", c.color, kNoColor);
        EXPECT_EQ(VramPixel(3, 5), c.expected)
            << "format " << int(c.format) << " level " << c.level << " colour " << std::hex
            << c.color << " over " << c.old;
        EXPECT_EQ(VramPixel(8, 5), 0u) << "format " << int(c.format) << ": beyond the glyph";
    }
}

// Row 21 of a 1024-wide Rgb24 screen crosses the first 64 KB block end inside pixel 341, whose
// bytes lie at FFFFh, 10000h and 10001h.
TEST_F(DrawTextTest, AGlyphRowAcrossABlockEnd) {
    UseScreen(PixelFormat::Rgb24, 1024, 768);
    CodeFont font(8, 8);
    for (int y = 14; y < 22; ++y) {
        for (int x = 336; x < 344; ++x) test::StoreAt(x, y, 0x808080);
    }
    SetTranslucency(1);
    DrawText(336, 14, "\xFF", 0x00FFFFFF, kNoColor);
    for (int x = 336; x < 344; ++x) {
        EXPECT_EQ(VramPixel(x, 21), 0xBFBFBFu) << "x " << x;
        EXPECT_EQ(VramPixel(x, 14), 0xBFBFBFu) << "x " << x;
    }
    EXPECT_EQ(test::Vram()[0xFFFF], 0xBF);
    EXPECT_EQ(test::Vram()[0x10001], 0xBF);
    EXPECT_EQ(VramPixel(344, 21), 0u);
}

// The 8 x 8 ROM font holds characters 0 to 127 only: codes above draw as clear bits, not as the
// bytes that follow its table. The 8 x 16 font has glyphs for all 256.
TEST_F(DrawTextTest, RomFont8x8DrawsCodesAbove127AsClearBits) {
    const ColorValue white = MakeColor(255, 255, 255), red = MakeColor(255, 0, 0);
    struct Case {
        uint16_t kind;
        int height;
        bool upperHalfDrawn;
    } cases[] = {{0, 8, false}, {1, 16, true}};
    for (const Case& c : cases) {
        SetUp();
        SelectRomFont(c.kind);
        // Codes 128..255, 32 to a line of text: 256 x 4 glyph heights.
        for (int line = 0; line < 4; ++line) {
            std::string codes;
            for (int i = 0; i < 32; ++i) codes += static_cast<char>(128 + 32 * line + i);
            DrawText(0, static_cast<int16_t>(line * c.height), codes.c_str(), white, red);
        }
        int lit = 0, clear = 0;
        for (int y = 0; y < 4 * c.height; ++y) {
            for (int x = 0; x < 256; ++x) {
                lit += VramPixel(x, y) == 0xFFFF;
                clear += VramPixel(x, y) == 0xF800;
            }
        }
        EXPECT_EQ(lit + clear, 256 * 4 * c.height) << "kind " << c.kind;
        EXPECT_EQ(lit > 0, c.upperHalfDrawn) << "kind " << c.kind;
        // Codes below 128 draw their glyphs in either font.
        Clear(0);
        DrawText(0, 0, "H", white, kNoColor);
        int letter = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < 8; ++x) letter += VramPixel(x, y) == 0xFFFF;
        }
        EXPECT_GT(letter, 0) << "kind " << c.kind;
    }
}

TEST_F(DrawTextTest, NoFontDrawsNothing) {
    const auto before = Snapshot();
    state.glyphWidth = 0;
    state.glyphHeight = 0;
    DrawText(0, 0, "abc", MakeColor(255, 255, 255), MakeColor(255, 0, 0));
    CodeFont font(8, 8);
    state.glyphWidth = 0;  // a font of zero width: nothing either
    DrawText(0, 0, "abc", MakeColor(255, 255, 255), MakeColor(255, 0, 0));
    EXPECT_EQ(Snapshot(), before);
}

// ---------------------------------------------------------------------------------------------
// Reading font files

class FontFileTest : public test::DosDirectoryTest {
protected:
    void SetUp() override {
        DosDirectoryTest::SetUp();
        UseScreen(PixelFormat::Rgb16);
    }
};

TEST_F(FontFileTest, ReadFontFileMakesTheFileTheCurrentFont) {
    std::vector<uint8_t> glyphs(256 * 16);
    for (size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = static_cast<uint8_t>(i * 7 + 3);
    WriteFile("font.fnt", test::FontFileBytes(8, 16, glyphs));
    const uint16_t handle = platform::OpenFile("font.fnt", platform::FileMode::Read);
    ReadFontFile(0xABCD0000u | handle);  // only the low word is the handle
    platform::CloseFile(handle);
    EXPECT_EQ(state.glyphWidth, 8);
    EXPECT_EQ(state.glyphHeight, 16);
    ASSERT_NE(state.fontTable, nullptr);
    for (size_t i = 0; i < glyphs.size(); ++i) ASSERT_EQ(state.fontTable[i], glyphs[i]) << i;
    // Exactly 4100 bytes were asked for, from the handle given.
    bool read = false;
    for (const auto& call : platform::CallLog()) {
        if (call.vector == 0x21 && (call.function >> 8) == 0x3F) {
            EXPECT_EQ(call.args[0], handle);
            EXPECT_EQ(call.args[1], 4100u);
            read = true;
        }
    }
    EXPECT_TRUE(read);
}

// A height word of 40 puts most glyphs past the 4,100-byte buffer: their rows draw as clear
// bits, and nothing outside the buffer is read.
TEST_F(FontFileTest, GlyphRowsPastTheBufferDrawAsClearBits) {
    WriteFile("tall.fnt", test::FontFileBytes(8, 40, std::vector<uint8_t>(4096, 0xFF)));
    const uint16_t handle = platform::OpenFile("tall.fnt", platform::FileMode::Read);
    ReadFontFile(handle);
    platform::CloseFile(handle);
    ASSERT_EQ(state.glyphHeight, 40);
    const ColorValue white = MakeColor(255, 255, 255), red = MakeColor(255, 0, 0);
    // Glyph 102 starts 4080 bytes into the glyphs: 16 rows inside, 24 beyond. Glyph 255 starts
    // at 10200, wholly beyond.
    DrawText(0, 0, "\x66\xFF", white, red);
    for (int row = 0; row < 40; ++row) {
        EXPECT_EQ(VramPixel(4, row), row < 16 ? 0xFFFFu : 0xF800u) << "glyph 102 row " << row;
        EXPECT_EQ(VramPixel(12, row), 0xF800u) << "glyph 255 row " << row;
    }
}

}  // namespace
}  // namespace gfx
