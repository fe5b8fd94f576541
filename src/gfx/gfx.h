#pragma once
/// @file
/// The drawing library: one global state record, the five pixel formats, the mode set, pages and
/// banks, clearing, filling, pixel access, clipping and translucency, lines and outlines, sprites,
/// circles, bitmap text and the pointer state that the mouse driver's handler records.
///
/// Every operation draws on the current target (a video page or an expanded-memory layer) through
/// a 64 KB bank view: a pixel's linear byte address selects a 64 KB block, which MapVesaBank or
/// MapEmsBlock makes visible, and the offset inside the block addresses the bytes.

#include <array>
#include <cstdint>

#include "gfx/blocks.h"
#include "gfx/format.h"

/// The drawing library.
namespace gfx {

// ---------------------------------------------------------------------------------------------
// Pixel formats and colours

/// The value of a 16-bit handle, block or page field that names nothing.
constexpr uint16_t kNone = 0xFFFF;

/// The transparent key that matches no pixel.
constexpr int32_t kNoKey = -1;

/// Blue in byte 0, green in byte 1, red in byte 2, each at the precision of the current format;
/// under Indexed8 byte 0 is the palette index. -1 (all bits set) means "none" where allowed.
using ColorValue = uint32_t;
/// "No colour": a text colour that is not drawn, a transparent key that keys nothing.
constexpr ColorValue kNoColor = 0xFFFFFFFFu;

/// The clip rectangle: a pixel (x, y) is drawn or read only when left <= x < right and
/// top <= y < bottom.
struct ClipRect {
    int16_t left = 0;    ///< first column inside
    int16_t top = 0;     ///< first row inside
    int16_t right = 0;   ///< first column outside, on the right
    int16_t bottom = 0;  ///< first row outside, below
};

/// The library's single state record; see ResetGraphicsState for the initial values. Programs
/// read it; they change it only through the library's routines (the mouse handler writes the
/// three pointer fields).
struct GraphicsState {
    std::array<uint8_t, 512> vbeInfo{};   ///< VBE controller information block
    std::array<uint8_t, 256> modeInfo{};  ///< VBE mode information block of the mode last set
    uint8_t bitsPerPixel = 0;             ///< of the mode last set: 8, 15, 16, 24 or 32
    uint8_t lastPageIndex = 0;            ///< number of pages - 1
    uint16_t targetBytesPerLine = 0;      ///< bytes from one row of the target to the next
    uint16_t targetWidth = 0;             ///< pixels per row of the target
    uint16_t targetHeight = 0;            ///< rows of the target
    uint16_t modeWidth = 0;               ///< pixels per row of the mode
    uint16_t modeHeight = 0;              ///< rows of one page of the mode
    uint16_t modeBytesPerLine = 0;        ///< bytes per row of video memory
    uint8_t pixelShift = 0;      ///< x << pixelShift addresses a pixel (Rgb24 adds x once more)
    uint16_t bytesPerPixel = 1;  ///< 1, 2, 3 or 4
    uint16_t targetSegment = 0xA000;  ///< A000h: the screen; otherwise the EMS page frame
    uint16_t targetHandle = kNone;    ///< EMS handle of the layer that is the target
    uint16_t mappedBlock = kNone;     ///< 64 KB block of the target layer in the page frame
    uint16_t originX = 0;             ///< column of the target's (0, 0) in its memory
    uint16_t originY = 0;        ///< row of the target's (0, 0): page x modeHeight on the screen
    uint16_t drawPage = 0;       ///< the page SelectPage chose last
    uint16_t shownPage = 0;      ///< the page ShowPage shows
    uint16_t displayStartX = 0;  ///< display start column
    uint16_t displayStartY = 0;  ///< display start row: shownPage x modeHeight
    uint16_t currentBank = 0;    ///< VESA bank last programmed, in granularity units
    uint16_t bankShift = 0;      ///< log2(64 / window granularity in KB)
    ClipRect clip{};             ///< the clip rectangle; see SetClip
    uint16_t translucency = 0;   ///< 0 opaque .. 255
    const uint8_t* blendTable = nullptr;  ///< 256 x 256 palette indices for Indexed8 blending
    uint16_t useMmx = 0;                  ///< 1: fills may store 8 bytes at a time
    int32_t transparentKey = kNoKey;      ///< packed pixel skipped by sprites and spans; < 0 none
    uint16_t frameHandle = 0;             ///< EMS handle whose pages are in the page frame
    uint16_t capturePage = kNone;         ///< logical page the layer capture last mapped

