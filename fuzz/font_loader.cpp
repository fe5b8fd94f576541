// The font loader: any file becomes the current font through the DOS file services, and text
// drawn with it stays inside video memory.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fonts/fonts.h"
#include "gfx/gfx.h"
#include "input.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& dir = fuzzing::ProcessDirectory();
    {
        std::ofstream out(dir / "FUZZ.FNT", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    platform::MachineConfig config;
    config.dosDirectory = dir.string();
    config.videoMemoryKB = 256;
    config.emsPages = 0;
    platform::ResetMachine(config);
    gfx::ResetGraphicsState();
    fuzzing::Run([] {
        gfx::DetectVesa();
        gfx::SetVideoMode(0x13);
        fonts::LoadFont("fuzz.fnt");
        gfx::DrawText(-3, 5, "The quick brown fox \x01\x7F\x80\xFF", 15, 1);
        gfx::DrawText(300, 190, "ABC", 2, gfx::kNoColor);
    });
    return 0;
}
