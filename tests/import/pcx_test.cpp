// The PCX reader: files written byte by byte by the tests (header checks, runs, planes, damaged
// files), and files written by ImageMagick, whose own decode every pixel is compared with.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "gfx/support.h"
#include "import/import.h"
#include "magick.h"
#include "platform/platform.h"
#include "support.h"

namespace import {
namespace {

using Bytes = std::vector<uint8_t>;
using gfx::FormatInfo;
using gfx::kPixelFormats;
using gfx::PixelFormat;
using gfx::test::VramPixel;

using test::kUntouched;

struct PcxHeader {
    uint8_t manufacturer = 10;
    uint8_t bits = 8;
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    uint8_t planes = 1;
    int16_t bytesPerLine = 0;
};

void PutWord(Bytes& out, size_t at, int16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
}

// A file: the 128-byte header, the encoded data, and for a palette the marker and 768 bytes.
Bytes PcxFile(const PcxHeader& h, const Bytes& data, const Bytes& palette = {}) {
    Bytes out(128, 0);
    out[0] = h.manufacturer;
    out[1] = 5;
    out[2] = 1;
    out[3] = h.bits;
    PutWord(out, 4, h.xMin);
    PutWord(out, 6, h.yMin);
    PutWord(out, 8, h.xMax);
    PutWord(out, 10, h.yMax);
    out[65] = h.planes;
    PutWord(out, 66, h.bytesPerLine);
    out.insert(out.end(), data.begin(), data.end());
    if (!palette.empty()) {
        out.push_back(12);
        out.insert(out.end(), palette.begin(), palette.end());
    }
    return out;
}

// 256 entries: entry i is (i, 255 - i, i * 5) modulo 256.
Bytes TestPalette() {
    Bytes p;
    for (int i = 0; i < 256; ++i) {
        p.push_back(static_cast<uint8_t>(i));
        p.push_back(static_cast<uint8_t>(255 - i));
        p.push_back(static_cast<uint8_t>(i * 5));
    }
    return p;
}

uint32_t PaletteColor(int i) {
    return static_cast<uint32_t>(i << 16 | (255 - i) << 8 | ((i * 5) & 0xFF));
}

// Literal bytes must stay below 192; larger values go in as runs of one.
Bytes Encode(const Bytes& pixels) {
    Bytes out;
    for (const uint8_t p : pixels) {
        if (p >= 192) out.push_back(193);
        out.push_back(p);
    }
    return out;
}

class PcxTest : public test::ReaderTest {
protected:
    void Import(const Bytes& file, int16_t x = 0, int16_t y = 0) {
        WriteFile("test.pcx", file);
        ImportPcx("test.pcx", x, y);
    }
    // The 128-byte header of a w x h one-plane image with bytes per line bpl.
    static PcxHeader OnePlane(int16_t w, int16_t h, int16_t bpl) {
        PcxHeader header;
        header.xMax = static_cast<int16_t>(w - 1);
        header.yMax = static_cast<int16_t>(h - 1);
        header.bytesPerLine = bpl;
        return header;
    }
};

TEST_F(PcxTest, HeaderChecks) {
    struct Case {
        const char* what;
        PcxHeader header;
        const char* message;  // "" when the file is drawn
    };
    PcxHeader good = OnePlane(4, 2, 4);
    PcxHeader manufacturer = good, bits = good, both = good, zeroLine = good, shortLine = good;
    manufacturer.manufacturer = 5;
    bits.bits = 4;
    both.manufacturer = 0, both.bits = 1;
    zeroLine.bytesPerLine = 0;
    shortLine.bytesPerLine = 3;
    PcxHeader padded = OnePlane(5, 2, 6);
    const Case cases[] = {
        {"good", good, ""},
        {"padded line", padded, ""},
        {"manufacturer", manufacturer, "Unknown type."},
        {"bits per pixel", bits, "Not an 8 bit image."},
        {"both: manufacturer first", both, "Unknown type."},
        {"bytes per line 0", zeroLine, "Unknown type."},
        {"line shorter than the width", shortLine, "Unknown type."},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        WriteFile("h.pcx", PcxFile(c.header, Bytes(12, 1), TestPalette()));
        testing::internal::CaptureStderr();  // where the fatal line goes
        if (*c.message == 0) {
            ImportPcx("h.pcx", 0, 0);
            EXPECT_EQ(VramPixel(0, 1), PaletteColor(1)) << c.what;
        } else {
            EXPECT_THROW(ImportPcx("h.pcx", 0, 0), platform::ProgramEnd) << c.what;
        }
        const std::string out = testing::internal::GetCapturedStderr();
        if (*c.message != 0) {
            EXPECT_NE(out.find(c.message), std::string::npos) << c.what << out;
        }
    }
}

TEST_F(PcxTest, OnePlaneRowsAndRuns) {
    struct Case {
        const char* what;
        int16_t width, height, bytesPerLine;
        Bytes data;
        std::vector<std::vector<int>> rows;  // the indices expected, -1: untouched
    };
    const Case cases[] = {
        {"literals", 3, 2, 3, {1, 2, 3, 4, 5, 6}, {{1, 2, 3, -1}, {4, 5, 6, -1}}},
        {"a run of three", 4, 1, 4, {9, 0xC3, 0x10}, {{9, 16, 16, 16}}},
        // The sixth pixel of each row comes from the padding byte.
        {"padding drawn",
         5,
         2,
         6,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {{1, 2, 3, 4, 5, 6, -1}, {7, 8, 9, 10, 11, 12, -1}}},
        // A run past the line's end is cut there and does not carry over.
        {"run across the end", 3, 2, 3, {1, 0xC5, 7, 4, 5, 6}, {{1, 7, 7, -1}, {4, 5, 6, -1}}},
        {"run of 0", 3, 1, 3, {0xC0, 9, 1, 2, 3}, {{1, 2, 3, -1}}},
        {"index of 192 and more", 2, 1, 2, {0xC1, 200, 0xC1, 255}, {{200, 255, -1}}},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        // Enough file after the data for the packet count: the palette and its marker.
        Import(PcxFile(OnePlane(c.width, c.height, c.bytesPerLine), c.data, TestPalette()), 2, 3);
        for (size_t y = 0; y < c.rows.size(); ++y) {
            for (size_t x = 0; x < c.rows[y].size(); ++x) {
                const int want = c.rows[y][x];
                EXPECT_EQ(VramPixel(2 + static_cast<int>(x), 3 + static_cast<int>(y)),
                          want < 0 ? kUntouched : PaletteColor(want))
                    << c.what << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(VramPixel(2, 3 + static_cast<int>(c.rows.size())), kUntouched) << c.what;
    }
}

TEST_F(PcxTest, LastRowFromEitherOrderOfYminYmax) {
    struct Case {
        int16_t yMin, yMax;
        int rows;
    };
    const Case cases[] = {{0, 2, 3}, {2, 0, 3}, {5, 3, 3}, {-1, 1, 3}, {4, 4, 1}};
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        PcxHeader h = OnePlane(2, 1, 2);
        h.yMin = c.yMin;
        h.yMax = c.yMax;
        Import(PcxFile(h, Bytes(20, 7), TestPalette()));
        for (int y = 0; y < 6; ++y) {
            EXPECT_EQ(VramPixel(1, y), y < c.rows ? PaletteColor(7) : kUntouched)
                << "Ymin " << c.yMin << ", Ymax " << c.yMax << ", row " << y;
        }
    }
}

TEST_F(PcxTest, PlacementAndClipping) {
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Case {
        int16_t x, y;
    };
    // Above and left of the target: the rows are decoded and clipped; below and right too.
    const Case cases[] = {{-2, -3}, {318, 197}, {-3, 198}, {100, 50}};
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        Import(PcxFile(OnePlane(4, 4, 4), Encode(pixels), TestPalette()), c.x, c.y);
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 4; ++col) {
                const int tx = c.x + col, ty = c.y + row;
                if (tx < 0 || ty < 0 || tx >= 320 || ty >= 200) continue;
                EXPECT_EQ(VramPixel(tx, ty),
                          PaletteColor(pixels[static_cast<size_t>(row * 4 + col)]))
                    << c.x << "," << c.y << ": " << col << "," << row;
            }
        }
    }
    // A tall image from above the target still reaches its bottom row.
    UseFormat(PixelFormat::Rgb32);
    Import(PcxFile(OnePlane(2, 300, 2), Bytes(600, 9), TestPalette()), 0, -100);
    EXPECT_EQ(VramPixel(0, 199), PaletteColor(9));
}

