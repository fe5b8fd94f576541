// Bitmap text: reading a font file into the font buffer, and drawing zero-terminated strings
// with the current font, a foreground colour for set bits and a background colour for clear ones.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "gfx/internal.h"
#include "gfx/kernels.h"

namespace gfx {

namespace {

// A font file as it lies on disk: the width and height words, little-endian, then the glyphs of
// characters 0 to 255 in code order, glyphHeight bytes each, one byte per row.
struct FontFile {
    uint16_t glyphWidth;
    uint16_t glyphHeight;
    std::array<uint8_t, 4096> glyphs;
};
static_assert(sizeof(FontFile) == kFontBufferSize, "the file is read into the buffer as it is");
static_assert(std::endian::native == std::endian::little, "the words are read in place");

// Receives a font file as it is. Zero until the first read; a short read leaves the rest as it
// was.
FontFile FontBuffer{};

// The glyph bytes of the current font that may be read.
detail::GlyphTable CurrentGlyphs() {
    const uint8_t* table = state.fontTable;
    // A font file's height word may ask for more glyph rows than the buffer holds.
    if (table == FontBuffer.glyphs.data()) return {table, FontBuffer.glyphs.size()};
    // A ROM font holds the glyphs the BIOS gives it (the 8 x 8 one only 128); any other table
    // is taken to hold all 256 glyphs.
    if (table == detail::romGlyphs.bytes) return detail::romGlyphs;
    return {table, static_cast<size_t>(256) * state.glyphHeight};
}

// Row `row` of the glyph of `code`; rows beyond the table read as clear bits.
uint8_t GlyphRow(const detail::GlyphTable& glyphs, uint8_t code, int row) {
    const size_t index = static_cast<size_t>(code) * state.glyphHeight + static_cast<size_t>(row);
    return index < glyphs.size ? glyphs.bytes[index] : 0;
}

// How the glyph rows of one DrawText call are written: the kernel and its colours, chosen and
// packed once per call.
struct GlyphWriter {
    detail::GlyphRowsKernel kernel;
    detail::GlyphRowsKernel whole;  // for glyphs eight columns wide drawn whole
    detail::GlyphColors colors;
    ColorValue foreground;
    ColorValue background;
};

// The glyph kernels chosen last and what they were chosen for: a program draws its text with
// the same format, rule and colours drawn call after call, and the choice is a table search.
// Being the choice itself for what it holds, it needs no reset.
struct GlyphKernelChoice {
    PixelFormat format = PixelFormat::Indexed8;
    detail::VectorUnit unit = detail::VectorUnit::None;
    bool reads = false, set = false, clear = false;
    detail::GlyphRowsKernel kernel = nullptr;
    detail::GlyphRowsKernel whole = nullptr;
};
GlyphKernelChoice lastChoice;

const GlyphKernelChoice& ChooseGlyphKernels(bool reads, bool set, bool clear) {
    const PixelFormat format = detail::Format();
    const detail::VectorUnit unit = detail::ActiveVectorUnit();
    GlyphKernelChoice& c = lastChoice;
    if (c.kernel == nullptr || c.format != format || c.unit != unit || c.reads != reads ||
        c.set != set || c.clear != clear) {
        c = GlyphKernelChoice{format,
                              unit,
                              reads,
                              set,
                              clear,
                              detail::SelectGlyphKernel(format, reads, set, clear),
                              detail::SelectWholeGlyphKernel(format, reads, set, clear)};
    }
    return c;
}

GlyphWriter WriterNow(ColorValue foreground, ColorValue background) {
    const int level = state.translucency;
    const bool reads = detail::RuleReadsTarget(level, detail::Rgb24Rule::Average);
    const bool set = foreground != kNoColor, clear = background != kNoColor;
    const GlyphKernelChoice& kernels = ChooseGlyphKernels(reads, set, clear);
    GlyphWriter w{kernels.kernel, kernels.whole, {}, foreground, background};
    w.colors.drawSet = foreground != kNoColor;
    w.colors.drawClear = background != kNoColor;
    w.colors.set = detail::BlendColor(foreground, 0, level, detail::Rgb24Rule::Average);
    w.colors.clear = detail::BlendColor(background, 0, level, detail::Rgb24Rule::Average);
    w.colors.setColor = foreground;
    w.colors.clearColor = background;
    w.colors.level = level;
    w.colors.table = state.blendTable;
    return w;
}

// Columns [first, end) of one glyph row whose box starts at `left`, on row py, already clipped,
// pixel by pixel through the write rule.
void DrawGlyphRowPerPixel(int left, int16_t py, int first, int end, unsigned bits,
                          const GlyphWriter& w) {
    for (int column = first; column < end; ++column) {
        // Only eight columns carry bits; any further ones are clear.
        const bool set = column < 8 && (bits & (0x80u >> column)) != 0;
        if (set ? !w.colors.drawSet : !w.colors.drawClear) continue;
        const auto px = static_cast<int16_t>(left + column);
        detail::WriteColor(detail::LinearAddress(px, py), set ? w.foreground : w.background,
                           detail::Rgb24Rule::Average);
    }
}

// How many glyph rows SetRows looks at, the bytes it reads.
constexpr uint32_t kTrimmedRows = 16;

// Of `rows` glyph rows (at most kTrimmedRows; kTrimmedRows bytes readable at `bits`), the first
// that has a set bit and how many follow up to the last that has one: {0, 0} when none has.
std::pair<uint32_t, uint32_t> SetRows(const uint8_t* bits, uint32_t rows) {
    uint64_t low, high;
    std::memcpy(&low, bits, 8);
    std::memcpy(&high, bits + 8, 8);
    // Byte k of the two words is row k; the rows from `rows` on do not count.
    if (rows <= 8) {
        low &= rows == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * rows)) - 1;
        high = 0;
    } else if (rows < 16) {
        high &= (uint64_t{1} << (8 * (rows - 8))) - 1;
    }
    if ((low | high) == 0) return {0, 0};
    const auto lead = static_cast<uint32_t>(low != 0 ? std::countr_zero(low) / 8
                                                     : 8 + std::countr_zero(high) / 8);
    const auto last = static_cast<uint32_t>(high != 0 ? 8 + (63 - std::countl_zero(high)) / 8
                                                      : (63 - std::countl_zero(low)) / 8);
    return {lead, last - lead + 1};
}

