// rotozoom: a layer turned and scaled anew every frame, at the display's frame rate.
//
//   rotozoom [platform options]      right button: end
//
// The picture is drawn once into a 128 x 128 layer with the ordinary drawing routines (a layer
// is a target like a page). Each frame DrawLayerRotated draws it centred on the screen, turned
// by 3 more degrees and scaled by a factor that swings between 0.5 and 1.5; then the frame waits
// for the start of a vertical retrace, so the motion is as steady as the display.

#include <cmath>
#include <cstdint>

#include "ems/ems.h"
#include "gfx/gfx.h"
#include "host/host.h"
#include "platform/platform.h"
#include "svga/svga.h"

namespace {

constexpr int16_t kSide = 128;

// Four coloured quadrants, a ring and a word, so that turning and scaling are easy to follow.
void DrawPicture() {
    constexpr int16_t h = kSide / 2;
    gfx::FillBox(0, 0, h - 1, h - 1, gfx::MakeColor(220, 40, 40));           // top left: red
    gfx::FillBox(h, 0, kSide - 1, h - 1, gfx::MakeColor(40, 200, 60));       // top right: green
    gfx::FillBox(0, h, h - 1, kSide - 1, gfx::MakeColor(40, 80, 220));       // bottom left: blue
    gfx::FillBox(h, h, kSide - 1, kSide - 1, gfx::MakeColor(240, 220, 40));  // yellow
    gfx::DrawCircle(h, h, 40, gfx::MakeColor(255, 255, 255));
    gfx::DrawText(h - 16, h - 4, "ROTO", gfx::MakeColor(0, 0, 0), gfx::kNoColor);
}

// Waits for the next vertical retrace to begin (bit 3 of the VGA input status port 3DAh).
void WaitForRetrace() {
    while (platform::InPort(0x3DA) & 8) {
    }
    while (!(platform::InPort(0x3DA) & 8)) {
    }
}

void Rotozoom() {
    int16_t bits = 16;
    svga::SetMode320x200(bits);

    const int16_t handle =
        ems::AllocateEms(static_cast<int32_t>(gfx::GetImageBufferSize(kSide, kSide)));
    ems::DefineLayer(handle, kSide - 1, kSide - 1, 0);  // the layer is now the target
    DrawPicture();

    int16_t page = 0;
    for (int frame = 0;; ++frame) {
        const int16_t angle = static_cast<int16_t>(frame * 3 % 360);  // degrees, anticlockwise
        const float scale = 1.0f + 0.5f * std::sin(static_cast<float>(frame) * 0.05f);

        page = static_cast<int16_t>(1 - page);
        gfx::SelectPage(page);
        gfx::Clear(gfx::MakeColor(20, 20, 40));
        // Centred on (160, 100); the corners turned outside the screen are clipped.
        ems::DrawLayerRotated(160, 100, angle, scale, handle);
        WaitForRetrace();
        gfx::ShowPage(page);

        if (gfx::GetMouseButtons() & 2) break;
        if (!host::HostInputExpected()) break;
    }
    ems::ReleaseEms(handle);
    svga::RestoreTextScreen();
}

}  // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "rotozoom", Rotozoom);
}