    int16_t mouseX = 0;         ///< pointer column, recorded by HandleMouseEvent
    int16_t mouseY = 0;         ///< pointer row, recorded by HandleMouseEvent
    uint16_t mouseButtons = 0;  ///< button mask (1 left, 2 right, 4 middle), as recorded
    uint8_t cursorStale = 1;    ///< the cursor image must be rebuilt before it is shown

    uint16_t cursorShown = 0;  ///< 1 while the software cursor is drawn
    int16_t cursorX = 0;       ///< where the cursor was drawn last (its hot spot)
    int16_t cursorY = 0;       ///< where the cursor was drawn last (its hot spot)
    int32_t cursorKey = 0xFF;  ///< packed pixel of the cursor image that is not drawn

    /// First byte of the current font's glyphs: glyph n starts n x glyphHeight bytes after it,
    /// one byte per row, bit 7 the leftmost pixel.
    const uint8_t* fontTable = nullptr;
    uint16_t glyphWidth = 0;   ///< pixels per glyph row, and the advance per character
    uint16_t glyphHeight = 0;  ///< rows (and bytes) per glyph
};

/// The state record of the program.
extern GraphicsState state;

/// Puts the library back as at program start (for tests and a fresh run): every field of the
/// state record, the cursor hand-over, the ROM font table and the font buffer.
void ResetGraphicsState();

/// Sets the pixel layout drawing uses (bytesPerPixel, pixelShift) to a PixelFormat index;
/// only the low byte counts and an index above 4 changes nothing. The mode set calls it; a
/// program rarely needs to.
void SetPixelFormat(uint16_t format);
/// Bits per pixel of the mode last set (8, 15, 16, 24 or 32; 0 before any mode).
uint16_t GetBitsPerPixel();
/// Bytes of video memory the adapter reports (TotalMemory of vbeInfo x 65,536); 0 before
/// DetectVesa or a mode set filled vbeInfo.
uint32_t GetVideoMemorySize();
/// Width in pixels of the current target (the mode's width, or the selected layer's).
uint16_t GetTargetWidth();
/// Bytes per row of the current target.
uint16_t GetTargetPitch();
/// Height in pixels of the current target (one page of the mode, or the selected layer's).
uint16_t GetTargetHeight();
/// The ColorValue of a colour given as red, green and blue 0-255 (the low byte of each
/// counts), at the precision of the current format: Rgb15 keeps 5 bits of each, Rgb16 5, 6
/// and 5, Rgb24 and Rgb32 all 8. Under Indexed8 byte 0 (the blue value) is the palette index
/// that is drawn.
ColorValue MakeColor(uint16_t red, uint16_t green, uint16_t blue);
/// Splits a ColorValue of the current format into red, green and blue, each scaled back to
/// 0-255.
void SplitColor(ColorValue color, int16_t& red, int16_t& green, int16_t& blue);
/// Bytes of an ImageBuffer of width x height pixels in the current format: the pixels plus the
/// 4-byte header. Computed in 32 bits, so large sizes do not wrap.
uint32_t GetImageBufferSize(uint16_t width, uint16_t height);

/// Packs a ColorValue into the pixel value stored in the current format.
uint32_t PackColor(ColorValue color);
/// The ColorValue of a stored pixel value (the inverse of PackColor).
ColorValue UnpackPixel(uint32_t pixel);

// ---------------------------------------------------------------------------------------------
// The target as other modules reach it: a layer as the target, the target's memory, raw spans
// and a scoped change of the drawing state. Modules outside the drawing library go through these
// and never write the state record.

/// Drawing coordinates (before the origin is added); right and bottom exclusive.
struct Area {
    int32_t left = 0;    ///< first column inside
    int32_t top = 0;     ///< first row inside
    int32_t right = 0;   ///< first column outside, on the right
    int32_t bottom = 0;  ///< first row outside, below
    /// Whether the area holds no pixel.
    bool Empty() const { return left >= right || top >= bottom; }
};

/**
 * Makes an EMS layer the drawing target: the pages of `handle` seen through the page frame at
 * `frameSegment`, `width` pixels a row packed without padding, `rows` rows, origin 0. The clip's
 * right and bottom become `width` and `rows`; its left and top stay as they were.
 *
 * A target with no row or no column, or whose row is longer than the 64 KB bank view, is
 * refused: the call returns false and nothing changes.
 */
bool SetLayerTarget(uint16_t frameSegment, uint16_t handle, uint16_t width, uint16_t rows);

/// The pixels whose bytes lie in the target's memory, in drawing coordinates: every page of
/// video memory for the screen, the layer's rows for a layer. Empty before a mode is set.
Area TargetMemoryArea();

/// The linear byte address of pixel (x, y) of the target in 32 bits: (y + originY) x pitch +
/// (x + originX) x bytes per pixel. Meant for pixels inside TargetMemoryArea.
uint32_t TargetAddress(int32_t x, int32_t y);

/// Copies `count` bytes from `bytes` onto the target from its linear byte address `linear` on,
/// 64 KB block by block, as they are: a plain row already cut to TargetMemoryArea.
void CopyBytesToTarget(uint32_t linear, const uint8_t* bytes, uint32_t count);
/// The same for `rows` rows of `rowBytes` bytes (whole pixels), one target pitch apart from
/// `linear` on and `sourcePitch` bytes apart in `bytes`, band by band of rows in one block.
void CopyRowsToTarget(uint32_t linear, const uint8_t* bytes, size_t sourcePitch, uint32_t rowBytes,
                      uint32_t rows);

/**
 * Maps logical pages 4 x `block` to 4 x `block` + 3 of `handle` into the four pages of the EMS
 * page frame at `frameSegment`. A page the manager refuses (the handle lacks it, or was
 * released) is unmapped and its frame page cleared, so the frame never shows another handle's
 * bytes there and what is written to it stays nowhere (a `frameSegment` of A000h, the screen,
 * names no frame: nothing is cleared). Returns one bit per refused page (bit n: frame page n);
 * 0 when all four are mapped.
 */
uint8_t MapHandleBlock(uint16_t frameSegment, uint16_t handle, uint16_t block);

/// Forgets which pages the page frame shows (frameHandle, capturePage and mappedBlock become
/// kNone), so the next access to a layer maps its pages again.
void ForgetFrameMapping();

/// Forgets the target layer's mapped block and the capture's page (not frameHandle): after a
/// capture, the next access maps again.
void ForgetMappedBlock();

/// Copies the packed pixels x1..x2 (either order) of target row y into `destination`, byte for
/// byte. Cut to the target's own width and height, not to the clip: pixels left of column 0
/// leave their place in `destination` as it was, and a row outside 0..height-1 copies nothing.
void GetSpan(int16_t y, int16_t x1, int16_t x2, uint8_t* destination);

/// Puts pixels x1..x2 of row y from `source` as PutSpan does, but raw: no transparent key and
/// no translucency, so the bytes land as they are (still clipped).
void PutRawSpan(int16_t y, int16_t x1, int16_t x2, const uint8_t* source);

/// The parts of the drawing state that other modules change for a while.
struct DrawingState {
    uint16_t originX = 0;             ///< column of the target's (0, 0) in its memory
    uint16_t originY = 0;             ///< row of the target's (0, 0) in its memory
    uint16_t translucency = 0;        ///< 0 opaque .. 255
    int32_t transparentKey = kNoKey;  ///< packed pixel skipped by sprites and spans; < 0 none
};

/// The drawing state now.
DrawingState CurrentDrawingState();

/// Sets `changed` as the drawing state for its lifetime and puts back the state before when it
/// ends, on every way out (a return, or the program ending through an exception).
struct ScopedDrawingState {
    /// Saves the drawing state now and sets `changed`.
    explicit ScopedDrawingState(const DrawingState& changed);
    /// Puts the saved drawing state back.
    ~ScopedDrawingState();
    ScopedDrawingState(const ScopedDrawingState&) = delete;
    ScopedDrawingState& operator=(const ScopedDrawingState&) = delete;
    DrawingState saved;  ///< the state before, put back at the end
};

// ---------------------------------------------------------------------------------------------
// Video modes (the drawing library's part; the mode search is in the svga module)

/// -1 when a VESA BIOS extension answers (its controller block is then in vbeInfo), else 0.
int16_t DetectVesa();
/// Sets a VBE mode by number, or the standard 320 x 200 x 256-colour mode 13h, and fills the
/// mode fields of the state: the target becomes page 0 with the clip at the whole screen, the
/// display start (0, 0), and the mouse handler is installed with the pointer limited to the
/// screen. The mode number is not searched for: use svga::FindAndSetMode to find one. A mode the
/// toolkit cannot draw in is refused and nothing changes: planar modes, depths other than 8,
/// 15, 16, 24 and 32 bits per pixel (the 4-bit modes above all), and rows shorter than the width
/// (BytesPerScanLine below XResolution times the pixel's bytes), as is a mode the BIOS does not
/// know.
void SetVideoMode(uint16_t mode);

// ---------------------------------------------------------------------------------------------
// Pages, banks and flipping

/// Makes video page `page` the drawing target; a page above the last is the last page, a
/// negative one page 0. Coming from a layer, the clip becomes the whole screen; from another
/// page, the clip stays as it was.
void SelectPage(int16_t page);
/// Shows page `page` by moving the display start there, and carries the software cursor over
/// when it is shown (then the flip waits for the vertical retrace). A page above the last, or
/// the page already shown, does nothing. The drawing target is not changed.
void ShowPage(int16_t page);
/// The page SelectPage chose last.
uint16_t GetDrawPage();
/// The number of the last video page of the mode (pages - 1; 0 with one page).
uint16_t GetLastPageIndex();
/// Makes the 64 KB block `block` of video memory visible in the VESA window at A000h; a
/// request for the block already visible costs nothing. Drawing calls it itself.
void MapVesaBank(uint16_t block);
/// Makes 64 KB block `block` of the target layer visible: maps its logical pages 4 x block to
/// 4 x block + 3 into the four pages of the EMS frame, as MapHandleBlock does: refused pages
/// are left cleared and unmapped, so drawing there does nothing. Drawing calls it itself.
void MapEmsBlock(uint16_t block);
/// The current count of timer channel 2 (low word; the high word is 0).
uint32_t ReadTimerCount();

/// The three steps of the cursor hand-over that ShowPage runs while cursorShown is 1. The mouse
/// module installs them when it first shows the cursor; until then they do nothing.
struct CursorHandOver {
    void (*pointA)() = nullptr;  ///< before the display start changes
    void (*pointB)() = nullptr;  ///< after displayStartY names the new page
    void (*pointC)() = nullptr;  ///< after the hardware display start is set
};
/// Installs the three steps of the cursor hand-over (the mouse module does this).
void SetCursorHandOver(const CursorHandOver& handOver);

// ---------------------------------------------------------------------------------------------
// Clearing, filling, pixel access, clipping and translucency

/// Sets the clip rectangle to columns x1 .. x2 - 1 and rows y1 .. y2 - 1 (x2, y2 exclusive),
/// cut to the target: negative values become 0, x values above the width the width, y values
/// above the height the height - 1; corners in the wrong order are exchanged.
void SetClip(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
/// Sets the translucency level of later drawing, 0 (opaque) to 255; only the low byte counts
/// (256 is opaque, 300 is 44). In Rgb15, Rgb16 and Rgb32 a level L from 1 to 255 gives the new
/// colour a weight of L/256: old + floor((new - old) x L / 256) per component. In Indexed8 and
/// Rgb24 only level 1 blends (Rgb24: the even mix of old and new; Indexed8: through blendTable);
/// other levels are opaque.
void SetTranslucency(uint16_t level);
/// Writes one pixel at the translucency level; outside the clip rectangle nothing happens.
void PutPixel(int16_t x, int16_t y, ColorValue color);
/// The ColorValue of the pixel at (x, y), or kNoColor when (x, y) is outside the clip rectangle.
ColorValue ReadPixel(int16_t x, int16_t y);
/// Fills the whole clip rectangle with the colour, always opaque.
void Clear(ColorValue color);
/// Fills the box with corners (x1, y1) and (x2, y2), both included, in any order, at the
/// translucency level, clipped: FillBox(x, y, x + w, y + h) covers w + 1 by h + 1 pixels.
void FillBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColorValue color);
/// Fills row y from x1 to x2 (both included, either order) at the translucency level, clipped;
/// Rgb24 spans are written opaque.
void DrawSpan(int16_t y, int16_t x1, int16_t x2, ColorValue color);
/// -1 when the processor reports MMX, else 0.
int16_t DetectMmx();
/// 1: fills may store 8 bytes at a time. Changes only the speed, never what is drawn.
void SetMmxUse(uint16_t flag);
/// Blends ImageBuffer `bottom` under the non-zero pixels of ImageBuffer `top`, in place in
/// top, at `level` 0-255 (Rgb24 and Rgb32 only; other formats change nothing). Both buffers
/// hold at least top's size; pixels that are all zero stay zero.
void BlendImageBuffer(uint16_t level, uint8_t* top, const uint8_t* bottom);

// ---------------------------------------------------------------------------------------------
// Lines and outlines

/// Draws the line from (x1, y1) to (x2, y2), both ends included, at the translucency level,
/// clipped. `style` is a 16-bit dash pattern read from bit 15 down, one bit per pixel position
/// and repeating: 0xFFFF is solid, 0xAAAA every other pixel, 0xF0F0 dashes of four. Clipped
/// positions keep the pattern's phase.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColorValue color, uint16_t style);
/// Draws the outline of the box with corners (x1, y1) and (x2, y2), both included, in any
/// order, at the translucency level, clipped; every outline pixel is written once, so a
/// translucent outline has no darker corners.
void DrawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColorValue color);

