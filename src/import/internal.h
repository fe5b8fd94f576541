#pragma once
// Shared inside the import module: an image file opened for reading, and positioned reads that
// never go past its end.

#include <cstdint>
#include <string>

namespace import::detail {

struct ImageFile {
    uint16_t handle = 0;  // DOS handle; 0 when nothing is open
    uint32_t size = 0;    // bytes in the file
};

// Opens the file for reading only: reading never creates a file, and a missing one is the
// run-time error "File not found: NAME".
ImageFile OpenImage(const std::string& name);
void CloseImage(ImageFile& file);

// Reads up to `count` bytes from `position` into `buffer` (through DOS function 3Fh) and returns
// how many there were: fewer at the end of the file, none from a position past it. The bytes of
// the buffer after those read are left as they were.
uint32_t ReadAt(const ImageFile& file, uint64_t position, void* buffer, uint32_t count);

// Little-endian fields of a header read into memory.
inline uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Dword(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace import::detail
