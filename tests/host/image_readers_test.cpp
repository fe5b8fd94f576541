// The host's image readers: PNG and JPEG files written by ImageMagick at test time are drawn
// through the registry as ImageMagick decodes them, pixel for pixel; PNG alpha is transparency
// and translucency; files cut short are drawn as far as they go and said to be cut.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "host/host.h"
#include "import/import.h"
#include "import/magick.h"
#include "import/support.h"
#include "scratch.h"

namespace host {
namespace {

using gfx::PixelFormat;
using import::test::ImportTest;

constexpr int kWidth = 37, kHeight = 23;
// A gradient with a disc and a box, as the other readers' comparisons use.
const char* const kScene =
    "-size 37x23 gradient:navy-orange -fill red -draw 'circle 10,10 15,15' "
    "-fill white -draw 'rectangle 20,3 30,8'";

class HostReaderTest : public ImportTest {
protected:
    void SetUp() override {
        if (!import::test::HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
        ImportTest::SetUp();
        RegisterImageReaders();
        UseFormat(PixelFormat::Rgb32);
    }
    std::string Path(const std::string& name) const { return (directory / name).string(); }
    import::ImageProbe Draw(const std::string& name, int16_t x = 0, int16_t y = 0) {
        const import::ImageProbe probe = import::ProbeImage(name);
    import::DrawImage(probe, name, x, y);
    return probe;
}
};  // namespace

TEST_F(HostReaderTest, PngAndJpegFilesDecodeAsImageMagickDecodesThem) {
    struct Case {
        const char* file;
        const char* options;  // after the scene
        const char* format;
        int bits;  // as the probe gives them
    } cases[] = {
        {"palette.png", "-colors 50 -type Palette -define png:color-type=3", "PNG", 8},
        {"rgb.png", "-depth 8 -type TrueColor -define png:color-type=2", "PNG", 24},
        {"grey.png", "-depth 8 -type Grayscale -define png:color-type=0", "PNG", 8},
        {"deep.png", "-depth 16 -define png:color-type=2", "PNG", 48},
        {"interlaced.png", "-depth 8 -interlace PNG -type TrueColor -define png:color-type=2",
         "PNG", 24},
        {"baseline.jpg", "-quality 85", "JPEG", 24},
        {"progressive.jpg", "-quality 70 -interlace JPEG", "JPEG", 24},
        {"grey.jpg", "-colorspace Gray", "JPEG", 8},
    };
    for (const Case& c : cases) {
        for (const PixelFormat format : {PixelFormat::Rgb32, PixelFormat::Rgb24}) {
            UseFormat(format);
            // JPEG: the reference is ImageMagick's own conversion of the file to PPM.
            const std::string reference = Path(std::string(c.file) + ".ppm");
            import::test::ExpectImportedAsImageMagickDecodes(
                c.file, std::string(kScene) + " " + c.options, Path(c.file), kWidth, kHeight,
                [&] {
                    ASSERT_TRUE(import::test::Convert("'" + Path(c.file) + "' '" + reference + "'"));
            const import::ImageProbe probe = Draw(c.file, 0, 0);
            EXPECT_EQ(probe.format, c.format) << c.file;
            EXPECT_EQ(probe.bits, c.bits) << c.file;
            EXPECT_TRUE(probe.drawable) << c.file << ": " << probe.reason;
            EXPECT_TRUE(import::LastRead().whole) << c.file << ": " << import::LastRead().problem;
        });
        std::vector<uint32_t> viaPpm;
        ASSERT_TRUE(import::test::DecodeRgb(reference, kWidth, kHeight, viaPpm)) << c.file;
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                wrong += gfx::test::VramPixel(x, y) != viaPpm[size_t(y) * kWidth + x];
            }
        }
        EXPECT_EQ(wrong, 0) << c.file << " against its PPM";
        EXPECT_EQ(import::test::TargetPixel(kWidth, 0), import::test::Sentinel()) << c.file;
        EXPECT_EQ(import::test::TargetPixel(0, kHeight), import::test::Sentinel()) << c.file;
    }
}
// Recognised by the content, whatever the name.
WriteFile("noext", testing_support::ReadBytes(Path("baseline.jpg")));
std::vector<uint32_t> baseline;
ASSERT_TRUE(import::test::DecodeRgb(Path("baseline.jpg"), kWidth, kHeight, baseline));
UseFormat(PixelFormat::Rgb32);
EXPECT_EQ(Draw("noext").format, "JPEG");
EXPECT_EQ(gfx::test::VramPixel(kWidth - 1, kHeight - 1), baseline.back());
}  // namespace host

// Alpha 0 leaves the target as it was; alpha 255 is opaque; alpha between blends at the level
// it stands for (weight alpha / 255 of 256ths), and under a translucency of the caller's at the
// product of both. ImageMagick writes the file; its RGBA decode is the reference.
TEST_F(HostReaderTest, PngAlphaIsTransparencyAndTranslucency) {
    // Columns of alpha 0, 255, 128 and 64 over a red and blue picture.
    ASSERT_TRUE(import::test::Convert(
        "-size 8x4 xc:red -fill blue -draw 'rectangle 4,0 7,3' \\( -size 2x4 xc:black -size 2x4 "
        "xc:white -size 2x4 xc:gray50 -size 2x4 'xc:rgb(64,64,64)' +append \\) -alpha off "
        "-compose CopyOpacity -composite PNG32:'" +
        Path("alpha.png") + "'"));
    ASSERT_TRUE(import::test::Convert("'" + Path("alpha.png") + "' -depth 8 rgba:'" +
                                      Path("alpha.rgba") + "'"));
    const std::vector<uint8_t> rgba = testing_support::ReadBytes(Path("alpha.rgba"));
    ASSERT_EQ(rgba.size(), 8u * 4 * 4);
    const uint32_t under = gfx::RgbToPixel(0x10, 0xE0, 0x30);  // the sentinel's colour
    for (const uint16_t callerLevel : {uint16_t{0}, uint16_t{128}}) {
        UseFormat(PixelFormat::Rgb32);
        gfx::SetTranslucency(callerLevel);
        Draw("alpha.png");
        EXPECT_EQ(gfx::state.translucency, callerLevel) << "the caller's level is kept";
        gfx::SetTranslucency(0);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                const uint8_t* p = rgba.data() + 4 * (size_t(y) * 8 + x);
                const uint32_t alpha = p[3];
                const uint32_t got = import::test::TargetPixel(x, y);
                if (alpha == 0) {
                    EXPECT_EQ(got, import::test::Sentinel()) << x << "," << y;
                    continue;
                }
                const uint32_t weight = callerLevel == 0 ? 256 : callerLevel;
                uint32_t level = (weight * alpha + 127) / 255;
                if (level >= 256) level = 0;
                // old + floor((new - old) x L / 256) per component; L = 0 is opaque.
                uint32_t expected = 0;
                for (int shift : {16, 8, 0}) {
                    const int oldC = static_cast<int>((under >> shift) & 0xFF);
                    const int newC = p[shift == 16 ? 0 : shift == 8 ? 1 : 2];
                    const int c =
                        level == 0 ? newC
                                   : oldC + static_cast<int>(std::floor(
                                                (newC - oldC) * static_cast<double>(level) / 256));
                    expected |= static_cast<uint32_t>(c) << shift;
                }
                EXPECT_EQ(got, expected)
                    << x << "," << y << " alpha " << alpha << " caller " << callerLevel;
            }
        }
    }
}

