// Files written by ImageMagick at test time, decoded by the reader and by ImageMagick itself: the
// two decodes must agree pixel for pixel in the 24- and 32-bit formats, where a packed pixel is
// the file's colour exactly.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support.h"

namespace import {
namespace {

using gfx::PixelFormat;
using test::ImportTest;

bool HaveConvert() {
    return testing_support::kRunsPrograms && std::system("command -v convert >/dev/null 2>&1") == 0;
}

// The output of a shell command, as bytes.
std::vector<uint8_t> CommandOutput(const std::string& command) {
    std::vector<uint8_t> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    uint8_t buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.insert(out.end(), buffer, buffer + n);
    }
    pclose(pipe);
    return out;
}

class MagickTest : public ImportTest {
protected:
    void SetUp() override {
        if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
        ImportTest::SetUp();
    }
    std::string Path(const std::string& name) const { return (directory / name).string(); }
};

TEST_F(MagickTest, DecodesAsImageMagickDoes) {
    // A gradient with a disc and a box: smooth runs and hard edges, at an odd width.
    const std::string scene =
        "-size 37x23 gradient:navy-orange -fill red -draw 'circle 10,10 15,15' "
        "-fill white -draw 'rectangle 20,3 30,8'";
    struct Case {
        const char* file;
        const char* options;  // after the scene
    } cases[] = {
        {"t24.bmp", "-type TrueColor BMP3:"},   // 24 bits, 40-byte header
        {"t24v5.bmp", "-type TrueColor BMP:"},  // 24 bits, 124-byte header
        {"t8.bmp",
         "-colors 200 -type Palette -compress None BMP3:"},  // 8 bits, a short colour table
        {"t8v5.bmp", "-colors 200 -type Palette -compress None BMP:"},
        {"t4.bmp", "-colors 12 -type Palette BMP3:"},  // 4 bits
        {"t1.bmp", "-monochrome BMP3:"},               // 1 bit, black and white
        {"t8.ico", "-colors 200 ICO:"},                // an 8-bit icon
        {"t4.ico", "-colors 12 -type Palette ICO:"},   // a 4-bit icon
    };
    for (const Case& c : cases) {
        const std::string file = Path(c.file);
        ASSERT_EQ(std::system(("convert " + scene + " " + c.options + "'" + file + "'").c_str()), 0)
            << c.file;
        const std::vector<uint8_t> rgb = CommandOutput("convert '" + file + "' -depth 8 rgb:-");
        ASSERT_EQ(rgb.size(), 37u * 23 * 3) << c.file;
        for (const PixelFormat format : {PixelFormat::Rgb32, PixelFormat::Rgb24}) {
            UseFormat(format);
            ImportBmp(c.file, 5, 6);
            int differences = 0;
            std::string first;
            for (int y = 0; y < 23; ++y) {
                for (int x = 0; x < 37; ++x) {
                    const uint8_t* p = rgb.data() + 3 * (static_cast<size_t>(y) * 37 + x);
                    const uint32_t expected = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
                    const uint32_t got = test::TargetPixel(5 + x, 6 + y);
                    if (got != expected && differences++ == 0) {
                        first = std::to_string(x) + "," + std::to_string(y) + " expected " +
                                std::to_string(expected) + " got " + std::to_string(got);
                    }
                }
            }
            EXPECT_EQ(differences, 0) << c.file << " format " << int(format) << ": " << first;
            // Nothing beside the image.
            EXPECT_EQ(test::TargetPixel(5 + 37, 6), test::Sentinel()) << c.file;
            EXPECT_EQ(test::TargetPixel(5, 6 + 23), test::Sentinel()) << c.file;
        }
    }
}

// The image ImageMagick decodes, RGBA, top row first.
std::vector<uint8_t> DecodeRgba(const std::string& file) {
    return CommandOutput("convert '" + file + "' -depth 8 rgba:-");
}

// 1-bit images are drawn in their table's two colours (a red and blue bitmap, a yellow and black
// cursor), by ImportBmp and through the registry alike, in the 8-bit mode through DAC entries 0
// and 1.
TEST_F(MagickTest, TwoColourImagesDrawTheirTablesColours) {
    struct Case {
        const char* file;
        const char* options;
        int width, height;
    } cases[] = {
        {"rb.bmp",
         "-size 16x8 xc:red -fill blue -draw 'rectangle 0,0 5,7' -type Palette -colors 2 BMP3:", 16,
         8},
        {"odd.bmp",
         "-size 21x5 xc:blue -fill red -draw 'rectangle 0,0 10,2' -type Palette -colors 2 BMP3:",
         21, 5},
        {"y.cur", "-size 16x16 xc:yellow -fill black -draw 'rectangle 0,0 5,7' -colors 2 CUR:", 16,
         16},
    };
    for (const Case& c : cases) {
        const std::string file = Path(c.file);
        ASSERT_EQ(std::system(("convert " + std::string(c.options) + "'" + file + "'").c_str()), 0)
            << c.file;
        ASSERT_EQ(CommandOutput("convert '" + file + "' -format %z info:"),
                  std::vector<uint8_t>({'1'}))
            << c.file << " is not a 1-bit file";
        const std::vector<uint8_t> rgb = CommandOutput("convert '" + file + "' -depth 8 rgb:-");
        ASSERT_EQ(rgb.size(), size_t(c.width) * c.height * 3) << c.file;
        for (const bool registry : {false, true}) {
            UseFormat(PixelFormat::Rgb32);
            if (registry) {
                DrawImage(ProbeImage(c.file), c.file, 0, 0);
            } else {
                ImportBmp(c.file, 0, 0);
            }
            int differences = 0;
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    const uint8_t* p = rgb.data() + 3 * (size_t(y) * c.width + x);
                    const uint32_t expected = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
                    differences += test::TargetPixel(x, y) != expected;
                }
            }
            EXPECT_EQ(differences, 0) << c.file << (registry ? " through the registry" : "");
            EXPECT_EQ(test::TargetPixel(c.width, 0), test::Sentinel()) << c.file;
        }
        // The 8-bit mode: indices 0 and 1, whose DAC entries are the table's colours.
        UseFormat(PixelFormat::Indexed8);
        ImportBmp(c.file, 0, 0);
        const auto& dac = platform::DacPalette();
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const uint32_t index = test::TargetPixel(x, y);
                ASSERT_LE(index, 1u) << c.file;
                const uint8_t* p = rgb.data() + 3 * (size_t(y) * c.width + x);
                ASSERT_EQ(dac[3 * index], p[0] / 4) << c.file << " at " << x << "," << y;
                ASSERT_EQ(dac[3 * index + 2], p[2] / 4) << c.file << " at " << x << "," << y;
            }
        }
    }
}

