// layers: a picture larger than the screen kept in expanded memory, scrolled with the mouse.
//
//   layers [platform options]      the pointer picks the part shown; right button: end
//
// big.bmp (640 x 400) is twice the 320 x 200 screen each way. It is read once into a layer: a
// block of EMS pages that is a drawing target like a video page, so ImportBmp draws into it.
// Every frame DrawLayerRect copies the 320 x 200 part under the pointer onto the hidden page.
// Run it where big.bmp lies (build/release/examples), or name that directory with --dir.

#include <algorithm>
#include <cstdint>

#include "ems/ems.h"
#include "gfx/gfx.h"
#include "host/host.h"
#include "import/import.h"
#include "svga/svga.h"

namespace {

constexpr int16_t kPictureWidth = 640, kPictureHeight = 400;

void Layers() {
    int16_t bits = 16;
    svga::SetMode320x200(bits);

    // A block of expanded memory large enough for the picture in the current pixel format
    // (AllocateEms ends the program with a message when there is not that much EMS).
    const int16_t handle = ems::AllocateEms(
        static_cast<int32_t>(gfx::GetImageBufferSize(kPictureWidth, kPictureHeight)));
    // Record it as a layer of 640 x 400 (given as maxima) in slot 0; it becomes the target.
    ems::DefineLayer(handle, kPictureWidth - 1, kPictureHeight - 1, 0);
    gfx::Clear(gfx::MakeColor(0, 0, 0));
    // The reader draws the file straight into the target, row by row.
    import::ImportBmp("big.bmp", 0, 0);

    const int16_t width = static_cast<int16_t>(gfx::state.modeWidth);
    const int16_t height = static_cast<int16_t>(gfx::state.modeHeight);
    int16_t page = 0;
    for (;;) {
        // The pointer's position, from (0, 0) to the screen's size, is the offset into the
        // picture: the picture is the screen's size larger each way.
        const int16_t left = std::clamp<int16_t>(gfx::GetMouseX(), 0, kPictureWidth - width);
        const int16_t top = std::clamp<int16_t>(gfx::GetMouseY(), 0, kPictureHeight - height);

        page = static_cast<int16_t>(1 - page);
        gfx::SelectPage(page);  // back to the screen: the clip is the whole page again
        // The layer rectangle (left, top) - (left + width - 1, top + height - 1), both corners
        // included, lands at (0, 0) of the page.
        ems::DrawLayerRect(0, 0, handle, left, top, left + width - 1, top + height - 1);
        gfx::ShowPage(page);

        if (gfx::GetMouseButtons() & 2) break;
        if (!host::HostInputExpected()) break;
    }
    ems::ReleaseEms(handle);  // EMS outlives the program unless given back
    svga::RestoreTextScreen();
}

}  // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "layers", Layers);
}
