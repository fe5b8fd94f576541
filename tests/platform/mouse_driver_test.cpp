// The mouse driver: limits and clamping, the event handler and its mask, and a machine without
// a driver.

#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

// Drives the mouse through its service calls and through FeedPointer, which supplies pointer
// input, then compares what a poll returns with what the handler was told. An Event holds either
// one handler call or one polled state, so both sides use the same equality. Handler calls pile up
// in one vector shared by all tests, which is why a scenario has to begin with Fresh(): the
// fixture runs it before each test, and the mask test runs it again for each mask.
struct Event {
    uint16_t buttons, x, y;
    bool operator==(const Event&) const = default;
};
std::vector<Event> events;

void Handler(uint16_t buttons, uint16_t x, uint16_t y) {
    events.push_back({buttons, x, y});
}

struct MouseDriverTest : ::testing::Test {
    // The hooks are emptied and the machine reset before the vector is cleared, so nothing
    // recorded up to then reaches the new scenario. Call recording is on because one test reads
    // CallLog().
    void Fresh(bool driver = true) {
        MachineConfig config;
        config.mouse = driver;
        config.recordCalls = true;
        SetHostHooks({});
        ResetMachine(config);
        events.clear();
    }
    void SetUp() override { Fresh(); }
    // The three fields start with distinct marker values, so a MouseState that writes nothing is
    // told apart from one that reports zeros. WithoutDriverNothingHappens relies on this.
    Event State() {
        Event e{0xAAAA, 0xBBBB, 0xCCCC};
        MouseState(e.buttons, e.x, e.y);
        return e;
    }
};

TEST_F(MouseDriverTest, LimitsClampThePositionAtOnce) {
    EXPECT_EQ(State(), (Event{0, 320, 100})) << "after reset";
    struct Case {
        bool horizontal;
        int16_t minimum, maximum;
        Event after;
    } cases[] = {
        {true, 0, 639, {0, 320, 100}},
        {true, 400, 500, {0, 400, 100}},  // moved up to the new minimum
        {true, 300, 100, {0, 300, 100}},  // swapped: 100..300
        {false, 150, 199, {0, 300, 150}},
        {false, -20, -5, {0, 300, uint16_t(-5)}},  // signed limits
        {true, -100, 50, {0, 50, uint16_t(-5)}},
    };
    // The rows build on each other because nothing is reset between them. For example, row 2
    // leaves x at 400, so the swapped range 100..300 of row 3 pulls it down to 300, and row 6 then
    // pulls that to 50.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.horizontal ? "x " : "y ") << c.minimum << ".." << c.maximum);
        (c.horizontal ? MouseHorizontalLimits : MouseVerticalLimits)(uint16_t(c.minimum),
                                                                     uint16_t(c.maximum));
        EXPECT_EQ(State(), c.after);
    }
    // Positions set or fed later stay inside: x -100..50, y -20..-5.
    MouseSetPosition(uint16_t(-500), 7);
    // Coordinates are signed values carried in 16 bits: -500 is raised to -100, which reads back
    // as 65436, and 7 is lowered to -5, which reads back as 65531.
    EXPECT_EQ(State(), (Event{0, uint16_t(-100), uint16_t(-5)}));
    FeedPointer(0, 1000, -1000);
    EXPECT_EQ(State(), (Event{0, 50, uint16_t(-20)}));
}

