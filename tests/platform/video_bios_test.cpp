// The video BIOS: the ROM at C000h, the standard mode set and the ROM font information.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/machine.h"
#include "video_support.h"

namespace platform::detail {
// Runs the video BIOS calls of the emulated machine and compares their answers with its memory,
// palette and call log. The arrays declared here hold the font tables; the font tests reach the
// same bytes again through the far pointers the BIOS returns. The mode tests disturb the video
// state through VESA calls and ports, then look at what a BIOS mode set does to it. Every test
// resets the machine first, because this state lasts from one call to the next.
extern const uint8_t kRomFont8x8[1024];
extern const uint8_t kRomFont8x14[3584];
extern const uint8_t kRomFont8x16[4096];
}  // namespace platform::detail

namespace platform {
namespace {

using test::FreshMachine;
using test::PokeVideo;

TEST(VideoBiosFonts, PointersReachTheRomTables) {
    struct Case {
        uint8_t selector;
        uint16_t bytesPerChar;
        const uint8_t* generated;
        size_t size;
    } cases[] = {
        {0x03, 8, detail::kRomFont8x8, sizeof detail::kRomFont8x8},
        {0x02, 14, detail::kRomFont8x14, sizeof detail::kRomFont8x14},
        {0x06, 16, detail::kRomFont8x16, sizeof detail::kRomFont8x16},
    };
    FreshMachine();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "selector " << int(c.selector));
        const FontInfo info = BiosFontInfo(c.selector);
        EXPECT_EQ(info.segment, 0xC000);
        EXPECT_EQ(info.bytesPerChar, c.bytesPerChar);
        // The row count belongs to the text screen, not to the font asked for, so 25 rows less one
        // is expected for all three selectors.
        EXPECT_EQ(info.rowsMinusOne, 24);
        // The memcmp below reads through this pointer, so a null has to end the test here.
        ASSERT_NE(info.table, nullptr);
        EXPECT_EQ(RealPointer(info.segment, info.offset), info.table);
        // The whole table is in the ROM, byte for byte, with segment:offset reaching its end.
        EXPECT_EQ(RealPointer(info.segment, static_cast<uint16_t>(info.offset + c.size - 1)),
                  info.table + c.size - 1);
        EXPECT_EQ(std::memcmp(info.table, c.generated, c.size), 0);
    }
    // The three tables do not overlap.
    const FontInfo f8 = BiosFontInfo(0x03), f14 = BiosFontInfo(0x02), f16 = BiosFontInfo(0x06);
    // Adding each table's size to its offset also fixes the order in the segment: 8 x 8, then 8 x
    // 14, then 8 x 16.
    EXPECT_GE(f14.offset, f8.offset + 1024);
    EXPECT_GE(f16.offset, f14.offset + 3584);

    const FontInfo none = BiosFontInfo(0x05);
    EXPECT_EQ(none.table, nullptr);
}

// The first machine has 1024 KB of video memory and the second the default configuration; the ROM
// font must keep its far address and its bytes across the change.
TEST(VideoBiosFonts, SurviveReset) {
    FreshMachine(test::Machine(1024));
    const FontInfo first = BiosFontInfo(0x06);
    FreshMachine();
    const FontInfo again = BiosFontInfo(0x06);
    EXPECT_EQ(first.segment, again.segment);
    EXPECT_EQ(first.offset, again.offset);
    ASSERT_NE(RealPointer(again.segment, again.offset), nullptr);
    EXPECT_EQ(std::memcmp(RealPointer(again.segment, again.offset), detail::kRomFont8x16, 4096), 0);
    const uint8_t* rom = RealPointer(0xC000, 0);
    ASSERT_NE(rom, nullptr);
    // 55h AAh is the signature that opens an adapter ROM on a PC.
    EXPECT_EQ(rom[0], 0x55);
    EXPECT_EQ(rom[1], 0xAA);
}

TEST(VideoBiosModes, SetModeAndAskIt) {
    struct Case {
        uint8_t mode;
        uint8_t reported;  // BiosVideoMode afterwards
        bool text;
    } cases[] = {
        {0x00, 0x00, true},  {0x01, 0x01, true},  {0x02, 0x02, true},  {0x03, 0x03, true},
        {0x04, 0x04, false}, {0x05, 0x05, false}, {0x12, 0x12, false}, {0x13, 0x13, false},
        {0x07, 0x03, true},  // a mode this BIOS does not have changes nothing
        {0x6A, 0x03, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::hex << int(c.mode));
        // Without a reset for each case, the rows for 07h and 6Ah would report the mode of the row
        // before instead of the starting 03h.
        FreshMachine();
        EXPECT_EQ(BiosVideoMode(), 0x03);
        EXPECT_TRUE(detail::TextModeActive());
        BiosSetVideoMode(c.mode);
        EXPECT_EQ(BiosVideoMode(), c.reported);
        EXPECT_EQ(detail::TextModeActive(), c.text);
        uint16_t vbeMode = 0;
        ASSERT_EQ(VbeCurrentMode(vbeMode), 0x004F);
        EXPECT_EQ(vbeMode, c.reported);
    }
}

TEST(VideoBiosModes, ModeSetResetsDacMemoryWindowAndVbeMode) {
    FreshMachine();
    const std::array<uint8_t, 768> fresh = DacPalette();
    ASSERT_EQ(VbeSetMode(0x0101), 0x004F);
    EXPECT_FALSE(detail::TextModeActive());
    // Port 3C8h selects the DAC entry to write; three writes to 3C9h then fill its red, green and
    // blue.
    OutPort(0x3C8, 0);
    for (uint8_t v : {1, 2, 3}) OutPort(0x3C9, v);
    // With a 64 KB granularity, 20010h is bank 2, offset 10h. PokeVideo leaves window A on that
    // bank, which gives the window check after the mode set something to detect.
    PokeVideo(0x20010, {0xAB});
    VbeSetDisplayStart(0, 480);
    // If the palette had not really changed, finding it fresh after the mode set would prove
    // nothing.
    ASSERT_NE(DacPalette(), fresh);

    BiosSetVideoMode(0x13);
    EXPECT_EQ(DacPalette(), fresh);
    EXPECT_EQ(VideoMemory()[0x20010], 0);
    EXPECT_EQ(BiosVideoMode(), 0x13);
    SegmentWindow(kVesaSegment)[64000 - 1] = 0x42;  // mode 13h: the window is video memory 0
    EXPECT_EQ(VideoMemory()[63999], 0x42);

    // An unknown mode leaves everything as it was.
    BiosSetVideoMode(0x07);
    EXPECT_EQ(VideoMemory()[63999], 0x42);
    EXPECT_EQ(BiosVideoMode(), 0x13);
}

TEST(VideoBiosModes, CallsAreRecorded) {
    FreshMachine(test::Machine(16384, 64, true, true));
    BiosSetVideoMode(0x13);
    BiosVideoMode();
    BiosFontInfo(0x06);
    ASSERT_EQ(CallLog().size(), 3u);
    EXPECT_EQ(CallLog()[0].vector, 0x10);
    // The function field holds the whole AX value: AH 00h sets a mode and AL carries 13h.
    EXPECT_EQ(CallLog()[0].function, 0x0013);
    EXPECT_EQ(CallLog()[1].function, 0x0F00);
    EXPECT_EQ(CallLog()[2].function, 0x1130);
    EXPECT_EQ(CallLog()[2].args[0], 0x0600u);  // BH = selector
}

}  // namespace
}  // namespace platform
