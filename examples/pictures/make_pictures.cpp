// make_pictures: writes the pictures the examples read, so that none is copied from elsewhere.
//
//   make_pictures DIR
//
// DIR/big.bmp       640 x 400, 24 bits: red grows to the right, green downwards, a white grid
//                   every 64 pixels (the layers example scrolls it)
// DIR/show/1-bars.bmp   200 x 150, 24 bits: eight colour bars
// DIR/show/2-rings.pcx  160 x 120, 8 bits, one plane: rings of a 256-colour palette
// DIR/show/3-tiles.gif  128 x 128, 8 bits: a checkerboard of 16 x 16 tiles in four colours
//
// The colours follow the formulas below, which the examples' tests check against.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/command_line.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

bool Save(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A 24-bit BMP, bottom row first; pixel(x, y) gives 00RRGGBBh.
template <typename F>
Bytes Bmp24(int width, int height, F pixel) {
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    Bytes b{'B', 'M'};
    Put32(b, 54 + rowBytes * height);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, width);
    Put32(b, height);
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = pixel(x, y);
            b.push_back(static_cast<uint8_t>(c));
            b.push_back(static_cast<uint8_t>(c >> 8));
            b.push_back(static_cast<uint8_t>(c >> 16));
        }
        b.resize(b.size() + rowBytes - width * 3, 0);
    }
    return b;
}

uint32_t BigPixel(int x, int y) {
    if (x % 64 == 0 || y % 64 == 0) return 0xFFFFFF;
    const uint32_t r = static_cast<uint32_t>(x * 255 / 639),
                   g = static_cast<uint32_t>(y * 255 / 399);
    return (r << 16) | (g << 8) | 0x40;
}

uint32_t BarPixel(int x, int) {
    static const uint32_t kBars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                      0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    return kBars[x * 8 / 200];
}

// One-plane 8-bit PCX: run-length rows, the 256-colour palette after a 0Ch byte at the end.
Bytes Pcx8(int width, int height) {
    Bytes b(128, 0);
    b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 8;
    auto set16 = [&](size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
    set16(8, width - 1);
    set16(10, height - 1);
    set16(12, 72);
    set16(14, 72);
    b[65] = 1;
    set16(66, width);  // bytes per line
    set16(68, 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width;) {
            const auto index = [&](int px) {
                return static_cast<uint8_t>(std::hypot(px - width / 2, y - height / 2)) & 0xF0;
            };
            const uint8_t v = index(x);
            int run = 1;
            while (x + run < width && run < 63 && index(x + run) == v) ++run;
            if (run > 1 || v >= 0xC0) b.push_back(static_cast<uint8_t>(0xC0 | run));
            b.push_back(v);
            x += run;
        }
    }
    b.push_back(0x0C);
    for (int i = 0; i < 256; ++i) {  // index i: a warm ramp, red i, green i / 2, blue 255 - i
        b.push_back(static_cast<uint8_t>(i));
        b.push_back(static_cast<uint8_t>(i / 2));
        b.push_back(static_cast<uint8_t>(255 - i));
    }
    return b;
}

// A GIF whose LZW stream never grows past 9-bit codes: every pixel is a literal code and a clear
// code comes before the table would need a tenth bit, the plainest stream a decoder must accept.
Bytes Gif8(int width, int height) {
    Bytes b{'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, width);
    Put16(b, height);
    b.push_back(0xF7);  // global table of 256 entries
    b.push_back(0);
    b.push_back(0);
    const uint32_t kColours[4] = {0x2040C0, 0xF0D020, 0x20A040, 0xE0E0E0};
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = kColours[i & 3];
        b.push_back(uint8_t(c >> 16)), b.push_back(uint8_t(c >> 8)), b.push_back(uint8_t(c));
    }
    b.push_back(0x2C);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, width);
    Put16(b, height);
    b.push_back(0);
    b.push_back(8);  // minimum code size
    Bytes data;
    uint32_t bits = 0, count = 0;
    auto emit = [&](uint32_t code) {
        bits |= code << count;
        count += 9;
        while (count >= 8) data.push_back(uint8_t(bits)), bits >>= 8, count -= 8;
    };
    int sinceClear = 0;
    emit(256);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            emit(static_cast<uint32_t>(((x / 16) + (y / 16)) % 4));
            if (++sinceClear == 250) emit(256), sinceClear = 0;
        }
    }
    emit(257);
    if (count > 0) data.push_back(uint8_t(bits));
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        b.push_back(static_cast<uint8_t>(n));
        b.insert(b.end(), data.begin() + static_cast<long>(at),
                 data.begin() + static_cast<long>(at + n));
    }
    b.push_back(0);
    b.push_back(0x3B);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes the pictures the examples read into a folder."};
    std::string folder;
    app.add_option("DIR", folder, "The folder to write into (made when missing)")->required();
    host::AddStandardFlags(app, "make_pictures");
    if (const int status = host::ParseToolCommandLine(app, argc, argv); status >= 0) return status;
    const std::filesystem::path dir = folder;
    std::filesystem::create_directories(dir / "show");
    const bool ok = Save(dir / "big.bmp", Bmp24(640, 400, BigPixel)) &&
                    Save(dir / "show/1-bars.bmp", Bmp24(200, 150, BarPixel)) &&
                    Save(dir / "show/2-rings.pcx", Pcx8(160, 120)) &&
                    Save(dir / "show/3-tiles.gif", Gif8(128, 128));
    if (!ok) std::cerr << "make_pictures: cannot write into " << dir << "\n";
    return ok ? 0 : 1;
}
