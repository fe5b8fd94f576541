// sprites: capture a picture into a sprite once, then place it every frame with a transparent
// key and at three levels of translucency; one sprite follows the mouse.
//
//   sprites [platform options]      left button: leave a copy behind; right button: end
//
// An ImageBuffer is the toolkit's sprite: two 16-bit words (width - 1, height - 1), then the
// pixels in the format of the current mode. GetSprite fills one from the screen, PutSprite draws
// one, skipping the pixels equal to the transparent key and blending the rest at the
// translucency level.

#include <cstdint>
#include <vector>

#include "gfx/gfx.h"
#include "host/host.h"
#include "svga/svga.h"

namespace {

constexpr int16_t kSize = 32;  // the sprite is kSize x kSize pixels

// The background: a checkerboard of two greys, so that both the key and translucency show.
void DrawBackground() {
    for (int16_t y = 0; y < 200; y += 20) {
        for (int16_t x = 0; x < 320; x += 20) {
            const uint16_t grey = ((x + y) / 20) % 2 ? 150 : 90;
            gfx::FillBox(x, y, x + 19, y + 19, gfx::MakeColor(grey, grey, grey));
        }
    }
}

void Sprites() {
    int16_t bits = 16;
    svga::SetMode320x200(bits);

    // Draw the sprite's picture once, on page 0 in its top-left corner: a ball on a magenta
    // ground. Magenta becomes the transparent key, so only the ball is placed later.
    const gfx::ColorValue key = gfx::MakeColor(255, 0, 255);
    gfx::SelectPage(0);
    gfx::FillBox(0, 0, kSize - 1, kSize - 1, key);
    gfx::FillCircle(kSize / 2, kSize / 2, kSize / 2 - 2, gfx::MakeColor(250, 210, 40));
    gfx::DrawCircle(kSize / 2, kSize / 2, kSize / 2 - 2, gfx::MakeColor(120, 60, 0));
    gfx::FillCircle(kSize / 2 - 5, kSize / 2 - 5, 4, gfx::MakeColor(255, 255, 230));

    // Capture it: the buffer holds GetImageBufferSize bytes, header included.
    std::vector<uint8_t> ball(gfx::GetImageBufferSize(kSize, kSize));
    gfx::GetSprite(0, 0, kSize - 1, kSize - 1, ball.data());
    gfx::SetTransparentColor(key);

    std::vector<int16_t> trailX, trailY;  // copies left behind with the left button
    bool wasDown = false;
    int16_t page = 0;
    for (;;) {
        // Draw the frame on the page not on display, then show it: no half-drawn frames.
        page = static_cast<int16_t>(1 - page);
        gfx::SelectPage(page);
        DrawBackground();

        // Three fixed copies. Level 0 is opaque; a level L from 1 to 255 gives the sprite
        // L/256 of each pixel and leaves the rest to what lies beneath.
        const uint16_t levels[3] = {0, 64, 192};
        for (int i = 0; i < 3; ++i) {
            gfx::SetTranslucency(levels[i]);
            gfx::PutSprite(static_cast<int16_t>(40 + i * 100), 150, ball.data());
        }
        gfx::SetTranslucency(128);
        for (size_t i = 0; i < trailX.size(); ++i)
            gfx::PutSprite(trailX[i], trailY[i], ball.data());

        // The one under the mouse, opaque; PutSprite clips it at the screen's edges.
        gfx::SetTranslucency(0);
        const int16_t x = gfx::GetMouseX(), y = gfx::GetMouseY();
        gfx::PutSprite(x, y, ball.data());
        gfx::ShowPage(page);

        // Input arrives at the flip: the buttons as the driver reported them last.
        const uint16_t buttons = gfx::GetMouseButtons();
        if (buttons & 2) break;
        const bool down = (buttons & 1) != 0;
        if (down && !wasDown && trailX.size() < 64) {
            trailX.push_back(x);
            trailY.push_back(y);
        }
        wasDown = down;
        if (!host::HostInputExpected()) break;  // headless and the script used up
    }
    svga::RestoreTextScreen();
}

}  // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "sprites", Sprites);
}
