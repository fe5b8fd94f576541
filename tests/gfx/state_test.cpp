// Pixel formats, colour packing, image buffer sizes, addressing and the window switches.

#include <gtest/gtest.h>

#include "gfx/internal.h"
#include "support.h"

namespace gfx {
namespace {

using test::FreshMachine;
using test::UseScreen;

// A colour passes through two forms: MakeColor cuts each channel to the format's width and puts it
// in a byte of its own, then PackColor joins these into the pixel. In Rgb16, 69, 94, 195 shift
// down by 3, 2, 3 to 8, 23, 24 (0x081718), and 8 << 11 | 23 << 5 | 24 gives 0x42F8.
TEST(PixelModel, MakeColorPacksPerFormat) {
    struct Case {
        PixelFormat format;
        uint16_t r, g, b;
        ColorValue color;
        uint32_t packed;
    } cases[] = {
        {PixelFormat::Rgb16, 69, 94, 195, 0x00081718, 0x42F8},
        {PixelFormat::Rgb15, 69, 94, 195, 0x00080B18, 0x2178},
        {PixelFormat::Rgb24, 69, 94, 195, 0x00455EC3, 0x455EC3},
        {PixelFormat::Rgb32, 69, 94, 195, 0x00455EC3, 0x00455EC3},
        {PixelFormat::Rgb16, 255, 255, 255, 0x001F3F1F, 0xFFFF},
        {PixelFormat::Rgb15, 255, 255, 255, 0x001F1F1F, 0x7FFF},
        {PixelFormat::Indexed8, 1, 2, 7, 0x00010207, 0x07},  // the index is the blue argument
        {PixelFormat::Rgb32, 0x1FF, 0x100, 0x2AB, 0x00FF00AB, 0x00FF00AB},  // low bytes count
    };
    for (const Case& c : cases) {
        FreshMachine();
        // Neither function takes a format: both follow the one in the library state, so the screen
        // must be set before they are called.
        UseScreen(c.format);
        SCOPED_TRACE(::testing::Message()
                     << "format " << int(c.format) << " rgb " << c.r << "," << c.g << "," << c.b);
        EXPECT_EQ(MakeColor(c.r, c.g, c.b), c.color);
        EXPECT_EQ(PackColor(c.color), c.packed);
    }
}

TEST(PixelModel, UnpackAndSplit) {
    FreshMachine();
    UseScreen(PixelFormat::Rgb15);
    // 0x8000 >> 10 is 32: red is taken as all the bits above green, with no mask to five bits.
    EXPECT_EQ(UnpackPixel(0x8000), 0x00200000u) << "a set bit 15 shows as red + 32";
    UseScreen(PixelFormat::Rgb16);
    EXPECT_EQ(UnpackPixel(0x42F8), 0x00081718u);

    struct Case {
        PixelFormat format;
        int16_t r, g, b;
    } cases[] = {
        {PixelFormat::Rgb16, 248, 252, 248},
        {PixelFormat::Rgb15, 248, 248, 248},
        {PixelFormat::Rgb32, 255, 255, 255},
        {PixelFormat::Rgb24, 255, 255, 255},
    };
    for (const Case& c : cases) {
        UseScreen(c.format);
        int16_t r = 0, g = 0, b = 0;
        // The round trip is lossy in the 15 and 16 bit formats. White is reduced to 31 or 63 per
        // channel, and widening only shifts back: 31 << 3 is 248 and 63 << 2 is 252, never 255.
        SplitColor(MakeColor(255, 255, 255), r, g, b);
        EXPECT_EQ(r, c.r) << int(c.format);
        EXPECT_EQ(g, c.g) << int(c.format);
        EXPECT_EQ(b, c.b) << int(c.format);
    }
}

TEST(PixelModel, SetPixelFormatUsesTheLowByteOnly) {
    FreshMachine();
    SetPixelFormat(3);
    EXPECT_EQ(state.bytesPerPixel, 4);
    EXPECT_EQ(state.pixelShift, 2);
    SetPixelFormat(5);  // out of range: unchanged
    EXPECT_EQ(state.bytesPerPixel, 4);
    // 258 has low byte 2, so it selects format 2, although the whole value is further out of range
    // than the 5 ignored above.
    SetPixelFormat(256 + 2);
    EXPECT_EQ(state.bytesPerPixel, 2);
    EXPECT_EQ(state.pixelShift, 1);
    SetPixelFormat(4);
    EXPECT_EQ(state.bytesPerPixel, 3);
    // For 3-byte pixels the shift is rounded down, so x << pixelShift is not a byte offset here as
    // it is for 2 and 4 bytes.
    EXPECT_EQ(state.pixelShift, 1);
}

TEST(PixelModel, ImageBufferSizes) {
    struct Case {
        PixelFormat format;
        uint16_t w, h;
        // Width x height x bytes per pixel, plus 4: 16 x 16 x 3 + 4 = 772.
        uint32_t bytes;
    } cases[] = {
        {PixelFormat::Rgb16, 320, 200, 128004},
        {PixelFormat::Indexed8, 320, 200, 64004},
        {PixelFormat::Rgb24, 16, 16, 772},
        {PixelFormat::Rgb32, 16, 16, 1028},
        {PixelFormat::Rgb15, 1, 1, 6},
        // A column of 65,536 bytes or more must not wrap to a buffer too small for the image.
        {PixelFormat::Rgb32, 2, 16384, 131076},
        {PixelFormat::Rgb24, 1, 30000, 90004},
        {PixelFormat::Rgb32, 65535, 65535, 0xFFFFFFFFu},  // beyond 32 bits: saturated
    };
    for (const Case& c : cases) {
        FreshMachine();
        UseScreen(c.format);
        EXPECT_EQ(GetImageBufferSize(c.w, c.h), c.bytes)
            << int(c.format) << " " << c.w << "x" << c.h;
    }
}

TEST(PixelModel, DepthQueries) {
    struct Case {
        int depth;
        bool isFormat, indexed;
    } cases[] = {
        {0, false, false},  // before a mode: Indexed8 is drawn, but no indexed mode is set
        {4, false, false},  // planar
        {8, true, true},   {15, true, false},  {16, true, false},  {24, true, false},
        {32, true, false}, {12, false, false}, {-1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(IsFormatDepth(c.depth), c.isFormat);
        // bitsPerPixel is an unsigned byte, so -1 would be stored as 255 and test another depth.
        if (c.depth < 0) continue;
        FreshMachine();
        state.bitsPerPixel = static_cast<uint8_t>(c.depth);
        EXPECT_EQ(CurrentFormatIsIndexed(), c.indexed);
    }
}

// old + floor((fresh - old) x level / 256), rounding down on both sides of old.
TEST(PixelModel, ChannelBlendRoundsDown) {
    struct Case {
        // Level 256 means all fresh, so 255 falls just short: 31 over 0 gives 30.87, hence 30.
        // Falling values show the direction of rounding: 0 over 31 at level 1 changes by -0.12,
        // which floors to -1 and gives 30, where truncation would leave 31.
        uint32_t fresh, old, level, mixed;
    } cases[] = {
        {31, 0, 255, 30},    {0, 31, 1, 30},     {0, 31, 255, 0},
        {31, 0, 1, 0},       {63, 1, 128, 32},   {1, 63, 128, 32},
        {200, 200, 77, 200}, {255, 0, 256, 255}, {9, 250, 0, 250},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlendChannel(c.fresh, c.old, c.level), c.mixed)
            << c.fresh << " over " << c.old << " at " << c.level;
    }
}

TEST(PixelModel, InitialStateAndQueries) {
    FreshMachine();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.vbeInfo.data()), 4), "ASEV");
    EXPECT_EQ(state.vbeInfo[5], 0x02);
    EXPECT_EQ(state.modeInfo[30], 1);
    EXPECT_EQ(state.targetSegment, 0xA000);
    EXPECT_EQ(state.transparentKey, -1);
    // Mapping the block already recorded here is skipped, so the start value must match no real
    // block, or the first request would map nothing.
    EXPECT_EQ(state.mappedBlock, 0xFFFF);
    EXPECT_EQ(state.capturePage, 0xFFFF);
    EXPECT_EQ(state.cursorStale, 1);
    EXPECT_EQ(state.cursorKey, 0xFF);
    // The count is stored low byte first in units of 64 KB: 256 x 64 KB = 16 MB.
    state.vbeInfo[18] = 0x00;  // TotalMemory 0100h: 16 MB
    state.vbeInfo[19] = 0x01;
    EXPECT_EQ(GetVideoMemorySize(), 16u << 20);
}

