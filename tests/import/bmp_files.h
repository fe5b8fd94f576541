#pragma once
// The tests' own writer of BMP, ICO and CUR bytes: any depth, header size, row order and colour
// table length, with every field open to a test that needs a broken file.

#include <cstdint>
#include <functional>
#include <vector>

namespace import::test {

inline void PutWord(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutDword(std::vector<uint8_t>& out, uint32_t v) {
    PutWord(out, v & 0xFFFF);
    PutWord(out, v >> 16);
}

inline void SetDword(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void SetWord(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 2; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One image. pixel(col, row) gives, with row 0 the top row, a palette index (1, 4, 8 bits) or
// 0x00RRGGBB (24 bits).
struct Image {
    int32_t width = 1;
    int32_t height = 1;  // rows of the picture (an icon's DIB height is twice this)
    uint16_t bits = 8;
    std::vector<uint32_t> palette;  // 0x00RRGGBB; written as given (no padding to the depth)
    std::function<uint32_t(int, int)> pixel = [](int, int) { return 0u; };
    uint32_t headerSize = 40;  // extra header bytes are zero
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    bool topDown = false;  // a negative height, the top row first
};

inline uint32_t RowBytes(int32_t width, uint16_t bits) {
    return static_cast<uint32_t>((static_cast<uint64_t>(width) * bits + 31) / 32 * 4);
}

// The info header, colour table and rows (and for an icon the mask rows, all clear).
inline std::vector<uint8_t> DibBytes(const Image& image, bool icon) {
    std::vector<uint8_t> out;
    const int32_t dibHeight = icon            ? 2 * image.height
                              : image.topDown ? -image.height
                                              : image.height;
    PutDword(out, image.headerSize);
    PutDword(out, static_cast<uint32_t>(image.width));
    PutDword(out, static_cast<uint32_t>(dibHeight));
    PutWord(out, 1);
    PutWord(out, image.bits);
    PutDword(out, image.compression);
    PutDword(out, 0);  // image size
    PutDword(out, 2835);
    PutDword(out, 2835);
    PutDword(out, image.colorsUsed);
    PutDword(out, 0);
    out.resize(out.size() + (image.headerSize > 40 ? image.headerSize - 40 : 0), 0);
    for (const uint32_t c : image.palette) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c >> 16));
        out.push_back(0);
    }
    const uint32_t rowBytes = RowBytes(image.width, image.bits);
    for (int32_t i = 0; i < image.height; ++i) {
        const int row = image.topDown ? i : image.height - 1 - i;
        std::vector<uint8_t> bytes(rowBytes, 0);
        for (int col = 0; col < image.width; ++col) {
            const uint32_t v = image.pixel(col, row);
            switch (image.bits) {
                case 1:
                    if (v & 1) bytes[col / 8] |= static_cast<uint8_t>(0x80 >> (col % 8));
                    break;
                case 4:
                    bytes[col / 2] |= static_cast<uint8_t>((v & 15) << (col % 2 ? 0 : 4));
                    break;
                case 8:
                    bytes[col] = static_cast<uint8_t>(v);
                    break;
                case 24:
                    bytes[3 * col] = static_cast<uint8_t>(v);
                    bytes[3 * col + 1] = static_cast<uint8_t>(v >> 8);
                    bytes[3 * col + 2] = static_cast<uint8_t>(v >> 16);
                    break;
                default:
                    break;
            }
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    if (icon) out.resize(out.size() + RowBytes(image.width, 1) * image.height, 0);
    return out;
}

// A BMP file: the 14-byte file header (the data offset right after the table), then the DIB.
inline std::vector<uint8_t> BmpBytes(const Image& image) {
    const std::vector<uint8_t> dib = DibBytes(image, false);
    std::vector<uint8_t> out;
    PutWord(out, 0x4D42);
    PutDword(out, static_cast<uint32_t>(14 + dib.size()));
    PutWord(out, 0);
    PutWord(out, 0);
    const uint32_t headerSize = image.headerSize < 40 ? 40 : image.headerSize;
    PutDword(out, static_cast<uint32_t>(14 + headerSize + 4 * image.palette.size()));
    out.insert(out.end(), dib.begin(), dib.end());
    return out;
}

// An ICO (type 1) or CUR (type 2) file of the given images, in that order in the directory.
inline std::vector<uint8_t> IconBytes(const std::vector<Image>& images, uint16_t type = 1) {
    std::vector<uint8_t> out;
    PutWord(out, 0);
    PutWord(out, type);
    PutWord(out, static_cast<uint32_t>(images.size()));
    std::vector<std::vector<uint8_t>> dibs;
    for (const Image& image : images) dibs.push_back(DibBytes(image, true));
    uint32_t at = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<uint8_t>(images[i].width));
        out.push_back(static_cast<uint8_t>(images[i].height));
        out.push_back(0);
        out.push_back(0);
        PutWord(out, 1);
        PutWord(out, images[i].bits);
        PutDword(out, static_cast<uint32_t>(dibs[i].size()));
        PutDword(out, at);
        at += static_cast<uint32_t>(dibs[i].size());
    }
    for (const auto& dib : dibs) out.insert(out.end(), dib.begin(), dib.end());
    return out;
}

// A palette of n distinct colours.
inline std::vector<uint32_t> TestPalette(uint32_t n) {
    std::vector<uint32_t> palette;
    for (uint32_t i = 0; i < n; ++i) {
        palette.push_back(((i * 37 + 11) & 0xFF) << 16 | ((i * 91 + 5) & 0xFF) << 8 |
                          ((255 - i * 13) & 0xFF));
    }
    return palette;
}

}  // namespace import::test
