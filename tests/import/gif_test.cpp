// The GIF reader: files written byte by byte by the tests (every LZW corner and every damaged
// file), and files written by ImageMagick, whose own decode every pixel is compared with.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "gfx/support.h"
#include "gif_files.h"
#include "import/import.h"
#include "magick.h"
#include "platform/platform.h"
#include "support.h"

namespace import {
namespace {

using gfx::PixelFormat;
using gfx::test::VramPixel;
using test::AddControl;
using test::AddImage;
using test::Bytes;
using test::EncodeLzw;
using test::GifHeader;
using test::GifImage;
using test::PackCodes;
using test::TestColor;
using test::TestColors;

using test::kUntouched;

class GifTest : public test::ReaderTest {
protected:
    // Writes the file and draws it at (x, y).
    void Import(const Bytes& file, int16_t x = 0, int16_t y = 0) {
        WriteFile("test.gif", file);
        ImportGif("test.gif", x, y);
    }
};

// A file with the global table of `colors` test colours and one image.
Bytes OneImage(uint16_t width, uint16_t height, const GifImage& image, int colors = 256,
               uint8_t background = 0) {
    Bytes file = GifHeader(width, height, TestColors(colors), background);
    AddImage(file, image);
    file.push_back(0x3B);
    return file;
}

GifImage Encoded(uint16_t width, uint16_t height, const Bytes& indices, int minimumSize = 8) {
    GifImage image;
    image.width = width;
    image.height = height;
    image.minimumSize = minimumSize;
    image.data = EncodeLzw(indices, minimumSize);
    return image;
}

// Indices that make long strings and fill the table several times over.
Bytes Pattern(int count, int colors) {
    Bytes indices(static_cast<size_t>(count));
    uint32_t seed = 12345;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245 + 12345;
        indices[i] =
            static_cast<uint8_t>((seed >> 16) % 4 == 0 ? (seed >> 20) % colors : (i / 7) % colors);
    }
    return indices;
}

void ExpectImage(int x0, int y0, int width, int height, const Bytes& indices,
                 const std::string& what) {
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t want = TestColor(indices[static_cast<size_t>(y * width + x)]);
            if (VramPixel(x0 + x, y0 + y) != want && ++wrong <= 5) {
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex
                              << VramPixel(x0 + x, y0 + y) << ", expected " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

// --- the LZW decoder ---------------------------------------------------------------------------

TEST_F(GifTest, EncodedImagesDecodeExactly) {
    struct Case {
        uint16_t width, height;
        int colors, minimumSize;
        bool runs;  // one colour throughout: strings grow long, across many rows
    };
    const Case cases[] = {
        {1, 1, 2, 2, false},       {7, 3, 4, 2, false},    {64, 64, 256, 8, false},
        {300, 180, 16, 4, false},                         // the table fills and clears
        {319, 199, 256, 8, false}, {5, 40, 2, 1, false},  // minimum code size 1
        {1, 200, 4, 2, true},      {3, 199, 256, 8, true}, {319, 199, 2, 2, true},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        const Bytes indices = c.runs ? Bytes(static_cast<size_t>(c.width * c.height), 1)
                                     : Pattern(c.width * c.height, c.colors);
        Import(OneImage(c.width, c.height, Encoded(c.width, c.height, indices, c.minimumSize),
                        c.colors < 2 ? 2 : c.colors));
        ExpectImage(0, 0, c.width, c.height, indices,
                    std::to_string(c.width) + "x" + std::to_string(c.height) + " min " +
                        std::to_string(c.minimumSize) + (c.runs ? " one colour" : ""));
    }
}

// Hand-written code streams, each with the widths a decoder must read them at.
TEST_F(GifTest, CodeStreamsAtTheirWidths) {
    struct Case {
        const char* what;
        int minimumSize;
        std::vector<std::pair<uint32_t, int>> codes;
        Bytes pixels;  // the decoded indices
    };
    const Case cases[] = {
        // Clear 4, end 5, first free 6: after the third code the next free code is 8 and the
        // codes are 4 bits wide.
        {"code size step", 2, {{4, 3}, {0, 3}, {1, 3}, {0, 3}, {6, 4}, {5, 4}}, {0, 1, 0, 0, 1}},
        // The code equal to the next free one: the previous string plus its first character.
        {"next free code", 2, {{4, 3}, {1, 3}, {6, 3}, {7, 3}, {5, 4}}, {1, 1, 1, 1, 1, 1}},
        // A clear code in the middle starts the table and the widths afresh.
        {"clear midway",
         2,
         {{4, 3}, {0, 3}, {1, 3}, {0, 3}, {4, 4}, {2, 3}, {6, 3}, {5, 3}},
         {0, 1, 0, 2, 2, 2}},
        // No clear code first: the first code is a literal all the same.
        {"no leading clear", 2, {{3, 3}, {3, 3}, {6, 3}, {5, 4}}, {3, 3, 3, 3}},
        // A code past the next free one ends the image where it got.
        {"code past next free", 2, {{4, 3}, {1, 3}, {7, 3}, {0, 3}, {5, 3}}, {1}},
        // The data ends (zero-length sub-block) before the end code, on a byte boundary so that
        // no padding bits are left to read as a code.
        {"no end code", 3, {{8, 4}, {1, 4}, {2, 4}, {3, 4}}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        // One pixel a row, so that every decoded pixel completes a row and is drawn.
        GifImage image;
        image.width = 1;
        image.height = static_cast<uint16_t>(c.pixels.size() + 2);
        image.minimumSize = c.minimumSize;
        image.data = PackCodes(c.codes);
        Import(OneImage(1, image.height, image, 8, 7));
        for (size_t y = 0; y < c.pixels.size(); ++y) {
            EXPECT_EQ(VramPixel(0, static_cast<int>(y)), TestColor(c.pixels[y]))
                << c.what << ", row " << y;
        }
        // The rows the stream did not reach keep the background fill.
        EXPECT_EQ(VramPixel(0, static_cast<int>(c.pixels.size())), TestColor(7)) << c.what;
    }
}

// Alternating literals fill the table up to code 4095; codes then stay 12 bits wide and the
// table is not written again: 4095 still means its own string.
TEST_F(GifTest, FullTableKeepsTwelveBitCodes) {
    std::vector<std::pair<uint32_t, int>> codes = {{4, 3}};
    Bytes pixels;
    uint32_t next = 6;
    int width = 3;
    for (int i = 0; i < 4091; ++i) {
        const uint32_t literal = static_cast<uint32_t>(i % 2);
        codes.emplace_back(literal, width);
        pixels.push_back(static_cast<uint8_t>(literal));
        if (i > 0) {
            ++next;  // the decoder adds an entry for every code after the first
            if (next > (1u << width) - 1 && width < 12) ++width;
        }
    }
    ASSERT_EQ(next, 4096u);
    ASSERT_EQ(width, 12);
    // Entry 6 + j is (0, 1) for even j and (1, 0) for odd j; entry 4095 is (1, 0).
    for (const uint32_t code : {1u, 4095u, 6u}) {
        codes.emplace_back(code, 12);
        const Bytes string = code == 1 ? Bytes{1} : code == 4095 ? Bytes{1, 0} : Bytes{0, 1};
        pixels.insert(pixels.end(), string.begin(), string.end());
    }
    codes.emplace_back(5, 12);
    ASSERT_EQ(pixels.size(), 64u * 64u);

    GifImage image;
    image.width = image.height = 64;
    image.minimumSize = 2;
    image.data = PackCodes(codes);
    Import(OneImage(64, 64, image, 4));
    ExpectImage(0, 0, 64, 64, pixels, "full table");
}

// --- rows, placement and the logical screen ----------------------------------------------------

TEST_F(GifTest, InterlacedRowsFollowThePasses) {
    struct Case {
        uint16_t height;
        std::vector<int> order;  // image row of each decoded row
    };
    const Case cases[] = {
        {16, {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
        {3, {0, 2, 1}},
        {1, {0}},
        {5, {0, 4, 2, 1, 3}},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        // Decoded row n holds index n.
        Bytes indices;
        for (size_t n = 0; n < c.order.size(); ++n) indices.push_back(static_cast<uint8_t>(n));
        GifImage image = Encoded(2, c.height, [&] {
            Bytes two;
            for (uint8_t i : indices) two.insert(two.end(), {i, i});
            return two;
        }());
        image.interlaced = true;
        Import(OneImage(2, c.height, image));
        for (size_t n = 0; n < c.order.size(); ++n) {
            EXPECT_EQ(VramPixel(1, c.order[n]), TestColor(static_cast<int>(n)))
                << "height " << c.height << ", decoded row " << n;
        }
    }
}

TEST_F(GifTest, ImageInsideALargerScreenOverTheBackground) {
    const Bytes indices = Pattern(5 * 4, 256);
    GifImage image = Encoded(5, 4, indices);
    image.left = 10;
    image.top = 20;
    Import(OneImage(40, 30, image, 256, 9), 3, 4);
    ExpectImage(13, 24, 5, 4, indices, "placed image");
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 50; ++x) {
            const bool screen = x >= 3 && x < 43 && y >= 4 && y < 34;
            const bool picture = x >= 13 && x < 18 && y >= 24 && y < 28;
            if (picture) continue;
            EXPECT_EQ(VramPixel(x, y), screen ? TestColor(9) : kUntouched) << x << "," << y;
        }
    }
}

TEST_F(GifTest, ImagesPastTheTargetAreClippedNotOverrun) {
    // Wider than the target, reaching past its right and bottom edges, and placed beyond the
    // logical screen: what lies on the target is drawn, nothing else is touched.
    const uint16_t width = 1000, height = 6;
    const Bytes indices = Pattern(width * height, 256);
    GifImage image = Encoded(width, height, indices);
    image.left = 20;
    image.top = 196;
    Import(OneImage(16, 16, image), -10, 0);
    for (int y = 196; y < 200; ++y) {
        for (int x = 10; x < 320; ++x) {
            ASSERT_EQ(VramPixel(x, y),
                      TestColor(indices[static_cast<size_t>((y - 196) * width + (x - 10))]))
                << x << "," << y;
        }
    }
    EXPECT_EQ(VramPixel(9, 197), kUntouched);
}

TEST_F(GifTest, TrailerOnlyDrawsTheBackground) {
    Bytes file = GifHeader(6, 5, TestColors(4), 2);
    file.push_back(0x3B);
    Import(file, 1, 1);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x <= 6 && y >= 1 && y <= 5;
            EXPECT_EQ(VramPixel(x, y), inside ? TestColor(2) : kUntouched) << x << "," << y;
        }
    }
    EXPECT_EQ(gfx::state.transparentKey, -1);
}

// A side of the logical screen given as 0 is the extent of the images: the probe, the reader and
// the animation all take it. A file that ends right after its global table holds no image.
TEST_F(GifTest, AnEmptyLogicalScreenTakesTheImagesExtent) {
    Bytes indices(10 * 8);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(1 + i % 7);
    struct Case {
        uint16_t width, height;  // the screen as written
        int expectedWidth, expectedHeight;
    } cases[] = {{0, 0, 12, 9}, {0, 20, 12, 20}, {30, 0, 30, 9}};
    for (const Case& c : cases) {
        Bytes file = GifHeader(c.width, c.height, TestColors(8), 0);
        GifImage first = Encoded(10, 8, indices, 3);
        GifImage second = Encoded(4, 3, Bytes(12, 2), 3);
        second.left = 8;  // the furthest edge: 12 across
        second.top = 6;   // and 9 down
        AddImage(file, first);
        AddImage(file, second);
        file.push_back(0x3B);
        WriteFile("empty.gif", file);
        const ImageProbe probe = ProbeImage("empty.gif");
        EXPECT_TRUE(probe.drawable) << c.width << "x" << c.height << ": " << probe.reason;
        EXPECT_EQ(probe.width, c.expectedWidth);
        EXPECT_EQ(probe.height, c.expectedHeight);
        GifState state;
        GifOpen("empty.gif", state);
        EXPECT_EQ(state.screenWidth, c.expectedWidth);
        EXPECT_EQ(state.screenHeight, c.expectedHeight);
        GifClose(state);
        UseFormat(PixelFormat::Rgb32);
        ImportGif("empty.gif", 0, 0);
        ExpectImage(0, 0, 10, 8, indices, "the first image");
        EXPECT_EQ(VramPixel(c.expectedWidth - 1, c.expectedHeight - 1), TestColor(0));
        EXPECT_EQ(VramPixel(c.expectedWidth, 0), kUntouched);
    }
    // Only the header and the global table: no image, whatever the screen says.
    Bytes bare = GifHeader(6, 5, TestColors(4), 0);
    WriteFile("bare.gif", bare);
    ImageProbe probe = ProbeImage("bare.gif");
    EXPECT_FALSE(probe.drawable);
    EXPECT_EQ(probe.reason, "the file holds no image");
    bare = GifHeader(0, 0, TestColors(4), 0);
    WriteFile("bare.gif", bare);
    probe = ProbeImage("bare.gif");
    EXPECT_EQ(probe.reason, "the file holds no image");
}

// --- extensions and blocks ---------------------------------------------------------------------

TEST_F(GifTest, TransparentIndexShowsTheBackgroundAndIsResetAfterwards) {
    UseFormat(PixelFormat::Indexed8);
    Bytes file = GifHeader(4, 1, TestColors(8), 7);
    AddControl(file, true, 5);
    AddImage(file, Encoded(4, 1, {5, 1, 5, 2}, 3));
    file.push_back(0x3B);
    Import(file);
    EXPECT_EQ(VramPixel(0, 0), 7u);  // the background fill shows through index 5
    EXPECT_EQ(VramPixel(1, 0), 1u);
    EXPECT_EQ(VramPixel(2, 0), 7u);
    EXPECT_EQ(VramPixel(3, 0), 2u);
    EXPECT_EQ(gfx::state.transparentKey, -1);

    // A trailer straight after the extension also leaves no key behind.
    Bytes trailer = GifHeader(4, 1, TestColors(8), 7);
    AddControl(trailer, true, 5);
    trailer.push_back(0x3B);
    Import(trailer);
    EXPECT_EQ(gfx::state.transparentKey, -1);
}

TEST_F(GifTest, TransparentIndexInDirectColour) {
    Bytes file = GifHeader(3, 1, TestColors(4), 0);
    AddControl(file, true, 3);
    AddImage(file, Encoded(3, 1, {3, 1, 3}, 2));
    file.push_back(0x3B);
    Import(file);
    EXPECT_EQ(VramPixel(0, 0), TestColor(0));
    EXPECT_EQ(VramPixel(1, 0), TestColor(1));
    EXPECT_EQ(VramPixel(2, 0), TestColor(0));
    EXPECT_EQ(gfx::state.transparentKey, -1);
}

TEST_F(GifTest, ExtensionsAndUnknownBlocksAreSkipped) {
    const Bytes indices = {1, 2, 3, 0};
    struct Case {
        const char* what;
        Bytes blocks;
    };
    const Case cases[] = {
        {"comment", {0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 3, 'a', 'b', 'c', 0}},
        {"application",
         {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0}},
        {"plain text", {0x21, 0x01, 2, 9, 9, 0}},
        {"control without transparency", {0x21, 0xF9, 4, 0, 10, 0, 1, 0}},
        {"control of another size", {0x21, 0xF9, 6, 0, 0, 0, 1, 0, 0, 2, 7, 7, 0}},
        // A block of unknown type with its 0 byte: reading resumes at the block type.
        {"unknown block", {0x99, 2, 0x2C, 0x3B, 0}},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        Bytes file = GifHeader(4, 1, TestColors(4), 0);
        file.insert(file.end(), c.blocks.begin(), c.blocks.end());
        AddImage(file, Encoded(4, 1, indices, 2));
        file.push_back(0x3B);
        Import(file);
        ExpectImage(0, 0, 4, 1, indices, c.what);
    }
}

TEST_F(GifTest, UnknownBlockWithoutTerminatorIsTheDecodingError) {
    Bytes file = GifHeader(4, 1, TestColors(4), 0);
    file.insert(file.end(), {0x99, 2, 1, 1, 7});
    WriteFile("bad.gif", file);
    testing::internal::CaptureStderr();  // where the fatal line goes
    EXPECT_THROW(ImportGif("bad.gif", 0, 0), platform::ProgramEnd);
    const std::string out = testing::internal::GetCapturedStderr();
    // 13 header bytes, 12 of table, 5 of the block: 30 read.
    EXPECT_NE(out.find("GIF Decode Error: Terminator block not found(Block type:99) pos: 31"),
              std::string::npos)
        << out;
}

// GifDecode draws one image a call, from where the last one ended; after the trailer, with
// loop set, it starts again from the first block.
TEST_F(GifTest, DecodeGoesOnImageByImage) {
    Bytes file = GifHeader(2, 1, TestColors(4), 3);
    AddImage(file, Encoded(2, 1, {1, 1}, 2));
    GifImage second = Encoded(1, 1, {2}, 2);
    second.left = 1;
    AddImage(file, second);
    file.push_back(0x3B);
    WriteFile("two.gif", file);

    GifState state;
    GifOpen("two.gif", state);
    EXPECT_EQ(state.screenWidth, 2);
    EXPECT_EQ(state.colorCount, 4);
    EXPECT_EQ(state.nextPosition, state.startPosition);
    GifDecode(0, 0, state);
    EXPECT_EQ(VramPixel(0, 0), TestColor(1));
    EXPECT_EQ(VramPixel(1, 0), TestColor(1));
    GifDecode(0, 0, state);  // no background fill now: only the second image
    EXPECT_EQ(VramPixel(0, 0), TestColor(1));
    EXPECT_EQ(VramPixel(1, 0), TestColor(2));
    EXPECT_EQ(state.ended, 0);
    GifDecode(0, 0, state);
    EXPECT_EQ(state.ended, 1);
    state.loop = 1;
    GifDecode(0, 0, state);
    EXPECT_EQ(state.ended, 0);
    EXPECT_EQ(VramPixel(1, 0), TestColor(1));
    GifClose(state);
    EXPECT_EQ(state.file, 0);
    EXPECT_EQ(state.screenWidth, 0);
}

TEST_F(GifTest, EveryFormat) {
    const Bytes indices = {0, 1, 2, 3};
    for (int f = 0; f < 5; ++f) {
        const auto format = static_cast<PixelFormat>(f);
        UseFormat(format);
        Import(OneImage(4, 1, Encoded(4, 1, indices, 2), 4));
        for (int x = 0; x < 4; ++x) {
            const uint32_t c = TestColor(x);
            const uint32_t want =
                format == PixelFormat::Indexed8
                    ? static_cast<uint32_t>(x)
                    : gfx::PackColor(gfx::MakeColor(static_cast<uint16_t>(c >> 16),
                                                    static_cast<uint16_t>(c >> 8 & 0xFF),
                                                    static_cast<uint16_t>(c & 0xFF)));
            EXPECT_EQ(VramPixel(x, 0), want) << "format " << f << ", pixel " << x;
        }
    }
}

// --- damaged files -----------------------------------------------------------------------------

TEST_F(GifTest, DataEndingEarlyKeepsTheRowsDrawn) {
    const Bytes indices = Pattern(4 * 6, 4);
    const Bytes full = OneImage(4, 6, Encoded(4, 6, indices, 2), 4, 3);
    // The file cut inside the image data: no end code, no terminator, no trailer.
    const size_t header = 13 + 12 + 10 + 1;
    for (const size_t keep : {header, header + 2, full.size() - 6, full.size() - 2}) {
        UseFormat(PixelFormat::Rgb32);
        const Bytes cut(full.begin(), full.begin() + static_cast<long>(keep));
        Import(cut);
        int rows = 0;
        while (rows < 6 &&
               VramPixel(0, rows) == TestColor(indices[static_cast<size_t>(rows * 4)]) &&
               VramPixel(3, rows) == TestColor(indices[static_cast<size_t>(rows * 4 + 3)])) {
            ++rows;
        }
        for (int y = rows; y < 6; ++y) {
            EXPECT_EQ(VramPixel(0, y), TestColor(3)) << "cut at " << keep << ", row " << y;
        }
        EXPECT_EQ(gfx::state.transparentKey, -1);
        if (keep == full.size() - 2) {
            EXPECT_EQ(rows, 6);
        }
        if (keep == header) {
            EXPECT_EQ(rows, 0);
        }
    }
}

TEST_F(GifTest, IndicesBeyondTheTableDrawItsFirstColour) {
    // A 2-entry table, codes for indices 2 and 3.
    Import(OneImage(4, 1, Encoded(4, 1, {1, 2, 3, 0}, 2), 2));
    EXPECT_EQ(VramPixel(0, 0), TestColor(1));
    EXPECT_EQ(VramPixel(1, 0), TestColor(0));
    EXPECT_EQ(VramPixel(2, 0), TestColor(0));

    UseFormat(PixelFormat::Indexed8);
    Import(OneImage(4, 1, Encoded(4, 1, {1, 2, 3, 0}, 2), 2));
    EXPECT_EQ(VramPixel(0, 0), 1u);
    EXPECT_EQ(VramPixel(1, 0), 0u);
    EXPECT_EQ(VramPixel(2, 0), 0u);
}

// Literals of up to 11 bits fit the 12-bit table; sizes 0 and 12 or more cannot be decoded
// and draw no image.
TEST_F(GifTest, MinimumCodeSizesUpToElevenDecode) {
    const Bytes indices = Pattern(40 * 30, 256);
    for (int size = 1; size <= 11; ++size) {
        UseFormat(PixelFormat::Rgb32);
        const Bytes fit = size >= 8 ? indices : Pattern(40 * 30, 1 << size);
        Import(OneImage(40, 30, Encoded(40, 30, fit, size)));
        ExpectImage(0, 0, 40, 30, fit, "minimum code size " + std::to_string(size));
    }
    for (const int size : {0, 12, 13, 255}) {
        UseFormat(PixelFormat::Rgb32);
        GifImage image = Encoded(4, 1, {1, 1, 1, 1}, 2);
        image.minimumSize = size;
        Import(OneImage(4, 1, image, 4, 2));
        EXPECT_EQ(VramPixel(0, 0), TestColor(2)) << "minimum code size " << size;
    }
    // A literal beyond a byte draws as the table's first colour; the strings made from it too.
    GifImage wide;
    wide.width = 5;
    wide.height = 1;
    wide.minimumSize = 9;
    wide.data = PackCodes({{512, 10}, {300, 10}, {7, 10}, {514, 10}, {1, 10}, {513, 10}});
    Import(OneImage(5, 1, wide));
    ExpectImage(0, 0, 5, 1, {0, 7, 0, 7, 1}, "9-bit literals");
}

TEST_F(GifTest, TransparentIndexOutsideTheTableMakesNothingTransparent) {
    for (const PixelFormat format : test::kFormats) {
        UseFormat(format);
        Bytes file = GifHeader(4, 1, TestColors(2), 1);
        AddControl(file, true, 5);
        AddImage(file, Encoded(4, 1, {0, 1, 0, 5}, 3));
        file.push_back(0x3B);
        Import(file);
        // Index 5 lies outside the table and draws as its first colour, as index 0 does.
        const bool palette = format == PixelFormat::Indexed8;
        const uint32_t first = palette ? 0 : gfx::PackColor(gfx::MakeColor(1, 255, 0));
        for (const int x : {0, 2, 3}) {
            EXPECT_EQ(VramPixel(x, 0), first) << "format " << int(format) << ", pixel " << x;
        }
        EXPECT_EQ(gfx::state.transparentKey, -1);
    }
}

// Decoding ends after the last row that lands on the target; the rows it drew are exact, and the
// next image is found after the one cut short.
TEST_F(GifTest, ImagesTallerThanTheTargetStopAtItsBottom) {
    struct Case {
        const char* what;
        uint16_t height;
        int16_t y;
        bool interlaced;
    };
    const Case cases[] = {
        {"65,535 rows", 65535, 0, false},
        {"from row 150", 4000, 150, false},
        // The later passes come back up into the target after rows below it.
        {"interlaced", 1000, -300, true},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        const uint16_t width = 3;
        const Bytes indices = Pattern(width * c.height, 256);
        GifImage image = Encoded(width, c.height, [&] {
            if (!c.interlaced) return indices;
            // Interlaced data holds the rows in pass order.
            Bytes passes;
            for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
                for (int row = first; row < c.height; row += step) {
                    passes.insert(passes.end(), indices.begin() + row * width,
                                  indices.begin() + (row + 1) * width);
                }
            }
            return passes;
        }());
        image.interlaced = c.interlaced;
        Bytes file = GifHeader(8, 8, TestColors(256), 0);
        AddImage(file, image);
        GifImage second = Encoded(1, 1, {42}, 8);
        second.left = 5;
        AddImage(file, second);
        file.push_back(0x3B);
        WriteFile("tall.gif", file);

        GifState state;
        GifOpen("tall.gif", state);
        GifDecode(0, c.y, state);
        for (int y = std::max<int>(0, c.y); y < 200; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t want =
                    TestColor(indices[static_cast<size_t>((y - c.y) * width + x)]);
                ASSERT_EQ(VramPixel(x, y), want) << c.what << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(state.frame.height, c.height) << c.what;
        GifDecode(0, 0, state);
        EXPECT_EQ(state.imageDrawn, 1) << c.what;
        EXPECT_EQ(VramPixel(5, 0), TestColor(42)) << c.what;
        GifClose(state);
    }
}

// Images whose drawn rows hold more than 16 MB decode through a window that slides: strings
// still in it are copied, those that have slid out are rebuilt from the table. The code stream
// names random strings of every length, before and after the table is full; the pixels it
// stands for are built alongside, one string at a time.
TEST_F(GifTest, LargeImagesDecodeThroughASlidingWindow) {
    const uint16_t width = 22000, height = 200;  // 17.6 MB at 32 bits
    std::vector<Bytes> table(4096);
    for (uint8_t i = 0; i < 4; ++i) table[i] = {i};
    std::vector<std::pair<uint32_t, int>> codes = {{4, 3}, {1, 3}};
    Bytes pixels = {1}, previous = {1};
    uint32_t next = 6, seed = 99;
    int size = 3;
    while (pixels.size() < size_t{width} * height) {
        seed = seed * 1103515245 + 12345;
        if (next == 4096 && (seed >> 8) % 64 == 0) {
            // Now and then a clear code and a new table, which fills across the window's slides.
            codes.emplace_back(4, size);
            next = 6;
            size = 3;
            previous = {static_cast<uint8_t>(seed >> 20 & 3)};
            codes.emplace_back(previous[0], size);
            pixels.push_back(previous[0]);
            continue;
        }
        // 0-3 literals, then 6 up to the next free code (the last defined one once it is full).
        uint32_t code = (seed >> 8) % (next < 4096 ? next - 1 : next - 2);
        if (code >= 4) code += 2;
        const Bytes string = code == next ? [&] {
            Bytes s = previous;
            s.push_back(previous[0]);
            return s;
        }()
                                          : table[code];
        codes.emplace_back(code, size);
        pixels.insert(pixels.end(), string.begin(), string.end());
        if (next < 4096) {
            table[next] = previous;
            table[next].push_back(string[0]);
            if (++next > (1u << size) - 1 && size < 12) ++size;
        }
        previous = string;
    }
    codes.emplace_back(5, size);
    GifImage image;
    image.width = width;
    image.height = height;
    image.minimumSize = 2;
    image.data = PackCodes(codes);
    Import(OneImage(width, height, image, 4));
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(VramPixel(x, y), TestColor(pixels[static_cast<size_t>(y) * width + x]))
                << x << "," << y;
        }
    }
}

