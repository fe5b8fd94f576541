// Clipping, translucency, pixel access, clearing and filled boxes, the MMX switch and the blend
// of one image buffer into another.
//
// Fills are clipped once into a rectangle and then written as runs of pixels: each run is cut at
// the 64 KB block ends, the pixels of each piece go to a row kernel in one call, and only a
// 3-byte pixel lying across a block end is written byte by byte.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "gfx/internal.h"
#include "gfx/kernels.h"

namespace gfx {

namespace {

static_assert(std::endian::native == std::endian::little,
              "pixels are stored as little-endian words straight into the bank view");

// ---------------------------------------------------------------------------------------------
// Runs of pixels through the 64 KB bank view, written by the row kernels of kernels.h

struct Run {
    detail::ColorRowKernel kernel;
    uint32_t value;  // packed pixel for a fill, ColorValue for a blend
    int level;
    const uint8_t* table;
};

// An opaque fill of the packed pixel, whatever the translucency.
Run OpaqueRun(uint32_t pixel) {
    return Run{detail::SelectColorKernel(detail::Format(), false), pixel, 0, nullptr};
}

// How a span writes `color` under the current level: spans never blend in Rgb24.
Run SpanRun(ColorValue color) {
    const int level = state.translucency;
    if (detail::RuleReadsTarget(level, detail::Rgb24Rule::Overwrite)) {
        return Run{detail::SelectColorKernel(detail::Format(), true), color, level,
                   state.blendTable};
    }
    return OpaqueRun(detail::BlendColor(color, 0, level, detail::Rgb24Rule::Overwrite));
}

void WriteRow(uint8_t* row, uint32_t count, const Run& run) {
    run.kernel(row, count, run.value, run.level, run.table);
}

// Writes `count` pixels from linear address `linear` on, mapping each block in turn.
void WriteRun(uint32_t linear, uint32_t count, const Run& run) {
    detail::ForEachBlockRun(
        linear, count, [&run](uint8_t* at, uint32_t, uint32_t n) { WriteRow(at, n, run); },
        // A 3-byte pixel across the block end: its bytes past FFFFh go to the next block. Only
        // Rgb24 pixels lie across, and spans never blend in Rgb24: this is a fill.
        [&run](uint32_t at, uint32_t) { detail::StorePixel(at, run.value); });
}

// Columns x1..x2 of rows y1..y2, all inside the clip, x1 <= x2 and y1 <= y2.
void WriteRect(int x1, int y1, int x2, int y2, const Run& run) {
    const auto count = static_cast<uint32_t>(x2 - x1 + 1);
    const auto rows = static_cast<uint32_t>(y2 - y1 + 1);
    // Rows that follow each other without a gap (the whole width of the target) are one run,
    // as long as the row numbers do not wrap at 65,536.
    if (count * state.bytesPerPixel == state.targetBytesPerLine &&
        static_cast<uint32_t>(y2) + state.originY < 0x10000) {
        WriteRun(detail::LinearAddress(static_cast<int16_t>(x1), static_cast<int16_t>(y1)),
                 count * rows, run);
        return;
    }
    // A row that lies in one block goes straight to its kernel; the block is mapped and the
    // bank view looked up only when a row starts in another block than the last one.
    const uint32_t bytes = count * state.bytesPerPixel;
    detail::TargetWindow window;
    for (int y = y1; y <= y2; ++y) {
        const uint32_t linear =
            detail::LinearAddress(static_cast<int16_t>(x1), static_cast<int16_t>(y));
        if (StraddlesBlock(linear, bytes)) {
            WriteRun(linear, count, run);
            window.Forget();
            continue;
        }
        WriteRow(detail::TargetByte(window, linear), count, run);
    }
}

// Clips columns a..b (a <= b) and rows top..bottom (top <= bottom) and fills what is left.
void FillClipped(int a, int top, int b, int bottom, const Run& run) {
    const ClipRect& c = state.clip;
    a = std::max(a, static_cast<int>(c.left));
    b = std::min(b, c.right - 1);
    top = std::max(top, static_cast<int>(c.top));
    bottom = std::min(bottom, c.bottom - 1);
    if (a > b || top > bottom) return;
    WriteRect(a, top, b, bottom, run);
}

}  // namespace

void SetClip(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    const int width = state.targetWidth, height = state.targetHeight;
    // A row value past the target height becomes the last row; one equal to it stays. A target
    // without rows has no last row: every value becomes 0, and the clip holds no row.
    const auto clampY = [height](int v) {
        if (v < 0) v = 0;
        if (v > height) v = std::max(height - 1, 0);
        return v;
    };
    const auto clampX = [width](int v) { return std::clamp(v, 0, width); };
    int left = clampX(x1), top = clampY(y1), right = clampX(x2), bottom = clampY(y2);
    if (bottom < top) std::swap(top, bottom);
    if (right < left) std::swap(left, right);
    state.clip = ClipRect{static_cast<int16_t>(left), static_cast<int16_t>(top),
                          static_cast<int16_t>(right), static_cast<int16_t>(bottom)};
}

void SetTranslucency(uint16_t level) {
    state.translucency = level & 0xFF;
}

void PutPixel(int16_t x, int16_t y, ColorValue color) {
    if (!detail::InClip(x, y)) return;
    detail::WriteColor(detail::LinearAddress(x, y), color, detail::Rgb24Rule::Average);
}

ColorValue ReadPixel(int16_t x, int16_t y) {
    if (!detail::InClip(x, y)) return kNoColor;
    return UnpackPixel(detail::LoadPixel(detail::LinearAddress(x, y)));
}

void Clear(ColorValue color) {
    // Always the exact colour; an empty clip writes nothing.
    const ClipRect& c = state.clip;
    if (c.right <= c.left || c.bottom <= c.top) return;
    WriteRect(c.left, c.top, c.right - 1, c.bottom - 1, OpaqueRun(PackColor(color)));
}

void FillBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, ColorValue color) {
    // The rows are clipped before the loop, so that far-out boxes cost nothing and a box ending
    // at row 32,767 does not wrap.
    FillClipped(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2),
                SpanRun(color));
}

