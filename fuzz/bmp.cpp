// The BMP, ICO and CUR reader: any file is drawn, refused with "Unknown type." or skipped, and
// nothing is drawn past video memory.

#include <cstddef>
#include <cstdint>

#include "image_file.h"
#include "import/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::DrawImageFile(data, size, "FUZZ.BMP", [](int16_t x, int16_t y) {
        // A file the probe passes is one the reader draws without ending the program.
        const bool drawable = fuzzing::ProbeImageFile("fuzz.bmp").drawable;
        FUZZ_CHECK(fuzzing::Run([&] { import::ImportBmp("fuzz", x, y); }) || !drawable);
    });
    return 0;
}
