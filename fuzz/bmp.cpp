// The BMP, ICO and CUR reader: any file is drawn, refused with "Unknown type." or skipped, on a
// 320 x 200 screen at each depth (the file's length picks it, so that every seed keeps its
// depth), at positions that put it across the edges; nothing is drawn past video memory.

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "gfx/gfx.h"
#include "import/import.h"
#include "input.h"
#include "platform/platform.h"
#include "svga/svga.h"
#include "video_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& dir = fuzzing::ProcessDirectory();
    {
        std::ofstream out(dir / "FUZZ.BMP", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    platform::MachineConfig config;
    config.dosDirectory = dir.string();
    config.videoMemoryKB = 512;
    config.emsPages = 0;
    platform::SetHostHooks({});
    platform::ResetMachine(config);
    gfx::ResetGraphicsState();
    static const int16_t kDepths[] = {8, 15, 16, 24, 32};
    int16_t bits = kDepths[size % 5];
    if (!fuzzing::Run([&] { svga::SetMode320x200(bits); })) return 0;
    static const int16_t kPlaces[][2] = {{0, 0}, {5, 3}, {-7, -2}, {300, 190}, {-32000, 100}};
    const auto& at = kPlaces[size / 5 % 5];
    fuzzing::Run([&] { import::ImportBmp("fuzz", at[0], at[1]); });
    FUZZ_CHECK(fuzzing::NothingPastVideoMemory());
    return 0;
}