// Rows [from, from + rows) of the glyph of `code`, columns [first, end), through `kernel` at `at`
// (all inside one block): the glyph's own bytes when all rows lie in the table, copies in chunks
// with the rows past it clear otherwise.
void GlyphRowsThroughKernel(detail::GlyphRowsKernel kernel, uint8_t* at, uint32_t pitch,
                            const detail::GlyphTable& glyphs, uint8_t code, int from, uint32_t rows,
                            int first, int end, const detail::GlyphColors& colors) {
    const size_t index = size_t{code} * state.glyphHeight + static_cast<size_t>(from);
    if (index + rows <= glyphs.size) {
        kernel(at, pitch, glyphs.bytes + index, rows, first, end, colors);
        return;
    }
    constexpr uint32_t kChunk = 64;
    uint8_t bits[kChunk];
    for (uint32_t k = 0; k < rows; k += kChunk) {
        const uint32_t n = std::min(kChunk, rows - k);
        for (uint32_t j = 0; j < n; ++j) {
            bits[j] = GlyphRow(glyphs, code, from + static_cast<int>(k + j));
        }
        kernel(at + k * pitch, pitch, bits, n, first, end, colors);
    }
}

// Rows [rowFirst, rowEnd) of one glyph, columns [first, end). The columns' bytes are worked out
// once per glyph and the rows' addresses from their 16-bit row numbers, as LinearAddress does.
// The rows that follow each other inside one 64 KB block go to the kernel in chunks of up to 64;
// a row across a block end, or with columns that wrap, goes pixel by pixel.
void DrawGlyph(int left, int16_t y, int rowFirst, int rowEnd, int first, int end,
               const detail::GlyphTable& glyphs, uint8_t code, const GlyphWriter& w) {
    const auto firstX = static_cast<int16_t>(left + first);
    const auto lastX = static_cast<int16_t>(left + end - 1);
    const uint32_t bytes = state.bytesPerPixel;
    const uint32_t span = static_cast<uint32_t>(end - first) * bytes;
    const uint16_t column = detail::ColumnBytes(static_cast<uint16_t>(firstX + state.originX));
    const bool contiguous =
        detail::ColumnBytes(static_cast<uint16_t>(lastX + state.originX)) == column + span - bytes;
    const uint32_t pitch = state.targetBytesPerLine;
    if (!contiguous) {
        for (int row = rowFirst; row < rowEnd; ++row) {
            DrawGlyphRowPerPixel(left, static_cast<int16_t>(y + row), first, end,
                                 GlyphRow(glyphs, code, row), w);
        }
        return;
    }
    constexpr uint32_t kChunk = 64;
    uint8_t bits[kChunk];
    for (int row = rowFirst; row < rowEnd;) {
        // The rows from here on before the 16-bit row number wraps lie one pitch apart.
        const auto rowNumber = static_cast<uint16_t>(y + row + state.originY);
        const int from = row;
        const int to = std::min(rowEnd, row + (0x10000 - int{rowNumber}));
        detail::ForEachBlockBand(
            uint32_t{rowNumber} * pitch + column, span, pitch, static_cast<uint32_t>(to - from),
            [&](uint8_t* at, uint32_t index, uint32_t rows) {
                for (uint32_t k = 0; k < rows; k += kChunk) {
                    const uint32_t n = std::min(kChunk, rows - k);
                    const int r = from + static_cast<int>(index + k);
                    // The glyph's own bytes when all n rows lie in the table, a copy with clear
                    // rows otherwise.
                    const size_t at0 =
                        static_cast<size_t>(code) * state.glyphHeight + static_cast<size_t>(r);
                    const uint8_t* rowBits = glyphs.bytes + at0;
                    if (at0 + n > glyphs.size) {
                        for (uint32_t j = 0; j < n; ++j) {
                            bits[j] = GlyphRow(glyphs, code, r + static_cast<int>(j));
                        }
                        rowBits = bits;
                    }
                    w.kernel(at + k * pitch, pitch, rowBits, n, first, end, w.colors);
                }
            },
            [&](uint32_t, uint32_t index) {
                const int r = from + static_cast<int>(index);
                DrawGlyphRowPerPixel(left, static_cast<int16_t>(y + r), first, end,
                                     GlyphRow(glyphs, code, r), w);
            });
        row = to;
    }
}

