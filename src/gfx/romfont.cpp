// The video BIOS's ROM fonts as the current font.

#include "gfx/internal.h"

namespace gfx {

void SelectRomFont(uint16_t kind) {
    struct RomFont {
        uint8_t selector;  // BH of INT 10h, AX = 1130h
        uint16_t height;
    };
    constexpr RomFont kRomFonts[3] = {
        {0x03, 8},   // 8 x 8, characters 0..127
        {0x06, 16},  // 8 x 16
        {0x02, 14},  // 8 x 14
    };
    if (kind > 2) return;
    const platform::FontInfo info = platform::BiosFontInfo(kRomFonts[kind].selector);
    state.fontTable = info.table;
    state.glyphWidth = 8;
    state.glyphHeight = kRomFonts[kind].height;
}

}  // namespace gfx