// ---------------------------------------------------------------------------------------------
// Sprites

/// Draws the ImageBuffer `image` with its top-left pixel at (x, y), clipped to the clip
/// rectangle; pixels equal to the transparent key (SetTransparentColor) are skipped, the rest
/// drawn at the translucency level (Rgb24 opaque; Indexed8 blends only at level 1).
///
/// An ImageBuffer, the image PutSprite draws and GetSprite fills, is laid out so:
///
/// - bytes 0 and 1: width - 1, a signed 16-bit little-endian word (negative: nothing is drawn);
/// - bytes 2 and 3: height - 1, the same;
/// - from byte 4: the rows from the top, each the width's pixels from the left, packed as in
///   video memory in the current format (1, 2, 3 or 4 bytes a pixel, PackColor's value), without
///   padding.
///
/// GetImageBufferSize gives its bytes: 4 + width x height x bytes a pixel.
void PutSprite(int16_t x, int16_t y, const uint8_t* image);
/// Copies the target rectangle with corners (x1, y1) and (x2, y2), both included, in any order,
/// into `image` (which must hold GetImageBufferSize bytes of the rectangle), header first, in
/// the ImageBuffer layout PutSprite describes. The copy is raw (no key, no translucency, no clip
/// rectangle); rows and columns outside the target leave their part of the image as it was.
void GetSprite(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* image);

