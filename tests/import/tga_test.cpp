// The TGA reader: files written by ImageMagick and by the test itself, each decoded by the reader
// and by ImageMagick, which must agree pixel for pixel; the drawing rules it shares with the BMP
// reader; and damaged headers, refused by the probe with a reason and never drawn past the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "gfx/support.h"
#include "import/import.h"
#include "magick.h"
#include "scratch.h"
#include "support.h"

namespace import {
namespace {

using Bytes = std::vector<uint8_t>;
using gfx::PixelFormat;
using test::ImportTest;

constexpr int kWidth = 37, kHeight = 23;
// A gradient with a disc and a box: smooth runs for the run-length packets and hard edges.
const char* const kScene =
    "-size 37x23 gradient:navy-orange -fill red -draw 'circle 10,10 15,15' "
    "-fill white -draw 'rectangle 20,3 30,8'";

class TgaTest : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        UseFormat(PixelFormat::Rgb32);
    }
    std::string Path(const std::string& name) const { return (directory / name).string(); }
    // The file drawn through the registry at (x, y), as a program draws any picture.
    ImageProbe Draw(const std::string& name, int16_t x = 0, int16_t y = 0) {
        const ImageProbe probe = ProbeImage(name);
        DrawImage(probe, name, x, y);
        return probe;
    }
};

// The uncompressed 24-bit file ImageMagick writes of the scene, as bytes.
Bytes SceneTga(const std::string& path) {
    EXPECT_TRUE(test::Convert(std::string(kScene) + " -type TrueColor '" + path + "'"));
    return testing_support::ReadBytes(path);
}

// An 18-byte header of a true-colour image.
Bytes Header(uint8_t type, int width, int height, uint8_t bits, uint8_t descriptor) {
    Bytes h(18, 0);
    h[2] = type;
    h[12] = static_cast<uint8_t>(width);
    h[13] = static_cast<uint8_t>(width >> 8);
    h[14] = static_cast<uint8_t>(height);
    h[15] = static_cast<uint8_t>(height >> 8);
    h[16] = bits;
    h[17] = descriptor;
    return h;
}

