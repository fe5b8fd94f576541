// The pointer state: the mouse driver's event handler records position and buttons, and the
// application reads them back without asking the driver; and the software cursor's fields,
// which the mouse module sets through the routines here.

#include "gfx/internal.h"

namespace gfx {

// Called by the driver at interrupt time. The platform delivers events only inside its own
// calls on the one thread, so the three stores need no further protection; the handler touches
// nothing else and never draws.
void HandleMouseEvent(uint16_t buttons, uint16_t x, uint16_t y) {
    state.mouseX = static_cast<int16_t>(x);
    state.mouseY = static_cast<int16_t>(y);
    state.mouseButtons = buttons;
}

int16_t GetMouseX() {
    return state.mouseX;
}
int16_t GetMouseY() {
    return state.mouseY;
}
uint16_t GetMouseButtons() {
    return state.mouseButtons;
}

void SetPointerPosition(int16_t x, int16_t y) {
    state.mouseX = x;
    state.mouseY = y;
}

void SetCursorShown(bool shown) {
    state.cursorShown = shown ? 1 : 0;
}

void SetCursorPosition(int16_t x, int16_t y) {
    state.cursorX = x;
    state.cursorY = y;
}

void SetCursorKeyValue(int32_t key) {
    state.cursorKey = key;
}

void SetCursorStale(bool stale) {
    state.cursorStale = stale ? 1 : 0;
}

}  // namespace gfx
