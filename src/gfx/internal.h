#pragma once
// Shared inside the drawing library: pixel addressing through the 64 KB bank view, component
// packing, the channel blend and the per-pixel write rules. Row kernels receive a pointer into
// the window and never clip; the per-pixel helpers here are the slow path and the reference.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gfx/blocks.h"
#include "gfx/gfx.h"
#include "platform/platform.h"

namespace gfx::detail {

inline PixelFormat Format() {
    return FormatOfDepth(state.bitsPerPixel);
}

using gfx::kBlockBytes;

// The 64 KB view of the current target's mapped block.
inline uint8_t* BankView() {
    return platform::SegmentWindow(state.targetSegment);
}

inline void MapBlock(uint16_t block) {
    if (state.targetSegment == platform::kVesaSegment) {
        MapVesaBank(block);
    } else {
        MapEmsBlock(block);
    }
}

// Where the current target's block `block` shows once it is mapped.
inline uint8_t* MapBlockView(uint32_t block) {
    MapBlock(static_cast<uint16_t>(block));
    return BankView();
}

// The bank view of the current target's blocks as one walk maps them (blocks.h's BlockWindow).
using TargetWindow = BlockWindow<uint8_t>;

// The bank view address of linear address `linear`, its block mapped unless `window` has it.
inline uint8_t* TargetByte(TargetWindow& window, uint32_t linear) {
    return window.At(linear, MapBlockView);
}

// The walks of blocks.h over the current target, each block mapped before its piece is handed
// on. ForEachBlockPiece: piece(bank view pointer, bytes before, bytes in it) for raw bytes.
template <typename F>
void ForEachBlockPiece(uint32_t linear, uint32_t bytes, F piece) {
    ForEachPiece(linear, bytes, kBlockBytes, [&](uint64_t at, uint64_t done, uint64_t n) {
        piece(MapBlockView(BlockOf(at)) + OffsetInBlock(at), static_cast<uint32_t>(done),
              static_cast<uint32_t>(n));
    });
}

// Pixels of the current format from `linear`: run(bank view pointer, first, n) for the whole pixels
// in one block, and straddle(linear, index) for a 3-byte pixel across a block end, which the
// per-pixel helpers below write across it.
template <typename Run, typename Straddle>
void ForEachBlockRun(uint32_t linear, uint32_t count, Run run, Straddle straddle) {
    ForEachPixelRun(
        linear, count, state.bytesPerPixel, kBlockBytes,
        [&](uint64_t at, uint32_t first, uint32_t n) {
            run(MapBlockView(BlockOf(at)) + OffsetInBlock(at), first, n);
        },
        [&](uint64_t at, uint32_t index) { straddle(static_cast<uint32_t>(at), index); });
}

// `rows` rows of `rowBytes` bytes, `pitch` apart, from `linear` (a 32-bit address: the rows'
// addresses wrap as 32-bit sums): band(bank view pointer of its first row, that row's index, rows
// in it) for the rows that lie whole in one block, mapped once a band, and crossing(linear,
// index) for a row across a block end.
template <typename Band, typename Crossing>
void ForEachBlockBand(uint32_t linear, uint32_t rowBytes, uint32_t pitch, uint32_t rows, Band band,
                      Crossing crossing) {
    ForEachRowBand(
        linear, rowBytes, pitch, rows, kBlockBytes,
        [&](uint64_t at, uint32_t index, uint32_t n) {
            const auto address = static_cast<uint32_t>(at);
            band(MapBlockView(BlockOf(address)) + OffsetInBlock(address), index, n);
        },
        [&](uint64_t at, uint32_t index) { crossing(static_cast<uint32_t>(at), index); });
}

// Column x in bytes, computed in 16 bits: x shifted by the pixel shift, plus x for 3-byte pixels.
inline uint16_t ColumnBytes(uint16_t x) {
    uint16_t bytes = static_cast<uint16_t>(x << state.pixelShift);
    if (state.bytesPerPixel == 3) bytes = static_cast<uint16_t>(bytes + x);
    return bytes;
}

// The linear byte address of target pixel (x, y): 16-bit row and column, 32-bit sum.
inline uint32_t LinearAddress(int16_t x, int16_t y) {
    const auto row = static_cast<uint16_t>(y + state.originY);
    const uint16_t column = ColumnBytes(static_cast<uint16_t>(x + state.originX));
    return static_cast<uint32_t>(row) * state.targetBytesPerLine + column;
}

inline bool InClip(int x, int y) {
    const ClipRect& c = state.clip;
    return x >= c.left && x < c.right && y >= c.top && y < c.bottom;
}

inline uint32_t LoadBytes(const uint8_t* at, uint32_t bytes) {
    return LoadPixelBytes(at, bytes);
}

inline void StoreBytes(uint8_t* at, uint32_t pixel, uint32_t bytes) {
    StorePixelBytes(at, pixel, bytes);
}

// Per-pixel access through the bank view; a 3-byte pixel past offset FFFDh continues at offset 0
// of the next block, which is mapped in between.
inline uint32_t LoadPixel(uint32_t linear) {
    const uint32_t size = state.bytesPerPixel;
    if (!StraddlesBlock(linear, size)) {
        return LoadBytes(MapBlockView(BlockOf(linear)) + OffsetInBlock(linear), size);
    }
    uint32_t v = 0;
    ForEachBlockPiece(linear, size, [&v](const uint8_t* at, uint32_t done, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) v |= uint32_t{at[i]} << (8 * (done + i));
    });
    return v;
}