TEST_F(PcxTest, ThreePlanes) {
    struct Case {
        const char* what;
        int16_t width, height, bytesPerLine;
        Bytes data;
        std::vector<uint32_t> pixels;  // row by row, bytesPerLine a row
    };
    const Case cases[] = {
        {"literals",
         2,
         2,
         2,
         {10, 20, 30, 40, 50, 60, 1, 2, 3, 4, 5, 6},
         {0x0A1E32, 0x14283C, 0x010305, 0x020406}},
        // A run of the blue plane reaching past the line is cut at its end.
        {"run past the line",
         2,
         2,
         2,
         {10, 20, 30, 40, 0xC5, 99, 1, 2, 3, 4, 5, 6},
         {0x0A1E63, 0x142863, 0x010305, 0x020406}},
        {"runs across planes", 3, 1, 3, {0xC4, 100, 0xC5, 0}, {0x646400, 0x640000, 0x640000}},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        PcxHeader h = OnePlane(c.width, c.height, c.bytesPerLine);
        h.planes = 3;
        Import(PcxFile(h, c.data));
        for (size_t i = 0; i < c.pixels.size(); ++i) {
            const int x = static_cast<int>(i) % c.bytesPerLine,
                      y = static_cast<int>(i) / c.bytesPerLine;
            EXPECT_EQ(VramPixel(x, y), c.pixels[i]) << c.what << " at " << x << "," << y;
        }
    }
}

