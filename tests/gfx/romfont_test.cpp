// The ROM fonts as the current font.

#include <gtest/gtest.h>

#include "gfx/gfx.h"
#include "support.h"

namespace gfx {
namespace {

using test::FreshMachine;

TEST(SelectRomFont, MakesTheBiosTableCurrent) {
    // The selector is the BIOS number of the same font: 3 for 8 x 8, 6 for 8 x 16, 2 for 8 x 14.
    // The kinds follow another order, so each needs its own pair.
    struct Case {
        uint16_t kind;
        uint8_t selector;
        uint16_t height;
    } cases[] = {{0, 0x03, 8}, {1, 0x06, 16}, {2, 0x02, 14}};
    for (const Case& c : cases) {
        FreshMachine();
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind);
        SelectRomFont(c.kind);
        const platform::FontInfo info = platform::BiosFontInfo(c.selector);
        ASSERT_NE(info.table, nullptr);
        EXPECT_EQ(state.fontTable, info.table) << "the ROM table itself, not a copy";
        EXPECT_EQ(state.glyphWidth, 8);
        EXPECT_EQ(state.glyphHeight, c.height);

        // Glyph n starts n x height bytes in: the space is blank, 'H' is not.
        int spaceBits = 0, letterBits = 0;
        // A glyph 8 pixels wide takes one byte a row: in the 16-row font 'H' (72) starts at byte
        // 72 * 16 = 1152.
        for (int row = 0; row < c.height; ++row) {
            spaceBits += __builtin_popcount(state.fontTable[' ' * c.height + row]);
            letterBits += __builtin_popcount(state.fontTable['H' * c.height + row]);
        }
        EXPECT_EQ(spaceBits, 0);
        EXPECT_GT(letterBits, 0);
    }
}

TEST(SelectRomFont, OtherKindsChangeNothing) {
    FreshMachine();
    SelectRomFont(2);
    const uint8_t* table = state.fontTable;
    // The low byte of 0x100 is 0, a valid kind, so this value shows that the whole word is
    // compared.
    for (const uint16_t kind : {3, 0x100, 0xFFFF}) {
        SelectRomFont(kind);
        EXPECT_EQ(state.fontTable, table) << "kind " << kind;
        EXPECT_EQ(state.glyphWidth, 8) << "kind " << kind;
        EXPECT_EQ(state.glyphHeight, 14) << "kind " << kind;
    }
}

}  // namespace
}  // namespace gfx
