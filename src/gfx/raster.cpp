// Clipping, translucency, pixel access, clearing and filled boxes, the MMX switch and the blend
// of one image buffer into another.
//
// Fills are clipped once into a rectangle and then written as runs of pixels: each run is cut at
// the 64 KB block ends, the pixels of each piece go to a row kernel in one call, and only a
// 3-byte pixel lying across a block end is written byte by byte.

#include <algorithm>
#include <bit>
#include <cstring>

#include "gfx/internal.h"

namespace gfx {

namespace {

static_assert(std::endian::native == std::endian::little,
              "pixels are stored as little-endian words straight into the window");

using detail::kBlockBytes;

// ---------------------------------------------------------------------------------------------
// Row kernels: `count` pixels from `row` on, all inside one block. A fill kernel stores the
// packed pixel `value`; a blend kernel writes the ColorValue `value` over each pixel at `level`.

using RowKernel = void (*)(uint8_t* row, uint32_t count, uint32_t value, int level);

template <typename T>
bool IsAligned(const uint8_t* p) {
    return reinterpret_cast<uintptr_t>(p) % alignof(T) == 0;
}

void FillRow8(uint8_t* row, uint32_t count, uint32_t value, int /*level*/) {
    std::memset(row, static_cast<uint8_t>(value), count);
}

void FillRow16(uint8_t* row, uint32_t count, uint32_t value, int /*level*/) {
    const auto pixel = static_cast<uint16_t>(value);
    if ((pixel & 0xFF) == (pixel >> 8)) {
        std::memset(row, pixel & 0xFF, count * 2);
    } else if (IsAligned<uint16_t>(row)) {
        std::fill_n(reinterpret_cast<uint16_t*>(row), count, pixel);
    } else {
        for (uint32_t i = 0; i < count; ++i) std::memcpy(row + 2 * i, &pixel, 2);
    }
}

void FillRow32(uint8_t* row, uint32_t count, uint32_t value, int /*level*/) {
    if ((value & 0xFF) * 0x01010101u == value) {
        std::memset(row, static_cast<uint8_t>(value), count * 4);
    } else if (IsAligned<uint32_t>(row)) {
        std::fill_n(reinterpret_cast<uint32_t*>(row), count, value);
    } else {
        for (uint32_t i = 0; i < count; ++i) std::memcpy(row + 4 * i, &value, 4);
    }
}

// The repeating bytes blue, green, red, copied from a prebuilt pattern whose length is a whole
// number of pixels, so that every copy starts with blue.
void FillRow24(uint8_t* row, uint32_t count, uint32_t value, int /*level*/) {
    constexpr uint32_t kPatternBytes = 3 * 256;
    uint8_t pattern[kPatternBytes];
    const uint32_t bytes = count * 3;
    const uint32_t built = std::min(bytes, kPatternBytes);
    pattern[0] = static_cast<uint8_t>(value);
    pattern[1] = static_cast<uint8_t>(value >> 8);
    pattern[2] = static_cast<uint8_t>(value >> 16);
    for (uint32_t have = 3; have < built; have *= 2) {
        std::memcpy(pattern + have, pattern, std::min(have, built - have));
    }
    for (uint32_t done = 0; done < bytes; done += kPatternBytes) {
        std::memcpy(row + done, pattern, std::min(kPatternBytes, bytes - done));
    }
}

// Indexed8 through the blend table (only chosen while one is installed).
void BlendRow8(uint8_t* row, uint32_t count, uint32_t value, int /*level*/) {
    const uint8_t* table = state.blendTable + (value & 0xFF) * 256;
    for (uint32_t i = 0; i < count; ++i) row[i] = table[row[i]];
}

// The blend kernels compute old + floor((new - old) x level / 256) per component in the equal
// form (old x (256 - level) + new x level) / 256, whose terms are never negative. In the 15- and
// 16-bit kernels every product and sum fits in 16 bits (63 x 256 at most), so they work on
// 16-bit lanes, which the compiler turns into wide vector code.
using Lane = uint16_t;

Lane Mix(uint32_t old, Lane keep, Lane fresh) {
    return static_cast<Lane>(static_cast<Lane>(static_cast<Lane>(old) * keep + fresh) >> 8);
}

void BlendRow555(uint8_t* row, uint32_t count, uint32_t value, int level) {
    const auto keep = static_cast<Lane>(256 - level), weight = static_cast<Lane>(level);
    const auto nr = static_cast<Lane>(((value >> 16) & 0x1F) * weight);
    const auto ng = static_cast<Lane>(((value >> 8) & 0x1F) * weight);
    const auto nb = static_cast<Lane>((value & 0x1F) * weight);
    for (uint32_t i = 0; i < count; ++i, row += 2) {
        uint16_t old;
        std::memcpy(&old, row, 2);
        // Red is read with bit 15, as the unpacking rule does.
        const auto pixel = static_cast<uint16_t>((Mix((old >> 10) & 0x3F, keep, nr) << 10) |
                                                 (Mix((old >> 5) & 0x1F, keep, ng) << 5) |
                                                 Mix(old & 0x1F, keep, nb));
        std::memcpy(row, &pixel, 2);
    }
}

void BlendRow565(uint8_t* row, uint32_t count, uint32_t value, int level) {
    const auto keep = static_cast<Lane>(256 - level), weight = static_cast<Lane>(level);
    const auto nr = static_cast<Lane>(((value >> 16) & 0x1F) * weight);
    const auto ng = static_cast<Lane>(((value >> 8) & 0x3F) * weight);
    const auto nb = static_cast<Lane>((value & 0x1F) * weight);
    for (uint32_t i = 0; i < count; ++i, row += 2) {
        uint16_t old;
        std::memcpy(&old, row, 2);
        const auto pixel = static_cast<uint16_t>((Mix(old >> 11, keep, nr) << 11) |
                                                 (Mix((old >> 5) & 0x3F, keep, ng) << 5) |
                                                 Mix(old & 0x1F, keep, nb));
        std::memcpy(row, &pixel, 2);
    }
}

// Blue and red side by side in the two 16-bit halves of one word, green alone; each lane's sum
// stays below 65,536. The fourth byte becomes 0.
void BlendRow8888(uint8_t* row, uint32_t count, uint32_t value, int level) {
    const auto keep = static_cast<uint32_t>(256 - level), weight = static_cast<uint32_t>(level);
    const uint32_t nrb = (value & 0x00FF00FF) * weight, ng = ((value >> 8) & 0xFF) * weight;
    for (uint32_t i = 0; i < count; ++i, row += 4) {
        uint32_t old;
        std::memcpy(&old, row, 4);
        const uint32_t rb = (((old & 0x00FF00FF) * keep + nrb) >> 8) & 0x00FF00FF;
        const uint32_t g = (((old >> 8) & 0xFF) * keep + ng) & 0xFF00;
        const uint32_t pixel = rb | g;
        std::memcpy(row, &pixel, 4);
    }
}

struct SpanKernels {
    RowKernel fill;
    RowKernel blend;  // null: spans never blend in this format
};

// By PixelFormat index.
constexpr SpanKernels kKernels[5] = {
    {FillRow8, BlendRow8},      // Indexed8
    {FillRow16, BlendRow555},   // Rgb15
    {FillRow16, BlendRow565},   // Rgb16
    {FillRow32, BlendRow8888},  // Rgb32
    {FillRow24, nullptr},       // Rgb24
};

// ---------------------------------------------------------------------------------------------
// Runs of pixels through the 64 KB window

struct Run {
    RowKernel kernel;
    uint32_t value;  // packed pixel for a fill, ColorValue for a blend
    int level;
};

// An opaque fill of the packed pixel, whatever the translucency.
Run OpaqueRun(uint32_t pixel) {
    return Run{kKernels[static_cast<int>(detail::Format())].fill, pixel, 0};
}

// How a span writes `color` under the current level: spans never blend in Rgb24.
Run SpanRun(ColorValue color) {
    const int level = state.translucency;
    if (detail::RuleReadsTarget(level, detail::Rgb24Rule::Overwrite)) {
        return Run{kKernels[static_cast<int>(detail::Format())].blend, color, level};
    }
    return OpaqueRun(detail::BlendColor(color, 0, level, detail::Rgb24Rule::Overwrite));
}

// Writes `count` pixels from linear address `linear` on, mapping each block in turn.
void WriteRun(uint32_t linear, uint32_t count, const Run& run) {
    const uint32_t size = state.bytesPerPixel;
    while (count > 0) {
        const uint32_t offset = linear & 0xFFFF;
        detail::MapBlock(static_cast<uint16_t>(linear >> 16));
        const uint32_t whole = std::min(count, (kBlockBytes - offset) / size);
        if (whole > 0) {
            run.kernel(detail::Window() + offset, whole, run.value, run.level);
            linear += whole * size;
            count -= whole;
        }
        if (count > 0 && (linear & 0xFFFF) != 0) {
            // A 3-byte pixel across the block end: its bytes past FFFFh go to the next block.
            // Only Rgb24 pixels lie across, and spans never blend in Rgb24: this is a fill.
            detail::StorePixel(linear, run.value);
            linear += size;
            --count;
        }
    }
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
    for (int y = y1; y <= y2; ++y) {
        WriteRun(detail::LinearAddress(static_cast<int16_t>(x1), static_cast<int16_t>(y)), count,
                 run);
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
    // A row value past the target height becomes the last row; one equal to it stays.
    const auto clampY = [height](int v) {
        if (v < 0) v = 0;
        if (v > height) v = height - 1;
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
            t[k] = static_cast<uint8_t>(detail::BlendChannel(t[k], b[k], weight));
        }
    }
}

}  // namespace gfx
