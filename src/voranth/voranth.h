#pragma once
/// @file
/// The demonstration: four translucent windows that can be raised and dragged with the mouse,
/// drawn on a hidden page each frame and shown by a page flip.
///
/// A frame runs in five steps that can also be called one by one: ReadPointer takes the pointer
/// snapshot, ReadIdMap draws the ID map and reads the window number under the pointer,
/// ApplyPointer applies the raise, drag and easing rules to the snapshot (it draws nothing),
/// DrawScene draws the windows on the next page and ShowScene shows it.

#include <array>
#include <cstdint>

#include "gfx/gfx.h"

/// The demonstration of translucent windows.
namespace voranth {

/// One window of the demonstration.
struct WindowRec {
    int16_t x = 0;                 ///< left column
    int16_t y = 0;                 ///< top row
    int16_t height = 0;            ///< rows below the top row (the window covers height + 1 rows)
    int16_t width = 0;             ///< columns right of the left column (width + 1 columns)
    int16_t shade = 0;             ///< translucency level; 0 at start
    std::array<char, 32> title{};  ///< padded on the right with spaces
};

/// Button mask bits of the mouse driver.
constexpr int16_t kLeftButton = 1;
/// Button mask bit of the right button, which ends the demonstration.
constexpr int16_t kRightButton = 2;

/// The pointer position and buttons, read once at the top of a frame.
struct PointerSnapshot {
    int16_t x = 0;        ///< column
    int16_t y = 0;        ///< row
    int16_t buttons = 0;  ///< button mask
};

/// Whether a press of the left button may still raise a window.
enum class PickState : int16_t {
    Waiting = 0,  ///< until the first frame without buttons
    Ready = 1,    ///< the next left press raises the window under the pointer
    Picked = 2,   ///< this press has raised one already
};

/// The program's state, created at start and never freed.
struct ProgramState {
    std::array<WindowRec, 4> windows{};         ///< window n at index n - 1
    std::array<int16_t, 4> zOrder{1, 2, 3, 4};  ///< window numbers, bottom (0) to top (3)
    int16_t screenWidth = 320;                  ///< the mode's width
    int16_t screenHeight = 200;                 ///< the mode's height
    int16_t backgroundHandle = 0;               ///< EMS handle of the background layer
    /// The last video page. With three or more pages the ID map is drawn there; with two it
    /// shares the page about to be drawn (the hidden one), read before the scene covers it.
    int16_t idMapPage = 0;
    int16_t drawPage = 0;                      ///< page drawn and shown in the current frame
    PickState pickState = PickState::Waiting;  ///< whether a left press may raise a window
    int16_t cursorShown = 0;                   ///< 1 once the software cursor is on
    PointerSnapshot pointer{};                 ///< this frame's pointer
    int32_t idValue = 0;  ///< read from the ID map under the pointer; its low 16 bits count
};

/// The demonstration's state.
extern ProgramState program;

/// Puts the program state back to its values at start (for tests).
void ResetProgramState();
/// Puts the toolkit (toolkit::ResetToolkit) and the program state back to their values at start,
/// as a fresh run of the program finds them.
void ResetAll();

/// Window `number` (1 to 4) of the window table.
WindowRec& Window(int16_t number);
/// The window on top of the stacking order.
WindowRec& TopWindow();

/// 1 when window.x <= px <= window.x + width and window.y <= py <= window.y + height.
int16_t HitTest(const WindowRec& window, int16_t px, int16_t py);
/// shade := round(shade - (shade - target) * 0.4f), the difference a 16-bit integer.
void EaseShade(WindowRec& window, int16_t target);
/// Fills the window's rectangle with a raw value, for the ID map.
void FillWindowRect(const WindowRec& window, int16_t value);
/// Draws the window: body, bevels, inner panel and clipped title at the window's shade.
void DrawWindow(const WindowRec& window);

/// Start-up: the display mode, the window table at pseudo-random places, the title font, the
/// background layer, and the ID-map page.
void StartUp();
/// Allocates the background layer in expanded memory (one 320 x 200 ImageBuffer's bytes), makes
/// it the drawing target and clears it. Without an expanded-memory manager, or when the
/// allocation fails, the text screen is restored and the program ends with status 1 after
/// "Error:No expanded memory manager" or "Error:Out of expanded memory".
void SetUpBackgroundLayer();
/// Places the four windows with four random numbers each (x, y, height, width), windows 1 to 4,
/// sets their titles and the stacking order 1, 2, 3, 4.
void BuildWindowTable();

/// Moves the software cursor, then reads the pointer position and buttons once each.
PointerSnapshot ReadPointer();
/// Draws the ID map opaque on its page (IdMapDrawPage) and reads the value under the pointer.
int32_t ReadIdMap(const PointerSnapshot& pointer);
/// Raising, dragging and easing for this snapshot and ID value; draws nothing.
void ApplyPointer(const PointerSnapshot& pointer, int32_t idValue);
/// The page the next scene is drawn on: the page after drawPage among the pages below the ID map
/// with three or more pages, the other page with two, page 0 with one.
int16_t NextDrawPage();
/// The page the ID map of this frame goes on: idMapPage, or with two pages the next draw page.
int16_t IdMapDrawPage();
/// Selects the next page, clears it to the background colour, copies the background layer onto
/// it and draws the windows bottom to top.
void DrawScene();
/// Shows the page; after the first frame switches the software cursor on.
void ShowScene();
/// One whole frame; true when it was the last one (right button down).
bool RunFrame();

/// The program's entry routine: start-up, the frame loop, and the return to the text screen.
void Run();

}  // namespace voranth
