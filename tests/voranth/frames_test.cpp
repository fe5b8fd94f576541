// The demonstration's start-up and whole frames on the emulated machine: the window table, the
// ID map picking through real drawing, the page choice, the cursor, and a run to its end.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "demo_support.h"
#include "ems/ems.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "voranth/voranth.h"

namespace voranth {
namespace {

using Order = std::array<int16_t, 4>;
using test::Packed;
using test::PagePixel;

const uint16_t kBackgroundColour = Packed(69, 94, 195);

platform::MachineConfig WithVideoMemory(uint32_t kb) {
    platform::MachineConfig config;
    config.videoMemoryKB = kb;
    return config;
}

TEST(StartUp, BuildsTheWindowTableAndTheDisplay) {
    const char* titles[4] = {"Right click to exit", "2002", "By Tamsorel", "Orvendal"};
    for (const uint32_t clock : {0u, 1234u, 86399u}) {
        test::ScratchDirectory directory;
        platform::MachineConfig config;
        config.clockSeconds = clock;
        test::StartDemo(directory, config);
        EXPECT_EQ(gfx::GetBitsPerPixel(), 16);
        EXPECT_EQ(gfx::state.modeWidth, 320);
        EXPECT_EQ(gfx::state.modeHeight, 200);
        EXPECT_EQ(gfx::state.glyphHeight, test::kFontHeight) << "the title font is loaded";
        EXPECT_EQ(program.zOrder, (Order{1, 2, 3, 4}));
        EXPECT_EQ(program.idMapPage, gfx::GetLastPageIndex());
        EXPECT_GT(program.idMapPage, 1);
        for (int16_t n = 1; n <= 4; ++n) {
            const WindowRec& w = Window(n);
            SCOPED_TRACE(::testing::Message() << "clock " << clock << " window " << n);
            EXPECT_GE(w.x, 0);
            EXPECT_LE(w.x, 199);
            EXPECT_GE(w.y, 0);
            EXPECT_LE(w.y, 99);
            EXPECT_GE(w.height, 50);
            EXPECT_LE(w.height, 79);
            EXPECT_GE(w.width, 180);
            EXPECT_LE(w.width, 189);
            EXPECT_EQ(w.shade, 0);
            std::string padded = titles[n - 1];
            padded.resize(32, ' ');
            EXPECT_EQ(std::string(w.title.begin(), w.title.end()), padded);
        }
    }
}

TEST(StartUp, TheClockDecidesThePlacement) {
    auto placement = [](uint32_t clock) {
        test::ScratchDirectory directory;
        platform::MachineConfig config;
        config.clockSeconds = clock;
        test::StartDemo(directory, config);
        std::array<int16_t, 16> values{};
        for (int16_t n = 1; n <= 4; ++n) {
            const WindowRec& w = Window(n);
            values[4 * (n - 1) + 0] = w.x;
            values[4 * (n - 1) + 1] = w.y;
            values[4 * (n - 1) + 2] = w.height;
            values[4 * (n - 1) + 3] = w.width;
        }
        return values;
    };
    EXPECT_EQ(placement(500), placement(500));
    EXPECT_NE(placement(500), placement(501));
}

// The background layer: one 320 x 200 ImageBuffer's worth of expanded memory, defined with
// maxima 320 and 200, cleared, and copied under the windows of every frame.
TEST(BackgroundLayer, IsAllocatedClearedAndDrawnUnderTheWindows) {
    test::ScratchDirectory directory;
    test::StartDemo(directory);
    const int16_t handle = program.backgroundHandle;
    EXPECT_GT(handle, 0);
    EXPECT_EQ(ems::LayerWidth(handle), 320);
    EXPECT_EQ(ems::LayerHeight(handle), 200);
    EXPECT_EQ(ems::GetTotalEmsPages() - ems::GetFreeEmsPages(), 8) << "128,004 bytes";
    EXPECT_EQ(gfx::state.targetHandle, handle) << "start-up leaves the layer as the target";
    EXPECT_EQ(gfx::ReadPixel(0, 0), 0u);
    EXPECT_EQ(gfx::ReadPixel(320, 200), 0u) << "cleared to its last column and row";

    // Left half one colour, right half another; window 4 alone, over both halves.
    gfx::FillBox(0, 0, 159, 200, gfx::MakeColor(255, 0, 0));
    gfx::FillBox(160, 0, 320, 200, gfx::MakeColor(0, 0, 255));
    for (int16_t n = 1; n <= 3; ++n) test::Place(n, -300, -300, 10, 10);
    test::Place(4, 100, 100, 100, 50);
    platform::FeedPointer(0, 250, 20);  // the cursor, shown after the frame, away from them
    RunFrame();
    const int16_t page = program.drawPage;
    EXPECT_EQ(test::PagePixel(page, 10, 10), test::Packed(255, 0, 0));
    EXPECT_EQ(test::PagePixel(page, 300, 190), test::Packed(0, 0, 255));
    EXPECT_EQ(test::PagePixel(page, 319, 199), test::Packed(0, 0, 255));
    // The window's body, drawn at its first shade of 40 over the halves, differs between them.
    EXPECT_NE(test::PagePixel(page, 102, 140), test::PagePixel(page, 198, 140));
    EXPECT_NE(test::PagePixel(page, 102, 140), test::Packed(255, 0, 0));
}

TEST(BackgroundLayer, WithoutExpandedMemoryTheProgramEndsWithOneLine) {
    struct Case {
        uint32_t emsPages;
        const char* line;
        uint8_t modeAfter;  // the manager's own refusal ends the program in the graphics mode
    } cases[] = {{0, "Error:No expanded memory manager\n", 0x03},
                 {4, "Error:Out of expanded memory\n", 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.emsPages << " pages");
        test::ScratchDirectory directory;
        platform::MachineConfig config;
        config.emsPages = c.emsPages;
        int status = -1;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        try {
            test::StartDemo(directory, config);
        } catch (const platform::ProgramEnd& end) {
            status = end.status;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(platform::BiosVideoMode(), c.modeAfter);
    }
}

// Frames driven through the mouse driver, as the host does, with windows placed by hand:
// window 1 alone at the top left, windows 2 and 3 overlapping, window 4 at the bottom right.
class FramesTest : public ::testing::Test {
protected:
    test::ScratchDirectory directory;

    void Start(platform::MachineConfig config = {}) {
        test::StartDemo(directory, config);
        // The background layer holds the background colour, so that the scene shows that colour
        // wherever no window is.
        test::PaintBackgroundLayer(gfx::MakeColor(69, 94, 195));
        test::Place(1, 0, 0, 100, 50);
        test::Place(2, 120, 0, 100, 60);
        test::Place(3, 160, 30, 100, 60);
        test::Place(4, 200, 120, 100, 60);
    }
    // A frame seeing the pointer at (x, y) with these buttons; true when it was the last.
    static bool Frame(int x, int y, uint16_t buttons) {
        platform::FeedPointer(buttons, x, y);
        return RunFrame();
    }
    void SetUp() override { Start(); }
};

TEST_F(FramesTest, APressOverALowerWindowRaisesItThroughTheIdMap) {
    Frame(30, 30, 0);
    EXPECT_EQ(program.pickState, PickState::Ready);
    Frame(30, 30, 1);
    EXPECT_EQ(program.idValue, 1);
    EXPECT_EQ(program.zOrder, (Order{4, 2, 3, 1}));
    EXPECT_EQ(Window(1).x, -20) << "centred on the pointer";
    EXPECT_EQ(Window(1).y, 5);
    // The overlap of 2 and 3 belongs to 3, the higher one.
    Frame(170, 40, 0);
    EXPECT_EQ(program.idValue, 3);
    Frame(170, 40, 1);
    EXPECT_EQ(program.zOrder, (Order{4, 2, 1, 3}));
    EXPECT_FALSE(Frame(170, 40, 0));
}

TEST_F(FramesTest, APressInTheFirstFrameRaisesNothing) {
    Frame(30, 30, 1);
    EXPECT_EQ(program.zOrder, (Order{1, 2, 3, 4}));
    EXPECT_EQ(program.pickState, PickState::Waiting);
    Frame(30, 31, 1);
    EXPECT_EQ(program.zOrder, (Order{1, 2, 3, 4})) << "still the same press";
    Frame(30, 31, 0);
    Frame(30, 31, 1);
    EXPECT_EQ(program.zOrder, (Order{4, 2, 3, 1}));
}

TEST_F(FramesTest, DraggingAcrossTheBackgroundOntoAWindow) {
    Frame(110, 100, 0);
    Frame(110, 100, 1);  // the background
    EXPECT_EQ(program.idValue, 0);
    EXPECT_EQ(program.zOrder, (Order{1, 2, 3, 4}));
    Frame(60, 40, 1);  // reached window 1 with the button still down
    EXPECT_EQ(program.zOrder, (Order{4, 2, 3, 1}));
    EXPECT_EQ(Window(1).x, 10);
    Frame(100, 40, 1);  // 40 pixels further: still inside, it follows
    EXPECT_EQ(Window(1).x, 50);
    Frame(250, 40, 1);  // too far in one frame: left behind, over window 3, which stays down
    EXPECT_EQ(Window(1).x, 50);
    EXPECT_EQ(program.zOrder, (Order{4, 2, 3, 1}));
    EXPECT_EQ(program.idValue, 3);
}

TEST_F(FramesTest, ThePointerAtTheFarEdgePicksNothing) {
    test::Place(4, 240, 150, 80, 50);  // reaches x 320 and y 200
    Frame(320, 200, 0);
    Frame(320, 200, 1);
    EXPECT_EQ(program.idValue, -1);
    EXPECT_EQ(program.zOrder, (Order{1, 2, 3, 4}));
    EXPECT_EQ(Window(4).x, 280) << "the top window is still hit and dragged";
    EXPECT_EQ(Window(4).y, 175);
}

TEST_F(FramesTest, FramesCycleThroughThePagesBelowTheIdMap) {
    Start(WithVideoMemory(512));  // four pages: the ID map on page 3
    ASSERT_EQ(program.idMapPage, 3);
    const int16_t pages[4] = {1, 2, 0, 1};
    for (int frame = 0; frame < 4; ++frame) {
        Frame(5, 190, 0);
        EXPECT_EQ(program.drawPage, pages[frame]) << "frame " << frame + 1;
        EXPECT_EQ(gfx::state.shownPage, pages[frame]) << "frame " << frame + 1;
    }
    // The page shown holds the scene: the background colour, and the top window's body at its
    // fourth resting shade, 218: grey (27, 55, 27) over (8, 23, 24) gives (24, 50, 26).
    EXPECT_EQ(Window(4).shade, 218);
    EXPECT_EQ(PagePixel(1, 110, 110), kBackgroundColour);
    EXPECT_EQ(PagePixel(1, 203, 123), (24 << 11) | (50 << 5) | 26);
    EXPECT_EQ(PagePixel(3, 250, 150), 4) << "the ID map";
    EXPECT_EQ(PagePixel(3, 110, 110), 0);
}

TEST_F(FramesTest, TheCursorComesOnAfterTheFirstFrame) {
    EXPECT_EQ(gfx::state.cursorShown, 0);
    Frame(50, 60, 0);
    EXPECT_EQ(program.cursorShown, 1);
    EXPECT_EQ(gfx::state.cursorShown, 1);
    EXPECT_EQ(gfx::state.cursorX, 50);
    EXPECT_EQ(gfx::state.cursorY, 60);
}

TEST_F(FramesTest, TheRightButtonEndsAfterItsFrame) {
    Frame(30, 30, 0);
    EXPECT_FALSE(Frame(30, 30, 0));
    // Both buttons over the top window: it is still dragged in the last frame.
    EXPECT_TRUE(Frame(255, 155, 3));
    EXPECT_EQ(Window(4).x, 205);
    EXPECT_EQ(Window(4).y, 125);
    EXPECT_TRUE(Frame(260, 150, 2)) << "the right button alone";
    EXPECT_EQ(Window(4).x, 205);
}

// With a single video page the ID map and the picture share page 0: the map is read before the
// picture is drawn over it, and every frame is shown on page 0.
TEST_F(FramesTest, ASinglePageDrawsEveryFrameOnPageZero) {
    Start(WithVideoMemory(128));
    ASSERT_EQ(gfx::GetLastPageIndex(), 0);
    ASSERT_EQ(program.idMapPage, 0);
    Frame(30, 30, 0);
    Frame(30, 30, 1);
    EXPECT_EQ(program.drawPage, 0);
    EXPECT_EQ(program.zOrder, (Order{4, 2, 3, 1})) << "picking still works";
    EXPECT_EQ(PagePixel(0, 110, 110), kBackgroundColour) << "the scene, not the ID map";
    EXPECT_EQ(platform::DisplayStartChanges(), 0u);
}

// With two pages each frame is drawn on the page not on display, the ID map first, read, then
// covered by the scene; so every frame flips, and no half-drawn scene is ever shown.
TEST_F(FramesTest, TwoPagesAlternateAndTheIdMapSharesTheHiddenPage) {
    Start(WithVideoMemory(256));
    ASSERT_EQ(gfx::GetLastPageIndex(), 1);
    ASSERT_EQ(program.idMapPage, 1);
    const int16_t pages[4] = {1, 0, 1, 0};
    for (int frame = 0; frame < 4; ++frame) {
        Frame(30, 30, 0);
        EXPECT_EQ(program.drawPage, pages[frame]) << "frame " << frame + 1;
        EXPECT_EQ(gfx::state.shownPage, pages[frame]) << "frame " << frame + 1;
        EXPECT_EQ(platform::DisplayStartChanges(), static_cast<uint32_t>(frame + 1));
        EXPECT_EQ(program.idValue, 1) << "frame " << frame + 1;
        EXPECT_EQ(PagePixel(pages[frame], 110, 110), kBackgroundColour)
            << "the scene covers the ID map, frame " << frame + 1;
    }
    Frame(30, 30, 1);
    EXPECT_EQ(program.zOrder, (Order{4, 2, 3, 1})) << "picking still works";
}

// The whole program on the machine, pointer events fed at display-start changes as the host's
// script does, up to the right click and the text screen.
struct ScriptedPointer {
    static inline int flips = 0;
    static void AfterFlip(uint32_t count) {
        flips = static_cast<int>(count);
        switch (count) {
            case 1:
                platform::FeedPointer(0, 30, 30);
                break;
            case 2:
                platform::FeedPointer(1, 30, 30);
                break;
            case 3:
                platform::FeedPointer(0, 30, 30);
                break;
            case 4:
                platform::FeedPointer(2, 30, 30);
                break;
            default:
                break;
        }
        if (count > 50) platform::FeedPointer(2, 0, 0);  // never loop for ever
    }
};

TEST(Program, EndsOnTheTextScreenAfterTheRightClick) {
    test::ScratchDirectory directory;
    test::WriteTitleFont(directory.path / "hylas.fnt");
    test::WriteBlackPicture(directory.path / "blue.bmp");
    platform::MachineConfig config;
    config.dosDirectory = directory.path.string();
    config.clockSeconds = 0;
    platform::ResetMachine(config);
    gfx::ResetGraphicsState();
    platform::HostHooks hooks;
    hooks.displayStartChanged = ScriptedPointer::AfterFlip;
    platform::SetHostHooks(hooks);
    voranth::Run();
    platform::SetHostHooks(platform::HostHooks{});

    EXPECT_EQ(ScriptedPointer::flips, 5) << "the frame with the right button is the last";
    EXPECT_EQ(platform::BiosVideoMode(), 0x03);
    EXPECT_EQ(platform::Text().columns, 80);
    EXPECT_EQ(platform::Text().rows, 25);
    EXPECT_EQ(program.pickState, PickState::Ready);
    // The mouse handler is gone: further events change nothing.
    const int16_t x = gfx::GetMouseX();
    platform::FeedPointer(1, x + 7, 9);
    EXPECT_EQ(gfx::GetMouseX(), x);
    EXPECT_EQ(gfx::GetMouseButtons(), 2);
}

}  // namespace
}  // namespace voranth