// ---------------------------------------------------------------------------------------------
// Rows for the image readers and the layer blit. A row of packed pixels is laid out as in the
// target's memory; the converters write one packed pixel per source pixel and never check the
// room: the destination holds `count` pixels of the current format.

/// Sets the transparent key of PutSpan and PutSprite: a ColorValue packed into the current format,
/// or kNoColor for none.
void SetTransparentColor(ColorValue color);
/// Copies x2 - x1 + 1 packed pixels from `source` (read from its first pixel, whichever end comes
/// first) to row y, clipped; the key is skipped and 15-, 16- and 32-bit pixels are blended at the
/// translucency level (8- and 24-bit spans are written unblended).
void PutSpan(int16_t y, int16_t x1, int16_t x2, const uint8_t* source);
/// Packs 8-bit components (the low byte of each); under Indexed8 the blue byte is the index.
uint32_t RgbToPixel(uint16_t red, uint16_t green, uint16_t blue);
/// The ColorValue of a packed pixel (the inverse of PackColor).
ColorValue PixelToColor(uint32_t pixel);
/// `value` rotated left by `count` mod 16 bits.
uint16_t RotateWord(uint16_t value, uint16_t count);
/// Blue-green-red triplets to packed pixels; nothing under Indexed8.
void ConvertBgrRow(uint8_t* destination, const uint8_t* source, uint16_t count);
/// Byte indices through a table of packed pixels; nothing under Indexed8.
void ConvertIndexRow(const uint32_t* table, uint8_t* destination, const uint8_t* source,
                     uint16_t count);
