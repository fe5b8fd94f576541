// The software cursor: the built-in arrow in every format, moves, the hand-over at a page flip,
// the show/hide rules of the image setters, and the driver calls of the mouse library.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "mouse/mouse.h"
#include "toolkit_support.h"

namespace mouse {
namespace {

using gfx::PixelFormat;
using gfx::state;

// The built-in arrow as it must look: B black, W white, anything else transparent.
constexpr std::array<const char*, 16> kArrow = {
    "BB",       "BWB",       "BWWB",       "BWWWB",      "BWWWWB",  "BWWWWWB",
    "BWWWWWWB", "BWWWWWWWB", "BWWWWWWWWB", "BWWWWBBBBB", "BWWBWWB", "BWB.BWWB",
    "BB..BWWB", ".....BWWB", ".....BWWB",  "......BBB",
};

char ArrowAt(int col, int row) {
    const std::string line = kArrow[row];
    return col < static_cast<int>(line.size()) ? line[col] : '.';
}

using toolkit::test::SetMode;

uint32_t White() {
    switch (state.bytesPerPixel) {
        case 1:
            return 0x0F;
        case 2:
            return 0xFFFF;
        case 3:
            return 0xFFFFFF;
        default:
            return 0x00FFFFFF;
    }
}

// Pixel (x, y) of page `page`, straight from video memory.
uint32_t PagePixel(int page, int x, int y) {
    return toolkit::test::VramPixel(x, y + page * state.modeHeight);
}

std::vector<uint8_t> Page(int page) {
    const size_t bytes = static_cast<size_t>(state.modeHeight) * state.modeBytesPerLine;
    const auto vram = platform::VideoMemory();
    return {vram.begin() + page * bytes, vram.begin() + (page + 1) * bytes};
}

// A background that differs from pixel to pixel and page to page.
void Paint(int page) {
    gfx::SelectPage(static_cast<int16_t>(page));
    for (int16_t y = 0; y < static_cast<int16_t>(state.modeHeight); ++y) {
        for (int16_t x = 0; x < static_cast<int16_t>(state.modeWidth); ++x) {
            gfx::PutPixel(x, y, static_cast<uint32_t>(x * 7 + y * 13 + page * 101) & 0x1F1F0F);
        }
    }
}

// The page as it must look with the arrow at (cx, cy) over `before`.
std::vector<uint8_t> WithArrow(std::vector<uint8_t> before, int cx, int cy) {
    const int bpp = state.bytesPerPixel;
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 16; ++col) {
            const int x = cx + col, y = cy + row;
            const char a = ArrowAt(col, row);
            if (a == '.' || x < 0 || y < 0 || x >= state.modeWidth || y >= state.modeHeight)
                continue;
            const uint32_t v = a == 'W' ? White() : 0;
            for (int i = 0; i < bpp; ++i) {
                before[static_cast<size_t>(y) * state.modeBytesPerLine + x * bpp + i] =
                    static_cast<uint8_t>(v >> (8 * i));
            }
        }
    }
    return before;
}

class Cursor : public ::testing::Test {
protected:
    // A fresh state has the cursor hidden and its image stale.
    void SetUp() override {
        toolkit::test::FreshMachine();
        SetMode(PixelFormat::Rgb16);
    }
};

TEST_F(Cursor, ArrowInEveryFormat) {
    for (PixelFormat format : {PixelFormat::Indexed8, PixelFormat::Rgb15, PixelFormat::Rgb16,
                               PixelFormat::Rgb24, PixelFormat::Rgb32}) {
        SetUp();
        SetMode(format);
        Paint(0);
        const auto before = Page(0);
        platform::FeedPointer(0, 50, 40);
        ShowCursor();
        EXPECT_EQ(state.cursorShown, 1);
        EXPECT_EQ(state.cursorStale, 0);
        EXPECT_EQ(state.cursorKey, 0xFF);
        // The transparent pixels keep the background, which never holds the value FFh.
        EXPECT_EQ(Page(0), WithArrow(before, 50, 40)) << "format " << int(format);
        HideCursor();
        EXPECT_EQ(Page(0), before) << "format " << int(format);
    }
}

// A second ShowCursor while the cursor is shown saves and draws nothing: the one HideCursor
// then puts back the screen as it was before the first, not the arrow the second would save.
TEST_F(Cursor, ShowingTwiceThenHidingRestoresTheScreen) {
    Paint(0);
    const auto before = Page(0);
    platform::FeedPointer(0, 60, 30);
    ShowCursor();
    ShowCursor();
    EXPECT_EQ(state.cursorShown, 1);
    EXPECT_EQ(Page(0), WithArrow(before, 60, 30));
    HideCursor();
    EXPECT_EQ(state.cursorShown, 0);
    EXPECT_EQ(Page(0), before);
}

