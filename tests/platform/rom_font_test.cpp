// The glyphs of the ROM fonts, read the way a program reads them: through INT 10h AX = 1130h.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace platform {
namespace {

struct RomFont {
    const char* name;
    uint8_t selector;
    int height;
};

constexpr RomFont kFonts[] = {
    {"8x8", 0x03, 8},
    {"8x14", 0x02, 14},
    {"8x16", 0x06, 16},
};

const uint8_t* Glyph(const FontInfo& info, int code) {
    return info.table + code * info.bytesPerChar;
}

bool Blank(const FontInfo& info, int code) {
    const uint8_t* g = Glyph(info, code);
    for (int r = 0; r < info.bytesPerChar; ++r) {
        if (g[r] != 0) return false;
    }
    return true;
}

class RomFontTest : public ::testing::Test {
protected:
    void SetUp() override { ResetMachine(); }

    static FontInfo Font(const RomFont& font) {
        const FontInfo info = BiosFontInfo(font.selector);
        EXPECT_EQ(info.bytesPerChar, font.height) << font.name;
        EXPECT_NE(info.table, nullptr) << font.name;
        return info;
    }
};

TEST_F(RomFontTest, PrintableAsciiIsDrawnAndDistinct) {
    for (const RomFont& font : kFonts) {
        const FontInfo info = Font(font);
        if (info.table == nullptr) continue;
        EXPECT_TRUE(Blank(info, ' ')) << font.name;
        for (int c = 33; c <= 126; ++c) {
            EXPECT_FALSE(Blank(info, c)) << font.name << " '" << char(c) << "' has no pixels";
            for (int other = 33; other < c; ++other) {
                EXPECT_NE(std::memcmp(Glyph(info, c), Glyph(info, other), info.bytesPerChar), 0)
                    << font.name << " '" << char(c) << "' looks like '" << char(other) << "'";
            }
        }
    }
}

TEST_F(RomFontTest, PrintableAsciiKeepsTheLastColumnForSpacing) {
    for (const RomFont& font : kFonts) {
        const FontInfo info = Font(font);
        if (info.table == nullptr) continue;
        for (int c = 32; c <= 126; ++c) {
            const uint8_t* g = Glyph(info, c);
            for (int r = 0; r < info.bytesPerChar; ++r) {
                EXPECT_EQ(g[r] & 0x01, 0)
                    << font.name << " '" << char(c) << "' touches column 7 in row " << r;
            }
        }
    }
}

// The box-drawing and block characters fill the whole cell so that they join from one text
// row to the next; every other glyph leaves the 8 x 16 font's first and last rows clear, which
// the 8 x 14 font drops.
bool SpansTheCell(int code) {
    return code >= 176 && code <= 223;
}

TEST_F(RomFontTest, Tall8x16KeepsItsOuterRowsClear) {
    const FontInfo info = Font(kFonts[2]);
    ASSERT_NE(info.table, nullptr);
    for (int c = 0; c < 256; ++c) {
        if (SpansTheCell(c)) continue;
        EXPECT_EQ(Glyph(info, c)[0], 0) << "character " << c << " row 0";
        EXPECT_EQ(Glyph(info, c)[15], 0) << "character " << c << " row 15";
    }
}

TEST_F(RomFontTest, Font8x14IsThe8x16WithoutItsOuterRows) {
    const FontInfo f14 = Font(kFonts[1]);
    const FontInfo f16 = Font(kFonts[2]);
    ASSERT_NE(f14.table, nullptr);
    ASSERT_NE(f16.table, nullptr);
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(std::memcmp(Glyph(f14, c), Glyph(f16, c) + 1, 14), 0) << "character " << c;
    }
}

TEST_F(RomFontTest, BoxDrawingReachesTheEdgesOfItsArms) {
    struct Case {
        int code;
        bool up, down, left, right;
    } cases[] = {
        {179, true, true, false, false},  // single vertical
        {196, false, false, true, true},  // single horizontal
        {197, true, true, true, true},    // single cross
        {218, false, true, false, true},  // single corner down and right
        {217, true, false, true, false},  // single corner up and left
        {186, true, true, false, false},  // double vertical
        {205, false, false, true, true},  // double horizontal
        {206, true, true, true, true},    // double cross
        {187, false, true, true, false},  // double corner down and left
        {209, false, true, true, true},   // double horizontal, single down
        {199, true, true, false, true},   // double vertical, single right
    };
    for (const RomFont& font : {kFonts[1], kFonts[2]}) {
        const FontInfo info = Font(font);
        if (info.table == nullptr) continue;
        const int last = info.bytesPerChar - 1;
        for (const Case& c : cases) {
            const uint8_t* g = Glyph(info, c.code);
            uint8_t rows = 0;
            for (int r = 0; r <= last; ++r) rows |= g[r];
            EXPECT_EQ(g[0] != 0, c.up) << font.name << " character " << c.code;
            EXPECT_EQ(g[last] != 0, c.down) << font.name << " character " << c.code;
            EXPECT_EQ((rows & 0x80) != 0, c.left) << font.name << " character " << c.code;
            EXPECT_EQ((rows & 0x01) != 0, c.right) << font.name << " character " << c.code;
        }
        for (int r = 0; r <= last; ++r) {
            EXPECT_EQ(Glyph(info, 219)[r], 0xFF) << font.name << " full block row " << r;
        }
    }
}

}  // namespace
}  // namespace platform