TEST_F(PcxTest, EveryFormat) {
    // The same two pixels, palette and planes, in every pixel format.
    for (const FormatInfo& described : kPixelFormats) {
        const PixelFormat format = described.format;
        UseFormat(format);
        Import(PcxFile(OnePlane(2, 1, 2), {7, 0xC1, 250}, TestPalette()));
        const uint32_t one = VramPixel(0, 0), two = VramPixel(1, 0);
        if (format == PixelFormat::Indexed8) {
            EXPECT_EQ(one, 7u);
            EXPECT_EQ(two, 250u);
        } else {
            EXPECT_EQ(one, gfx::PackColor(gfx::MakeColor(7, 248, 35))) << described.name;
            EXPECT_EQ(two, gfx::PackColor(gfx::MakeColor(250, 5, 226))) << described.name;
        }
        PcxHeader h = OnePlane(1, 1, 1);
        h.planes = 3;
        Import(PcxFile(h, {10, 0xC1, 200, 30}));
        if (format != PixelFormat::Indexed8) {
            EXPECT_EQ(VramPixel(0, 0), gfx::PackColor(gfx::MakeColor(10, 200, 30)))
                << described.name;
        }
    }
}

TEST_F(PcxTest, PalettesInTheEightBitMode) {
    UseFormat(PixelFormat::Indexed8);
    Bytes palette(768, 0);
    palette[0] = 255, palette[1] = 4, palette[2] = 8;
    palette[3] = 100, palette[4] = 3, palette[5] = 250;
    Import(PcxFile(OnePlane(2, 1, 2), {0, 1}, palette));
    const auto& dac = platform::DacPalette();
    EXPECT_EQ(dac[0], 62);  // 255 / 4.05
    EXPECT_EQ(dac[1], 0);
    EXPECT_EQ(dac[2], 1);
    EXPECT_EQ(dac[3], 24);
    EXPECT_EQ(dac[5], 61);

    // Three planes: a fixed 3-3-2 colour cube, each component cut to the cube's levels.
    PcxHeader h = OnePlane(2, 1, 2);
    h.planes = 3;
    Import(PcxFile(h, {0xC1, 255, 0x20, 0xC1, 255, 0x40, 0xC1, 255, 0x80}));
    EXPECT_EQ(VramPixel(0, 0), 0xFFu);
    EXPECT_EQ(VramPixel(1, 0), static_cast<uint32_t>(1 << 5 | 2 << 2 | 2));
    EXPECT_EQ(dac[3 * 0xFF], 63);
    EXPECT_EQ(dac[3 * 0xFF + 2], 63);
    const int i = 1 << 5 | 2 << 2 | 2;
    EXPECT_EQ(dac[3 * i], 9);       // red 1 of 7
    EXPECT_EQ(dac[3 * i + 1], 18);  // green 2 of 7
    EXPECT_EQ(dac[3 * i + 2], 42);  // blue 2 of 3
}

