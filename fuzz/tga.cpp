// The TGA reader, reached as a program reaches any picture: the probe chooses the row, and a file
// it passes is drawn without ending the program; any file is drawn or refused, and nothing is
// drawn past video memory.

#include <cstddef>
#include <cstdint>

#include "image_file.h"
#include "import/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::DrawImageFile(data, size, "FUZZ.TGA", [](int16_t x, int16_t y) {
        fuzzing::DrawThroughRegistry("fuzz.tga", x, y);
    });
    return 0;
}
