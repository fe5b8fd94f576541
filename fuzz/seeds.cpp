// Writes the seed corpora of the fuzz targets into a folder, one subfolder a target: font files,
// scripts and command lines as the project writes them, BMP, ICO and CUR files from the tests'
// own writer, and short call programs for the targets that read their input as calls.
//
//     fuzz_seeds OUT

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "import/bmp_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

fs::path out;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(out / target);
    std::ofstream file(out / target / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void Write(const std::string& target, const std::string& name, const std::string& text) {
    Write(target, name, Bytes(text.begin(), text.end()));
}

// A font file: the width and height words, then `glyphs` glyphs of height bytes.
Bytes Font(uint16_t width, uint16_t height, int glyphs) {
    Bytes bytes = {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                   static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)};
    for (int i = 0; i < glyphs * height; ++i) bytes.push_back(static_cast<uint8_t>(i * 37 + 5));
    return bytes;
}

// Words separated by zero bytes, as the command-line target reads them.
template <size_t N>
std::string Words(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// Call programs: bytes of a fixed generator, so that the seeds stay the same from run to run.
Bytes Calls(uint32_t seed, size_t size) {
    Bytes bytes;
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes.push_back(static_cast<uint8_t>(seed >> 24));
    }
    return bytes;
}

void Images() {
    using import::test::Image;
    const auto pattern = [](uint32_t colours) {
        return [colours](int c, int r) { return static_cast<uint32_t>((c * 3 + r * 5) % colours); };
    };
    int n = 0;
    for (const uint16_t bits : {1, 4, 8, 24}) {
        for (const bool topDown : {false, true}) {
            for (const uint32_t header : {40u, 108u, 124u}) {
                Image image;
                image.width = 13 + n % 4;
                image.height = 7 + n % 3;
                image.bits = bits;
                image.topDown = topDown;
                image.headerSize = header;
                if (bits <= 8) {
                    image.palette = import::test::TestPalette(1u << bits);
                    image.pixel = pattern(1u << bits);
                } else {
                    image.pixel = [](int c, int r) {
                        return static_cast<uint32_t>(c * 0x110000 + r * 0x001300 + 0x40);
                    };
                }
                Write("bmp", "image" + std::to_string(n++) + ".bmp", import::test::BmpBytes(image));
            }
        }
    }
    std::vector<Image> icons;
    for (const uint16_t bits : {1, 4, 8}) {
        Image image;
        image.width = image.height = 16;
        image.bits = bits;
        image.palette = import::test::TestPalette(1u << bits);
        image.pixel = pattern(1u << bits);
        icons.push_back(image);
    }
    Write("bmp", "icons.ico", import::test::IconBytes(icons, 1));
    Write("bmp", "cursor.cur", import::test::IconBytes({icons[1]}, 2));
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes the seed corpora of the fuzz targets, one subfolder a target."};
    std::string folder;
    app.add_option("OUT", folder, "The folder to write into (made when missing)")->required();
    host::AddStandardFlags(app, "fuzz_seeds");
    if (const int status = host::ParseToolCommandLine(app, argc, argv); status >= 0) return status;
    out = folder;

    Write("font_loader", "8x8", Font(8, 8, 256));
    Write("font_loader", "8x16", Font(8, 16, 256));
    Write("font_loader", "16x16-short", Font(16, 16, 20));
    Write("font_loader", "wide-tall", Font(300, 255, 2));
    Write("font_loader", "zero", Font(0, 0, 0));

    Write("script", "drag",
          "# drag the top window\n0 100 100 0\n1 100 100 1\n2 150 120 1\n"
          "3 150 120 0\n4 key\n");
    Write("script", "far", "4294967295 -2147483648 2147483647 65535\n\t7   key  # late\r\n");
    Write("script", "bad", "1 2 3\n");

    const std::string lines[] = {
        Words("--headless\0--scale\0"
              "2\0--fullscreen"),
        Words("--shot\0"
              "3:a.png\0--dump-vram\0"
              "1:v.bin\0--shot\0"
              "5:b.ppm"),
        Words("--vram\0"
              "1024\0--win-granularity\0"
              "4\0--ems-pages\0"
              "0"),
        Words("--no-vesa\0--no-mouse\0--clock\0"
              "86399\0--max-flips\0"
              "10"),
        Words("--script\0s.txt\0--dir\0.\0--help"),
    };
    int i = 0;
    for (const std::string& line : lines) Write("command_line", "line" + std::to_string(i++), line);

    for (uint32_t s = 0; s < 8; ++s) {
        for (const char* target : {"dos_files", "ems", "mouse", "drawing"}) {
            Write(target, "calls" + std::to_string(s), Calls(s * 7919 + 1, 32 + 24 * s));
        }
    }
    Images();
    // Descriptions of GIF files for the GIF target's own writer (any first byte but "G").
    for (uint32_t s = 0; s < 12; ++s) {
        Bytes description = Calls(s * 104729 + 3, 16 + 40 * s);
        if (description[0] == 'G') description[0] = 0;
        Write("gif", "described" + std::to_string(s), description);
    }
    return 0;
}
