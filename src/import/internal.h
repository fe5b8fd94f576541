#pragma once
// Shared inside the import module: an image file opened for reading, and positioned reads that
// never go past its end.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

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

// Which part of the BMP reader a name selects: its last extension when that is ".bmp", ".ico" or
// ".cur" (any case), else ".bmp" anywhere in it, else ".ico" or ".cur" anywhere; None otherwise.
enum class BmpNameKind { None, Bitmap, Icon, Cursor };
BmpNameKind BmpKindOfName(const std::string& name);

// Little-endian fields of a header read into memory.
using platform::LittleDword;
using platform::LittleWord;
inline uint16_t Word(const uint8_t* p) {
    return LittleWord(p);
}
inline uint32_t Dword(const uint8_t* p) {
    return LittleDword(p);
}

// A file read forward from a position through a buffer, refilled by DOS function 3Fh; `base`
// is the file position of buffer[0].
struct FileReader {
    uint16_t file = 0;
    uint32_t base = 0;
    uint32_t length = 0;  // bytes in the buffer
    uint32_t at = 0;      // the next of them
    bool ended = false;   // the file gave no more bytes: it is not asked again
    std::vector<uint8_t> buffer = std::vector<uint8_t>(32768);
};

// Positions the file at `position` and the reader there, its buffer empty.
void StartReader(FileReader& r, uint16_t file, uint32_t position);
// The file position of the next byte.
uint32_t Position(const FileReader& r);
// The next byte into `value`; false at the end of the file.
bool TakeByte(FileReader& r, uint8_t& value);
// The next byte, or 0 at and past the end of the file.
uint8_t NextByte(FileReader& r);
// Up to `count` bytes into `destination`; the number taken (fewer only at the end of the file).
uint32_t TakeBytes(FileReader& r, uint8_t* destination, uint32_t count);
// A little-endian word into `value`; false when the file ends before its two bytes.
bool TakeWord(FileReader& r, uint16_t& value);

}  // namespace import::detail