TEST(PixelAddressing, RowsAndColumnsPerFormat) {
    FreshMachine();
    UseScreen(PixelFormat::Rgb24, 640, 480);
    EXPECT_EQ(detail::LinearAddress(10, 2), 2u * 1920 + 30);
    UseScreen(PixelFormat::Rgb32, 320, 200);
    // Set after UseScreen, which resets the origin to 0. LinearAddress adds it to y, so row 0 of
    // the target is row 400 of video memory.
    state.originY = 400;  // page 2
    EXPECT_EQ(detail::LinearAddress(1, 0), 400u * 1280 + 4);
}

TEST(PixelAddressing, Rgb24PixelStraddlesABlockEnd) {
    FreshMachine();
    UseScreen(PixelFormat::Rgb24, 1024, 768);
    // A pixel whose first byte lies at offset FFFEh of block 1.
    const uint32_t linear = 0x1FFFE;
    // The block must change in the middle of the pixel: two bytes go to offsets FFFEh and FFFFh of
    // block 1, the last to block 2. Blue, the low byte, comes first.
    detail::StorePixel(linear, 0x00C0B0A0);
    EXPECT_EQ(test::Vram()[0x1FFFE], 0xA0);
    EXPECT_EQ(test::Vram()[0x1FFFF], 0xB0);
    EXPECT_EQ(test::Vram()[0x20000], 0xC0) << "third byte at offset 0 of the next block";
    EXPECT_EQ(detail::LoadPixel(linear), 0x00C0B0A0u);
}

