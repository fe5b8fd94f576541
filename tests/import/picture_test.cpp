// The demonstration's background picture, as the build writes it into the run folder: a plain
// 320 x 200 BMP file of 24 bits, bottom row first, with the 40-byte header, that the reader draws
// as ImageMagick decodes it.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bmp_files.h"
#include "import/internal.h"
#include "scratch.h"
#include "support.h"

namespace import {
namespace {

const std::filesystem::path kDemoDir = std::filesystem::path(VORANTH_BINARY_DIR) / "demo";

TEST(DemoPicture, IsAPlainBottomUpBmpOf24Bits) {
    const auto bytes = testing_support::ReadBytes(kDemoDir / "blue.bmp");
    ASSERT_EQ(bytes.size(), 14u + 40 + 320 * 200 * 3);
    EXPECT_EQ(detail::Word(bytes.data()), 0x4D42);
    EXPECT_EQ(detail::Dword(bytes.data() + 10), 54u);   // the rows right after the header
    EXPECT_EQ(detail::Dword(bytes.data() + 14), 40u);   // header size
    EXPECT_EQ(detail::Dword(bytes.data() + 18), 320u);  // width
    EXPECT_EQ(detail::Dword(bytes.data() + 22), 200u);  // height, positive: bottom-up
    EXPECT_EQ(detail::Word(bytes.data() + 28), 24);     // bits per pixel
    EXPECT_EQ(detail::Dword(bytes.data() + 30), 0u);    // no compression
    // A picture, not a flat fill: many colours, light and dark.
    std::set<uint32_t> colours;
    int light = 0, dark = 0;
    for (size_t i = 54; i + 2 < bytes.size(); i += 3) {
        colours.insert(uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 |
                       uint32_t{bytes[i + 2]} << 16);
        const int sum = bytes[i] + bytes[i + 1] + bytes[i + 2];
        light += sum > 600;
        dark += sum < 150;
    }
    EXPECT_GT(colours.size(), 1000u);
    EXPECT_GT(light, 2000);
    EXPECT_GT(dark, 2000);
}

using DemoPictureTest = test::ImportTest;

TEST_F(DemoPictureTest, DrawsAsImageMagickDecodesIt) {
    if (!testing_support::kRunsPrograms || std::system("command -v convert >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    const std::string file = (kDemoDir / "blue.bmp").string();
    std::vector<uint8_t> rgb;
    if (FILE* pipe = popen(("convert '" + file + "' -depth 8 rgb:-").c_str(), "r")) {
        uint8_t buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            rgb.insert(rgb.end(), buffer, buffer + n);
        pclose(pipe);
    }
    ASSERT_EQ(rgb.size(), 320u * 200 * 3);
    WriteFile("blue.bmp", testing_support::ReadBytes(file));
    UseFormat(gfx::PixelFormat::Rgb32);
    ImportBmp("blue.bmp", 0, 0);
    int differences = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint8_t* p = rgb.data() + 3 * (static_cast<size_t>(y) * 320 + x);
            differences +=
                test::TargetPixel(x, y) != (uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
        }
    }
    EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace import
