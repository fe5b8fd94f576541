// What the readers share: name completion, the DAC writes and the fatal path.

#include <gtest/gtest.h>

#include <string>

#include "support.h"
#include "svga/svga.h"

namespace import {
namespace {

using test::ImportTest;

TEST(ImportNames, EachReaderCompletesByItsOwnRule) {
    struct Case {
        std::string name, bmp, pcx, gif;
    } cases[] = {
        {"abc ", "abc.bmp", "abc .PCX", "abc .GIF"},
        {"abc", "abc.bmp", "abc.PCX", "abc.GIF"},
        {"a b  ", "a b.bmp", "a b  .PCX", "a b  .GIF"},
        {"pic.gif", "pic.gif", "pic.gif", "pic.gif"},
        {"PIC.GiF", "PIC.GiF", "PIC.GiF", "PIC.GiF"},
        {"pic.bmp", "pic.bmp", "pic.bmp", "pic.bmp.GIF"},
        {"dir.d\\pic", "dir.d\\pic", "dir.d\\pic", "dir.d\\pic.GIF"},  // a dot anywhere counts
        {"gif", "gif.bmp", "gif.PCX", "gif.GIF"},
        {"   ", ".bmp", "   .PCX", "   .GIF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompleteBmpName(c.name), c.bmp) << '"' << c.name << '"';
        EXPECT_EQ(CompletePcxName(c.name), c.pcx) << '"' << c.name << '"';
        EXPECT_EQ(CompleteGifName(c.name), c.gif) << '"' << c.name << '"';
    }
}

TEST(ImportDac, ComponentReductions) {
    struct Case {
        uint8_t c, dac, pcx;
    } cases[] = {
        {255, 63, 62}, {0, 0, 0}, {4, 1, 0}, {3, 0, 0}, {128, 32, 31}, {252, 63, 62}, {8, 2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DacLevel(c.c), c.dac) << int(c.c);
        EXPECT_EQ(PcxDacLevel(c.c), c.pcx) << int(c.c);
    }
}

TEST(ImportDac, EntryAndRunWrites) {
    gfx::test::FreshMachine();
    SetDacColor(7, 1, 2, 63);
    const auto& dac = platform::DacPalette();
    EXPECT_EQ(dac[21], 1);
    EXPECT_EQ(dac[22], 2);
    EXPECT_EQ(dac[23], 63);

    const uint8_t rgb[] = {255, 128, 4, 8, 12, 16};
    platform::ClearCallLog();
    WriteDacRun(rgb, 2);
    const uint8_t expected[] = {63, 32, 1, 2, 3, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dac[i], expected[i]) << "component " << i;
    // 3C7h and 3C8h get 0, then every component goes to 3C9h.
    const auto& log = platform::CallLog();
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0].function, 0x3C7);
    EXPECT_EQ(log[1].function, 0x3C8);
    for (size_t i = 2; i < 8; ++i) EXPECT_EQ(log[i].function, 0x3C9) << i;
}

// What was on display when the program waited for its key.
platform::DisplayImage shownAtKeyWait;
void SnapshotDisplay() {
    platform::RenderDisplay(shownAtKeyWait);
}

// The message lands on the page on display (also when the target is a layer or a hidden page)
// and on the console; after the key the text screen is back and the program ends with status 1.
TEST_F(ImportTest, FailImportIsSeenThenEndsWithStatusOne) {
    struct Case {
        const char* target;
        gfx::PixelFormat format;
    } cases[] = {
        {"shown page", gfx::PixelFormat::Rgb16}, {"hidden page", gfx::PixelFormat::Rgb16},
        {"layer", gfx::PixelFormat::Rgb16},      {"layer", gfx::PixelFormat::Indexed8},
        {"shown page", gfx::PixelFormat::Rgb32},
    };
    for (const Case& c : cases) {
        UseFormat(c.format);
        int16_t bits = gfx::test::BitsOf(c.format);
        svga::SetMode320x200(bits);
        gfx::SelectRomFont(1);  // 8 x 16
        const std::string target = c.target;
        if (target == "hidden page") gfx::SelectPage(1);
        if (target == "layer") gfx::test::UseLayer(8);
        gfx::SetTranslucency(200);  // the message is drawn opaque all the same

        platform::HostHooks hooks;
        hooks.waitKey = SnapshotDisplay;
        platform::SetHostHooks(hooks);
        shownAtKeyWait = {};
        testing::internal::CaptureStderr();  // where the fatal line goes
        const int status = EndStatus([] { FailImport("Unknown type.", 0); });
        const std::string out = testing::internal::GetCapturedStderr();
        platform::SetHostHooks({});

        EXPECT_EQ(status, 1) << c.target;
        EXPECT_NE(out.find("Unknown type."), std::string::npos) << c.target << ": " << out;
        EXPECT_EQ(platform::BiosVideoMode(), 0x03) << c.target << ": the text screen is back";
        // The top-left 8 x 16 cell of the shown display holds the foreground: some pixels light.
        ASSERT_GE(shownAtKeyWait.width, 320) << c.target;
        int lit = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8 * 13; ++x)
                lit += (shownAtKeyWait.rgb[y * shownAtKeyWait.width + x] & 0xFFFFFF) > 0x808080;
        }
        EXPECT_GT(lit, 50) << c.target << ": the message is on the page on display";
    }
}

}  // namespace
}  // namespace import
