// The BMP, ICO and CUR reader: every depth in every format, row lengths and placement, headers of
// later versions and top-down rows, the icon choice, and files that do not hold together.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace import {
namespace {

using gfx::PixelFormat;
using test::CheckDrawn;
using test::Image;
using test::ImportTest;
using test::TargetPixel;

uint32_t ExpectedOf(const Image& image, int col, int row) {
    bool drawn = false;
    return test::ExpectedPixel(image, col, row, drawn);
}

// A pattern of the depth: palette indices for 1, 4 and 8 bits, colours for 24.
Image Pattern(uint16_t bits, int32_t width, int32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    image.bits = bits;
    const uint32_t entries = bits == 8 ? 256 : bits == 4 ? 16 : bits == 1 ? 2 : 0;
    image.palette = test::TestPalette(entries);
    image.pixel = [bits](int col, int row) -> uint32_t {
        switch (bits) {
            case 1:
                return ((col * 7 + row * 3) % 5) < 2;
            case 4:
                return static_cast<uint32_t>(col * 3 + row) & 15;
            case 8:
                return static_cast<uint32_t>(col * 11 + row * 29) & 255;
            default:
                return static_cast<uint32_t>((col * 23) & 255) << 16 |
                       static_cast<uint32_t>((row * 41) & 255) << 8 |
                       static_cast<uint32_t>((col * row + 7) & 255);
        }
    };
    return image;
}

// Every depth at widths around the row padding, in every format: a wrong row length, order or
// column count shows as pixels that differ from the image or drawn outside it (the 1-bit rows
// draw exactly the image's width).
TEST_F(ImportTest, EveryDepthInEveryFormat) {
    for (const PixelFormat format : test::kFormats) {
        for (const uint16_t bits : {1, 4, 8, 24}) {
            for (const int32_t width : {1, 2, 3, 4, 5, 9, 20, 32, 33}) {
                UseFormat(format);
                const Image image = Pattern(bits, width, 7);
                WriteFile("p.bmp", test::BmpBytes(image));
                ImportBmp("p.bmp", 11, 5);
                EXPECT_EQ(CheckDrawn(image, 11, 5), "")
                    << "format " << int(format) << " bits " << bits << " width " << width;
            }
        }
    }
}

TEST_F(ImportTest, PaletteReachesTheDacInTheEightBitMode) {
    struct Case {
        uint16_t bits;
        uint32_t entries;  // DAC entries the import writes
    } cases[] = {{8, 256}, {4, 16}};
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Indexed8);
        Image image = Pattern(c.bits, 4, 2);
        image.palette[1] = 0xFF8004;  // 255 -> 63, 128 -> 32, 4 -> 1
        WriteFile("p.bmp", test::BmpBytes(image));
        platform::ClearCallLog();
        ImportBmp("p.bmp", 0, 0);
        const auto& dac = platform::DacPalette();
        EXPECT_EQ(dac[3], 63) << c.bits;
        EXPECT_EQ(dac[4], 32) << c.bits;
        EXPECT_EQ(dac[5], 1) << c.bits;
        for (uint32_t i = 0; i < c.entries; ++i) {
            const uint32_t rgb = image.palette[i];
            ASSERT_EQ(dac[3 * i], ((rgb >> 16) & 0xFF) / 4) << c.bits << " entry " << i;
            ASSERT_EQ(dac[3 * i + 2], (rgb & 0xFF) / 4) << c.bits << " entry " << i;
        }
        // One index write per entry.
        EXPECT_EQ(gfx::test::CallsOf(0, 0x3C8).size(), c.entries) << c.bits;
    }
}

