// modes: one resolution in every colour depth the toolkit draws in, the same scene in each.
//
//   modes [platform options]      a key: the next depth; Escape: end
//
// A ColorValue is given in the current mode's own terms: MakeColor packs red, green and blue at
// the precision of 15, 16, 24 and 32 bits, while in the 8-bit mode a colour is a palette index.
// Here the 8-bit mode gets a 3-3-2 colour cube in the DAC so that the same scene can be drawn.
// Translucency also differs: 15, 16 and 32 bits blend at every level, 8 and 24 bits only at
// level 1 (an even mix); at other levels they draw opaque, as the yellow box shows.

#include <array>
#include <cstdint>
#include <string>

#include "gfx/gfx.h"
#include "host/host.h"
#include "import/import.h"
#include "platform/platform.h"
#include "svga/svga.h"

namespace {

int16_t depth = 0;

// A colour of the current mode from 8-bit red, green and blue.
gfx::ColorValue Color(uint16_t r, uint16_t g, uint16_t b) {
    if (depth == 8) return static_cast<gfx::ColorValue>((r & 0xE0) | ((g & 0xE0) >> 3) | (b >> 6));
    return gfx::MakeColor(r, g, b);
}

// The DAC of the 8-bit mode: index rrrgggbb.
void LoadColorCube() {
    std::array<uint8_t, 256 * 3> rgb{};
    for (int i = 0; i < 256; ++i) {
        rgb[i * 3] = static_cast<uint8_t>((i >> 5) * 255 / 7);
        rgb[i * 3 + 1] = static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7);
        rgb[i * 3 + 2] = static_cast<uint8_t>((i & 3) * 255 / 3);
    }
    import::WriteDacRun(rgb.data(), 256);
}

void DrawScene() {
    gfx::Clear(Color(0, 0, 96));
    for (int16_t i = 0; i < 32; ++i) {  // a red ramp: where the depths differ most
        gfx::FillBox(static_cast<int16_t>(i * 10), 150, static_cast<int16_t>(i * 10 + 9), 199,
                     Color(static_cast<uint16_t>(i * 255 / 31), 0, 0));
    }
    gfx::FillBox(20, 40, 120, 120, Color(255, 0, 0));
    gfx::FillCircle(200, 80, 40, Color(0, 255, 0));
    gfx::DrawLine(0, 140, 319, 130, Color(255, 255, 255), 0xFFFF);
    gfx::SetTranslucency(128);  // half see-through where the depth blends
    gfx::FillBox(90, 60, 230, 100, Color(255, 255, 0));
    gfx::SetTranslucency(0);
    const std::string label = "320 x 200 at " + std::to_string(depth) + " bits";
    svga::PrintText(8, 8, label, Color(255, 255, 255), gfx::kNoColor);
}

void Modes() {
    for (int16_t bits : {8, 15, 16, 24, 32}) {
        depth = bits;
        svga::SetMode320x200(bits);  // ends the program if the adapter has no such mode
        if (depth == 8) LoadColorCube();
        // The mode set shows page 0; ShowPage(0) records that, so the flip to page 1 below
        // happens even when page 1 was the page shown in the mode before.
        gfx::ShowPage(0);
        gfx::SelectPage(1);
        DrawScene();
        gfx::ShowPage(1);
        if (platform::ReadKey() == platform::keys::kEscape) break;  // no input: no wait
    }
    svga::RestoreTextScreen();
}

}  // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "modes", Modes);
}
