// The video BIOS's ROM fonts as the current font.

#include "gfx/internal.h"

namespace gfx {

void SelectRomFont(uint16_t kind) {
    struct RomFont {
        uint8_t selector;  // BH of INT 10h, AX = 1130h
        uint16_t height;
        uint16_t characters;  // glyphs in the table, from character 0
    };
    constexpr RomFont kRomFonts[3] = {
        {0x03, 8, 128},   // 8 x 8
        {0x06, 16, 256},  // 8 x 16
        {0x02, 14, 256},  // 8 x 14
    };
    if (kind > 2) return;
    const RomFont& font = kRomFonts[kind];
    const platform::FontInfo info = platform::BiosFontInfo(font.selector);
    state.fontTable = info.table;
    state.glyphWidth = 8;
    state.glyphHeight = font.height;
    detail::romGlyphs = detail::GlyphTable{info.table, size_t{font.characters} * font.height};
}

}  // namespace gfx
