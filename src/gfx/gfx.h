#pragma once
// The drawing library: one global state record, the five pixel formats, the mode set, pages and
// banks, clearing, filling, pixel access, clipping and translucency, lines and outlines, sprites,
// circles, bitmap text and the pointer state that the mouse driver's handler records.
//
// Every operation draws on the current target (a video page or an expanded-memory layer) through
// a 64 KB window: a pixel's linear byte address selects a 64 KB block, which MapVesaBank or
// MapEmsBlock makes visible, and the offset inside the block addresses the bytes.

#include <array>
#include <cstdint>

#include "gfx/format.h"

namespace gfx {

// ---------------------------------------------------------------------------------------------
// Pixel formats and colours

// Blue in byte 0, green in byte 1, red in byte 2, each at the precision of the current format;
// under Indexed8 byte 0 is the palette index. -1 (all bits set) means "none" where allowed.
using ColorValue = uint32_t;
constexpr ColorValue kNoColor = 0xFFFFFFFFu;

// Left and top inclusive, right and bottom exclusive.
struct ClipRect {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;
};

// The library's single state record; see ResetGraphicsState for the initial values.
struct GraphicsState {
    std::array<uint8_t, 512> vbeInfo{};   // VBE controller information block
    std::array<uint8_t, 256> modeInfo{};  // VBE mode information block of the mode last set
    uint8_t bitsPerPixel = 0;
    uint8_t lastPageIndex = 0;  // number of pages - 1
    uint16_t targetBytesPerLine = 0;
    uint16_t targetWidth = 0;
    uint16_t targetHeight = 0;
    uint16_t modeWidth = 0;
    uint16_t modeHeight = 0;
    uint16_t modeBytesPerLine = 0;
    uint8_t pixelShift = 0;
    uint16_t bytesPerPixel = 1;
    uint16_t targetSegment = 0xA000;  // A000h: the screen; otherwise the EMS page frame
    uint16_t targetHandle = 0xFFFF;   // EMS handle of the layer that is the target
    uint16_t mappedBlock = 0xFFFF;    // 64 KB block of the target layer in the page frame
    uint16_t originX = 0;
    uint16_t originY = 0;
    uint16_t drawPage = 0;
    uint16_t shownPage = 0;
    uint16_t displayStartX = 0;
    uint16_t displayStartY = 0;
    uint16_t currentBank = 0;  // VESA bank last programmed, in granularity units
    uint16_t bankShift = 0;    // log2(64 / window granularity in KB)
    ClipRect clip{};
    uint16_t translucency = 0;            // 0 opaque .. 255
    const uint8_t* blendTable = nullptr;  // 256 x 256 palette indices for Indexed8 blending
    uint16_t useMmx = 0;                  // 1: fills may store 8 bytes at a time
    int32_t transparentKey = -1;          // packed pixel skipped by sprites and spans; < 0 none
    uint16_t frameHandle = 0;             // EMS handle whose pages are in the page frame
    uint16_t capturePage = 0xFFFF;        // logical page the layer capture last mapped

    // Pointer state recorded by HandleMouseEvent.
    int16_t mouseX = 0;
    int16_t mouseY = 0;
    uint16_t mouseButtons = 0;
    uint8_t cursorStale = 1;  // the cursor image must be rebuilt before it is shown

    // Software cursor.
    uint16_t cursorShown = 0;
    int16_t cursorX = 0;
    int16_t cursorY = 0;
    int32_t cursorKey = 0xFF;