// The glyphs of one DrawText call: glyph i's box starts at (x + i x glyphWidth, y); only
// columns [clipLeft, clipRight) are drawn, from textFirst (the first of them) on.
struct TextGlyphs {
    const uint8_t* codes;
    int x;
    int16_t y;
    int64_t length;
    int64_t textFirst;
    int clipLeft, clipRight;
};

// Rows [rowFirst, rowEnd) of the text, whose rows lie one pitch apart from `linear` (the first
// row's first drawn byte) with `textBytes` bytes each, no more than the pitch: so no two of the
// text's bytes share an address, and a row lies across at most one block end. The glyphs go to
// their kernels in runs, once a block: a glyph's rows in a block are those of the rows whose text
// lies whole in it, the row across the block's end where the glyph lies before that end, and the
// row across the end of the block before where it lies after it. Only a glyph across a block end
// draws that row pixel by pixel.
void DrawTextRows(uint32_t linear, uint32_t textBytes, const TextGlyphs& text, int rowFirst,
                  int rowEnd, const detail::GlyphTable& glyphs, const GlyphWriter& w) {
    const uint32_t pitch = state.targetBytesPerLine;
    const uint32_t bytes = state.bytesPerPixel;
    const int width = state.glyphWidth;
    const size_t height = state.glyphHeight;
    // The glyphs drawn: [first, end); only the first and the last may lose columns to the clip.
    const int64_t end = text.length;
    int64_t first = 0;
    while (first < end && text.x + (first + 1) * width <= text.clipLeft) ++first;
    if (first >= end) return;
    const auto columnsOf = [&](int64_t i) {
        if (i != first && i != end - 1) return std::pair<int, int>{0, width};
        const int64_t left = text.x + i * width;
        return std::pair<int, int>{
            static_cast<int>(std::max<int64_t>(0, text.clipLeft - left)),
            static_cast<int>(std::min<int64_t>(width, text.clipRight - left))};
    };
    // Glyph i's first byte, counted from the text's first; the first glyph's is 0.
    const auto offsetOf = [&](int64_t i) {
        if (i == first) return uint32_t{0};
        return static_cast<uint32_t>(text.x + i * width - text.textFirst) * bytes;
    };
    // The first glyph that begins `into` bytes or more into a row (end when none does).
    const auto firstFrom = [&](uint32_t into) {
        if (into == 0) return first;
        const int64_t column = (int64_t{into} + bytes - 1) / bytes + text.textFirst - text.x;
        return std::clamp<int64_t>((column + width - 1) / width, first + 1, end);
    };
    // Every row of every code lies in the table: the glyphs' bytes go to the kernels as they are.
    const bool tableWhole = glyphs.size >= 256 * height;

    detail::TargetWindow window;
    const auto rowAddress = [&](int row) {
        return linear + static_cast<uint32_t>(row - rowFirst) * pitch;
    };
    // Glyph i's rows [from, from + rows) at p; returns where the next glyph's bytes begin.
    const auto glyph = [&](int64_t i, uint8_t* p, int from, uint32_t rows) {
        const auto [columnFirst, columnEnd] = columnsOf(i);
        const detail::GlyphRowsKernel kernel =
            columnFirst == 0 && columnEnd == 8 ? w.whole : w.kernel;
        GlyphRowsThroughKernel(kernel, p, pitch, glyphs, text.codes[i], from, rows, columnFirst,
                               columnEnd, w.colors);
        return p + static_cast<uint32_t>(columnEnd - columnFirst) * bytes;
    };
    const detail::GlyphRowsKernel middle = width == 8 ? w.whole : w.kernel;
    const uint32_t middleBytes = static_cast<uint32_t>(width) * bytes;
    // Rows [from, to) of glyphs [a, b), which lie in one block: the glyphs between the first and
    // the last, which have all their columns, in a loop of kernel calls and nothing else.
    const auto run = [&](int64_t a, int64_t b, int from, int to) {
        if (a >= b || to <= from) return;
        const auto rows = static_cast<uint32_t>(to - from);
        uint8_t* p = detail::TargetByte(window, rowAddress(from) + offsetOf(a));
        int64_t i = a;
        if (i == first) p = glyph(i++, p, from, rows);
        const int64_t middleEnd = std::min(b, end - 1);
        if (tableWhole) {
            // Locals of its own, which the calls cannot change: kept in registers across them.
            const detail::GlyphRowsKernel kernel = middle;
            const uint8_t* const codes = text.codes;
            const uint8_t* const bits = glyphs.bytes + static_cast<size_t>(from);
            const size_t glyphRows = height;
            const uint32_t step = middleBytes, rowPitch = pitch;
            const int columns = width;
            const detail::GlyphColors& colors = w.colors;
            // Without a background a row with no set bit draws nothing: up to 16 rows, each
            // glyph's kernel gets only those from its first to its last set row, and a glyph
            // with none (a space) no call at all.
            const bool trim =
                !colors.drawClear && rows <= kTrimmedRows && glyphs.size >= kTrimmedRows &&
                static_cast<size_t>(from) + 255 * glyphRows <= glyphs.size - kTrimmedRows;
            for (; i < middleEnd; ++i, p += step) {
                const uint8_t* g = bits + codes[i] * glyphRows;
                if (!trim) {
                    kernel(p, rowPitch, g, rows, 0, columns, colors);
                    continue;
                }
                const auto [lead, count] = SetRows(g, rows);
                if (count == 0) continue;
                kernel(p + lead * rowPitch, rowPitch, g + lead, count, 0, columns, colors);
            }
        }
        for (; i < b; ++i) p = glyph(i, p, from, rows);
    };

    // Glyphs from `carried` on lay past the block end on row `carryRow`: they start there in the
    // block that follows.
    int carryRow = -1;
    int64_t carried = end;
    for (int row = rowFirst; row < rowEnd || carried < end;) {
        if (row == rowEnd) {
            run(carried, end, carryRow, rowEnd);
            break;
        }
        const uint32_t at = rowAddress(row);
        // Rows [row, whole) lie whole in the block; row `whole` may start in it and cross its end.
        const int whole = row + static_cast<int>(RowsInBlock(OffsetInBlock(at), textBytes, pitch,
                                                             static_cast<uint32_t>(rowEnd - row)));
        const bool crossing = whole < rowEnd && BlockOf(rowAddress(whole)) == BlockOf(at);
        // On the crossing row: glyphs [first, inBlock) lie in the block, [after, end) past its
        // end, and one between them across it.
        int64_t inBlock = end, after = end;
        if (crossing) {
            const auto before = static_cast<uint32_t>((uint64_t{BlockOf(at)} + 1) * kBlockBytes -
                                                      rowAddress(whole));
            after = firstFrom(before);
            const uint32_t endOfBefore = after < end ? offsetOf(after) : textBytes;
            inBlock = after > first && endOfBefore > before ? after - 1 : after;
        }
        // The runs between the places where a glyph's first or last row changes.
        std::array<int64_t, 5> cuts = {first, std::min(carried, end), inBlock, after, end};
        std::sort(cuts.begin(), cuts.end());
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            const int64_t a = cuts[k];
            run(a, cuts[k + 1], a >= carried ? carryRow : row,
                crossing && a < inBlock ? whole + 1 : whole);
        }
        if (inBlock < after) {
            const int64_t i = inBlock;
            const auto [columnFirst, columnEnd] = columnsOf(i);
            DrawGlyphRowPerPixel(text.x + static_cast<int>(i) * width,
                                 static_cast<int16_t>(text.y + whole), columnFirst, columnEnd,
                                 GlyphRow(glyphs, text.codes[i], whole), w);
            window.Forget();
        }
        carryRow = whole;
        carried = crossing ? after : end;
        row = crossing ? whole + 1 : whole;
    }
}

}  // namespace