TEST_F(PcxTest, ShortAndEmptyFiles) {
    // Data ending early decodes as zeros, to the last row.
    UseFormat(PixelFormat::Rgb32);
    Bytes file = PcxFile(OnePlane(4, 3, 4), {5, 5, 5, 5, 6});
    file.resize(file.size() + 1000, 0);  // room for the packet count, all zero
    Import(file);
    EXPECT_EQ(VramPixel(3, 0), 0u);  // no palette: entry 5 is black as well
    EXPECT_EQ(VramPixel(0, 2), 0u);
    EXPECT_EQ(VramPixel(0, 3), kUntouched);

    // An empty file draws nothing; a missing one is a run-time error and is not created.
    UseFormat(PixelFormat::Rgb32);
    Import({});
    EXPECT_EQ(VramPixel(0, 0), kUntouched);
    testing::internal::CaptureStderr();
    EXPECT_THROW(ImportPcx("none", 0, 0), platform::ProgramEnd);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("File not found: none.PCX"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(directory / "none.PCX"));

    // A header alone (shorter than the palette) draws nothing and reads nothing outside it.
    UseFormat(PixelFormat::Rgb32);
    Import(PcxFile(OnePlane(4, 3, 4), {}));
    EXPECT_EQ(VramPixel(0, 0), kUntouched);
}

TEST_F(PcxTest, KeyDoesNotApply) {
    gfx::SetTransparentColor(gfx::MakeColor(7, 248, 35));
    Import(PcxFile(OnePlane(2, 1, 2), {7, 8}, TestPalette()));
    EXPECT_EQ(VramPixel(0, 0), PaletteColor(7));
    EXPECT_EQ(gfx::state.transparentKey, static_cast<int32_t>(PaletteColor(7)));
}

TEST_F(PcxTest, ImageMagickFilesDecodeAsImageMagickDecodesThem) {
    if (!test::HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    struct Case {
        const char* what;
        const char* options;
        int width, height;
    };
    const Case cases[] = {
        {"palette, odd width", "-size 61x37 -seed 3 plasma:fractal -colors 200", 61, 37},
        {"palette, noise", "-size 160x100 -seed 4 xc: +noise Random -colors 256", 160, 100},
        {"three planes", "-size 61x37 -seed 3 plasma:fractal -type TrueColor", 61, 37},
        {"three planes, noise", "-size 300x199 -seed 5 xc: +noise Random -type TrueColor", 300,
         199},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        ASSERT_NO_FATAL_FAILURE(test::ExpectImportedAsImageMagickDecodes(
            c.what, c.options, (directory / "magick.pcx").string(), c.width, c.height,
            [] { ImportPcx("magick.pcx", 0, 0); }));
    }
}

}  // namespace
}  // namespace import
