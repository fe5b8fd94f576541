// palette: the 8-bit mode, where a pixel is an index into the VGA DAC's 256 colours. Changing
// the DAC changes the screen without drawing: the picture fades in, a band of colours cycles
// while the program runs, and it fades out at the end.
//
//   palette [platform options]      right button: end
//
// The DAC takes 6 bits a component; import::WriteDacRun loads it from 8-bit components (each
// divided by 4), import::SetDacColor sets one entry from 6-bit ones.

#include <array>
#include <cstdint>

#include "gfx/gfx.h"
#include "host/host.h"
#include "import/import.h"
#include "svga/svga.h"

namespace {

constexpr int kFadeFrames = 32;
constexpr int kBandFirst = 240, kBandColors = 16;  // the cycled colours
using Palette = std::array<uint8_t, 256 * 3>;      // red, green, blue per index, 0-255

// Indices 0-239: red grows along a row of 16, green down the rows; 240-255: a rainbow.
Palette BasePalette() {
    Palette p{};
    for (int i = 0; i < kBandFirst; ++i) {
        p[i * 3] = static_cast<uint8_t>(i % 16 * 17);
        p[i * 3 + 1] = static_cast<uint8_t>(i / 16 * 17);
        p[i * 3 + 2] = 128;
    }
    const uint8_t rainbow[kBandColors][3] = {
        {255, 0, 0},   {255, 96, 0},  {255, 192, 0}, {224, 255, 0}, {128, 255, 0}, {32, 255, 0},
        {0, 255, 64},  {0, 255, 160}, {0, 255, 255}, {0, 160, 255}, {0, 64, 255},  {32, 0, 255},
        {128, 0, 255}, {224, 0, 255}, {255, 0, 192}, {255, 0, 96}};
    for (int i = 0; i < kBandColors; ++i) {
        for (int c = 0; c < 3; ++c) p[(kBandFirst + i) * 3 + c] = rainbow[i][c];
    }
    return p;
}

// Loads the palette into the DAC at brightness level / kFadeFrames.
void LoadDac(const Palette& p, int level) {
    Palette dimmed;
    for (size_t i = 0; i < p.size(); ++i) {
        dimmed[i] = static_cast<uint8_t>(p[i] * level / kFadeFrames);
    }
    import::WriteDacRun(dimmed.data(), 256);
}

// The picture, drawn once: all 256 colours as a 16 x 15 grid, the band of 16 below.
void DrawPicture() {
    for (int i = 0; i < kBandFirst; ++i) {
        const auto x = static_cast<int16_t>(i % 16 * 20), y = static_cast<int16_t>(i / 16 * 10);
        gfx::FillBox(x, y, x + 19, y + 9,
                     static_cast<gfx::ColorValue>(i));  // the colour is the index
    }
    for (int i = 0; i < 32; ++i) {
        const auto x = static_cast<int16_t>(i * 10);
        gfx::FillBox(x, 160, x + 9, 199,
                     static_cast<gfx::ColorValue>(kBandFirst + i % kBandColors));
    }
}

void PaletteDemo() {
    int16_t bits = 8;
    svga::SetMode320x200(bits);
    Palette palette = BasePalette();
    LoadDac(palette, 0);  // black before anything shows
    for (int16_t page = 0; page < 2; ++page) {
        gfx::SelectPage(page);
        DrawPicture();
    }

    int16_t page = 0;
    // Each step shows the other page, which holds the same picture: the flip brings the input.
    auto flip = [&page] {
        page = static_cast<int16_t>(1 - page);
        gfx::ShowPage(page);
    };
    for (int level = 1; level <= kFadeFrames; ++level) {
        LoadDac(palette, level);
        flip();
    }
    for (int frame = 1; !(gfx::GetMouseButtons() & 2) && host::HostInputExpected(); ++frame) {
        if (frame % 4 == 0) {  // the band moves by one colour every fourth frame
            uint8_t* band = &palette[kBandFirst * 3];
            const std::array<uint8_t, 3> first = {band[0], band[1], band[2]};
            for (int i = 0; i < (kBandColors - 1) * 3; ++i) band[i] = band[i + 3];
            for (int c = 0; c < 3; ++c) band[(kBandColors - 1) * 3 + c] = first[c];
            LoadDac(palette, kFadeFrames);
        }
        flip();
    }
    for (int level = kFadeFrames - 1; level >= 0; --level) {
        LoadDac(palette, level);
        flip();
    }
    svga::RestoreTextScreen();
}

}  // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "palette", PaletteDemo);
}
