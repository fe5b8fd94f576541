#pragma once
// Shared inside the import module: the readers' name rule and outcome, the registry's built-in
// rows, and a buffered forward reader over a DOS file.

#include <cstdint>
#include <string>
#include <vector>

#include "import/import.h"
#include "platform/platform.h"

namespace import::detail {

using import::ImageFile;

// The outcome the readers leave for LastRead(): reset as a reader starts, and the first problem
// a reader notes is kept.
void StartRead();
void NoteProblem(const std::string& problem);

// A probe's refusal: not drawable, and why.
void Refuse(ImageProbe& probe, const std::string& reason);

// The built-in rows of the registry, each defined beside its reader.
extern const ImageFormat kGifFormat;
extern const ImageFormat kBmpFormat;
extern const ImageFormat kIconFormat;
extern const ImageFormat kPcxFormat;
extern const ImageFormat kTgaFormat;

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
