#pragma once
// The drawing library's row kernels: runs of pixels that lie inside one 64 KB block, reached
// through one window pointer. Every operation that writes more than a pixel at a time (fills,
// spans, sprites, text, the cursor and the row routines) picks its kernel once per call or per
// row from the selectors here and never switches on the format per pixel.
//
// The kernels do what the per-pixel write rules of internal.h do, pixel for pixel; the fast ones
// only do it several pixels at a time, on the widest vector unit the processor has (SSE2, which
// every x86-64 has, AVX2 or AVX-512), chosen at run time; a WebAssembly build with vectors has
// SSE2 alone, and other targets none. Each selector reads one table whose
// last row takes every case: a kernel that goes pixel by pixel through the write rule, so that
// every selector always gives a kernel.

#include <cstddef>
#include <cstdint>

#include "gfx/gfx.h"

namespace gfx::detail {

/// The vector units the kernels can use, narrowest first. None: every selector gives its
/// per-pixel row.
enum class VectorUnit : uint8_t { None, Sse2, Avx2, Avx512 };

/// The widest unit this processor has (Avx512 needs AVX-512 F, BW, VL and DQ).
VectorUnit WidestVectorUnit();

/// Makes the kernels use `unit` at most (for tests and comparisons); a unit wider than the
/// processor has is cut to WidestVectorUnit(). Returns the unit now used. Without a call, the
/// environment variable VORANTH_VECTOR_UNIT (none, sse2, avx2, avx512) sets the first choice,
/// and without it the widest unit is used.
VectorUnit UseVectorUnit(VectorUnit unit);

/// The unit the selectors choose kernels for now.
VectorUnit ActiveVectorUnit();

// ---------------------------------------------------------------------------------------------
// Colour rows: `count` pixels from `row` get one colour.

/// Stores the packed pixel `pixel` of `bytes` bytes (1 to 4) `count` times from `row` on.
void FillPixels(uint8_t* row, uint32_t count, uint32_t pixel, uint32_t bytes);

/// A colour row kernel. An opaque one stores `color` as a packed pixel; a blending one writes the
/// ColorValue `color` at level 1..255 by the translucent write rule of its format: Indexed8
/// through `table` (entry new x 256 + old), Rgb15 (red read with bit 15), Rgb16 and Rgb32 (the
/// fourth byte becomes 0).
using ColorRowKernel = void (*)(uint8_t* row, uint32_t count, ColorValue color, int level,
                                const uint8_t* table);

/// The colour row kernel for `format`: blending (`blends`; Rgb24 has none and gets the opaque
/// one) or opaque.
ColorRowKernel SelectColorKernel(PixelFormat format, bool blends);

/// Columns: `rows` pixels one pitch apart from `at` on, all inside one block, written as the row
/// kernels write them: the packed pixel `value` of `bytes` bytes, or the ColorValue `value`
/// blended at `level` by the rule of `format` (Rgb24 columns are never blended and left as
/// they are).
void FillColumn(uint8_t* at, uint32_t pitch, uint32_t rows, uint32_t value, uint32_t bytes);
void BlendColorColumn(PixelFormat format, uint8_t* at, uint32_t pitch, uint32_t rows,
                      ColorValue value, int level, const uint8_t* table);

// ---------------------------------------------------------------------------------------------
// Source rows: `count` packed pixels from `src` land on `count` pixels from `dst`. A pixel equal
// to the key is skipped; a blending row combines the source pixel s with the pixel d there per
// component as d + floor((s - d) x level / 256), Indexed8 through the table. Rgb15 reads and
// writes five bits of red (bit 15 becomes 0) and Rgb32 writes its fourth byte as 0.

/// How a source row kernel draws; filled in by the selectors.
struct SourceRule {
    uint32_t key = 0;  ///< compared with the whole packed pixel (its low 24 bits with low24)
    int level = 0;     ///< 1..255 where the row blends
    const uint8_t* table = nullptr;  ///< Indexed8 blends: entry source x 256 + target
    PixelFormat format = PixelFormat::Indexed8;
    bool keyed = false;   ///< a source pixel equal to the key leaves the target pixel
    bool blends = false;  ///< the source pixel is blended with the target pixel at `level`
    bool low24 = false;   ///< Rgb32 spans: the low 24 bits are compared and written
};

using SourceRowKernel = void (*)(uint8_t* dst, const uint8_t* src, uint32_t count,
                                 const SourceRule& rule);

/// `rows` source rows of `count` pixels each as the row kernel draws them, the target's rows
/// `dstPitch` bytes apart and the source's `srcPitch` bytes apart, all inside one block.
using SourceRowsKernel = void (*)(uint8_t* dst, uint32_t dstPitch, const uint8_t* src,
                                  size_t srcPitch, uint32_t count, uint32_t rows,
                                  const SourceRule& rule);

/// A source row kernel, the same over a band of rows, and the rule to call them with.
struct SourceKernel {
    SourceRowKernel row;
    SourceRowsKernel rows;
    SourceRule rule;
};

/// The sprites' kernel for a format: a copy of the bytes when no key can match and nothing
/// blends. `key` < 0 or a key wider than the pixel means that no pixel is transparent; `blends`
/// says whether the write rule reads the target at `level`, `table` is the Indexed8 blend table.
/// Rgb24 never blends here.
SourceKernel SelectSourceKernel(PixelFormat format, int64_t key, bool blends, int level,
                                const uint8_t* table);

/// The kernel of the row routines (PutSpan) at `level` with `key` (< 0: none). They blend at any
/// level but 0 in Rgb15, Rgb16 and Rgb32 and never in Indexed8 and Rgb24; in Rgb32 they take the
/// low 24 bits of a source pixel, for the key and for what is written, once a key is set.
SourceKernel SelectSpanKernel(PixelFormat format, int32_t key, int level);

/// Row writers of the sprites and spans: `bytes` raw bytes onto the target from linear address
/// `linear`, and a row of `count` packed pixels through `kernel`, each block by block (a 3-byte
/// pixel split by a block end is written across it, unless it is `key`).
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
    uint32_t set = 0;         ///< packed foreground (opaque kernels)
    uint32_t clear = 0;       ///< packed background
    ColorValue setColor = 0;  ///< the colours themselves, for the blending kernels
    ColorValue clearColor = 0;
    int level = 0;
    const uint8_t* table = nullptr;
};

using GlyphRowsKernel = void (*)(uint8_t* at, uint32_t pitch, const uint8_t* bits, uint32_t rows,
                                 int first, int end, const GlyphColors& colors);

/// The kernel for writing glyph rows of any columns in `format`, blending or not (the write rule
/// with Rgb24's averaging), with the colours drawn (`set`, `clear`).
GlyphRowsKernel SelectGlyphKernel(PixelFormat format, bool blends, bool set, bool clear);

/// The same for rows drawn whole, first 0 and end 8 only: where the format has one, a body that
/// tests no columns.
GlyphRowsKernel SelectWholeGlyphKernel(PixelFormat format, bool blends, bool set, bool clear);

}  // namespace gfx::detail