TEST_F(Cursor, StillPointerChangesNothingAndAMoveRestores) {
    Paint(0);
    const auto before = Page(0);
    platform::FeedPointer(0, 30, 20);
    ShowCursor();
    const auto shown = Page(0);
    platform::ClearCallLog();
    UpdateCursor();
    EXPECT_EQ(Page(0), shown);
    EXPECT_TRUE(platform::CallLog().empty()) << "no drawing, no bank switch";

    // Overlapping the old place; then purely down and purely across.
    const std::pair<int16_t, int16_t> moves[] = {{37, 28}, {37, 40}, {50, 40}};
    for (const auto& [x, y] : moves) {
        platform::FeedPointer(0, x, y);
        UpdateCursor();
        EXPECT_EQ(state.cursorX, x);
        EXPECT_EQ(state.cursorY, y);
        EXPECT_EQ(Page(0), WithArrow(before, x, y)) << x << "," << y;
    }
}

// The cursor lives on the page on display: drawing elsewhere does not take it along, and the
// origin of the draw page is left as it was.
TEST_F(Cursor, DrawsOnThePageOnDisplay) {
    Paint(0);
    Paint(1);  // leaves page 1 as the draw page
    const auto before0 = Page(0), before1 = Page(1);
    platform::FeedPointer(0, 100, 100);
    ShowCursor();
    platform::FeedPointer(0, 120, 60);
    UpdateCursor();
    EXPECT_EQ(Page(0), WithArrow(before0, 120, 60));
    EXPECT_EQ(Page(1), before1);
    EXPECT_EQ(state.originY, 200);
    EXPECT_EQ(state.drawPage, 1);
}

TEST_F(Cursor, FlipCarriesTheCursorToTheNewPage) {
    struct Case {
        uint16_t translucency;
        int32_t key;
    } cases[] = {{0, -1}, {20, -1}, {0, 0x1234}};
    for (const Case& c : cases) {
        SetUp();
        Paint(0);
        Paint(1);
        const auto before0 = Page(0), before1 = Page(1);
        platform::FeedPointer(0, 60, 70);
        ShowCursor();
        const gfx::ScopedDrawingState drawing(
            gfx::DrawingState{state.originX, state.originY, c.translucency, c.key});
        platform::FeedPointer(0, 200, 150);  // the pointer moves before the flip
        platform::ClearCallLog();
        gfx::ShowPage(1);
        SCOPED_TRACE(::testing::Message() << "translucency " << c.translucency << " key " << c.key);
        EXPECT_EQ(Page(0), before0) << "the page left behind holds exactly its old pixels";
        if (c.translucency == 0) {
            EXPECT_EQ(Page(1), WithArrow(before1, 200, 150));
        } else {
            // A faint blend: pixel (200, 150) is black in the arrow.
            const uint32_t b = PagePixel(1, 200, 150),
                           o = before1[150 * 640 + 400] | (before1[150 * 640 + 401] << 8);
            EXPECT_NE(b, o);
            EXPECT_EQ(b & 0x1F, (o & 0x1F) - (((o & 0x1F) * 20 + 255) >> 8));
        }
        EXPECT_EQ(state.cursorX, 200);
        EXPECT_EQ(state.cursorY, 150);
        EXPECT_EQ(state.translucency, c.translucency);
        EXPECT_EQ(state.transparentKey, c.key);
        EXPECT_EQ(state.originY, 200);  // the draw page, page 1
        // After the display start, the status register was read until the retrace bit was clear
        // and then until it was set: the last read shows the start of a retrace.
        std::vector<uint32_t> status;
        bool started = false;
        for (const auto& call : platform::CallLog()) {
            if (call.vector == 0x10 && call.function == 0x4F07) started = true;
            if (started && call.vector == 0 && call.function == 0x3DA)
                status.push_back(call.args[3] & 8);
        }
        ASSERT_GE(status.size(), 2u);
        EXPECT_EQ(status.back(), 8u);
        EXPECT_EQ(status[status.size() - 2], 0u);
        HideCursor();
        EXPECT_EQ(Page(1), before1);
    }
}

TEST_F(Cursor, HiddenCursorFlipsWithoutWaiting) {
    Paint(0);
    Paint(1);
    const auto before0 = Page(0), before1 = Page(1);
    platform::ClearCallLog();
    gfx::ShowPage(1);
    for (const auto& call : platform::CallLog()) EXPECT_NE(call.function, 0x3DA);
    EXPECT_EQ(Page(0), before0);
    EXPECT_EQ(Page(1), before1);
}

