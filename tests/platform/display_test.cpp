// What the adapter shows: every pixel format from the display start, 13h, text and blank modes.

#include <gtest/gtest.h>

#include <algorithm>

#include "video_support.h"

namespace platform {
namespace {

using test::FreshMachine;
using test::ModeNumber;
using test::PokeVideo;

// Puts known bytes into video memory, the DAC or the text screen, renders the display and compares
// single pixels with expected colours. Each case starts from FreshMachine and sets its mode before
// it writes anything. The image holds one 0xRRGGBB value per pixel, row after row without padding,
// and the lookup here does no bounds check, so its callers assert the width and height first.
// Several tests also count the black pixels, which catches stray output that checks of chosen
// points would miss.
uint32_t PixelAt(const DisplayImage& image, int x, int y) {
    return image.rgb[static_cast<size_t>(y) * image.width + x];
}

TEST(RenderDisplay, OneKnownPixelPerFormat) {
    struct Case {
        const char* name;
        uint8_t bits;
        // Lowest address first, so {0x30, 0xF8} is the 16-bit word 0xF830: red 31, green 1, blue
        // 16.
        std::initializer_list<uint8_t> bytes;  // the pixel as it lies in video memory
        // Narrow components are widened by repeating their top bits at the bottom: 5-bit 16
        // (10000) becomes 10000100, or 0x84, and 6-bit 1 becomes 0x04. Full scale therefore
        // reaches 0xFF.
        uint32_t rgb;
        uint16_t startX, startY;
    } cases[] = {
        {"8 through the DAC", 8, {200}, 0xFF8204, 0, 0},
        {"15 white", 15, {0xFF, 0x7F}, 0xFFFFFF, 0, 0},
        {"15 widened", 15, {0x1F, 0x06}, 0x0884FF, 0, 0},  // r 1, g 16, b 31
        {"15 ignores bit 15", 15, {0x00, 0x80}, 0x000000, 0, 0},
        {"16 widened", 16, {0x30, 0xF8}, 0xFF0484, 0, 0},  // r 31, g 1, b 16
        {"16 green 63", 16, {0xE0, 0x07}, 0x00FF00, 0, 0},
        {"24 is B, G, R", 24, {0x11, 0x22, 0x33}, 0x332211, 0, 0},
        {"32 is B, G, R, X", 32, {0x11, 0x22, 0x33, 0xFF}, 0x332211, 0, 0},
        {"16 on page 1", 16, {0x1F, 0x00}, 0x0000FF, 0, 200},
        {"32 on page 3", 32, {0x01, 0x02, 0x03, 0x04}, 0x030201, 0, 600},
        {"24 moved left", 24, {0x40, 0x50, 0x60}, 0x605040, 3, 0},
    };
    // Far enough from the edges that all four neighbours exist, even when a start column of 3
    // moves the pixel to x = 2.
    constexpr int kX = 5, kY = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshMachine();
        ASSERT_EQ(VbeSetMode(ModeNumber(320, 200, c.bits)), 0x004F);
        // DAC entry 200 = (63, 32, 1): 255, 130, 4 when widened.
        OutPort(0x3C8, 200);
        for (uint8_t v : {63, 32, 1}) OutPort(0x3C9, v);
        // Rounds up, so 15 bits take 2 bytes just as 16 do.
        const uint32_t bytesPerPixel = (c.bits + 7) / 8;
        const uint32_t pitch = 320 * bytesPerPixel;
        // The row includes the start row, so the pixel shows at kY again; the column does not
        // include startX, so the picture moves left. For "16 on page 1" the offset is (7 + 200) *
        // 640 + 5 * 2 = 132490.
        PokeVideo((kY + c.startY) * pitch + kX * bytesPerPixel, c.bytes);
        VbeSetDisplayStart(c.startX, c.startY);

        DisplayImage image;
        RenderDisplay(image);
        ASSERT_EQ(image.width, 320);
        ASSERT_EQ(image.height, 200);
        ASSERT_EQ(image.rgb.size(), 320u * 200);
        const int x = kX - c.startX;
        EXPECT_EQ(PixelAt(image, x, kY), c.rgb);
        EXPECT_EQ(PixelAt(image, x - 1, kY), 0u);
        EXPECT_EQ(PixelAt(image, x + 1, kY), 0u);
        EXPECT_EQ(PixelAt(image, x, kY - 1), 0u);
        EXPECT_EQ(PixelAt(image, x, kY + 1), 0u);
        // One pixel is lit unless the expected colour is itself black, as in the bit 15 case:
        // 63999 or 64000 zeros.
        EXPECT_EQ(std::count(image.rgb.begin(), image.rgb.end(), 0u), 320 * 200 - (c.rgb != 0));
    }
}

TEST(RenderDisplay, RowsPastVideoMemoryAreBlack) {
    FreshMachine(test::Machine(1024));
    ASSERT_EQ(VbeSetMode(0x101), 0x004F);  // 640 x 480 x 8
    // Sixteen banks of 64 KB cover the whole 1 MB, so black in the picture can only come from
    // beyond the memory.
    for (uint16_t bank = 0; bank < 16; ++bank) {
        VbeWindowControl(0, bank);
        std::fill_n(SegmentWindow(kVesaSegment), 0x10000, uint8_t{15});  // white
    }
    // Row 1638 of video memory holds its first 256 pixels only; nothing follows.
    VbeSetDisplayStart(0, 1500);
    DisplayImage image;
    RenderDisplay(image);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 480);
    // The points straddle the edge: 1048576 bytes are 1638 rows of 640 plus 256 bytes, and with
    // the start at row 1500, memory row 1638 is screen row 138.
    struct Case {
        int x, y;
        uint32_t rgb;
    } cases[] = {{0, 0, 0xFFFFFF}, {639, 137, 0xFFFFFF}, {0, 138, 0xFFFFFF}, {255, 138, 0xFFFFFF},
                 {256, 138, 0},    {639, 138, 0},        {0, 139, 0},        {639, 479, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(PixelAt(image, c.x, c.y), c.rgb) << "at " << c.x << "," << c.y;
    }
}

TEST(RenderDisplay, Mode13ThroughTheDac) {
    FreshMachine();
    BiosSetVideoMode(0x13);
    OutPort(0x3C8, 77);
    for (uint8_t v : {0, 63, 16}) OutPort(0x3C9, v);
    uint8_t* window = SegmentWindow(kVesaSegment);
    window[0] = 77;
    window[319 * 1 + 199 * 320] = 15;  // default white
    // Offset 64000 is the first byte after 320 * 200. It is lit so that the count below would show
    // it if it reached the picture.
    window[64000] = 77;                // beyond the screen
    DisplayImage image;
    RenderDisplay(image);
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    EXPECT_EQ(PixelAt(image, 0, 0), 0x00FF41u);
    EXPECT_EQ(PixelAt(image, 319, 199), 0xFFFFFFu);
    EXPECT_EQ(std::count(image.rgb.begin(), image.rgb.end(), 0u), 64000 - 2);
}

TEST(RenderDisplay, BlankModesKeepTheirSize) {
    struct Case {
        const char* name;
        // Captureless lambdas convert to this pointer, which lets one table hold both BIOS and VBE
        // mode sets.
        void (*set)();
        int width, height;
    } cases[] = {
        {"12h", [] { BiosSetVideoMode(0x12); }, 640, 480},
        {"04h", [] { BiosSetVideoMode(0x04); }, 320, 200},
        {"05h", [] { BiosSetVideoMode(0x05); }, 320, 200},
        {"planar 102h", [] { VbeSetMode(0x102); }, 800, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshMachine();
        c.set();
        // Nonzero memory makes sure that a black picture comes from the mode and not from empty
        // memory.
        std::fill_n(SegmentWindow(kVesaSegment), 0x10000, uint8_t{0x5A});
        DisplayImage image;
        RenderDisplay(image);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        ASSERT_EQ(image.rgb.size(), static_cast<size_t>(c.width) * c.height);
        EXPECT_EQ(std::count(image.rgb.begin(), image.rgb.end(), 0u), c.width * c.height);
    }
}

// The console owns the text screen; the test writes chosen cells straight into it.
TextScreen& WritableText() {
    // Writing through the cast is defined only while the object behind Text() is not itself const.
    // It bypasses PrintLine, so the cursor stays where it is.
    return const_cast<TextScreen&>(Text());
}

TEST(RenderDisplay, TextScreenWithTheRomFont) {
    struct Case {
        uint8_t mode;
        int columns;
        uint8_t character, attribute;
        int column, row;
        // The low four bits of the attribute choose the foreground and bits 4 to 6 the background:
        // 0xF4 gives colour 4 on colour 7.
        uint32_t fg, bg;
    } cases[] = {
        {0x03, 80, 'A', 0x07, 0, 0, 0xAAAAAA, 0x000000},
        {0x03, 80, 'W', 0x1E, 79, 24, 0xFFFF55, 0x0000AA},
        {0x03, 80, 0xDB, 0xF4, 40, 12, 0xAA0000, 0xAAAAAA},  // bit 7 is no colour
        {0x01, 40, 'g', 0x2F, 39, 24, 0xFFFFFF, 0x00AA00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << int(c.mode) << " character " << int(c.character));
        FreshMachine();
        BiosSetVideoMode(c.mode);
        const uint8_t* font = BiosFontInfo(0x06).table;
        ASSERT_EQ(Text().columns, c.columns);
        WritableText().cells[c.row * c.columns + c.column] =
            static_cast<uint16_t>(c.character | (c.attribute << 8));
        DisplayImage image;
        RenderDisplay(image);
        ASSERT_EQ(image.width, c.columns * 8);
        ASSERT_EQ(image.height, 25 * 16);
        // Each glyph takes 16 bytes, one per line, so 'A' (65) starts at byte 1040.
        const uint8_t* glyph = font + c.character * 16;
        int set = 0;
        for (int line = 0; line < 16; ++line) {
            for (int bit = 0; bit < 8; ++bit) {
                // Bit 7 is the leftmost pixel.
                const bool on = glyph[line] & (0x80 >> bit);
                set += on;
                ASSERT_EQ(PixelAt(image, c.column * 8 + bit, c.row * 16 + line), on ? c.fg : c.bg)
                    << "line " << line << " bit " << bit;
            }
        }
        // An empty glyph would match the background everywhere and pass the loop without testing
        // the foreground.
        EXPECT_GT(set, 0) << "the ROM font has no glyph for this character";
    }
}

}  // namespace
}  // namespace platform