/// 4-bit indices, high nibble first, through the table; under Indexed8 the nibbles themselves.
void ConvertNibbleRow(const uint32_t* table, uint8_t* destination, const uint8_t* source,
                      uint16_t count);

// ---------------------------------------------------------------------------------------------
// Circles and discs

/// Draws the outline of the circle of radius r pixels about (cx, cy), at the translucency
/// level, clipped; every pixel is written once. A radius of 0 or less draws nothing.
void DrawCircle(int16_t cx, int16_t cy, int16_t r, ColorValue color);
/// Fills the disc of radius r about (cx, cy) in rows of DrawSpan, each pixel once, at the
/// translucency level, clipped; radius 1 fills the 3 x 3 square. A radius of 0 or less draws
/// nothing.
void FillCircle(int16_t cx, int16_t cy, int16_t r, ColorValue color);

// ---------------------------------------------------------------------------------------------
// Fonts and text

/// Bytes ReadFontFile reads: two 16-bit words (glyph width, glyph height) and 256 glyphs of up
/// to 16 rows.
constexpr uint32_t kFontBufferSize = 4100;
/// Makes a ROM font of the video BIOS the current font: 0 the 8 x 8 font, 1 the 8 x 16 font,
/// 2 the 8 x 14 font; any other kind changes nothing. The 320 x 200, 320 x 240 and 320 x 400
/// mode entry points select the 8 x 8 font.
void SelectRomFont(uint16_t kind);
/// Reads a font file from the open DOS file handle in the low word, from its current position:
/// glyph width word, glyph height word, then glyph height bytes per character 0-255 (bit 7 the
/// leftmost pixel; only 8 columns carry bits). It becomes the current font. A short file leaves
/// the rest of the font buffer as it was; heights above 16 are not supported.
void ReadFontFile(uint32_t handle);
/// Draws the zero-terminated `text` with the current font, the first glyph's top-left at
/// (x, y), advancing glyphWidth pixels per character (no wrapping; every byte but 0 draws its
/// glyph). Set bits take `foreground`, clear bits `background`; a colour of kNoColor is not
/// drawn (a transparent background). Pixels are clipped and written at the translucency level.
void DrawText(int16_t x, int16_t y, const char* text, ColorValue foreground, ColorValue background);

