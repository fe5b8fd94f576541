#pragma once
// Shared by the image-reader targets: the input becomes a file in the DOS directory (in memory)
// and is drawn on a 320 x 200 screen at one of the five depths, at one of five places (some
// across the edges); the input's length picks both, so that each seed keeps its depth while its
// bytes change. After the draw nothing may lie past video memory. One machine serves the whole
// process (machine.h).

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "ems/ems.h"
#include "gfx/gfx.h"
#include "import/import.h"
#include "input.h"
#include "machine.h"
#include "platform/platform.h"
#include "svga/svga.h"
#include "toolkit/toolkit.h"
#include "video_guard.h"

namespace fuzzing {

// The header probe of the viewer on the same file: never an error, and a file it passes has a
// picture's size.
inline import::ImageProbe ProbeImageFile(const std::string& name) {
    import::ImageProbe probe = import::ProbeImage(name);
    // 16-bit sizes, or maxima: a PCX from row 0 to row 65535 has 65536 rows.
    FUZZ_CHECK(!probe.drawable || (probe.width >= 1 && probe.height >= 1 && probe.width <= 65536 &&
                                   probe.height <= 65536));
    return probe;
}

// The file as a program draws any picture: probed, then drawn by the row the probe chose (also
// when it refused the file, as a program may draw without asking). A file the probe passes
// never ends the program.
inline void DrawThroughRegistry(const std::string& name, int16_t x, int16_t y) {
    const import::ImageProbe probe = ProbeImageFile(name);
    FUZZ_CHECK(Run([&] { import::DrawImage(probe, name, x, y); }) || !probe.drawable);
}

// `emsPages` gives the machine an expanded-memory manager of that many pages (0: none); a
// target passes the same number for every input, so that a replayed input meets the same
// machine.
template <typename Draw>
void DrawImageFile(const uint8_t* data, size_t size, const std::string& file, Draw draw,
                   uint16_t emsPages = 0) {
    RunChecked(data, size, [&](const uint8_t* bytes, size_t count) {
        const auto& dir = ProcessDirectory();
        {
            std::ofstream out(dir / file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
        }
        // 256 KB hold one 320 x 200 page at 32 bits: the guard lies right behind the screen.
        static const platform::MachineConfig base = [&] {
            platform::MachineConfig c;
            c.dosDirectory = dir.string();
            c.videoMemoryKB = 256;
            c.emsPages = 0;
            c.vbeModes = platform::StandardVbeModes(256 * 1024);  // built once, not per reset
            return c;
        }();
        static platform::MachineConfig config = base;
        config.emsPages = emsPages;
        platform::SetHostHooks({});
        platform::ResetMachine(config);
        toolkit::ResetToolkit();
        static const int16_t kDepths[] = {8, 15, 16, 24, 32};
        int16_t bits = kDepths[count % 5];
        if (!Run([&] { svga::SetMode320x200(bits); })) return;
        static const int16_t kPlaces[][2] = {{0, 0}, {5, 3}, {-7, -2}, {300, 190}, {-32000, 100}};
        const auto& at = kPlaces[count / 5 % 5];
        Run([&] { draw(at[0], at[1]); });
        FUZZ_CHECK(NothingPastVideoMemory());
    });
}

}  // namespace fuzzing