// Rows land bottom row of the file at y + height - 1; rows above the target or at and beyond
// its height are not drawn.
TEST_F(ImportTest, RowsPlacedAndCutAtTheTargetsEdges) {
    struct Case {
        int16_t x, y;
        int32_t height;
        int firstRow, lastRow;  // image rows expected on the target
        bool topDown;
    } cases[] = {
        {0, 0, 10, 0, 9, false},   {3, -4, 10, 4, 9, false},   {3, 195, 10, 0, 4, false},
        {-5, 20, 10, 0, 9, false}, {0, -20, 10, 0, -1, false}, {310, 0, 10, 0, 9, false},
        {0, 0, 10, 0, 9, true},    {3, -4, 10, 4, 9, true},    {3, 195, 10, 0, 4, true},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb16);
        Image image = Pattern(8, 17, c.height);
        image.topDown = c.topDown;
        WriteFile("p.bmp", test::BmpBytes(image));
        ImportBmp("p.bmp", c.x, c.y);
        EXPECT_EQ(CheckDrawn(image, c.x, c.y, c.firstRow, c.lastRow), "")
            << "at " << c.x << "," << c.y << (c.topDown ? " top-down" : "");
    }
}

// Later header versions take their colour table after the header's real size; a table shorter
// than the depth's (colours used) is read as the file holds it.
TEST_F(ImportTest, LongerHeadersAndShortTables) {
    struct Case {
        uint32_t headerSize;
        uint32_t colorsUsed;
        uint16_t bits;
    } cases[] = {
        {40, 0, 8},  {108, 0, 8}, {124, 0, 8}, {124, 0, 4},  {124, 0, 24},
        {40, 12, 8}, {124, 5, 4}, {52, 0, 1},  {40, 256, 8},
    };
    for (const PixelFormat format : {PixelFormat::Rgb32, PixelFormat::Indexed8}) {
        for (const Case& c : cases) {
            UseFormat(format);
            Image image = Pattern(c.bits, 13, 6);
            image.headerSize = c.headerSize;
            image.colorsUsed = c.colorsUsed;
            if (c.colorsUsed != 0) {
                image.palette.resize(c.colorsUsed);
                const uint32_t n = c.colorsUsed;
                image.pixel = [n](int col, int row) {
                    return static_cast<uint32_t>(col + row) % n;
                };
            }
            WriteFile("v.bmp", test::BmpBytes(image));
            ImportBmp("v.bmp", 2, 3);
            EXPECT_EQ(CheckDrawn(image, 2, 3), "")
                << "format " << int(format) << " header " << c.headerSize << " used "
                << c.colorsUsed << " bits " << c.bits;
        }
    }
}

TEST_F(ImportTest, KeyAndTranslucencyApplyToSpans) {
    UseFormat(PixelFormat::Rgb32);
    Image image = Pattern(8, 8, 2);
    image.pixel = [](int col, int) { return static_cast<uint32_t>(col % 2); };
    image.palette[0] = 0x000000;
    image.palette[1] = 0xFFFFFF;
    WriteFile("k.bmp", test::BmpBytes(image));
    gfx::SetTransparentColor(0x000000);  // black is not drawn
    ImportBmp("k.bmp", 0, 0);
    EXPECT_EQ(TargetPixel(0, 0), test::Sentinel());
    EXPECT_EQ(TargetPixel(1, 0), 0xFFFFFFu);

    gfx::SetTransparentColor(gfx::kNoColor);
    gfx::SetTranslucency(128);  // halfway from the sentinel (10 E0 30) to the file's colours
    ImportBmp("k.bmp", 0, 0);
    EXPECT_EQ(TargetPixel(0, 1), 0x087018u);
    EXPECT_EQ(TargetPixel(1, 1), 0xFFFFFFu);  // white over white
}

TEST_F(ImportTest, DrawsIntoALayer) {
    for (const PixelFormat format : {PixelFormat::Rgb16, PixelFormat::Rgb24}) {
        UseFormat(format);
        gfx::test::UseLayer(
            static_cast<uint16_t>(320 * 200 * gfx::state.bytesPerPixel / 16384 + 1));
        gfx::Clear(gfx::PixelToColor(test::Sentinel()));
        const Image image = Pattern(24, 300, 90);  // rows cross the layer's 64 KB blocks
        WriteFile("l.bmp", test::BmpBytes(image));
        ImportBmp("l.bmp", 10, 100);
        EXPECT_EQ(CheckDrawn(image, 10, 100), "") << "format " << int(format);
    }
}

// ---------------------------------------------------------------------------------------------
// Icons and cursors

