#pragma once
/// @file
/// The mouse library and the software cursor: a 16 x 16 cursor drawn with the sprite operations
/// in every pixel format, kept on the page on display and carried over at each page flip.

#include <cstdint>

/// The mouse library and the software cursor.
namespace mouse {

/// Puts the module's buffers (cursor image, save-under, flip copy) back as at program start; the
/// cursor's fields of gfx::state go back with gfx::ResetGraphicsState.
void ResetMouse();

/// Draws the cursor on the page on display, its top-left pixel (the hot spot) at the pointer,
/// saving the pixels under it; from then on each gfx::ShowPage carries it to the new page.
/// Nothing happens when it is shown already. After a mode set the arrow is built first. Call it
/// after the first ShowPage of a mode.
void ShowCursor();
/// Removes the cursor, putting back the pixels under it; nothing happens when it is hidden.
void HideCursor();
/// Moves the cursor to the pointer when the pointer moved since it was drawn; call it once a
/// frame, before drawing.
void UpdateCursor();
/// Moves the driver's pointer (and a shown cursor) to (x, y); a position outside the pointer's
/// range comes back clamped to it.
void SetMousePosition(int16_t x, int16_t y);
/// Makes the built-in arrow the cursor image, in the current pixel format; a hidden cursor
/// stays hidden.
void SetDefaultCursor();
/// Makes 256 pixels (16 rows of 16, in the current pixel format, without a header) the cursor
/// image; pixels equal to the cursor key are not drawn. The cursor is shown afterwards.
void SetCursorImage(const uint8_t* pixels);
/// Sets the packed pixel of the cursor image that is not drawn, from the next time the cursor
/// is drawn (the default 0xFF suits the arrow under Indexed8).
void SetCursorKey(int32_t key);
/// Keeps the pointer within columns x1 to x2 and rows y1 to y2 (both included, either order).
/// The cursor is not moved until the pointer moves.
void SetMouseRange(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
/// Hands the mickeys-per-8-pixels ratios, horizontal and vertical, to the mouse driver.
void SetMouseSensitivity(int16_t horizontal, int16_t vertical);

}  // namespace mouse
