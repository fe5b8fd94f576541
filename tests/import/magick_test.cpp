// Files written by ImageMagick at test time, decoded by the reader and by ImageMagick itself: the
// two decodes must agree pixel for pixel in the 24- and 32-bit formats, where a packed pixel is
// the file's colour exactly.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support.h"

namespace import {
namespace {

using gfx::PixelFormat;
using test::ImportTest;

bool HaveConvert() {
    return std::system("command -v convert >/dev/null 2>&1") == 0;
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

}  // namespace
}  // namespace import