TEST_F(ImportTest, IconImageChosenByDepth) {
    struct Case {
        std::vector<uint16_t> depths;  // of the directory's images, in order
        int chosen;                    // index drawn, -1 none
    } cases[] = {
        {{8}, 0},     {{4, 8}, 1},    {{8, 4}, 0},     {{8, 8}, 0}, {{1, 4}, 1},
        {{24, 1}, 1}, {{24, 32}, -1}, {{4, 24, 8}, 2}, {{1}, 0},
    };
    for (const Case& c : cases) {
        for (const uint16_t type : {1, 2}) {
            UseFormat(PixelFormat::Rgb16);
            std::vector<Image> images;
            for (size_t i = 0; i < c.depths.size(); ++i) {
                Image image = Pattern(c.depths[i], 16 + 8 * static_cast<int>(i), 16);
                images.push_back(image);
            }
            const char* name = type == 1 ? "i.ico" : "i.cur";
            WriteFile(name, test::IconBytes(images, type));
            ImportBmp(name, 4, 4);
            std::string result;
            if (c.chosen < 0) {
                Image nothing = images[0];
                nothing.width = 0;
                result = CheckDrawn(nothing, 4, 4);
            } else {
                result = CheckDrawn(images[static_cast<size_t>(c.chosen)], 4, 4);
            }
            EXPECT_EQ(result, "") << name << " case chosen " << c.chosen;
        }
    }
}

// A 32 x 32 8-bit icon (DIB height 64) draws 32 rows, opaque: its mask is not drawn.
TEST_F(ImportTest, IconDrawsItsColourRowsOnly) {
    UseFormat(PixelFormat::Indexed8);
    const Image image = Pattern(8, 32, 32);
    WriteFile("big.ico", test::IconBytes({image}));
    ImportBmp("big.ico", 100, 50);
    EXPECT_EQ(CheckDrawn(image, 100, 50), "");
}