TEST_F(MouseDriverTest, HandlerGetsEachEventOfItsMask) {
    MouseHorizontalLimits(0, 319);
    struct Feed {
        uint16_t buttons;
        int x, y;
    };
    // Each feed is judged against the one before it, so the order matters. Feed 5 goes from
    // buttons 3 to 2 and is therefore a left release, and feed 7 drops two buttons at once yet
    // makes a single call.
    const Feed feeds[] = {
        {0, 10, 10},   // movement
        {0, 10, 10},   // nothing changed: counts as movement
        {1, 10, 10},   // left press, no movement
        {1, 500, 20},  // movement while held, clamped to 319
        {3, 319, 20},  // right press
        {2, 319, 20},  // left release
        {6, 319, 20},  // middle press
        {0, 319, 20},  // right and middle release
        {8, 5, 5},     // unknown bits are dropped; movement
    };
    struct Case {
        uint16_t mask;
        std::vector<int> called;  // indices into feeds
    } cases[] = {
        {0x007F, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {0x0001, {0, 1, 3, 8}},
        {0x0002, {2}},
        {0x0004, {5}},
        {0x0018, {4, 7}},
        {0x0060, {6, 7}},
        {0x0000, {}},
    };
    // What the handler receives for the feed with the same index: x = 500 arrives as 319 and
    // buttons = 8 arrives as 0.
    const Event seen[] = {{0, 10, 10},  {0, 10, 10},  {1, 10, 10},  {1, 319, 20}, {3, 319, 20},
                          {2, 319, 20}, {6, 319, 20}, {0, 319, 20}, {0, 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mask " << std::hex << c.mask);
        Fresh();
        // Has to follow Fresh(), which resets the machine, and precede the feeding, since feed 3
        // expects its x to be clamped.
        MouseHorizontalLimits(0, 319);
        MouseSetHandler(c.mask, Handler);
        for (const Feed& f : feeds) FeedPointer(f.buttons, f.x, f.y);
        std::vector<Event> expected;
        // For mask 0018h this picks seen[4] and seen[7], the right press and the right release.
        for (int i : c.called) expected.push_back(seen[i]);
        EXPECT_EQ(events, expected);
        // The last feed is visible to a poll under every mask, 0 included, so the mask filters
        // calls and not the state.
        EXPECT_EQ(State(), (Event{0, 5, 5}));
    }
}

TEST_F(MouseDriverTest, MaskZeroAndSetPositionCallNoHandler) {
    MouseSetHandler(0x007F, Handler);
    FeedPointer(1, 50, 60);
    ASSERT_EQ(events.size(), 1u);
    MouseSetPosition(70, 80);
    EXPECT_EQ(events.size(), 1u) << "setting the position is no event";
    EXPECT_EQ(State(), (Event{1, 70, 80}));
    // The same handler is passed again, so it is the zero mask alone that silences it. The two
    // feeds below change buttons and position, which mask 007Fh would have reported.
    MouseSetHandler(0, Handler);
    FeedPointer(0, 90, 90);
    FeedPointer(2, 91, 90);
    EXPECT_EQ(events.size(), 1u) << "mask 0: no more calls";
    EXPECT_EQ(State(), (Event{2, 91, 90})) << "the driver still follows the pointer";
}

TEST_F(MouseDriverTest, CallsAreLoggedButFeedingIsNot) {
    // Empties the log so that index 0 is the handler call, whatever the setup may have logged.
    ClearCallLog();
    MouseSetHandler(0x007F, Handler);
    MouseHorizontalLimits(0, 319);
    FeedPointer(1, 3, 4);
    MouseSensitivity(30, 40, 64);
    // Three entries for four calls: FeedPointer is the one left out. The assertion also guards the
    // indexing below.
    ASSERT_EQ(CallLog().size(), 3u);
    EXPECT_EQ(CallLog()[0].vector, 0x33);
    EXPECT_EQ(CallLog()[0].function, 0x000C);
    EXPECT_EQ(CallLog()[0].args[1], 0x7Fu);
    EXPECT_EQ(CallLog()[1].function, 0x0007);
    EXPECT_EQ(CallLog()[1].args[1], 0u);
    EXPECT_EQ(CallLog()[1].args[2], 319u);
    EXPECT_EQ(CallLog()[2].function, 0x001A);
    EXPECT_EQ(CallLog()[2].args[0], 30u);
}

TEST_F(MouseDriverTest, WithoutDriverNothingHappens) {
    // Replaces the machine that SetUp made, which has a driver.
    Fresh(false);
    MouseSetHandler(0x007F, Handler);
    MouseHorizontalLimits(10, 20);
    MouseSetPosition(15, 15);
    FeedPointer(1, 12, 12);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(State(), (Event{0xAAAA, 0xBBBB, 0xCCCC})) << "outputs unchanged";
}

}  // namespace
}  // namespace platform