// An icon's AND mask is its transparency through the registry (masked pixels leave the target
// as it was, where ImageMagick decodes them transparent); ImportBmp draws the opaque square.
TEST_F(MagickTest, IconMasksAreTransparencyThroughTheRegistry) {
    for (const uint16_t bits : {uint16_t{8}, uint16_t{4}, uint16_t{1}}) {
        test::Image image;
        image.width = 13;  // mask rows of 4 bytes with padding bits
        image.height = 9;
        image.bits = bits;
        image.palette = test::TestPalette(1u << bits);
        image.pixel = [bits](int col, int row) {
            return static_cast<uint32_t>(col * 5 + row * 3) % (1u << bits);
        };
        std::vector<uint8_t> bytes = test::IconBytes({image});
        // The mask: a corner triangle and a column, bottom row first like the colour rows.
        const size_t maskAt = 6 + 16 + 40 + 4 * image.palette.size() +
                              size_t{test::RowBytes(image.width, bits)} * image.height;
        const auto masked = [](int col, int row) { return col + row < 5 || col == 9; };
        for (int row = 0; row < image.height; ++row) {
            const size_t at =
                maskAt + size_t{test::RowBytes(image.width, 1)} * (image.height - 1 - row);
            for (int col = 0; col < image.width; ++col) {
                if (masked(col, row))
                    bytes[at + col / 8] |= static_cast<uint8_t>(0x80 >> (col % 8));
            }
        }
        ASSERT_EQ(bytes.size(), maskAt + size_t{test::RowBytes(image.width, 1)} * image.height);
        WriteFile("m.ico", bytes);
        const std::vector<uint8_t> rgba = DecodeRgba(Path("m.ico"));
        ASSERT_EQ(rgba.size(), size_t(image.width) * image.height * 4) << bits;
        for (const bool registry : {true, false}) {
            UseFormat(PixelFormat::Rgb32);
            if (registry) {
                DrawImage(ProbeImage("m.ico"), "m.ico", 2, 3);
            } else {
                ImportBmp("m.ico", 2, 3);
            }
            int differences = 0;
            for (int y = 0; y < image.height; ++y) {
                for (int x = 0; x < image.width; ++x) {
                    const uint8_t* p = rgba.data() + 4 * (size_t(y) * image.width + x);
                    ASSERT_EQ(p[3] == 0, masked(x, y)) << "ImageMagick's mask at " << x << "," << y;
                    const uint32_t colour = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
                    bool drawn = false;
                    const uint32_t opaque = test::ExpectedPixel(image, x, y, drawn);
                    const uint32_t expected = registry && p[3] == 0 ? test::Sentinel()
                                              : registry            ? colour
                                                                    : opaque;
                    differences += test::TargetPixel(2 + x, 3 + y) != expected;
                }
            }
            EXPECT_EQ(differences, 0)
                << bits << "-bit icon" << (registry ? " through the registry" : "");
        }
    }
}

}  // namespace
}  // namespace import