TEST_F(ImportTest, IconFilesThatDoNotHoldTogether) {
    const Image image = Pattern(8, 16, 16);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> mend;
        int status;  // -1: returns
        bool drawn;
    } cases[] = {
        {"directory type 0", [](auto& f) { test::SetWord(f, 2, 0); }, 1, false},
        {"directory type 3", [](auto& f) { test::SetWord(f, 2, 3); }, 1, false},
        {"count beyond the file", [](auto& f) { test::SetWord(f, 4, 40000); }, -1, true},
        {"entry offset past the end", [](auto& f) { test::SetDword(f, 6 + 12, 0xFFFFFF00); }, -1,
         false},
        {"image width 0", [](auto& f) { test::SetDword(f, 22 + 4, 0); }, 1, false},
        {"image rows cut off", [](auto& f) { f.resize(22 + 40 + 1024 + 16 * 8); }, -1, true},
        {"colour table cut off", [](auto& f) { f.resize(22 + 40 + 100); }, 1, false},
        {"empty file", [](auto& f) { f.clear(); }, 1, false},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        auto bytes = test::IconBytes({image});
        c.mend(bytes);
        WriteFile("bad.ico", bytes);
        testing::internal::CaptureStderr();  // where the fatal line goes
        const int status = EndStatus([] { ImportBmp("bad.ico", 0, 0); });
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << c.what;
        if (c.status == 1) {
            EXPECT_NE(out.find("Unknown type."), std::string::npos) << c.what;
        }
        if (c.drawn) {
            // The rows the file holds (the bottom ones for a cut file) are drawn.
            EXPECT_EQ(TargetPixel(0, 15), ExpectedOf(image, 0, 15)) << c.what;
        } else if (status == -1) {
            EXPECT_EQ(TargetPixel(0, 15), test::Sentinel()) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Files from outside

// Each broken file is refused with "Unknown type." (status 1) or drawn only from the bytes it
// really holds; nothing reads or writes past a buffer (the sanitizer build checks that).
TEST_F(ImportTest, BmpFilesThatDoNotHoldTogether) {
    // 8 bits, 16 x 16: the table at 54, the rows at 1078, 16 bytes each, bottom row first.
    const Image image = Pattern(8, 16, 16);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> mend;
        int status;        // -1: returns
        int rowsFromFile;  // bottom rows of the image drawn (-1: not checked)
    } cases[] = {
        {"type not BM", [](auto& f) { test::SetWord(f, 0, 0x4D43); }, 1, 0},
        {"run-length compression", [](auto& f) { test::SetDword(f, 30, 1); }, 1, 0},
        {"bit fields", [](auto& f) { test::SetDword(f, 30, 3); }, 1, 0},
        {"width 0", [](auto& f) { test::SetDword(f, 18, 0); }, 1, 0},
        {"width -16", [](auto& f) { test::SetDword(f, 18, static_cast<uint32_t>(-16)); }, 1, 0},
        {"width 32767", [](auto& f) { test::SetDword(f, 18, 32767); }, -1, -1},
        {"width 32768", [](auto& f) { test::SetDword(f, 18, 32768); }, 1, 0},
        {"width 40000", [](auto& f) { test::SetDword(f, 18, 40000); }, 1, 0},
        {"width 2^31 - 1", [](auto& f) { test::SetDword(f, 18, 0x7FFFFFFF); }, 1, 0},
        {"height 40000", [](auto& f) { test::SetDword(f, 22, 40000); }, 1, 0},
        {"height -40000", [](auto& f) { test::SetDword(f, 22, static_cast<uint32_t>(-40000)); }, 1,
         0},
        {"height -2^31", [](auto& f) { test::SetDword(f, 22, 0x80000000); }, 1, 0},
        {"height 0", [](auto& f) { test::SetDword(f, 22, 0); }, -1, 0},
        {"height 32767", [](auto& f) { test::SetDword(f, 22, 32767); }, -1, -1},
        {"data offset past the end", [](auto& f) { test::SetDword(f, 10, 0x7FFFFFF0); }, 1, 0},
        {"data offset at the end",
         [](auto& f) { test::SetDword(f, 10, static_cast<uint32_t>(f.size())); }, -1, 0},
        {"header size wraps", [](auto& f) { test::SetDword(f, 14, 0xFFFFFFF0); }, 1, 0},
        {"header size past the end", [](auto& f) { test::SetDword(f, 14, 0x00100000); }, 1, 0},
        {"colour table cut off", [](auto& f) { f.resize(54 + 500); }, 1, 0},
        {"rows cut off after 5", [](auto& f) { f.resize(1078 + 5 * 16); }, -1, 5},
        {"row cut inside", [](auto& f) { f.resize(1078 + 5 * 16 + 7); }, -1, -1},  // below
        {"header cut off", [](auto& f) { f.resize(20); }, 1, 0},
        {"empty file", [](auto& f) { f.clear(); }, 1, 0},
        {"depth 16", [](auto& f) { test::SetWord(f, 28, 16); }, -1, 0},
        {"depth 32", [](auto& f) { test::SetWord(f, 28, 32); }, -1, 0},
        {"depth 0", [](auto& f) { test::SetWord(f, 28, 0); }, -1, 0},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb16);
        auto bytes = test::BmpBytes(image);
        c.mend(bytes);
        WriteFile("bad.bmp", bytes);
        testing::internal::CaptureStderr();  // where the fatal line goes
        const int status = EndStatus([] { ImportBmp("bad.bmp", 0, 0); });
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << c.what;
        if (c.status == 1) {
            EXPECT_NE(out.find("Unknown type."), std::string::npos) << c.what;
        }
        if (status != -1 || c.rowsFromFile < 0) continue;
        EXPECT_EQ(CheckDrawn(image, 0, 0, 16 - c.rowsFromFile, 15), "") << c.what;
    }
    // The row cut inside: its first 7 pixels are there, the rest not drawn.
    UseFormat(PixelFormat::Rgb16);
    auto bytes = test::BmpBytes(image);
    bytes.resize(1078 + 5 * 16 + 7);
    WriteFile("cut.bmp", bytes);
    ImportBmp("cut.bmp", 0, 0);
    EXPECT_EQ(TargetPixel(6, 10), ExpectedOf(image, 6, 10));
    EXPECT_EQ(TargetPixel(7, 10), test::Sentinel());
}