// With bankShift 4 (4 KB granularity) block 3 is bank 48, programmed into both windows once.
TEST(WindowSwitch, MapVesaBankProgramsBothWindowsOnce) {
    FreshMachine(test::WithGranularity(4));
    UseScreen(PixelFormat::Rgb16, 320, 200, 1);
    // UseScreen sets no bank shift, so it is given by hand to match the machine's granularity:
    // bank = block << 4.
    state.bankShift = 4;
    platform::ClearCallLog();
    MapVesaBank(3);
    MapVesaBank(3);
    const auto& calls = platform::CallLog();
    // The loop below indexes two entries, so a wrong count has to end the test here.
    ASSERT_EQ(calls.size(), 2u);
    for (int window = 0; window < 2; ++window) {
        EXPECT_EQ(calls[window].vector, 0x10);
        EXPECT_EQ(calls[window].function, 0x4F05);
        EXPECT_EQ(calls[window].args[0], static_cast<uint32_t>(window));
        EXPECT_EQ(calls[window].args[2], 48u);
    }
    // The state records the bank number in granularity units, not the 64 KB block number 3.
    EXPECT_EQ(state.currentBank, 48);
    // The window now shows video memory from 3 x 64 KB.
    platform::SegmentWindow(platform::kVesaSegment)[5] = 0x5A;
    EXPECT_EQ(test::Vram()[3 * 65536 + 5], 0x5A);

    // A fill through 4 KB banks lands where the linear address says.
    FillBox(0, 150, 319, 150, 0x001F0000);  // row 150: bytes 96,000 .. 96,639, block 1
    // 96,000 / 65,536 is block 1, and 1 << 4 is bank 16.
    EXPECT_EQ(state.currentBank, 16);
    // Full red packs to 0xF800, stored low byte first, so only the odd bytes of the row are F8h.
    // Byte 639 ends the last pixel, and 641 belongs to row 151, which must stay untouched.
    EXPECT_EQ(test::Vram()[150u * 640 + 1], 0xF8);
    EXPECT_EQ(test::Vram()[150u * 640 + 639], 0xF8);
    EXPECT_EQ(test::Vram()[150u * 640 + 641], 0x00);
}

TEST(WindowSwitch, MapEmsBlockMapsFourLogicalPages) {
    FreshMachine();
    uint16_t handle = 0;
    // 16 pages of 16 KB make four 64 KB blocks, so block 2 exists.
    ASSERT_EQ(platform::EmsAllocate(16, handle), platform::kEmsOk);
    state.targetHandle = handle;
    platform::ClearCallLog();
    MapEmsBlock(2);
    MapEmsBlock(2);
    const auto& calls = platform::CallLog();
    ASSERT_EQ(calls.size(), 4u);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(calls[p].vector, 0x67);
        // The low byte of the function is the physical page: logical pages 8 to 11 (2 x 4 + p) go
        // to frame pages 0 to 3, which together show the whole block.
        EXPECT_EQ(calls[p].function, 0x4400 + p);
        EXPECT_EQ(calls[p].args[0], 8u + p) << "logical page";
        EXPECT_EQ(calls[p].args[2], handle);
    }
    EXPECT_EQ(state.mappedBlock, 2);
    // A block number alone does not identify the memory in the frame, as each handle has its own
    // block 2, so the handle is recorded with it.
    EXPECT_EQ(state.frameHandle, handle);
}

}  // namespace
}  // namespace gfx
