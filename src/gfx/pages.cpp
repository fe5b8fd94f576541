// Video pages: choosing the page that drawing goes to, the page flip with the software cursor's
// hand-over, the page queries and the timer read.

#include "gfx/internal.h"

namespace gfx {

namespace {

// Installed by the mouse module; empty until then.
CursorHandOver handOver;

constexpr uint16_t kTimerChannel2 = 0x42;

// Runs one step of the hand-over while the cursor is shown at that point.
void HandOverStep(void (*step)()) {
    if (state.cursorShown == 1 && step != nullptr) step();
}

}  // namespace

void detail::ResetHandOver() {
    handOver = CursorHandOver{};
}

void SetCursorHandOver(const CursorHandOver& hooks) {
    handOver = hooks;
}

void SelectPage(int16_t page) {
    state.targetWidth = state.modeWidth;
    state.targetBytesPerLine = state.modeBytesPerLine;
    state.targetHeight = state.modeHeight;

    // Whatever the page frame held belongs to a layer; the screen does not use it.
    ForgetFrameMapping();

    if (state.targetSegment != platform::kVesaSegment) {
        // Leaving a layer: its clip means nothing on the screen.
        state.clip = ClipRect{0, 0, static_cast<int16_t>(state.modeWidth),
                              static_cast<int16_t>(state.modeHeight)};
        state.targetSegment = platform::kVesaSegment;
    }

    int clamped = page;
    if (clamped > state.lastPageIndex) clamped = state.lastPageIndex;
    if (clamped < 0) clamped = 0;

    state.drawPage = static_cast<uint16_t>(clamped);
    state.originY = static_cast<uint16_t>(clamped * state.modeHeight);
    state.originX = 0;
}

void ShowPage(int16_t page) {
    // Negative pages are ignored like pages above the last one.
    if (page < 0 || page > state.lastPageIndex || page == state.shownPage) return;
    state.shownPage = static_cast<uint16_t>(page);

    HandOverStep(handOver.pointA);
    state.displayStartY = static_cast<uint16_t>(page * state.modeHeight);
    state.displayStartX = 0;
    HandOverStep(handOver.pointB);
    platform::VbeSetDisplayStart(state.displayStartX, state.displayStartY);
    HandOverStep(handOver.pointC);
}

uint16_t GetDrawPage() {
    return state.drawPage;
}

uint16_t GetLastPageIndex() {
    return state.lastPageIndex;
}

uint32_t ReadTimerCount() {
    // No latch command: the two reads give the low byte, then the high byte of the count.
    const uint32_t low = platform::InPort(kTimerChannel2);
    const uint32_t high = platform::InPort(kTimerChannel2);
    return (high << 8) | low;
}

}  // namespace gfx
