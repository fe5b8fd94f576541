// The BMP, ICO and CUR reader: any file is drawn, refused with "Unknown type." or skipped, and
// nothing is drawn past video memory.

#include <cstddef>
#include <cstdint>

#include "image_file.h"
#include "import/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::DrawImageFile(data, size, "FUZZ.BMP", [](int16_t x, int16_t y) {
        // The name makes ImportBmp take the file as BMP; a file whose content is another format
        // is drawn by that format's row, as a program drawing any picture draws it. Either way a
        // file the probe passes never ends the program.
        const import::ImageProbe probe = fuzzing::ProbeImageFile("fuzz.bmp");
        if (probe.format == "BMP") {
            FUZZ_CHECK(fuzzing::Run([&] { import::ImportBmp("fuzz", x, y); }) || !probe.drawable);
        } else {
            FUZZ_CHECK(fuzzing::Run([&] { import::DrawImage(probe, "fuzz.bmp", x, y); }) ||
                       !probe.drawable);
        }
    });
    return 0;
}
