// The font loader: any file becomes the current font through the DOS file services, and text
// drawn with it stays inside video memory.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fonts/fonts.h"
#include "gfx/gfx.h"
#include "input.h"
#include "machine.h"
#include "platform/platform.h"
#include "toolkit/toolkit.h"
#include "video_guard.h"

namespace {

void RunInput(const uint8_t* data, size_t size) {
    const auto& dir = fuzzing::ProcessDirectory();
    {
        // The inner block closes the stream, so the bytes are on disk before LoadFont opens the
        // file; truncation drops the tail of a longer earlier input.
        std::ofstream out(dir / "FUZZ.FNT", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Built on the first input only; later inputs reset the machine from the same settings.
    static const platform::MachineConfig config = [&] {
        platform::MachineConfig c;
        c.dosDirectory = dir.string();
        c.videoMemoryKB = 256;
        c.emsPages = 0;
        c.vbeModes = platform::StandardVbeModes(256 * 1024);
        return c;
    }();
    platform::ResetMachine(config);
    toolkit::ResetToolkit();
    fuzzing::Run([] {
        gfx::DetectVesa();
        gfx::SetVideoMode(0x13);
        fonts::LoadFont("fuzz.fnt");
        // Starts three pixels left of the screen, with character codes from both halves of the
        // byte range.
        gfx::DrawText(-3, 5, "The quick brown fox \x01\x7F\x80\xFF", 15, 1);
        // Mode 13h is 320 by 200, leaving 20 columns and 10 rows here, so larger glyphs cross the
        // right or bottom edge.
        gfx::DrawText(300, 190, "ABC", 2, gfx::kNoColor);
    });
    // Run's result is ignored, so this check follows however the run ended.
    FUZZ_CHECK(fuzzing::NothingPastVideoMemory());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::RunChecked(data, size, RunInput);
    return 0;
}