void DrawSpan(int16_t y, int16_t x1, int16_t x2, ColorValue color) {
    FillClipped(std::min(x1, x2), y, std::max(x1, x2), y, SpanRun(color));
}

int16_t DetectMmx() {
    constexpr uint32_t kMmxBit = 1u << 23;
    if (!platform::CpuidAvailable()) return 0;
    return (platform::CpuidEdx(1) & kMmxBit) != 0 ? int16_t{-1} : int16_t{0};
}

// The row kernels already store as wide as the host allows; the flag is kept for callers that
// ask for it and never changes what a fill writes.
void SetMmxUse(uint16_t flag) {
    state.useMmx = flag;
}

void BlendImageBuffer(uint16_t level, uint8_t* top, const uint8_t* bottom) {
    // Only the byte-per-component formats blend: in Indexed8, Rgb15 and Rgb16 the top buffer is
    // left as it is.
    const PixelFormat format = detail::Format();
    if (format != PixelFormat::Rgb24 && format != PixelFormat::Rgb32) return;

    int16_t lastColumn, lastRow;
    std::memcpy(&lastColumn, top, 2);
    std::memcpy(&lastRow, top + 2, 2);
    if (lastColumn < 0 || lastRow < 0) return;
    const int32_t n = (lastColumn + 1) * (lastRow + 1);

    const int weight = level & 0xFF;  // only the low byte counts, as for SetTranslucency
    const uint32_t size = state.bytesPerPixel;
    uint8_t* t = top + 4;
    const uint8_t* b = bottom + 4;
    for (int32_t i = 0; i < n; ++i, t += size, b += size) {
        // A pixel is blank when its four bytes are zero; in Rgb24 the fourth is the next pixel's
        // blue, except for the last pixel, which has no next one and tests its own three.
        const uint32_t tested = (size == 3 && i == n - 1) ? 3 : 4;
        bool blank = true;
        for (uint32_t k = 0; k < tested; ++k) blank = blank && t[k] == 0;
        if (blank) continue;
        for (int k = 0; k < 3; ++k) {
            t[k] = static_cast<uint8_t>(BlendChannel(t[k], b[k], static_cast<uint32_t>(weight)));
        }
    }
}

}  // namespace gfx
