// The pointer state recorded by the mouse event handler, and its installation at the mode set.

#include <gtest/gtest.h>

#include "gfx/gfx.h"
#include "support.h"

namespace gfx {
namespace {

using test::FreshMachine;

constexpr uint16_t kMode320x200x16 = 0x10E;

TEST(HandleMouseEvent, RecordsPositionAndButtonsOnly) {
    FreshMachine();
    EXPECT_EQ(GetMouseX(), 0);
    EXPECT_EQ(GetMouseY(), 0);
    EXPECT_EQ(GetMouseButtons(), 0);

    state.cursorStale = 0;
    state.cursorX = 7;
    HandleMouseEvent(3, 17, 42);
    EXPECT_EQ(GetMouseX(), 17);
    EXPECT_EQ(GetMouseY(), 42);
    EXPECT_EQ(GetMouseButtons(), 3);
    EXPECT_EQ(state.cursorStale, 0) << "the handler touches nothing else";
    EXPECT_EQ(state.cursorX, 7);
    // Reads do not ask the driver: the values stay until the next event.
    EXPECT_EQ(GetMouseX(), 17);

    HandleMouseEvent(4, 0xFFFF, 5);  // the driver's words are taken as signed
    EXPECT_EQ(GetMouseX(), -1);
    EXPECT_EQ(GetMouseButtons(), 4);
}

TEST(HandleMouseEvent, InstalledByTheModeSet) {
    FreshMachine();
    platform::FeedPointer(1, 100, 50);
    EXPECT_EQ(GetMouseX(), 0) << "no handler before the first mode set";
    EXPECT_EQ(GetMouseButtons(), 0);

    SetVideoMode(kMode320x200x16);
    platform::FeedPointer(1, 100, 50);
    EXPECT_EQ(GetMouseX(), 100);
    EXPECT_EQ(GetMouseY(), 50);
    EXPECT_EQ(GetMouseButtons(), 1);

    // The limits are 0 .. width and 0 .. height, the size itself.
    platform::FeedPointer(2, 5000, 5000);
    EXPECT_EQ(GetMouseX(), 320);
    EXPECT_EQ(GetMouseY(), 200);
    EXPECT_EQ(GetMouseButtons(), 2);
    platform::FeedPointer(0, -40, -1);
    EXPECT_EQ(GetMouseX(), 0);
    EXPECT_EQ(GetMouseY(), 0);
}

}  // namespace
}  // namespace gfx
