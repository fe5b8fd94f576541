// Pages: selecting the draw page, flipping with the cursor hand-over, and the timer read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/internal.h"
#include "support.h"

namespace gfx {
namespace {

using test::FreshMachine;
using test::UseScreen;
using test::Vram;

constexpr uint16_t kSetDisplayStart = 0x4F07;

std::vector<platform::ServiceCall> DisplayStartCalls() {
    return test::CallsOf(0x10, kSetDisplayStart);
}

// Pages outside 0 to 31 are brought to the nearer end instead of being refused: 40 selects page
// 31, whose origin is row 31 * 200 = 6200, and -3 selects page 0.
TEST(Pages, SelectPageClampsAndSetsTheOrigin) {
    struct Case {
        int16_t page;
        uint16_t drawPage;
    } cases[] = {{0, 0}, {5, 5}, {31, 31}, {40, 31}, {-3, 0}, {-32768, 0}, {32767, 31}};
    for (const Case& c : cases) {
        FreshMachine();
        UseScreen(PixelFormat::Rgb16, 320, 200, 31);
        // A non-zero start value is needed, or the check for 0 below would pass even if SelectPage
        // left the origin alone.
        state.originX = 7;
        SelectPage(c.page);
        EXPECT_EQ(GetDrawPage(), c.drawPage) << "page " << c.page;
        EXPECT_EQ(state.originY, c.drawPage * 200) << "page " << c.page;
        EXPECT_EQ(state.originX, 0) << "page " << c.page;
    }
    EXPECT_EQ(GetLastPageIndex(), 31);
}

TEST(Pages, DrawingOnPageTwoLandsAtRow400) {
    FreshMachine();
    UseScreen(PixelFormat::Rgb16, 320, 200, 3);
    SelectPage(2);
    PutPixel(0, 0, 0x001F3F1F);
    PutPixel(5, 1, 0x00010203);
    // Page 2 starts at row 2 * 200, and a row takes 320 * 2 = 640 bytes, so its first byte is
    // 256,000. That lies in the fourth 64 KB block, so the write also depends on the right bank
    // being mapped.
    const uint32_t row400 = 400u * 640;
    EXPECT_EQ(Vram()[row400], 0xFF);
    EXPECT_EQ(Vram()[row400 + 1], 0xFF);
    EXPECT_EQ(Vram()[row400 + 640 + 10], 0x43);  // (1 << 11) | (2 << 5) | 3 = 0843h
    EXPECT_EQ(Vram()[row400 + 640 + 11], 0x08);
    EXPECT_EQ(Vram()[0], 0) << "page 0 untouched";
    EXPECT_EQ(ReadPixel(5, 1), 0x00010203u);
}

TEST(Pages, SelectPageResetsTheClipOnlyWhenLeavingALayer) {
    FreshMachine();
    UseScreen(PixelFormat::Rgb16, 320, 200, 3);
    SetClip(10, 20, 30, 40);
    SelectPage(1);
    EXPECT_EQ(state.clip.left, 10);
    EXPECT_EQ(state.clip.bottom, 40) << "the screen's clip stays";

    // A layer as target: its own geometry, clip and frame bookkeeping.
    uint16_t frame = 0;
    // The segment of the EMS page frame is what makes the target a layer here. The sizes, clip and
    // handles that follow all differ from the screen's, so each value checked after SelectPage
    // must have been restored and cannot have been right already.
    platform::EmsPageFrame(frame);
    state.targetSegment = frame;
    state.targetWidth = 50;
    state.targetHeight = 60;
    state.targetBytesPerLine = 100;
    state.clip = ClipRect{0, 0, 50, 60};
    state.mappedBlock = 2;
    state.frameHandle = 4;
    state.capturePage = 9;
    SetClip(1, 2, 3, 4);
    SelectPage(2);
    EXPECT_EQ(state.targetSegment, platform::kVesaSegment);
    EXPECT_EQ(state.clip.left, 0);
    EXPECT_EQ(state.clip.top, 0);
    EXPECT_EQ(state.clip.right, 320);
    EXPECT_EQ(state.clip.bottom, 200);
    EXPECT_EQ(state.targetWidth, 320);
    EXPECT_EQ(state.targetHeight, 200);
    EXPECT_EQ(state.targetBytesPerLine, 640);
    EXPECT_EQ(state.mappedBlock, 0xFFFF);
    EXPECT_EQ(state.frameHandle, 0xFFFF);
    EXPECT_EQ(state.capturePage, 0xFFFF);
    EXPECT_EQ(state.originY, 400);
}

TEST(Pages, ShowPageSetsTheDisplayStartOnlyForANewValidPage) {
    struct Case {
        int16_t page;
        bool shown;
    } cases[] = {{1, true},  {3, true},   {0, false} /* already shown */,
                 {4, false}, {-1, false}, {-32768, false}};
    for (const Case& c : cases) {
        FreshMachine();
        UseScreen(PixelFormat::Rgb32, 320, 240, 3);
        SetClip(1, 2, 3, 4);
        SelectPage(2);
        // The log is cleared after the setup, so the refused cases can demand a completely empty
        // log and the accepted ones exactly one display-start call.
        platform::ClearCallLog();
        ShowPage(c.page);
        const auto calls = DisplayStartCalls();
        SCOPED_TRACE(::testing::Message() << "page " << c.page);
        if (c.shown) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].args[0], 0u) << "BL = 0: set without waiting";
            EXPECT_EQ(calls[0].args[1], 0u);
            // The start row is the page times the mode's height, so page 3 of a 240-row mode
            // starts at row 720. Page 2 stays the draw target throughout, which is why the origin
            // checked below remains 480.
            EXPECT_EQ(calls[0].args[2], static_cast<uint32_t>(c.page * 240));
            EXPECT_EQ(state.shownPage, c.page);
            EXPECT_EQ(state.displayStartY, c.page * 240);
        } else {
            EXPECT_TRUE(platform::CallLog().empty()) << "no call of any kind";
            EXPECT_EQ(state.shownPage, 0);
            EXPECT_EQ(state.displayStartY, 0);
        }
        // The draw target and the clip are not the flip's business.
        EXPECT_EQ(state.drawPage, 2);
        EXPECT_EQ(state.originY, 480);
        EXPECT_EQ(state.clip.right, 3);
    }
}

