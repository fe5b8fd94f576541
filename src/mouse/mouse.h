#pragma once
// The mouse library and the software cursor: a 16 x 16 cursor drawn with the sprite operations
// in every pixel format, kept on the page on display and carried over at each page flip.

#include <cstdint>

namespace mouse {

// Puts the module's buffers (cursor image, save-under, flip copy) back as at program start; the
// cursor's fields of gfx::state go back with gfx::ResetGraphicsState.
void ResetMouse();

void ShowCursor();
void HideCursor();
void UpdateCursor();  // moves the cursor when the pointer moved
void SetMousePosition(int16_t x, int16_t y);
void SetDefaultCursor();  // the built-in arrow
// 256 pixels (16 rows of 16) in the current pixel format, without a header.
void SetCursorImage(const uint8_t* pixels);
void SetCursorKey(int32_t key);
void SetMouseRange(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void SetMouseSensitivity(int16_t horizontal, int16_t vertical);

}  // namespace mouse