// The 32767-row image above is read only where the target has rows: no giant allocation and no
// reads for rows that cannot be seen. A missing file is an error and leaves no file behind.
TEST_F(ImportTest, MissingFileIsAnErrorAndCreatesNothing) {
    struct Case {
        const char* name;
        const char* file;  // the name completed
    } cases[] = {{"absent.bmp", "absent.bmp"},
                 {"absent", "absent.bmp"},
                 {"absent  ", "absent.bmp"},
                 {"absent.ico", "absent.ico"},
                 {"gone.cur", "gone.cur"}};
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb16);
        testing::internal::CaptureStderr();
        const int status = EndStatus([&] { ImportBmp(c.name, 0, 0); });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_NE(err.find(std::string("File not found: ") + c.file), std::string::npos)
            << c.name << ": " << err;
        EXPECT_TRUE(std::filesystem::is_empty(directory)) << c.name << ": a file was created";
    }
}

TEST_F(ImportTest, NamesThatDrawNothing) {
    UseFormat(PixelFormat::Rgb16);
    WriteFile("pic.txt", test::BmpBytes(Pattern(8, 4, 4)));
    platform::ClearCallLog();
    ImportBmp("", 0, 0);  // nothing is opened
    EXPECT_TRUE(platform::CallLog().empty());
    ImportBmp("pic.txt", 0, 0);  // neither a BMP nor an icon name: opened, nothing drawn
    EXPECT_EQ(TargetPixel(0, 0), test::Sentinel());
    // A name without a dot is completed and drawn.
    WriteFile("pic.bmp", test::BmpBytes(Pattern(8, 4, 4)));
    ImportBmp("pic ", 0, 0);
    EXPECT_EQ(CheckDrawn(Pattern(8, 4, 4), 0, 0), "");
}

}  // namespace
}  // namespace import

namespace import {
namespace {

// Seeded damage to good files, most of it in the headers: every import either draws and returns
// or is refused with "Unknown type."; no other error, and (in the sanitizer build) no read or
// write outside a buffer.
TEST_F(ImportTest, DamagedFilesAreDrawnOrRefused) {
    std::mt19937 rng(8);
    const std::vector<std::vector<uint8_t>> originals = {
        test::BmpBytes(Pattern(8, 21, 9)),
        test::BmpBytes(Pattern(4, 13, 7)),
        test::BmpBytes(Pattern(1, 35, 6)),
        test::BmpBytes(Pattern(24, 11, 5)),
        test::IconBytes({Pattern(4, 16, 16), Pattern(8, 32, 32)}),
    };
    int drawn = 0, refused = 0;
    for (int round = 0; round < 600; ++round) {
        const size_t which = rng() % originals.size();
        std::vector<uint8_t> bytes = originals[which];
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < changes; ++k) {
            // Three in four in the first 70 bytes (file header, directory, info header).
            const size_t at =
                rng() % 4 ? rng() % std::min<size_t>(70, bytes.size()) : rng() % bytes.size();
            bytes[at] = rng() % 3 == 0 ? static_cast<uint8_t>(0xFF) : static_cast<uint8_t>(rng());
        }
        if (rng() % 5 == 0) bytes.resize(rng() % bytes.size());
        const char* name = which == 4 ? "d.ico" : "d.bmp";
        UseFormat(test::kFormats[rng() % 5]);
        WriteFile(name, bytes);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = EndStatus([name] { ImportBmp(name, static_cast<int16_t>(-3), 2); });
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // The one message a refusal gives, on standard error; nothing else.
        ASSERT_TRUE(status == -1 ? err.empty() : status == 1 && err == "Unknown type.\n")
            << "round " << round << " file " << which << ": status " << status << " " << out << err;
        ASSERT_EQ(out, "") << "round " << round << " file " << which;
        ++(status == -1 ? drawn : refused);
    }
    // The damage reaches both outcomes often.
    EXPECT_GT(drawn, 100);
    EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace import