TEST_F(Cursor, DefaultAndImageSettersShowAndHideAsTheyShould) {
    Paint(0);
    const auto before = Page(0);
    SetDefaultCursor();
    EXPECT_EQ(state.cursorShown, 0) << "stays hidden";
    EXPECT_EQ(Page(0), before);

    // A square whose left half is the key.
    std::vector<uint8_t> pixels(256 * 2);
    for (int i = 0; i < 256; ++i) {
        const uint16_t v = (i % 16) < 8 ? 0x0777 : 0x4321;
        pixels[2 * i] = static_cast<uint8_t>(v), pixels[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    SetCursorKey(0x0777);
    platform::FeedPointer(0, 10, 10);
    SetCursorImage(pixels.data());
    EXPECT_EQ(state.cursorShown, 1) << "always shown afterwards";
    EXPECT_EQ(PagePixel(0, 10, 10),
              static_cast<uint32_t>(before[10 * 640 + 20] | (before[10 * 640 + 21] << 8)));
    EXPECT_EQ(PagePixel(0, 18, 10), 0x4321u);
    EXPECT_EQ(PagePixel(0, 25, 25), 0x4321u);

    SetCursorImage(pixels.data());  // shown before: still shown, drawn once
    EXPECT_EQ(state.cursorShown, 1);
    SetDefaultCursor();  // shown: rebuilt and shown again
    EXPECT_EQ(state.cursorShown, 1);
    EXPECT_EQ(state.cursorKey, 0xFF);
    EXPECT_EQ(Page(0), WithArrow(before, 10, 10));
}

TEST_F(Cursor, ModeSetMakesTheImageStale) {
    std::vector<uint8_t> pixels(256 * 2, 0x11);
    SetCursorImage(pixels.data());
    HideCursor();
    SetMode(PixelFormat::Rgb16);
    Paint(0);
    const auto before = Page(0);
    platform::FeedPointer(0, 5, 5);
    ShowCursor();
    EXPECT_EQ(Page(0), WithArrow(before, 5, 5)) << "the arrow is rebuilt at the next show";
}

TEST_F(Cursor, PointerAtTheFarEdgeDrawsNothing) {
    Paint(0);
    const auto before = Page(0);
    platform::FeedPointer(0, 320, 100);  // the mode's range allows x = width
    ShowCursor();
    EXPECT_EQ(state.cursorX, 320);
    EXPECT_EQ(Page(0), before);
    platform::FeedPointer(0, 300, 190);
    UpdateCursor();
    EXPECT_EQ(Page(0), WithArrow(before, 300, 190));
    platform::FeedPointer(0, 100, 200);
    UpdateCursor();
    EXPECT_EQ(Page(0), before);
}

// Positions at the ends of the 16-bit range: the cursor square must not wrap round into a huge
// capture (which would overrun the save-under buffer) nor draw anywhere.
TEST_F(Cursor, ExtremePointerPositions) {
    Paint(0);
    const auto before = Page(0);
    SetMouseRange(-32768, -32768, 32767, 32767);
    ShowCursor();
    const std::pair<int, int> points[] = {
        {32767, 32767}, {32760, 5}, {5, 32760}, {-32768, -32768}, {-10, -10}};
    for (const auto& [x, y] : points) {
        platform::FeedPointer(0, x, y);
        UpdateCursor();
        EXPECT_EQ(Page(0), WithArrow(before, x, y)) << x << "," << y;
    }
}

TEST_F(Cursor, SetMousePositionMovesDriverAndCursor) {
    Paint(0);
    const auto before = Page(0);
    ShowCursor();
    platform::ClearCallLog();
    SetMousePosition(400, 30);  // beyond the range: the driver clamps it
    const auto calls = toolkit::test::CallsOf(0x33, 0x0004);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[1], 400u);
    EXPECT_EQ(calls[0].args[2], 30u);
    EXPECT_EQ(state.mouseX, 320);
    EXPECT_EQ(state.cursorX, 320);
    EXPECT_EQ(state.cursorY, 30);
    EXPECT_EQ(Page(0), before);
    SetMousePosition(100, 30);
    EXPECT_EQ(Page(0), WithArrow(before, 100, 30));
}

TEST_F(Cursor, RangeAndSensitivityDriverCalls) {
    platform::ClearCallLog();
    SetMouseRange(100, 50, 10, 5);
    SetMouseSensitivity(30, 40);
    struct Expected {
        uint16_t function;
        uint32_t bx, cx, dx;
    } expected[] = {{0x0007, 0, 10, 100}, {0x0008, 0, 5, 50}, {0x001A, 30, 40, 64}};
    std::vector<platform::ServiceCall> calls;
    for (const auto& call : platform::CallLog()) {
        if (call.vector == 0x33) calls.push_back(call);
    }
    ASSERT_EQ(calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].function, expected[i].function);
        if (expected[i].function == 0x001A) {
            EXPECT_EQ(calls[i].args[0], expected[i].bx);
        }
        EXPECT_EQ(calls[i].args[1], expected[i].cx) << "call " << i;
        EXPECT_EQ(calls[i].args[2], expected[i].dx) << "call " << i;
    }
    platform::FeedPointer(0, 500, 500);
    EXPECT_EQ(state.mouseX, 100);
    EXPECT_EQ(state.mouseY, 50);
    platform::FeedPointer(0, -5, 0);
    EXPECT_EQ(state.mouseX, 10);
    EXPECT_EQ(state.mouseY, 5);
}

}  // namespace
}  // namespace mouse
