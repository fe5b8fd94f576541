// The smallest program on the toolkit: a 640 x 480 mode at 16 bits, a box drawn half see-through
// on a hidden page, a line of text, then the page shown until a key is pressed.
#include "gfx/gfx.h"
#include "host/host.h"
#include "platform/platform.h"
#include "svga/svga.h"

static void Hello() {
    int16_t bits = 16;
    svga::SetMode640x480(bits);
    gfx::SelectPage(1);  // draw on a hidden page, then show it
    gfx::Clear(gfx::MakeColor(0, 0, 64));
    gfx::SetTranslucency(128);
    gfx::FillBox(100, 100, 300, 200, gfx::MakeColor(255, 200, 0));
    gfx::SetTranslucency(0);
    svga::PrintText(110, 110, "Hello", gfx::MakeColor(0, 0, 0), gfx::kNoColor);
    gfx::ShowPage(1);
    platform::WaitKey();
    svga::RestoreTextScreen();
}

// RunProgram reads the platform's options (--headless, --shot, --script, ...), runs Hello on the
// emulated PC and returns the exit status.
int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "hello", Hello);
}
