#pragma once
// The drawing library's row kernels: runs of pixels that lie inside one 64 KB block, reached
// through one window pointer. Every operation that writes more than a pixel at a time (fills,
// spans, sprites, text, the cursor and the row routines) picks its kernel once per call or per
// row from the tables here and never switches on the format per pixel.
//
// The kernels do what the per-pixel write rules of internal.h do, pixel for pixel; they only do
// it several pixels at a time (SSE2, which every x86-64 has, and AVX2 for opaque fills when the
// processor has it, chosen at run time).

#include <cstdint>

#include "gfx/gfx.h"

namespace gfx::detail {

// Whether the kernels may use AVX2 where the processor has it (yes unless told otherwise), so that
// tests can check the SSE2 bodies on any machine.
void AllowAvx2(bool allow);

// ---------------------------------------------------------------------------------------------
// Fills: `count` pixels from `row` on get one value.

// Stores the packed pixel `pixel` of `bytes` bytes (1 to 4) `count` times from `row` on.
void FillPixels(uint8_t* row, uint32_t count, uint32_t pixel, uint32_t bytes);

// Writes the ColorValue `color` over `count` pixels at level 1..255 by the translucent write
// rule of the format: Indexed8 through `table` (entry new x 256 + old), Rgb15 (red read with
// bit 15), Rgb16 and Rgb32 (the fourth byte becomes 0).
using ColorRowKernel = void (*)(uint8_t* row, uint32_t count, ColorValue color, int level,
                                const uint8_t* table);
void BlendColorRow8(uint8_t* row, uint32_t count, ColorValue color, int level,
                    const uint8_t* table);
void BlendColorRow555(uint8_t* row, uint32_t count, ColorValue color, int level,
                      const uint8_t* table);
void BlendColorRow565(uint8_t* row, uint32_t count, ColorValue color, int level,
                      const uint8_t* table);
void BlendColorRow8888(uint8_t* row, uint32_t count, ColorValue color, int level,
                       const uint8_t* table);

// Columns: `rows` pixels one pitch apart from `at` on, all inside one block, written as the row
// kernels write them: the packed pixel `value` of `bytes` bytes, or the ColorValue `value`
// blended at `level` by the kernel for the format (by PixelFormat index).
void FillColumn(uint8_t* at, uint32_t pitch, uint32_t rows, uint32_t value, uint32_t bytes);
void BlendColorColumn(PixelFormat format, uint8_t* at, uint32_t pitch, uint32_t rows,
                      ColorValue value, int level, const uint8_t* table);

// ---------------------------------------------------------------------------------------------
// Source rows: `count` packed pixels from `src` land on `count` pixels from `dst`. A pixel equal
// to the key is skipped; a blending row combines the source pixel s with the pixel d there per
// component as d + floor((s - d) x level / 256), Indexed8 through the table. Rgb15 reads and
// writes five bits of red (bit 15 becomes 0) and Rgb32 writes its fourth byte as 0.

struct SourceRule {
    uint32_t key = 0;  // compared with the whole packed pixel; only used by keyed kernels
    int level = 0;
    const uint8_t* table = nullptr;
};

using SourceRowKernel = void (*)(uint8_t* dst, const uint8_t* src, uint32_t count,
                                 const SourceRule& rule);

// The kernel for a format, or null when nothing is to be drawn differently from a plain byte
// copy (no key that can match and no blending): the caller then copies bytes. `key` < 0 or a key
// wider than the pixel means that no pixel is transparent. Rgb24 never blends.
SourceRowKernel SelectSourceKernel(PixelFormat format, int64_t key, bool blends, int level);

// The kernel of the row routines (PutSpan) at `level` with `key` (< 0: none), or null for a plain
// byte copy. They blend at any level but 0 in Rgb15, Rgb16 and Rgb32 and never in Indexed8 and
// Rgb24; in Rgb32 they take the low 24 bits of a source pixel, for the key and for what is
// written, once a key is set.
SourceRowKernel SelectSpanKernel(PixelFormat format, int32_t key, int level);

// Row writers of the sprites and spans: `bytes` raw bytes onto the target from linear address
// `linear`, and a row of `count` packed pixels through `kernel`, each block by block (a 3-byte
// pixel split by a block end is written across it, unless it is `key`).
void CopyToTarget(uint32_t linear, const uint8_t* src, uint32_t bytes);
void WriteSourceRow(uint32_t linear, const uint8_t* src, int32_t count, int32_t key,
                    SourceRowKernel kernel, const SourceRule& rule);

// ---------------------------------------------------------------------------------------------
// Glyph rows: columns [first, end) of `rows` glyph rows one pitch apart, all inside one block,
// column `first` of the first row at `at`; row r's bits are bits[r], bit 7 column 0, columns from
// 8 on clear. Set bits take the foreground and clear ones the background, where drawn.

struct GlyphColors {
    bool drawSet = false;
    bool drawClear = false;
    uint32_t set = 0;         // packed foreground (opaque kernels)
    uint32_t clear = 0;       // packed background
    ColorValue setColor = 0;  // the colours themselves, for the blending kernels
    ColorValue clearColor = 0;
    int level = 0;
    const uint8_t* table = nullptr;
};

using GlyphRowsKernel = void (*)(uint8_t* at, uint32_t pitch, const uint8_t* bits, uint32_t rows,
                                 int first, int end, const GlyphColors& colors);

// The kernel for writing glyph rows in `format` (blending or not, which colours are drawn), or
// null where the per-pixel rule is to be used (Rgb24 averaging, Indexed8 through a table).
GlyphRowsKernel SelectGlyphKernel(PixelFormat format, bool blends, bool set, bool clear);

// The same for rows drawn whole, first 0 and end 8 only: a body with no tests of the columns where
// the format has one, the vector unit chosen here.
GlyphRowsKernel SelectWholeGlyphKernel(PixelFormat format, bool blends, bool set, bool clear);

}  // namespace gfx::detail