// A file cut inside its image data is drawn as far as it goes and said to be cut; a file whose
// header does not hold together is refused by the probe with the library's reason.
TEST_F(HostReaderTest, DamagedFilesAreSaidToBe) {
    for (const char* name : {"cut.png", "cut.jpg"}) {
        ASSERT_TRUE(
            // Noise compresses little: the data is read in many pieces, the first rows whole.
            import::test::Convert("-seed 1 -size 200x150 gradient:navy-orange -attenuate 0.5 "
                                  "+noise Uniform -depth 8 -type TrueColor '" +
                                  Path(name) + "'"));
        std::vector<uint8_t> bytes = testing_support::ReadBytes(Path(name));
        bytes.resize(bytes.size() * 2 / 3);
        WriteFile(name, bytes);
        UseFormat(PixelFormat::Rgb32);
        const import::ImageProbe probe = Draw(name);
        EXPECT_TRUE(probe.drawable) << name << ": " << probe.reason;
        EXPECT_FALSE(import::LastRead().whole) << name;
        EXPECT_EQ(import::LastRead().problem, "the file ends inside the image data") << name;
        EXPECT_NE(import::test::TargetPixel(0, 0), import::test::Sentinel()) << name;
        // Only the signature and a little more: refused.
        bytes.resize(name[4] == 'p' ? 20 : 4);
        WriteFile(name, bytes);
        const import::ImageProbe header = import::ProbeImage(name);
        EXPECT_FALSE(header.drawable) << name;
        EXPECT_FALSE(header.reason.empty()) << name;
        EXPECT_EQ(EndStatus([&] { import::DrawImage(header, name, 0, 0); }), -1) << name;
    }
}

}  // namespace
}  // namespace host
