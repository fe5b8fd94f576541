// The PCX reader: run-length rows of one or three planes, the palette at the end, any header;
// every file is drawn, refused or skipped, and nothing is drawn past video memory.

#include <cstddef>
#include <cstdint>

#include "image_file.h"
#include "import/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::DrawImageFile(data, size, "FUZZ.PCX", [](int16_t x, int16_t y) {
        // The name makes ImportPcx take the file as PCX; a file whose content is another format
        // is drawn by that format's row, as a program drawing any picture draws it. Either way a
        // file the probe passes never ends the program.
        const import::ImageProbe probe = fuzzing::ProbeImageFile("fuzz.pcx");
        if (probe.format == "PCX") {
            FUZZ_CHECK(fuzzing::Run([&] { import::ImportPcx("fuzz", x, y); }) || !probe.drawable);
        } else {
            FUZZ_CHECK(fuzzing::Run([&] { import::DrawImage(probe, "fuzz.pcx", x, y); }) ||
                       !probe.drawable);
        }
    });
    return 0;
}
