// The demonstration's rules without drawing: hit testing, easing, raising, dragging, PickState
// and the choice of the drawn page.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "demo_support.h"
#include "voranth/voranth.h"

namespace voranth {
namespace {

using Order = std::array<int16_t, 4>;

// Four windows apart from each other, so that the pointer position decides what HitTest sees.
class RulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        test::Place(1, 0, 0, 60, 40);
        test::Place(2, 100, 0, 60, 40);
        test::Place(3, 0, 100, 60, 40);
        test::Place(4, 100, 100, 61, 41);
    }
    // A frame's rules for a pointer at (x, y) with buttons, and the ID value the map gave there.
    static void Frame(int16_t x, int16_t y, int16_t buttons, int32_t idValue) {
        ApplyPointer(PointerSnapshot{x, y, buttons}, idValue);
    }
};

constexpr int16_t kAway = 300;  // a pointer position outside every window

TEST(HitTest, BothCornersBelongToTheWindow) {
    WindowRec window;
    window.x = 10, window.y = 20, window.width = 30, window.height = 40;
    struct Case {
        int16_t px, py, hit;
    } cases[] = {
        {10, 20, 1}, {40, 60, 1}, {25, 40, 1}, {9, 20, 0},  {10, 19, 0},
        {41, 60, 0}, {40, 61, 0}, {-1, 30, 0}, {40, 20, 1}, {10, 60, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HitTest(window, c.px, c.py), c.hit) << c.px << "," << c.py;
    }
    window.x = -50;  // dragged partly off screen
    EXPECT_EQ(HitTest(window, int16_t{0}, int16_t{30}), 0);
    EXPECT_EQ(HitTest(window, int16_t{-20}, int16_t{30}), 1);
    window.width = 185;
    EXPECT_EQ(HitTest(window, int16_t{0}, int16_t{30}), 1);
}

TEST(EaseShade, SettlesOneUnitShortOfTheTarget) {
    struct Case {
        int16_t from, target;
        std::vector<int16_t> first;  // the first values
        int16_t settles;
    } cases[] = {
        {0, 100, {40, 64, 78, 87, 92, 95, 97, 98, 99, 99}, 99},
        {0, 250, {100, 160, 196, 218, 231}, 249},
        {249, 20, {157, 102}, 21},
        {249, 100, {}, 101},
        {0, 20, {8, 13, 16, 18, 19, 19}, 19},
    };
    for (const Case& c : cases) {
        WindowRec window;
        window.shade = c.from;
        for (size_t i = 0; i < c.first.size(); ++i) {
            EaseShade(window, c.target);
            EXPECT_EQ(window.shade, c.first[i])
                << c.from << " -> " << c.target << " step " << i + 1;
        }
        for (int i = 0; i < 40; ++i) EaseShade(window, c.target);
        EXPECT_EQ(window.shade, c.settles) << c.from << " -> " << c.target;
    }
}

TEST_F(RulesTest, PickingSwapsWithTheTopWindow) {
    struct Case {
        int16_t picked;
        Order order;
    } cases[] = {
        {1, {4, 2, 3, 1}},
        {2, {1, 4, 3, 2}},
        {3, {1, 2, 4, 3}},
        {4, {1, 2, 3, 4}},  // already on top: only PickState changes
    };
    for (const Case& c : cases) {
        SetUp();
        program.pickState = PickState::Ready;
        Frame(kAway, kAway, kLeftButton, c.picked);
        EXPECT_EQ(program.zOrder, c.order) << "picked " << c.picked;
        EXPECT_EQ(program.pickState, PickState::Picked) << "picked " << c.picked;
    }
    // The swap is an exchange: picking again from 4, 2, 3, 1 brings 4 back to the top.
    SetUp();
    program.zOrder = {4, 2, 3, 1};
    program.pickState = PickState::Ready;
    Frame(kAway, kAway, kLeftButton, 4);
    EXPECT_EQ(program.zOrder, (Order{1, 2, 3, 4}));
}