// ---------------------------------------------------------------------------------------------
// Pointer state, written by the mouse driver's event handler

/// The mouse driver's event handler: records the buttons and the position in the state. The
/// mode set installs it; programs do not call it.
void HandleMouseEvent(uint16_t buttons, uint16_t x, uint16_t y);
/// The pointer column the driver reported last (no driver call).
int16_t GetMouseX();
/// The pointer row the driver reported last (no driver call).
int16_t GetMouseY();
/// The buttons the driver reported last: bit 0 left, bit 1 right, bit 2 middle.
uint16_t GetMouseButtons();

/// Records the pointer position (mouseX, mouseY) without the buttons: the mouse module's own
/// reading of the driver and its moves of the pointer.
void SetPointerPosition(int16_t x, int16_t y);

// ---------------------------------------------------------------------------------------------
// The software cursor's fields of the state record, which the mouse module keeps

/// Whether the software cursor is drawn (cursorShown: 1 shown, 0 not).
void SetCursorShown(bool shown);
/// Where the cursor was drawn last, its hot spot (cursorX, cursorY).
void SetCursorPosition(int16_t x, int16_t y);
/// The packed pixel of the cursor image that is not drawn (cursorKey; < 0 none).
void SetCursorKeyValue(int32_t key);
/// Whether the cursor image must be rebuilt for the current format before it is shown
/// (cursorStale).
void SetCursorStale(bool stale);

}  // namespace gfx
