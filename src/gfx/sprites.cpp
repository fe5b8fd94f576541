// Sprites: placing an ImageBuffer on the target (clipped, keyed, blended) and capturing a
// rectangle of the target into one, byte for byte.
//
// Both clip once, up front, in 32 bits; each row then goes to the target in pieces that lie
// inside one 64 KB block. Plain rows are copied as bytes, so a row may cross a block end anywhere;
// keyed or blended rows go pixel by pixel, and a 3-byte pixel split by a block end is written
// byte by byte across it.

#include <algorithm>
#include <cstring>

#include "gfx/internal.h"
#include "gfx/kernels.h"

namespace gfx {

namespace {

using detail::LoadBytes;

int16_t ReadWord(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

void WriteWord(uint8_t* p, int32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// How an image pixel s lands on a target pixel d: the key decides whether it lands at all, the
// format and level how it combines with d.
struct PixelRule {
    int32_t key;  // negative: no pixel is transparent
    int level;
    bool blends;  // false: d := s
};

// Sprites blend where the write rule reads the target, except in Rgb24, which they never blend.
PixelRule RuleNow() {
    const int level = state.translucency;
    return PixelRule{state.transparentKey, level,
                     detail::RuleReadsTarget(level, detail::Rgb24Rule::Overwrite)};
}

// Raw bytes from the target.

void CopyFromTarget(uint32_t linear, uint8_t* dst, uint32_t bytes) {
    detail::ForEachBlockPiece(linear, bytes, [dst](const uint8_t* view, uint32_t done, uint32_t n) {
        std::memcpy(dst + done, view, n);
    });
}

}  // namespace

void PutSprite(int16_t x, int16_t y, const uint8_t* image) {
    const int32_t width = int32_t{ReadWord(image)} + 1;
    const int32_t height = int32_t{ReadWord(image + 2)} + 1;
    if (width <= 0 || height <= 0) return;

    const detail::Area clip = detail::ClipArea();
    const detail::Area shown{std::max<int32_t>(x, clip.left), std::max<int32_t>(y, clip.top),
                             std::min<int32_t>(x + width, clip.right),
                             std::min<int32_t>(y + height, clip.bottom)};
    if (shown.Empty()) return;

    const size_t bytes = state.bytesPerPixel;
    const size_t imageRow = static_cast<size_t>(width) * bytes;
    const uint8_t* src = image + 4 + static_cast<size_t>(shown.top - y) * imageRow +
                         static_cast<size_t>(shown.left - x) * bytes;
    const int32_t count = shown.right - shown.left;

    // One kernel for all rows.
    const PixelRule rule = RuleNow();
    const detail::SourceKernel kernel = detail::SelectSourceKernel(
        detail::Format(), rule.key, rule.blends, rule.level, state.blendTable);
    const auto rowBytes = static_cast<uint32_t>(count) * state.bytesPerPixel;
    const uint32_t pitch = state.targetBytesPerLine;
    // The rows that lie inside one block go in one loop through the block's bank view, the pointer
    // advanced by the pitch; a row across a block end is cut into pieces.
    detail::ForEachBlockBand(
        detail::LinearAddress32(shown.left, shown.top), rowBytes, pitch,
        static_cast<uint32_t>(shown.bottom - shown.top),
        [&](uint8_t* at, uint32_t first, uint32_t rows) {
            kernel.rows(at, pitch, src + first * imageRow, imageRow, static_cast<uint32_t>(count),
                        rows, kernel.rule);
        },
        [&](uint32_t linear, uint32_t row) {
            const uint8_t* from = src + row * imageRow;
            detail::WriteSourceRow(linear, from, count, rule.key, kernel.row, kernel.rule);
        });
}

void GetSprite(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* image) {
    if (y1 > y2) std::swap(y1, y2);
    if (x1 > x2) std::swap(x1, x2);
    if (x2 < 0 || y2 < 0) return;

    WriteWord(image, x2 - x1);
    WriteWord(image + 2, y2 - y1);

    // Clipped to the target itself, not to the clip rectangle.
    const detail::Area target = detail::InsideTarget(
        detail::Area{0, 0, int32_t{state.targetWidth}, int32_t{state.targetHeight}});
    const detail::Area taken{std::max<int32_t>(x1, target.left), std::max<int32_t>(y1, target.top),
                             std::min<int32_t>(int32_t{x2} + 1, target.right),
                             std::min<int32_t>(int32_t{y2} + 1, target.bottom)};
    if (taken.Empty()) return;

    const size_t bytes = state.bytesPerPixel;
    const size_t imageRow = (static_cast<size_t>(x2 - x1) + 1) * bytes;
    uint8_t* dst = image + 4 + static_cast<size_t>(taken.top - y1) * imageRow +
                   static_cast<size_t>(taken.left - x1) * bytes;
    const auto rowBytes = static_cast<uint32_t>(taken.right - taken.left) * state.bytesPerPixel;
    for (int32_t row = taken.top; row < taken.bottom; ++row, dst += imageRow) {
        CopyFromTarget(detail::LinearAddress32(taken.left, row), dst, rowBytes);
    }
}

namespace detail {

void CopyToTarget(uint32_t linear, const uint8_t* src, uint32_t bytes) {
    ForEachBlockPiece(linear, bytes, [src](uint8_t* view, uint32_t done, uint32_t n) {
        std::memcpy(view, src + done, n);
    });
}

void WriteSourceRow(uint32_t linear, const uint8_t* src, int32_t count, int32_t key,
                    SourceRowKernel kernel, const SourceRule& rule) {
    if (count <= 0) return;
    const uint32_t bytes = state.bytesPerPixel;
    ForEachBlockRun(
        linear, static_cast<uint32_t>(count),
        [&](uint8_t* at, uint32_t first, uint32_t n) { kernel(at, src + first * bytes, n, rule); },
        [&](uint32_t at, uint32_t index) {
            // A pixel split by the block end: its bytes go to both blocks. Only Rgb24 pixels lie
            // across, and Rgb24 is never blended, so the pixel is copied unless it is the key.
            const uint32_t s = LoadBytes(src + index * bytes, bytes);
            if (key < 0 || s != static_cast<uint32_t>(key)) StorePixel(at, s);
        });
}

}  // namespace detail

}  // namespace gfx
