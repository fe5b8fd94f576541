// Drawing a window and its ID-map rectangle in the demonstration's 320 x 200 x 16 mode.

#include <gtest/gtest.h>

#include <string>

#include "demo_support.h"
#include "voranth/voranth.h"

namespace voranth {
namespace {

using test::Packed;
using test::PagePixel;

const uint16_t kBodyGrey = Packed(221, 221, 221);
const uint16_t kWhite = Packed(255, 255, 255);
const uint16_t kShadow = Packed(170, 170, 170);
const uint16_t kBlack = 0;

// The program started on a fresh machine; drawing then goes to page 0, cleared to a colour
// that no part of a window has.
class WindowTest : public ::testing::Test {
protected:
    test::ScratchDirectory directory;
    const uint16_t kBackground = Packed(0, 0, 255);

    void SetUp() override {
        test::StartDemo(directory);
        gfx::SelectPage(0);
        gfx::SetTranslucency(0);
        gfx::Clear(gfx::MakeColor(0, 0, 255));
        for (int16_t n = 1; n <= 4; ++n) test::SetTitle(n, "");
    }
};

TEST_F(WindowTest, OpaqueWindowFrameAndPanel) {
    const int x = 20, y = 30, w = 181, h = 61;
    test::Place(1, x, y, w, h);
    DrawWindow(Window(1));
    struct Case {
        int px, py;
        uint16_t pixel;
        const char* what;
    } cases[] = {
        {x, y, kBlack, "top-left corner"},
        {x + w, y + h, kBlack, "bottom-right corner"},
        {x + w, y + 30, kBlack, "right border"},
        {x + 30, y + h, kBlack, "bottom border"},
        {x + 1, y + 1, kWhite, "highlight corner"},
        {x + 30, y + 1, kWhite, "top highlight"},
        {x + 1, y + 30, kWhite, "left highlight"},
        {x + w - 1, y + 30, kShadow, "right shadow"},
        {x + 30, y + h - 1, kShadow, "bottom shadow"},
        {x + w - 1, y + h - 1, kShadow, "shadow corner"},
        {x + w - 1, y + 1, kWhite, "top-right bevel corner turned white"},
        {x + 1, y + h - 1, kWhite, "bottom-left bevel corner turned white"},
        {x + 2, y + 2, kBodyGrey, "body"},
        {x + 3, y + 30, kBodyGrey, "body left of the panel"},
        {x + w - 4, y + 30, kBodyGrey, "body right of the panel"},
        {x + 30, y + h - 3, kBodyGrey, "body below the panel"},
        {x + w - 5, y + 4, kBodyGrey, "the sunken top line stops at X+W-6"},
        {x + 4, y + h - 4, kBodyGrey, "the white bottom line starts at X+5"},
        {x + 4, y + 30, kShadow, "sunken left"},
        {x + 30, y + 4, kShadow, "sunken top"},
        {x + 4, y + 4, kShadow, "sunken corner"},
        {x + 30, y + h - 4, kWhite, "sunken bottom"},
        {x + w - 5, y + 30, kWhite, "sunken right"},
        {x + w - 5, y + h - 4, kWhite, "sunken bottom-right corner"},
        {x + 5, y + 5, kBlack, "panel border top-left"},
        {x + w - 6, y + 30, kBlack, "panel border right, one short"},
        {x + 30, y + h - 5, kBlack, "panel border bottom"},
        {x + 30, y + 30, kWhite, "panel"},
        {x + w - 7, y + h - 6, kWhite, "panel"},
        {x - 1, y + 30, Packed(0, 0, 255), "outside"},
        {x + w + 1, y + h + 1, Packed(0, 0, 255), "outside"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PagePixel(0, c.px, c.py), c.pixel) << c.what << " at " << c.px << "," << c.py;
    }
    EXPECT_EQ(gfx::state.translucency, 0);
}

TEST_F(WindowTest, TheShadeBlendsTheWholeWindow) {
    test::Place(1, 20, 30, 181, 61);
    test::SetTitle(1, "A");
    Window(1).shade = 128;
    DrawWindow(Window(1));
    // Half of each channel over blue (0, 0, 31) in 5:6:5: grey (27, 55, 27) gives (13, 27, 29).
    EXPECT_EQ(PagePixel(0, 22, 32), (13 << 11) | (27 << 5) | 29);
    // The panel: white over that gives (22, 45, 30); the title's black over it (11, 22, 15).
    EXPECT_EQ(PagePixel(0, 40, 50), (22 << 11) | (45 << 5) | 30) << "panel";
    EXPECT_EQ(PagePixel(0, 30, 40), (11 << 11) | (22 << 5) | 15) << "title";
    // The border's black over the body: (6, 13, 14), blended once at the corner too.
    EXPECT_EQ(PagePixel(0, 20, 60), (6 << 11) | (13 << 5) | 14) << "left border";
    EXPECT_EQ(PagePixel(0, 20, 30), (6 << 11) | (13 << 5) | 14) << "corner";
    EXPECT_EQ(gfx::state.translucency, 128) << "the level stays for what follows";
}

TEST_F(WindowTest, TheTitleIsClippedToThePanel) {
    const int x = 20, y = 30, w = 181;
    test::Place(1, x, y, w, 20);  // panel interior rows y + 6 .. y + 13
    test::SetTitle(1, std::string(32, 'X'));
    DrawWindow(Window(1));
    // Glyph rows y + 10 .. y + 21 would be black; the clip keeps y + 10 .. y + 13 and columns
    // x + 10 .. x + w - 7.
    for (int px = x + 10; px < x + w - 6; ++px) {
        for (int py = y + 10; py < y + 14; ++py) {
            ASSERT_EQ(PagePixel(0, px, py), kBlack) << px << "," << py;
        }
        EXPECT_EQ(PagePixel(0, px, y + 9), kWhite) << px;
        EXPECT_EQ(PagePixel(0, px, y + 14), kWhite) << px << ": the panel below the title";
        EXPECT_EQ(PagePixel(0, px, y + 16), kWhite) << px << ": the sunken bottom line";
    }
    EXPECT_EQ(PagePixel(0, x + 9, y + 11), kWhite);
    EXPECT_EQ(PagePixel(0, x + w - 5, y + 11), kWhite) << "the sunken right line";
    EXPECT_EQ(PagePixel(0, x + w - 4, y + 11), kBodyGrey);
    EXPECT_EQ(PagePixel(0, x + w + 20, y + 11), Packed(0, 0, 255)) << "nothing past the window";
    const gfx::ClipRect clip = gfx::state.clip;
    EXPECT_EQ(clip.left, 0);
    EXPECT_EQ(clip.top, 0);
    EXPECT_EQ(clip.right, 320);
    EXPECT_EQ(clip.bottom, 200);
}

TEST_F(WindowTest, AWindowOffTheLeftEdgeClipsItsTitleAtZero) {
    test::Place(1, -50, 30, 181, 61);
    test::SetTitle(1, std::string(32, 'X'));
    test::Place(2, 150, 120, 181, 61);
    test::SetTitle(2, "XX");
    DrawWindow(Window(1));
    DrawWindow(Window(2));
    // Window 1's title starts at -40 and is cut at screen x 0 and at X + W - 6 = 125.
    for (int px = 0; px < 125; ++px) ASSERT_EQ(PagePixel(0, px, 45), kBlack) << px;
    EXPECT_EQ(PagePixel(0, 125, 45), kBlack) << "the panel's right border";
    EXPECT_EQ(PagePixel(0, 126, 45), kWhite);
    // Window 2 is not clipped by window 1's title rectangle.
    for (int px = 160; px < 176; ++px) EXPECT_EQ(PagePixel(0, px, 135), kBlack) << px;
    EXPECT_EQ(PagePixel(0, 319, 122), kBodyGrey) << "window 2 reaches the right edge";
}

TEST_F(WindowTest, FillWindowRectStopsAtTheScreenEdge) {
    test::Place(3, 200, 10, 185, 20);
    FillWindowRect(Window(3), int16_t{3});
    for (int px = 0; px < 320; ++px) {
        const uint16_t expected = px >= 200 ? 3 : Packed(0, 0, 255);
        ASSERT_EQ(PagePixel(0, px, 10), expected) << px;
        ASSERT_EQ(PagePixel(0, px, 30), expected) << px;
        ASSERT_EQ(PagePixel(0, px, 31), Packed(0, 0, 255)) << px << ": below the rectangle";
        ASSERT_EQ(PagePixel(0, px, 9), Packed(0, 0, 255)) << px << ": above the rectangle";
    }
}

TEST_F(WindowTest, TheIdMapHoldsTheTopmostWindowNumber) {
    test::Place(1, 0, 0, 100, 50);
    test::Place(2, 50, 20, 100, 50);
    test::Place(3, 200, 10, 185, 20);
    test::Place(4, 250, 150, 80, 80);
    program.zOrder = {2, 1, 4, 3};
    struct Case {
        int16_t x, y;
        int32_t id;
    } cases[] = {
        {10, 10, 1},   {60, 30, 1},   // window 1 is drawn after window 2
        {140, 60, 2},  {319, 15, 3},  // window 3 fills to the last column
        {170, 100, 0}, {260, 199, 4},
        {320, 15, -1}, {100, 200, -1},  // the pointer's range ends past the clip
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadIdMap(PointerSnapshot{c.x, c.y, 0}), c.id) << c.x << "," << c.y;
    }
    // The map is on the last page, not on the page shown.
    const int last = gfx::GetLastPageIndex();
    ASSERT_GT(last, 0);
    EXPECT_EQ(program.idMapPage, last);
    EXPECT_EQ(PagePixel(last, 60, 30), 1);
    EXPECT_EQ(PagePixel(0, 60, 30), Packed(0, 0, 255));
}

}  // namespace
}  // namespace voranth
