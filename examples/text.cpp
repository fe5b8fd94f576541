// text: the three ROM fonts and a font file, foreground and background colours, and clipping.
//
//   text [platform options]      any key: end
//
// DrawText (and svga::PrintText, its string form) draws with the current font: one of the video
// BIOS's ROM fonts (SelectRomFont) or a font file (fonts::LoadFont). Set glyph bits take the
// foreground colour, clear bits the background; gfx::kNoColor leaves those pixels alone. Every
// pixel is clipped to the clip rectangle. The font file hylas.fnt lies in build/release/examples
// (or name its directory with --dir).

#include <cstdint>

#include "fonts/fonts.h"
#include "gfx/gfx.h"
#include "host/host.h"
#include "platform/platform.h"
#include "svga/svga.h"

namespace {

gfx::ColorValue Rgb(uint16_t r, uint16_t g, uint16_t b) {
    return gfx::MakeColor(r, g, b);
}

void Text() {
    int16_t bits = 16;
    svga::SetMode640x480(bits);
    gfx::SelectPage(1);
    gfx::Clear(Rgb(40, 40, 48));

    // The ROM fonts: 0 is 8 x 8, 2 is 8 x 14, 1 is 8 x 16. A background colour fills each cell.
    gfx::SelectRomFont(0);
    svga::PrintText(20, 20, "The 8 x 8 ROM font, white, no background", Rgb(255, 255, 255),
                    gfx::kNoColor);
    gfx::SelectRomFont(2);
    svga::PrintText(20, 40, "The 8 x 14 ROM font, yellow on dark red", Rgb(255, 255, 0),
                    Rgb(128, 0, 0));
    gfx::SelectRomFont(1);
    svga::PrintText(20, 70, "The 8 x 16 ROM font, black on light cyan", Rgb(0, 0, 0),
                    Rgb(128, 255, 255));

    // A font file: glyph width and height, then 256 glyphs. It stays the current font until
    // another is chosen.
    fonts::LoadFont("hylas.fnt");
    svga::PrintText(20, 110, "hylas.fnt, a font file", Rgb(255, 255, 255), Rgb(0, 64, 160));

    // Clipping: the text starts left of the clip rectangle and runs past its right edge; only
    // the part inside is drawn, and the glyphs keep their places.
    gfx::SelectRomFont(1);
    gfx::DrawBox(39, 199, 300, 260, Rgb(200, 200, 200));
    gfx::SetClip(40, 200, 300, 260);  // right and bottom edges are outside
    svga::PrintText(10, 222, "Clipped text runs out of its box on both sides", Rgb(0, 255, 0),
                    gfx::kNoColor);
    gfx::SetClip(0, 0, 640, 480);

    // Translucent text: at level 128 each pixel is half text, half what lay beneath.
    gfx::FillBox(20, 300, 400, 330, Rgb(255, 0, 0));
    gfx::SetTranslucency(128);
    svga::PrintText(30, 308, "Half see-through white over red", Rgb(255, 255, 255), gfx::kNoColor);
    gfx::SetTranslucency(0);

    gfx::ShowPage(1);
    platform::WaitKey();  // a run without input does not wait
    svga::RestoreTextScreen();
}

}  // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "text", Text);
}