inline void StorePixel(uint32_t linear, uint32_t pixel) {
    const uint32_t size = state.bytesPerPixel;
    if (!StraddlesBlock(linear, size)) {
        StoreBytes(MapBlockView(BlockOf(linear)) + OffsetInBlock(linear), pixel, size);
        return;
    }
    ForEachBlockPiece(linear, size, [pixel](uint8_t* at, uint32_t done, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) at[i] = static_cast<uint8_t>(pixel >> (8 * (done + i)));
    });
}

// What Rgb24 does at translucency level 1: PutPixel, lines, text and circles average the colour
// with the pixel there; spans, fills, box sides and sprites write the colour unblended.
enum class Rgb24Rule : uint8_t {
    Overwrite,
    Average,
};

// The translucent write rule for a ColorValue `color` over the packed pixel `old`, at level L.
inline uint32_t BlendColor(ColorValue color, uint32_t old, int level, Rgb24Rule rgb24) {
    switch (Format()) {
        case PixelFormat::Indexed8:
            if (level == 1 && state.blendTable != nullptr) {
                return state.blendTable[(color & 0xFF) * 256 + (old & 0xFF)];
            }
            return color & 0xFF;
        case PixelFormat::Rgb15:
        case PixelFormat::Rgb16:
        case PixelFormat::Rgb32: {
            if (level == 0) return PackColor(color);
            const FormatInfo& f = Describe(Format());
            return BlendChannels(f, ColorChannels(f, color),
                                 PixelChannels(f, old, ChannelRead::Unpacking),
                                 static_cast<uint32_t>(level));
        }
        case PixelFormat::Rgb24:
            if (level == 1 && rgb24 == Rgb24Rule::Average) {
                uint32_t v = 0;
                for (int i = 0; i < 24; i += 8) {
                    v |= ((((color >> i) & 0xFF) >> 1) + (((old >> i) & 0xFF) >> 1)) << i;
                }
                return v;
            }
            return color & 0xFFFFFF;
    }
    return color;
}

// Whether writing `color` needs the pixel already there.
inline bool RuleReadsTarget(int level, Rgb24Rule rgb24) {
    if (level == 0) return false;
    switch (Format()) {
        case PixelFormat::Indexed8:
            return level == 1 && state.blendTable != nullptr;
        case PixelFormat::Rgb24:
            return level == 1 && rgb24 == Rgb24Rule::Average;
        default:
            return true;
    }
}

// Writes one pixel at a linear address by the translucent write rule. The block is mapped once
// and the pixel read and written through one bank view pointer; only a 3-byte pixel straddling a
// block end takes the byte-by-byte path.
inline void WriteColor(uint32_t linear, ColorValue color, Rgb24Rule rgb24) {
    const int level = state.translucency;
    const bool reads = RuleReadsTarget(level, rgb24);
    const uint16_t size = state.bytesPerPixel;
    if (StraddlesBlock(linear, size)) {
        const uint32_t old = reads ? LoadPixel(linear) : 0;
        StorePixel(linear, BlendColor(color, old, level, rgb24));
        return;
    }
    uint8_t* p = MapBlockView(BlockOf(linear)) + OffsetInBlock(linear);
    const uint32_t old = reads ? LoadBytes(p, size) : 0;
    StoreBytes(p, BlendColor(color, old, level, rgb24), size);
}

// ---------------------------------------------------------------------------------------------
// Fonts

// Glyph bytes and how many of them a font's table holds; rows past them read as clear bits.
struct GlyphTable {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

// The ROM font SelectRomFont made current last (the 8 x 8 table holds characters 0..127 only).
inline GlyphTable romGlyphs;

// The module variables outside the state record, put back by ResetGraphicsState.
void ResetHandOver();    // pages.cpp: no cursor hand-over installed
void ResetFontBuffer();  // text.cpp: the font buffer zero

// state.cpp: the pixel format of the mode's depth, so that a mode never draws in pixels of
// another size than its own.
void SetPixelFormatOfMode();

// ---------------------------------------------------------------------------------------------
// Where sprites, circles and the cursor may touch the target. Positions are worked out in 32 bits
// and cut to this area first, so that no coordinate, image size or radius can wrap into a visible
// place or reach past the target's memory.

using gfx::Area;

// Rows of the target's memory counted from its row 0: all of video memory for the screen (every
// page), the layer's height for a layer.
inline int32_t TargetRows() {
    if (state.targetSegment != platform::kVesaSegment) return state.targetHeight;
    if (state.targetBytesPerLine == 0) return 0;
    return static_cast<int32_t>(platform::VideoMemory().size() / state.targetBytesPerLine);
}

// `area` cut to the pixels whose bytes lie inside the target's rows and columns.
inline Area InsideTarget(Area area) {
    area.left = std::max<int32_t>(area.left, -int32_t{state.originX});
    area.right = std::min<int32_t>(area.right, int32_t{state.targetWidth} - state.originX);
    area.top = std::max<int32_t>(area.top, -int32_t{state.originY});
    area.bottom = std::min<int32_t>(area.bottom, TargetRows() - state.originY);
    return area;
}

// The clip rectangle as far as it lies inside the target.
inline Area ClipArea() {
    const ClipRect& c = state.clip;
    return InsideTarget(Area{c.left, c.top, c.right, c.bottom});
}

// The linear byte address of a pixel inside ClipArea or InsideTarget, in 32 bits. Equal to
// LinearAddress wherever the 16-bit row and column of that rule do not wrap.
inline uint32_t LinearAddress32(int32_t x, int32_t y) {
    const auto row = static_cast<uint32_t>(y + state.originY);
    const auto column = static_cast<uint32_t>(x + state.originX) * state.bytesPerPixel;
    return row * state.targetBytesPerLine + column;
}

}  // namespace gfx::detail