TEST_F(RulesTest, PickStateTable) {
    constexpr PickState W = PickState::Waiting, R = PickState::Ready, P = PickState::Picked;
    struct Case {
        PickState from;
        int16_t buttons;
        int32_t idValue;
        PickState to;
        Order order;
    } cases[] = {
        {W, 0, 2, R, {1, 2, 3, 4}},
        {R, 0, 2, R, {1, 2, 3, 4}},
        {P, 0, 2, R, {1, 2, 3, 4}},
        {R, kLeftButton, 2, P, {1, 4, 3, 2}},
        {R, kLeftButton, 0, R, {1, 2, 3, 4}},        // over the background
        {R, kLeftButton, -1, R, {1, 2, 3, 4}},       // FFFFFFFFh past the screen's edge
        {R, kLeftButton, 0x10002, P, {1, 4, 3, 2}},  // only the low 16 bits count
        {R, kLeftButton, 0x18000, R, {1, 2, 3, 4}},  // 8000h is negative
        {R, kRightButton, 2, R, {1, 2, 3, 4}},       // the right button does not pick
        {R, kLeftButton | kRightButton, 3, P, {1, 2, 4, 3}},
        {P, kLeftButton, 3, P, {1, 2, 3, 4}},  // once per press
        {P, kRightButton, 3, P, {1, 2, 3, 4}},
        {W, kLeftButton, 2, W, {1, 2, 3, 4}},  // no frame without buttons yet
        {W, kRightButton, 2, W, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SetUp();
        program.pickState = c.from;
        Frame(kAway, kAway, c.buttons, c.idValue);
        EXPECT_EQ(program.pickState, c.to) << "from " << static_cast<int>(c.from) << " buttons "
                                           << c.buttons << " id " << c.idValue;
        EXPECT_EQ(program.zOrder, c.order) << "from " << static_cast<int>(c.from) << " buttons "
                                           << c.buttons << " id " << c.idValue;
    }
}

TEST_F(RulesTest, APressBeforeAnyFrameWithoutButtonsRaisesNothing) {
    Frame(20, 20, kLeftButton, 1);  // the first frame, over window 1
    EXPECT_EQ(program.zOrder, (Order{1, 2, 3, 4}));
    EXPECT_EQ(program.pickState, PickState::Waiting);
    Frame(20, 20, 0, 1);
    EXPECT_EQ(program.pickState, PickState::Ready);
    Frame(20, 20, kLeftButton, 1);
    EXPECT_EQ(program.zOrder, (Order{4, 2, 3, 1}));
}

TEST_F(RulesTest, TheRaisedWindowJumpsUnderThePointer) {
    program.pickState = PickState::Ready;
    Frame(20, 30, kLeftButton, 1);
    ASSERT_EQ(program.zOrder, (Order{4, 2, 3, 1}));
    EXPECT_EQ(Window(1).x, -10);
    EXPECT_EQ(Window(1).y, 10);
    EXPECT_EQ(Window(1).shade, 8) << "fades towards 20 while dragged";
    EXPECT_EQ(Window(4).shade, 40) << "the others towards 100";
}

TEST_F(RulesTest, BackgroundPressThenMovingOntoAWindowRaisesIt) {
    program.pickState = PickState::Ready;
    Frame(80, 80, kLeftButton, 0);
    EXPECT_EQ(program.pickState, PickState::Ready);
    Frame(120, 20, kLeftButton, 2);
    EXPECT_EQ(program.zOrder, (Order{1, 4, 3, 2}));
    EXPECT_EQ(program.pickState, PickState::Picked);
    EXPECT_EQ(Window(2).x, 90);
    EXPECT_EQ(Window(2).y, 0);
}

TEST_F(RulesTest, FastMovesLeaveTheWindowBehind) {
    program.pickState = PickState::Ready;
    Frame(130, 120, kLeftButton, 4);  // over the top window: dragged, order unchanged
    ASSERT_EQ(program.zOrder, (Order{1, 2, 3, 4}));
    // 61 x 41: x = round(130 - 30.5) = 100 (ties to even), y = round(120 - 20.5) = 100.
    EXPECT_EQ(Window(4).x, 100);
    EXPECT_EQ(Window(4).y, 100);
    const int16_t shade = Window(4).shade;

    Frame(200, 120, kLeftButton, 0);  // jumped out of the window: it stays behind
    EXPECT_EQ(Window(4).x, 100);
    EXPECT_EQ(Window(4).shade, shade) << "no easing while held outside the top window";
    Frame(20, 120, kLeftButton, 3);  // over window 3 with the button held: not raised
    EXPECT_EQ(program.zOrder, (Order{1, 2, 3, 4}));
    EXPECT_EQ(Window(3).x, 0);
    Frame(150, 120, kLeftButton, 4);  // back inside: it follows again
    EXPECT_EQ(Window(4).x, 120);
}

TEST_F(RulesTest, DragRoundsHalvesToEven) {
    struct Case {
        int16_t width, height, px, py, x, y;
    } cases[] = {
        {181, 61, 100, 50, 10, 20},   // 9.5 -> 10, 19.5 -> 20
        {181, 61, 101, 51, 10, 20},   // 10.5 -> 10, 20.5 -> 20: two pointer positions, one place
        {181, 61, 102, 52, 12, 22},   // 11.5 -> 12
        {181, 61, 103, 53, 12, 22},   // 12.5 -> 12
        {180, 60, 101, 51, 11, 21},   // even sizes centre exactly
        {181, 61, 20, 10, -70, -20},  // -70.5 -> -70, -20.5 -> -20
        {181, 61, 21, 11, -70, -20},  // -69.5 -> -70, -19.5 -> -20
    };
    for (const Case& c : cases) {
        SetUp();
        test::Place(4, static_cast<int16_t>(c.px - 5), static_cast<int16_t>(c.py - 5), c.width,
                    c.height);
        Frame(c.px, c.py, kLeftButton, 4);
        EXPECT_EQ(Window(4).x, c.x) << "width " << c.width << " px " << c.px;
        EXPECT_EQ(Window(4).y, c.y) << "height " << c.height << " py " << c.py;
    }
}

TEST_F(RulesTest, ShadesEaseOnlyAtRestOrWhileDragging) {
    struct Case {
        int16_t x, y, buttons;
        int16_t lower, top;  // shades after one frame from 0
    } cases[] = {
        {kAway, kAway, 0, 40, 100},      // at rest: 100 below, 250 on top
        {130, 120, kLeftButton, 40, 8},  // dragging: 100 below, 20 on top
        {130, 120, kLeftButton | kRightButton, 40, 8},
        {kAway, kAway, kLeftButton, 0, 0},  // held outside the top window
        {130, 120, kRightButton, 0, 0},     // only another button
        {130, 120, 4, 0, 0},                // the middle button
    };
    for (const Case& c : cases) {
        SetUp();
        Frame(c.x, c.y, c.buttons, 0);
        for (int16_t n = 1; n <= 3; ++n) {
            EXPECT_EQ(Window(n).shade, c.lower) << "buttons " << c.buttons << " window " << n;
        }
        EXPECT_EQ(Window(4).shade, c.top) << "buttons " << c.buttons;
    }
}

TEST(NextDrawPage, CyclesBelowTheIdMapPageOrBetweenTwoPages) {
    struct Case {
        int16_t idMapPage, drawPage, next, idMap;
    } cases[] = {
        {3, 0, 1, 3},       {3, 1, 2, 3}, {3, 2, 0, 3},
        {1, 0, 1, 1},       {1, 1, 0, 0},  // two pages: the scene alternates, the ID map with it
        {0, 0, 0, 0},  // one page: page 0, where the modulo would divide by zero
        {130, 129, 0, 130},
    };
    for (const Case& c : cases) {
        ResetProgramState();
        program.idMapPage = c.idMapPage;
        program.drawPage = c.drawPage;
        EXPECT_EQ(NextDrawPage(), c.next) << "id map " << c.idMapPage << " drawn " << c.drawPage;
        EXPECT_EQ(IdMapDrawPage(), c.idMap) << "id map " << c.idMapPage << " drawn " << c.drawPage;
    }
}

}  // namespace
}  // namespace voranth
