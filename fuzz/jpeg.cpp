// The host's JPEG reader, reached as a program reaches any picture: the probe chooses the row,
// and a file it passes is drawn without ending the program; any file is drawn or refused, and
// nothing is drawn past video memory.

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "image_file.h"
#include "import/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        host::RegisterImageReaders();
        return true;
    }();
    (void)registered;
    fuzzing::DrawImageFile(data, size, "FUZZ.JPG", [](int16_t x, int16_t y) {
        fuzzing::DrawThroughRegistry("fuzz.jpg", x, y);
    });
    return 0;
}