void detail::ResetFontBuffer() {
    FontBuffer = FontFile{};
}

void ReadFontFile(uint32_t handle) {
    // The outcome of the read is not examined: whatever arrived is the font.
    platform::DosRead(static_cast<uint16_t>(handle), &FontBuffer,
                      static_cast<uint16_t>(kFontBufferSize));
    state.glyphWidth = FontBuffer.glyphWidth;
    state.glyphHeight = FontBuffer.glyphHeight;
    state.fontTable = FontBuffer.glyphs.data();
}

void DrawText(int16_t x, int16_t y, const char* text, ColorValue foreground,
              ColorValue background) {
    const int width = state.glyphWidth;
    const int height = state.glyphHeight;
    const bool drawSet = foreground != kNoColor;
    const bool drawClear = background != kNoColor;
    if (text == nullptr || state.fontTable == nullptr || width == 0 || height == 0) return;
    if (!drawSet && !drawClear) return;

    // Clip the glyph box once: the rows are the same for every glyph, the columns per glyph.
    const ClipRect clip = state.clip;
    const int rowFirst = std::max(0, clip.top - y);
    const int rowEnd = std::min(height, clip.bottom - y);
    if (rowFirst >= rowEnd) return;
    const detail::GlyphTable glyphs = CurrentGlyphs();
    const GlyphWriter writer = WriterNow(foreground, background);

    // The columns the text covers inside the clip.
    const auto* codes = reinterpret_cast<const uint8_t*>(text);
    int64_t length = 0;
    while (codes[length] != 0 && x + length * width < clip.right) ++length;
    const int64_t textFirst = std::max<int64_t>(x, clip.left);
    const int64_t textLast = std::min<int64_t>(x + length * width, clip.right) - 1;
    if (length == 0 || textFirst > textLast) return;

    // Bands of rows in which the whole text lies in one 64 KB block: each band is drawn glyph by
    // glyph, so that the block is mapped once a band rather than once or twice a glyph; a row in
    // which the text crosses a block end is a band of its own.
    const uint32_t lastByte = state.bytesPerPixel - 1u;
    const auto blocksOf = [&](int row) {
        const auto py = static_cast<int16_t>(y + row);
        const uint32_t lo = detail::LinearAddress(static_cast<int16_t>(textFirst), py);
        const uint32_t hi = detail::LinearAddress(static_cast<int16_t>(textLast), py) + lastByte;
        return std::pair<uint32_t, uint32_t>{BlockOf(lo), BlockOf(hi)};
    };
    // Whether the text's bytes on a row follow each other (no 16-bit column wrap), so that in a
    // band inside one block each glyph lies at its column's distance from the first.
    const uint32_t bytes = state.bytesPerPixel;
    const uint16_t firstColumn =
        detail::ColumnBytes(static_cast<uint16_t>(static_cast<int16_t>(textFirst) + state.originX));
    const bool contiguous = detail::ColumnBytes(static_cast<uint16_t>(
                                static_cast<int16_t>(textLast) + state.originX)) ==
                            firstColumn + static_cast<uint32_t>(textLast - textFirst) * bytes;
    const uint32_t pitch = state.targetBytesPerLine;
    const uint32_t textBytes = static_cast<uint32_t>(textLast - textFirst + 1) * bytes;
    const auto firstRowNumber = static_cast<uint16_t>(y + rowFirst + state.originY);
    if (contiguous && textBytes <= pitch && int{firstRowNumber} + (rowEnd - rowFirst) <= 0x10000) {
        DrawTextRows(uint32_t{firstRowNumber} * pitch + firstColumn, textBytes,
                     TextGlyphs{codes, x, y, length, textFirst, clip.left, clip.right}, rowFirst,
                     rowEnd, glyphs, writer);
        return;
    }
    for (int row = rowFirst; row < rowEnd;) {
        const auto [block, lastBlock] = blocksOf(row);
        int bandEnd = row + 1;
        if (block == lastBlock) {
            while (bandEnd < rowEnd && blocksOf(bandEnd) == std::pair{block, block}) ++bandEnd;
        }
        const auto rowNumber = static_cast<uint16_t>(y + row + state.originY);
        const int rows = bandEnd - row;
        if (contiguous && int{rowNumber} + rows <= 0x10000) {
            // The band's rows one pitch apart and each glyph's bytes at its column's distance
            // from the text's first: a glyph that lies in one block goes to its kernel in one
            // call, its block mapped only when it is not the one before.
            const uint32_t rowLinear = uint32_t{rowNumber} * pitch + firstColumn;
            const uint32_t below = static_cast<uint32_t>(rows - 1) * pitch;
            const size_t rowIndex = static_cast<size_t>(row);
            detail::TargetWindow window;
            int left = x;
            for (int64_t i = 0; i < length; ++i, left += width) {
                const int columnFirst = std::max(0, clip.left - left);
                const int columnEnd = std::min(width, clip.right - left);
                if (columnFirst >= columnEnd) continue;
                const uint32_t start =
                    rowLinear + static_cast<uint32_t>(left + columnFirst - textFirst) * bytes;
                const uint32_t last =
                    start + below + static_cast<uint32_t>(columnEnd - columnFirst) * bytes - 1;
                const size_t index = size_t{codes[i]} * static_cast<size_t>(height) + rowIndex;
                if (BlockOf(start) != BlockOf(last) ||
                    index + static_cast<size_t>(rows) > glyphs.size) {
                    // Across a block end, or rows past the table: the glyph's own path.
                    DrawGlyph(left, y, row, bandEnd, columnFirst, columnEnd, glyphs, codes[i],
                              writer);
                    window.Forget();
                    continue;
                }
                const detail::GlyphRowsKernel kernel =
                    columnFirst == 0 && columnEnd == 8 ? writer.whole : writer.kernel;
                kernel(detail::TargetByte(window, start), pitch, glyphs.bytes + index,
                       static_cast<uint32_t>(rows), columnFirst, columnEnd, writer.colors);
            }
            row = bandEnd;
            continue;
        }
        int left = x;
        for (int64_t i = 0; i < length; ++i, left += width) {
            const int columnFirst = std::max(0, clip.left - left);
            const int columnEnd = std::min(width, clip.right - left);
            if (columnFirst >= columnEnd) continue;
            DrawGlyph(left, y, row, bandEnd, columnFirst, columnEnd, glyphs, codes[i], writer);
        }
        row = bandEnd;
    }
}

}  // namespace gfx