TEST_F(TgaTest, ImageMagicksFilesDecodeAsImageMagickDecodesThem) {
    if (!test::HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    struct Case {
        const char* file;
        const char* options;  // after the scene
        int bits;
    } cases[] = {
        {"t24.tga", "-type TrueColor", 24},
        {"t24rle.tga", "-type TrueColor -compress RLE", 24},
        {"t24top.tga", "-type TrueColor -orient TopLeft", 24},
        {"t32.tga", "-type TrueColorAlpha", 32},
        {"t32rle.tga", "-type TrueColorAlpha -compress RLE", 32},
        {"t8.tga", "-type Palette", 8},
        {"t8rle.tga", "-type Palette -compress RLE", 8},
        {"t8few.tga", "-type Palette -colors 12 -compress RLE -orient TopLeft", 8},
        {"grey.tga", "-type Grayscale", 8},
        {"greyrle.tga", "-type Grayscale -compress RLE", 8},
    };
    for (const Case& c : cases) {
        for (const PixelFormat format : {PixelFormat::Rgb32, PixelFormat::Rgb24}) {
            UseFormat(format);
            test::ExpectImportedAsImageMagickDecodes(
                c.file, std::string(kScene) + " " + c.options, Path(c.file), kWidth, kHeight,
                [&] {
                    const ImageProbe probe = Draw(c.file);
                    EXPECT_EQ(probe.format, "TGA") << c.file;
                    EXPECT_EQ(probe.bits, c.bits) << c.file;
                    EXPECT_TRUE(LastRead().whole) << c.file << ": " << LastRead().problem;
                },
                "-auto-orient");
            // Nothing beside the picture.
            EXPECT_EQ(test::TargetPixel(kWidth, 0), test::Sentinel()) << c.file;
            EXPECT_EQ(test::TargetPixel(0, kHeight), test::Sentinel()) << c.file;
        }
    }
}

// Depths and orders ImageMagick does not write: 15- and 16-bit pixels, rows right to left and
// top-down, run-length packets that run on from one row into the next, made here from the
// scene's pixels and decoded by ImageMagick for the reference.
TEST_F(TgaTest, DepthsAndOrdersWrittenHereDecodeAsImageMagickDecodesThem) {
    if (!test::HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    std::vector<uint32_t> scene;  // 00RRGGBB, top row first
    SceneTga(Path("scene.tga"));
    ASSERT_TRUE(test::DecodeRgb(Path("scene.tga"), kWidth, kHeight, scene, "-auto-orient"));
    const auto pixel16 = [](uint32_t rgb) {
        const uint32_t r = (rgb >> 19) & 31, g = (rgb >> 11) & 31, b = (rgb >> 3) & 31;
        return static_cast<uint16_t>(r << 10 | g << 5 | b);
    };
    struct Case {
        const char* file;
        uint8_t bits;
        bool runLength, topDown, rightToLeft;
    } cases[] = {
        {"d16.tga", 16, false, false, false},   {"d15.tga", 15, false, true, false},
        {"d16rle.tga", 16, true, false, false}, {"rtl.tga", 24, false, false, true},
        {"rtlrle.tga", 24, true, true, true},
    };
    for (const Case& c : cases) {
        const uint8_t descriptor =
            static_cast<uint8_t>((c.topDown ? 0x20 : 0) | (c.rightToLeft ? 0x10 : 0));
        Bytes file = Header(c.runLength ? 10 : 2, kWidth, kHeight, c.bits, descriptor);
        // The pixels in file order.
        Bytes pixels;
        for (int r = 0; r < kHeight; ++r) {
            const int row = c.topDown ? r : kHeight - 1 - r;
            for (int i = 0; i < kWidth; ++i) {
                const int col = c.rightToLeft ? kWidth - 1 - i : i;
                const uint32_t rgb = scene[static_cast<size_t>(row * kWidth + col)];
                if (c.bits == 24) {
                    pixels.insert(pixels.end(),
                                  {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                                   static_cast<uint8_t>(rgb >> 16)});
                } else {
                    const uint16_t v = pixel16(rgb);
                    pixels.insert(pixels.end(),
                                  {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
                }
            }
        }
        const size_t bytes = c.bits == 24 ? 3 : 2;
        if (!c.runLength) {
            file.insert(file.end(), pixels.begin(), pixels.end());
        } else {
            // Runs of equal pixels and raw packets alike, of up to 128 pixels across row ends.
            const size_t count = pixels.size() / bytes;
            for (size_t at = 0; at < count;) {
                size_t run = 1;
                while (at + run < count && run < 128 &&
                       std::equal(pixels.begin() + static_cast<long>(at * bytes),
                                  pixels.begin() + static_cast<long>((at + 1) * bytes),
                                  pixels.begin() + static_cast<long>((at + run) * bytes))) {
                    ++run;
                }
                if (run > 1) {
                    file.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
                    file.insert(file.end(), pixels.begin() + static_cast<long>(at * bytes),
                                pixels.begin() + static_cast<long>((at + 1) * bytes));
                    at += run;
                    continue;
                }
                const size_t raw = std::min<size_t>(count - at, 100);
                file.push_back(static_cast<uint8_t>(raw - 1));
                file.insert(file.end(), pixels.begin() + static_cast<long>(at * bytes),
                            pixels.begin() + static_cast<long>((at + raw) * bytes));
                at += raw;
            }
        }
        WriteFile(c.file, file);
        std::vector<uint32_t> expected;
        ASSERT_TRUE(test::DecodeRgb(Path(c.file), kWidth, kHeight, expected, "-auto-orient"))
            << c.file;
        UseFormat(PixelFormat::Rgb32);
        Draw(c.file);
        EXPECT_TRUE(LastRead().whole) << c.file;
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (gfx::test::VramPixel(x, y) != expected[static_cast<size_t>(y * kWidth + x)] &&
                    ++wrong <= 3) {
                    ADD_FAILURE() << c.file << " at " << x << "," << y << ": "
                                  << gfx::test::VramPixel(x, y) << " expected "
                                  << expected[static_cast<size_t>(y * kWidth + x)];
                }
            }
        }
        EXPECT_EQ(wrong, 0) << c.file;
    }
}

// A 4 x 3 colour-mapped image, top row first, whose map (red, green, blue) starts at index 2:
// pixel i (row by row) has value 2 + i % 3.
Bytes MappedFile() {
    Bytes file = Header(1, 4, 3, 8, 0x20);
    file[1] = 1;
    file[3] = 2;  // first entry's index
    file[5] = 3;  // entries
    file[7] = 24;
    for (const uint32_t rgb : {0xFF0000u, 0x00FF00u, 0x0000FFu}) {
        file.insert(file.end(), {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                                 static_cast<uint8_t>(rgb >> 16)});
    }
    for (int i = 0; i < 12; ++i) file.push_back(static_cast<uint8_t>(2 + i % 3));
    return file;
}

// The rules of the BMP reader: the transparent key, the translucency level and the clip apply to
// every row, which lands at (x, y) and is cut at the target's edges; in the 8-bit mode the map
// goes into the DAC at its own indices and the values are drawn as they are.
TEST_F(TgaTest, DrawnByTheRulesOfTheBmpReader) {
    WriteFile("mapped.tga", MappedFile());
    const uint32_t red = gfx::RgbToPixel(255, 0, 0), green = gfx::RgbToPixel(0, 255, 0);
    // Placed, with the key on green: green pixels leave the target as it was.
    gfx::SetTransparentColor(gfx::PixelToColor(green));
    Draw("mapped.tga", 10, 20);
    gfx::SetTransparentColor(gfx::kNoColor);
    EXPECT_EQ(test::TargetPixel(10, 20), red);
    EXPECT_EQ(test::TargetPixel(11, 20), test::Sentinel());
    EXPECT_EQ(test::TargetPixel(12, 22), test::Sentinel());  // green too
    EXPECT_EQ(test::TargetPixel(13, 22), gfx::RgbToPixel(0, 0, 255));
    EXPECT_EQ(test::TargetPixel(9, 20), test::Sentinel());
    EXPECT_EQ(test::TargetPixel(14, 20), test::Sentinel());
    // Clipped: only columns 1 and 2 and row 1 of the clip are drawn.
    UseFormat(PixelFormat::Rgb32);
    gfx::SetClip(1, 1, 3, 2);
    Draw("mapped.tga", 0, 0);
    gfx::SetClip(0, 0, 320, 200);
    EXPECT_EQ(test::TargetPixel(0, 1), test::Sentinel());
    EXPECT_EQ(test::TargetPixel(1, 1), gfx::RgbToPixel(0, 0, 255));
    EXPECT_EQ(test::TargetPixel(2, 1), red);
    EXPECT_EQ(test::TargetPixel(3, 1), test::Sentinel());
    EXPECT_EQ(test::TargetPixel(1, 0), test::Sentinel());
    EXPECT_EQ(test::TargetPixel(1, 2), test::Sentinel());
    // Across the top-left corner, and across the bottom-right one.
    UseFormat(PixelFormat::Rgb32);
    Draw("mapped.tga", -2, -1);
    EXPECT_EQ(test::TargetPixel(0, 0), red);                         // image pixel (2, 1)
    EXPECT_EQ(test::TargetPixel(1, 1), gfx::RgbToPixel(0, 0, 255));  // image pixel (3, 2)
    UseFormat(PixelFormat::Rgb32);
    Draw("mapped.tga", 318, 198);
    EXPECT_EQ(test::TargetPixel(319, 199), gfx::RgbToPixel(0, 0, 255));  // image pixel (1, 1)
    EXPECT_EQ(test::TargetPixel(318, 198), red);
    // Translucent: half of the colour over the target, as a BMP's span blends.
    UseFormat(PixelFormat::Rgb32);
    WriteFile("m.bmp", test::BmpBytes([] {
                  test::Image image;
                  image.width = 4;
                  image.height = 3;
                  image.bits = 24;
                  image.pixel = [](int col, int) { return col == 0 ? 0xFF0000u : 0x0000FFu; };
                  return image;
              }()));
    gfx::SetTranslucency(2);
    ImportBmp("m.bmp", 0, 10);
    Draw("mapped.tga", 0, 0);
    gfx::SetTranslucency(0);
    EXPECT_EQ(test::TargetPixel(0, 0), test::TargetPixel(0, 10));
    // The 8-bit mode: values 2 to 4 drawn as they are, the map at DAC entries 2 to 4.
    UseFormat(PixelFormat::Indexed8);
    Draw("mapped.tga", 0, 0);
    EXPECT_EQ(test::TargetPixel(0, 0), 2u);
    EXPECT_EQ(test::TargetPixel(2, 0), 4u);
    const auto dac = [](uint8_t index) {
        const auto& p = platform::DacPalette();
        return uint32_t{p[3 * index]} << 16 | uint32_t{p[3 * index + 1]} << 8 | p[3 * index + 2];
    };
    EXPECT_EQ(dac(2), 63u << 16);
    EXPECT_EQ(dac(3), 63u << 8);
    EXPECT_EQ(dac(4), 63u);
    // True colour is not drawn in the 8-bit mode.
    WriteFile("t.tga", [] {
        Bytes f = Header(2, 2, 2, 24, 0);
        f.resize(f.size() + 12, 0x80);
        return f;
    }());
    UseFormat(PixelFormat::Indexed8);
    const ImageProbe probe = Draw("t.tga");
    EXPECT_TRUE(probe.trueColour);
    EXPECT_EQ(test::TargetPixel(0, 0), test::Sentinel());
}

// Headers that do not hold together are refused by the probe with a reason and draw nothing;
// a file cut inside its pixels is drawn as far as it goes and said to be cut.
TEST_F(TgaTest, DamagedFilesAreRefusedOrDrawnAsFarAsTheyGo) {
    const Bytes good = MappedFile();
    struct Case {
        const char* what;
        std::function<void(Bytes&)> mend;
        const char* reason;  // part of the probe's reason; "" for a file that is drawn
    } cases[] = {
        {"image type 0", [](Bytes& f) { f[2] = 0; }, "holds no image"},
        {"image type 32", [](Bytes& f) { f[2] = 32; }, "type 32 is not supported"},
        {"colour map type 2", [](Bytes& f) { f[1] = 2; }, "colour map type"},
        {"mapped without a map", [](Bytes& f) { f[1] = 0; }, "without a colour map"},
        {"map entries of 8 bits", [](Bytes& f) { f[7] = 8; }, "8-bit entries"},
        {"16-bit indices", [](Bytes& f) { f[16] = 16; }, "16-bit indices"},
        {"width 0", [](Bytes& f) { f[12] = 0; }, "is not a picture's"},
        {"width 32768", [](Bytes& f) { f[12] = 0, f[13] = 0x80; }, "is not a picture's"},
        {"height 65535", [](Bytes& f) { f[14] = 0xFF, f[15] = 0xFF; }, "is not a picture's"},
        {"map longer than the file", [](Bytes& f) { f[5] = 0xFF, f[6] = 0xFF; },
         "ends inside its colour map"},
        {"ID longer than the file", [](Bytes& f) { f[0] = 255; }, "ends inside its colour map"},
        {"header cut", [](Bytes& f) { f.resize(10); }, "ends inside its header"},
        {"interleaved", [](Bytes& f) { f[17] |= 0x40; }, "interleaved"},
        {"pixels cut", [](Bytes& f) { f.resize(f.size() - 5); }, ""},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        Bytes file = good;
        c.mend(file);
        WriteFile("bad.tga", file);
        const ImageProbe probe = ProbeImage("bad.tga");
        EXPECT_EQ(probe.format, "TGA") << c.what;
        if (*c.reason != '\0') {
            EXPECT_FALSE(probe.drawable) << c.what;
            EXPECT_NE(probe.reason.find(c.reason), std::string::npos)
                << c.what << ": " << probe.reason;
        } else {
            EXPECT_TRUE(probe.drawable) << c.what << ": " << probe.reason;
        }
        // Drawn anyway (a program may not ask the probe): nothing for a refused header, the
        // rows the file holds for a cut one.
        EXPECT_EQ(EndStatus([&] { DrawImage(probe, "bad.tga", 0, 0); }), -1) << c.what;
        const auto direct = ImageFormats();
        if (*c.reason != '\0') {
            for (const ImageFormat* row : direct) {
                if (std::string(row->name) == "TGA") row->draw("bad.tga", 0, 0);
            }
            EXPECT_EQ(test::TargetPixel(0, 0), test::Sentinel()) << c.what;
        } else {
            EXPECT_EQ(test::TargetPixel(0, 0), gfx::RgbToPixel(255, 0, 0)) << c.what;
            EXPECT_EQ(test::TargetPixel(3, 2), test::Sentinel()) << c.what;
            EXPECT_FALSE(LastRead().whole) << c.what;
        }
    }
    // Run-length data that ends inside a packet.
    UseFormat(PixelFormat::Rgb32);
    Bytes rle = Header(10, 4, 2, 24, 0x20);
    rle.insert(rle.end(), {0x83, 0, 0, 255, 0x02, 0, 255, 0});  // 4 red, then 3 raw cut short
    WriteFile("cut.tga", rle);
    Draw("cut.tga");
    EXPECT_EQ(test::TargetPixel(3, 0), gfx::RgbToPixel(255, 0, 0));
    EXPECT_EQ(test::TargetPixel(0, 1), gfx::RgbToPixel(0, 255, 0));
    EXPECT_EQ(test::TargetPixel(1, 1), test::Sentinel());
    EXPECT_EQ(LastRead().problem, "the file ends inside the image data");
}

}  // namespace
}  // namespace import
