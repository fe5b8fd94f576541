// Rows for the image readers and the layer blit: the transparent key, the span writer that copies
// one row of packed pixels onto the target, and the converters that turn one row of file pixels
// (blue-green-red triplets, palette indices, 4-bit indices) into packed pixels.
//
// PutSpan clips once and picks one row kernel of kernels.h for the call; a kernel works on the
// part of the row that lies in one 64 KB block through a plain window pointer. A plain row (no
// key, nothing to blend) is copied as bytes and may cross a block end anywhere; a 3-byte pixel
// split by a block end is written byte by byte across it.

#include <algorithm>
#include <cstring>
#include <utility>

#include "gfx/internal.h"
#include "gfx/kernels.h"

namespace gfx {

namespace {

using detail::LoadBytes;
using detail::StoreBytes;

}  // namespace

void SetTransparentColor(ColorValue color) {
    if (color == kNoColor) {
        state.transparentKey = -1;
        return;
    }
    const uint32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    uint32_t key = color;
    switch (detail::Format()) {
        case PixelFormat::Rgb15:
            key = ((r & 0x1F) << 10) + ((g & 0x1F) << 5) + (b & 0x1F);
            break;
        case PixelFormat::Rgb16:
            key = ((r & 0x1F) << 11) + ((g & 0x3F) << 5) + (b & 0x1F);
            break;
        default:
            break;
    }
    state.transparentKey = static_cast<int32_t>(key);
}

void PutSpan(int16_t y, int16_t x1, int16_t x2, const uint8_t* source) {
    if (x1 > x2) std::swap(x1, x2);
    // The clip rectangle as far as it lies inside the target's memory, in 32 bits.
    const detail::Area clip = detail::ClipArea();
    if (y < clip.top || y >= clip.bottom) return;
    const uint32_t bytes = state.bytesPerPixel;
    int32_t left = x1;
    const int32_t right = std::min<int32_t>(int32_t{x2} + 1, clip.right);
    if (left < clip.left) {
        source += static_cast<size_t>(clip.left - left) * bytes;
        left = clip.left;
    }
    if (left >= right) return;

    int32_t count = right - left;
    uint32_t linear = detail::LinearAddress32(left, y);
    const int level = state.translucency & 0xFF;
    const int32_t key = state.transparentKey;
    const detail::SourceRowKernel kernel = detail::SelectSpanKernel(detail::Format(), key, level);
    const detail::SourceRule rule{static_cast<uint32_t>(key), level, nullptr};

    if (kernel == nullptr) {
        detail::CopyToTarget(linear, source, static_cast<uint32_t>(count) * bytes);  // plain bytes
        return;
    }
    detail::WriteSourceRow(linear, source, count, key, kernel, rule);
}

uint32_t RgbToPixel(uint16_t red, uint16_t green, uint16_t blue) {
    const uint32_t r = red & 0xFF, g = green & 0xFF, b = blue & 0xFF;
    switch (detail::Format()) {
        case PixelFormat::Indexed8:
            return b;
        case PixelFormat::Rgb15:
            return ((r >> 3) << 10) + ((g >> 3) << 5) + (b >> 3);
        case PixelFormat::Rgb16:
            return ((r >> 3) << 11) + ((g >> 2) << 5) + (b >> 3);
        case PixelFormat::Rgb24:
        case PixelFormat::Rgb32:
            break;
    }
    return (r << 16) + (g << 8) + b;
}

ColorValue PixelToColor(uint32_t pixel) {
    switch (detail::Format()) {
        case PixelFormat::Indexed8:
            return pixel & 0xFF;
        case PixelFormat::Rgb15:
            return (((pixel >> 10) & 0x3F) << 16) + (((pixel >> 5) & 0x1F) << 8) + (pixel & 0x1F);
        case PixelFormat::Rgb16:
            return (((pixel >> 11) & 0x1F) << 16) + (((pixel >> 5) & 0x3F) << 8) + (pixel & 0x1F);
        case PixelFormat::Rgb24:
        case PixelFormat::Rgb32:
            break;
    }
    return pixel & 0xFFFFFF;
}

uint16_t RotateWord(uint16_t value, uint16_t count) {
    const unsigned n = count & 15u;
    if (n == 0) return value;
    return static_cast<uint16_t>((value << n) | (value >> (16 - n)));
}

namespace {

template <int kBytes, typename F>
void WriteRow(uint8_t* destination, int32_t count, F pixel) {
    for (int32_t i = 0; i < count; ++i, destination += kBytes)
        StoreBytes(destination, pixel(i), kBytes);
}

// A row of `count` pixels from pixel(i), stored in the current format's bytes; nothing in Indexed8.
template <typename F>
void WriteDirectRow(uint8_t* destination, int32_t count, F pixel) {
    switch (state.bitsPerPixel) {
        case 15:
        case 16:
            WriteRow<2>(destination, count, pixel);
            break;
        case 24:
            WriteRow<3>(destination, count, pixel);
            break;
        case 32:
            WriteRow<4>(destination, count, pixel);
            break;
        default:
            break;
    }
}

}  // namespace

void ConvertBgrRow(uint8_t* destination, const uint8_t* source, uint16_t count) {
    switch (state.bitsPerPixel) {
        case 15:
            WriteRow<2>(destination, count, [source](int32_t i) {
                const uint8_t* p = source + 3 * i;
                return ((uint32_t{p[2]} >> 3) << 10) + ((uint32_t{p[1]} >> 3) << 5) + (p[0] >> 3);
            });
            break;
        case 16:
            WriteRow<2>(destination, count, [source](int32_t i) {
                const uint8_t* p = source + 3 * i;
                return ((uint32_t{p[2]} >> 3) << 11) + ((uint32_t{p[1]} >> 2) << 5) + (p[0] >> 3);
            });
            break;
        case 24:
            std::memcpy(destination, source, size_t{count} * 3);
            break;
        case 32:
            WriteRow<4>(destination, count,
                        [source](int32_t i) { return LoadBytes(source + 3 * i, 3); });
            break;
        default:
            break;
    }
}

void ConvertIndexRow(const uint32_t* table, uint8_t* destination, const uint8_t* source,
                     uint16_t count) {
    WriteDirectRow(destination, count, [table, source](int32_t i) { return table[source[i]]; });
}

void ConvertNibbleRow(const uint32_t* table, uint8_t* destination, const uint8_t* source,
                      uint16_t count) {
    const auto nibble = [source](int32_t i) -> uint32_t {
        const uint8_t b = source[i >> 1];
        return (i & 1) ? (b & 0x0F) : (b >> 4);
    };
    if (state.bitsPerPixel == 8) {
        WriteRow<1>(destination, count, nibble);
        return;
    }
    // Rgb24 takes the entry's low three bytes, like the other converters.
    WriteDirectRow(destination, count, [table, nibble](int32_t i) { return table[nibble(i)]; });
}

}  // namespace gfx