    // Current font: glyph n starts n * glyphHeight bytes after fontTable; bit 7 is leftmost.
    const uint8_t* fontTable = nullptr;
    uint16_t glyphWidth = 0;
    uint16_t glyphHeight = 0;
};

extern GraphicsState state;

// Puts the library back as at program start (for tests and a fresh run): every field of the
// state record, the cursor hand-over, the ROM font table and the font buffer.
void ResetGraphicsState();

void SetPixelFormat(uint16_t format);  // only the low byte counts; > 4 changes nothing
uint16_t GetBitsPerPixel();
uint32_t GetVideoMemorySize();  // TotalMemory of vbeInfo x 65,536
uint16_t GetTargetWidth();
uint16_t GetTargetPitch();
uint16_t GetTargetHeight();
ColorValue MakeColor(uint16_t red, uint16_t green, uint16_t blue);  // 0..255 each
void SplitColor(ColorValue color, int16_t& red, int16_t& green, int16_t& blue);
uint32_t GetImageBufferSize(uint16_t width, uint16_t height);  // pixels + 4-byte header

// Packs a ColorValue into the pixel value of the current format, and back.
uint32_t PackColor(ColorValue color);
ColorValue UnpackPixel(uint32_t pixel);

// ---------------------------------------------------------------------------------------------
// Video modes (the drawing library's part; the mode search is in the svga module)

int16_t DetectVesa();              // -1 when a VBE BIOS answers; fills vbeInfo
void SetVideoMode(uint16_t mode);  // a VBE mode number, or 13h

// ---------------------------------------------------------------------------------------------
// Pages, banks and flipping

void SelectPage(int16_t page);
void ShowPage(int16_t page);
uint16_t GetDrawPage();
uint16_t GetLastPageIndex();
void MapVesaBank(uint16_t block);  // makes 64 KB block `block` of video memory visible
void MapEmsBlock(uint16_t block);  // maps logical pages 4 * block .. + 3 of targetHandle
uint32_t ReadTimerCount();

// The three steps of the cursor hand-over that ShowPage runs while cursorShown is 1. The mouse
// module installs them when it first shows the cursor; until then they do nothing.
struct CursorHandOver {
    void (*pointA)() = nullptr;  // before the display start changes
    void (*pointB)() = nullptr;  // after displayStartY names the new page
    void (*pointC)() = nullptr;  // after the hardware display start is set
};
void SetCursorHandOver(const CursorHandOver& handOver);

// ---------------------------------------------------------------------------------------------
// Clearing, filling, pixel access, clipping and translucency

void SetClip(int16_t x1, int16_t y1, int16_t x2, int16_t y2);  // x2, y2 exclusive
void SetTranslucency(uint16_t level);                          // low byte counts
void PutPixel(int16_t x, int16_t y, ColorValue color);
ColorValue ReadPixel(int16_t x, int16_t y);  // kNoColor outside clip
void Clear(ColorValue color);
void FillBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColorValue color);
void DrawSpan(int16_t y, int16_t x1, int16_t x2, ColorValue color);
int16_t DetectMmx();
void SetMmxUse(uint16_t flag);
// Blends `bottom` under the non-zero pixels of `top`, in place in top (Rgb24 and Rgb32).
void BlendImageBuffer(uint16_t level, uint8_t* top, const uint8_t* bottom);

// ---------------------------------------------------------------------------------------------
// Lines and outlines

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColorValue color, uint16_t style);
void DrawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColorValue color);

// ---------------------------------------------------------------------------------------------
// Sprites. An ImageBuffer is width - 1 and height - 1 as signed 16-bit words, then the rows in
// the packed layout of the current format.

void PutSprite(int16_t x, int16_t y, const uint8_t* image);
void GetSprite(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* image);

// ---------------------------------------------------------------------------------------------
// Rows for the image readers and the layer blit. A row of packed pixels is laid out as in the
// target's memory; the converters write one packed pixel per source pixel and never check the
// room: the destination holds `count` pixels of the current format.

// Sets the transparent key of PutSpan and PutSprite: a ColorValue packed into the current format,
// or kNoColor for none.
void SetTransparentColor(ColorValue color);
// Copies x2 - x1 + 1 packed pixels from `source` (read from its first pixel, whichever end comes
// first) to row y, clipped; the key is skipped and 15-, 16- and 32-bit pixels are blended at the
// translucency level (8- and 24-bit spans are written unblended).
void PutSpan(int16_t y, int16_t x1, int16_t x2, const uint8_t* source);
// Packs 8-bit components (the low byte of each); under Indexed8 the blue byte is the index.
uint32_t RgbToPixel(uint16_t red, uint16_t green, uint16_t blue);
// The ColorValue of a packed pixel (the inverse of PackColor).
ColorValue PixelToColor(uint32_t pixel);
uint16_t RotateWord(uint16_t value, uint16_t count);  // rotated left by count mod 16
// Blue-green-red triplets to packed pixels; nothing under Indexed8.
void ConvertBgrRow(uint8_t* destination, const uint8_t* source, uint16_t count);
// Byte indices through a table of packed pixels; nothing under Indexed8.
void ConvertIndexRow(const uint32_t* table, uint8_t* destination, const uint8_t* source,
                     uint16_t count);
// 4-bit indices, high nibble first, through the table; under Indexed8 the nibbles themselves.
void ConvertNibbleRow(const uint32_t* table, uint8_t* destination, const uint8_t* source,
                      uint16_t count);

// ---------------------------------------------------------------------------------------------
// Circles and discs

void DrawCircle(int16_t cx, int16_t cy, int16_t r, ColorValue color);
void FillCircle(int16_t cx, int16_t cy, int16_t r, ColorValue color);

// ---------------------------------------------------------------------------------------------
// Fonts and text

constexpr uint32_t kFontBufferSize = 4100;
void SelectRomFont(uint16_t kind);  // 0: 8 x 8, 1: 8 x 16, 2: 8 x 14; others change nothing
// Reads a font file (width word, height word, glyphs) from the DOS handle in the low word.
void ReadFontFile(uint32_t handle);
// Draws a zero-terminated string; a colour of kNoColor is not drawn.
void DrawText(int16_t x, int16_t y, const char* text, ColorValue foreground, ColorValue background);

// ---------------------------------------------------------------------------------------------
// Pointer state, written by the mouse driver's event handler

void HandleMouseEvent(uint16_t buttons, uint16_t x, uint16_t y);
int16_t GetMouseX();
int16_t GetMouseY();
uint16_t GetMouseButtons();

}  // namespace gfx
