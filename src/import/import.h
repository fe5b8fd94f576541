#pragma once
// The image readers: each reads one file from the DOS current directory and draws it straight
// onto the current target (a video page or an expanded-memory layer) with its top-left pixel at
// (x, y), row by row; no decoded image is kept.
//
// What the readers share is here too: the name completion of each reader, the fatal path for a
// rejected file, the VGA DAC writes of the 8-bit mode and the table of packed pixels that a
// file's palette becomes in the direct-colour modes.

#include <array>
#include <cstdint>
#include <string>

namespace import {

// Draws a BMP file (1, 4, 8 or 24 bits, uncompressed; 40-byte and longer info headers, bottom-up
// and top-down rows), or one image of an ICO or CUR file (the first of 8 bits, else 4, else 1).
// An empty name draws nothing; a name without a "." gets ".bmp" after its trailing spaces are
// removed. A missing file is the run-time error "File not found: NAME"; a file that is not a
// BMP, ICO or CUR file, or whose header does not hold together, ends the program with
// "Unknown type." (FailImport). Other depths, and a 24-bit image in the 8-bit mode, draw nothing.
void ImportBmp(const std::string& name, const int16_t& x, const int16_t& y);

// ---------------------------------------------------------------------------------------------
// Shared by the readers

// Name completion: BMP: no "." anywhere -> trailing spaces removed, ".bmp" appended. PCX: no "."
// anywhere -> ".PCX" appended. GIF: unless the last four characters are ".GIF" in any case,
// ".GIF" appended.
std::string CompleteBmpName(const std::string& name);
std::string CompletePcxName(const std::string& name);
std::string CompleteGifName(const std::string& name);

// The fatal path of a rejected file: the message is drawn with the current font at (0, 0) of
// the current target, and of the page on display when the target is another one, and printed on
// the console; the file (a DOS handle, 0 for none) is closed, a key is waited for (a run without
// input does not wait), the text screen restored and the program ended with status 1.
[[noreturn]] void FailImport(const std::string& message, uint16_t fileHandle);

// The VGA DAC of the 8-bit mode. SetDacColor writes the index to port 3C8h, then the three
// 6-bit components to 3C9h; WriteDacRun writes 0 to 3C7h and 3C8h, then `entries` red-green-blue
// triplets in order, each component divided by 4.
void SetDacColor(uint8_t index, uint8_t red6, uint8_t green6, uint8_t blue6);
void WriteDacRun(const uint8_t* rgb, uint16_t entries);
// 8-bit components to the DAC's 6 bits: c / 4 (BMP, GIF), and floor(c / 4.05) in single
// precision (PCX: 255 becomes 62).
inline uint8_t DacLevel(uint8_t c) {
    return static_cast<uint8_t>(c >> 2);
}
uint8_t PcxDacLevel(uint8_t c);

// A file's palette in a direct-colour mode: one 32-bit entry per palette index.
using PixelTable = std::array<uint32_t, 256>;

}  // namespace import
