#pragma once
// Set-up for the import tests: a DOS directory of the test's own, a screen or layer target in any
// format, and what a BMP image's pixel should become on the target.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmp_files.h"
#include "gfx/gfx.h"
#include "gfx/support.h"
#include "import/import.h"
#include "platform/platform.h"

namespace import::test {

constexpr gfx::PixelFormat kFormats[] = {gfx::PixelFormat::Indexed8, gfx::PixelFormat::Rgb15,
                                         gfx::PixelFormat::Rgb16, gfx::PixelFormat::Rgb32,
                                         gfx::PixelFormat::Rgb24};

// Background of the target before an import, so that pixels drawn as 0 are told from untouched.
inline uint32_t Sentinel() {
    return gfx::state.bitsPerPixel == 8 ? 0xEE : gfx::RgbToPixel(0x10, 0xE0, 0x30);
}

constexpr uint32_t kUntouched = 0x00ABCDEF;  // what the target holds before a reader draws

// A reader test's target: a 320 x 200 screen of one page in `format` (Rgb32 to begin with), every
// pixel kUntouched, 0xEE in Indexed8, on a machine with the test's own DOS directory.
class ReaderTest : public gfx::test::DosDirectoryTest {
protected:
    void SetUp() override {
        DosDirectoryTest::SetUp();
        UseFormat(gfx::PixelFormat::Rgb32);
    }
    void UseFormat(gfx::PixelFormat format) {
        gfx::test::UseScreen(format, 320, 200, 0);
        gfx::FillBox(0, 0, 319, 199, format == gfx::PixelFormat::Indexed8 ? 0xEE : kUntouched);
    }
};

class ImportTest : public gfx::test::DosDirectoryTest {
protected:
    // A 320 x 200 screen in `format` on a machine with this test's DOS directory, every pixel
    // the sentinel.
    void UseFormat(gfx::PixelFormat format) {
        platform::MachineConfig config;
        config.dosDirectory = directory.string();
        config.videoMemoryKB = 1024;
        gfx::test::FreshMachine(config);
        gfx::test::UseScreen(format, 320, 200, 0);
        gfx::Clear(gfx::PixelToColor(Sentinel()));
    }

    // Runs `body` and returns the status it ended the program with, or -1 when it returned.
    template <typename F>
    static int EndStatus(F body) {
        try {
            body();
        } catch (const platform::ProgramEnd& end) {
            return end.status;
        }
        return -1;
    }
};

inline uint32_t TargetPixel(int x, int y) {
    return gfx::detail::LoadPixel(
        gfx::detail::LinearAddress(static_cast<int16_t>(x), static_cast<int16_t>(y)));
}

// The packed pixel that image pixel (col, row) should become in the current format; `drawn` is
// false where nothing should be drawn.
inline uint32_t ExpectedPixel(const Image& image, int col, int row, bool& drawn) {
    const bool palette = gfx::state.bitsPerPixel == 8;
    const uint32_t v = image.pixel(col, row);
    drawn = true;
    switch (image.bits) {
        case 1:
            // A black-and-white table (or none) draws colour 15 or white on colour 0; any other
            // table its two colours (in the 8-bit mode DAC entries 0 and 1).
            if (image.palette.empty() || (image.palette.size() == 2 && image.palette[0] == 0 &&
                                          image.palette[1] == 0xFFFFFF)) {
                if (palette) return (v & 1) ? 15 : 0;
                return (v & 1) ? gfx::RgbToPixel(255, 255, 255) : 0;
            }
            [[fallthrough]];
        case 4:
        case 8: {
            if (palette) return v;
            const uint32_t c = v < image.palette.size() ? image.palette[v] : 0;
            return gfx::RgbToPixel(uint16_t(c >> 16), uint16_t((c >> 8) & 0xFF),
                                   uint16_t(c & 0xFF));
        }
        case 24:
            if (palette) break;
            return gfx::RgbToPixel(uint16_t(v >> 16), uint16_t((v >> 8) & 0xFF),
                                   uint16_t(v & 0xFF));
        default:
            break;
    }
    drawn = false;
    return 0;
}

// The first pixel of the 320 x 200 target that differs from the image drawn at (x, y) over the
// sentinel, as "x,y expected E got G", or "" when all agree. Rows `firstRow` to `lastRow` of the
// image are those expected on the target (others stay the sentinel).
inline std::string CheckDrawn(const Image& image, int x, int y, int firstRow = 0,
                              int lastRow = 1 << 30) {
    for (int ty = 0; ty < 200; ++ty) {
        for (int tx = 0; tx < 320; ++tx) {
            const int col = tx - x, row = ty - y;
            bool drawn = col >= 0 && col < image.width && row >= firstRow && row <= lastRow &&
                         row < image.height;
            uint32_t expected = Sentinel();
            if (drawn) {
                const uint32_t e = ExpectedPixel(image, col, row, drawn);
                if (drawn) expected = e;
            }
            const uint32_t got = TargetPixel(tx, ty);
            if (got != expected) {
                return std::to_string(tx) + "," + std::to_string(ty) + " expected " +
                       std::to_string(expected) + " got " + std::to_string(got);
            }
        }
    }
    return "";
}

}  // namespace import::test