// Each hand-over point records what it sees: the display start in the state, and how many
// display-start calls the hardware has had.
std::string trace;
// An entry such as "B200/0" reads: at point B the state already holds row 200, but no
// display-start call has been made. The call count runs from the start of the log, so a case needs
// a fresh machine before it flips. The trace is a namespace variable because the hooks take no
// argument that could carry it.
void Note(char point) {
    trace += point;
    trace += std::to_string(state.displayStartY) + "/" +
             std::to_string(DisplayStartCalls().size()) + " ";
}
void PointA() {
    Note('A');
}
void PointB() {
    Note('B');
}
void PointC() {
    Note('C');
}
// Clearing cursorShown inside the first hook checks that ShowPage looks at it again before the
// later points: the expected trace stops after A, yet the page is still flipped.
void HideAtA() {
    Note('A');
    state.cursorShown = 0;
}

// The order is A before anything changes, B once the state names the new page but before the
// hardware call, and C after that call. The flip itself does not depend on the cursor, so each
// case expects exactly one display-start call, even with an empty trace.
TEST(Pages, ShowPageRunsTheCursorPointsInOrderWhileShown) {
    struct Case {
        const char* name;
        uint16_t cursorShown;
        CursorHandOver hooks;
        const char* expected;
    } cases[] = {
        {"shown", 1, {PointA, PointB, PointC}, "A0/0 B200/0 C200/1 "},
        {"hidden", 0, {PointA, PointB, PointC}, ""},
        {"hidden at A", 1, {HideAtA, PointB, PointC}, "A0/0 "},
        {"not installed", 1, {}, ""},
    };
    for (const Case& c : cases) {
        FreshMachine();
        UseScreen(PixelFormat::Rgb16, 320, 200, 2);
        SetCursorHandOver(c.hooks);
        state.cursorShown = c.cursorShown;
        trace.clear();
        ShowPage(1);
        EXPECT_EQ(trace, c.expected) << c.name;
        EXPECT_EQ(DisplayStartCalls().size(), 1u) << c.name;
    }
    SetCursorHandOver({});
}

TEST(Pages, TheLibraryResetRemovesTheCursorHandOver) {
    FreshMachine();
    SetCursorHandOver({PointA, PointB, PointC});
    ResetGraphicsState();
    UseScreen(PixelFormat::Rgb16, 320, 200, 2);
    // The cursor is marked as shown after the reset, so an empty trace can only mean that the
    // hooks are gone, not that the cursor was hidden.
    state.cursorShown = 1;
    trace.clear();
    ShowPage(1);
    EXPECT_EQ(trace, "") << "a fresh run must not call the last run's cursor";
    EXPECT_EQ(DisplayStartCalls().size(), 1u);
}

TEST(Pages, ReadTimerCountReadsPort42hLowThenHigh) {
    FreshMachine();
    const uint32_t count = ReadTimerCount();
    std::vector<platform::ServiceCall> reads;
    for (const auto& call : platform::CallLog()) {
        // Port accesses are logged under vector 0 with the port number as the function; args[0] is
        // 0 for a read and args[3] holds the byte that was read.
        if (call.vector == 0 && call.function == 0x42) reads.push_back(call);
    }
    ASSERT_EQ(reads.size(), 2u) << "two reads and no latch command";
    EXPECT_EQ(reads[0].args[0], 0u) << "a read, not a write";
    EXPECT_EQ(reads[1].args[0], 0u);
    // The first byte read is the low half. Reads of 0x34 and then 0x12 make 0x1234, and the upper
    // 16 bits of the result stay 0.
    EXPECT_EQ(count, reads[0].args[3] | (reads[1].args[3] << 8));
    EXPECT_EQ(count >> 16, 0u);
}

}  // namespace
}  // namespace gfx