TEST_F(GifTest, MissingOrTruncatedHeaderIsARunTimeError) {
    struct Case {
        const char* what;
        Bytes file;  // empty: no file at all
        const char* message;
    };
    const Bytes good = OneImage(2, 1, Encoded(2, 1, {0, 1}, 2), 4);
    const Case cases[] = {
        {"missing", {}, "File not found: "},
        {"inside the header", Bytes(good.begin(), good.begin() + 9), "Input past end of file"},
        {"inside the table", Bytes(good.begin(), good.begin() + 20), "Input past end of file"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(directory / "test.gif");
        if (!c.file.empty()) WriteFile("test.gif", c.file);
        testing::internal::CaptureStderr();
        EXPECT_THROW(ImportGif("test", 0, 0), platform::ProgramEnd) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_FALSE(c.file.empty() && std::filesystem::exists(directory / "test.GIF"))
            << "reading created the file";
    }
}

// --- the 8-bit mode's palette ------------------------------------------------------------------

TEST_F(GifTest, ColourTablesGoIntoTheDac) {
    UseFormat(PixelFormat::Indexed8);
    Bytes file = GifHeader(2, 1, {255, 128, 4, 8, 12, 16}, 0);
    GifImage image = Encoded(2, 1, {0, 1}, 2);
    image.localTable = {40, 80, 120, 200, 100, 0, 1, 2, 3, 4, 5, 6};
    AddImage(file, image);
    file.push_back(0x3B);

    // The global table alone (no image) is loaded at open; the local one for its image.
    Bytes header = GifHeader(2, 1, {255, 128, 4, 8, 12, 16}, 0);
    header.push_back(0x3B);
    Import(header);
    const auto& dac = platform::DacPalette();
    EXPECT_EQ(dac[0], 63);
    EXPECT_EQ(dac[1], 32);
    EXPECT_EQ(dac[2], 1);
    EXPECT_EQ(dac[3], 2);

    Import(file);
    EXPECT_EQ(dac[0], 10);
    EXPECT_EQ(dac[1], 20);
    EXPECT_EQ(dac[2], 30);
    EXPECT_EQ(dac[3], 50);
    EXPECT_EQ(dac[4], 25);
    EXPECT_EQ(dac[11], 1);
    EXPECT_EQ(VramPixel(1, 0), 1u);
}

TEST_F(GifTest, NameCompletion) {
    const Bytes file = OneImage(1, 1, Encoded(1, 1, {1}, 2), 4);
    struct Case {
        const char* file;
        const char* asked;
    };
    const Case cases[] = {
        {"a.gif", "a.gif"},      // ".gif" in any case is kept
        {"b.GIF", "b"},          // appended
        {"c.bmp.GIF", "c.bmp"},  // another extension gets ".GIF" behind it
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        WriteFile(c.file, file);
        ImportGif(c.asked, 0, 0);
        EXPECT_EQ(VramPixel(0, 0), TestColor(1)) << c.asked;
    }
}

// --- files written by ImageMagick --------------------------------------------------------------

TEST_F(GifTest, ImageMagickFilesDecodeAsImageMagickDecodesThem) {
    if (!test::HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    struct Case {
        const char* what;
        const char* options;  // what convert draws and how it writes it
        int width, height;
    };
    const Case cases[] = {
        {"plasma, 200 colours", "-size 61x37 -seed 3 plasma:fractal -colors 200", 61, 37},
        {"interlaced", "-size 61x37 -seed 3 plasma:fractal -colors 200 -interlace GIF", 61, 37},
        {"noise, 256 colours", "-size 256x150 -seed 4 xc: +noise Random -colors 256", 256, 150},
        {"two colours", "-size 33x17 pattern:checkerboard -colors 2", 33, 17},
        {"16 colours", "-size 300x190 -seed 9 plasma: -colors 16", 300, 190},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        ASSERT_NO_FATAL_FAILURE(test::ExpectImportedAsImageMagickDecodes(
            c.what, c.options, (directory / "magick.gif").string(), c.width, c.height,
            [] { ImportGif("magick.gif", 0, 0); }));
    }
}

}  // namespace
}  // namespace import
