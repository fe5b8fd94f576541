// Rows for the image readers and the layer blit: the transparent key, the span writer that copies
// one row of packed pixels onto the target, and the converters that turn one row of file pixels
// (blue-green-red triplets, palette indices, 4-bit indices) into packed pixels.
//
// PutSpan clips once and picks one row kernel of kernels.h for the call; a kernel works on the
// part of the row that lies in one 64 KB block through a plain bank view pointer. A plain row (no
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
    // A 16-bit key keeps each component's low bits; the other formats compare the value itself.
    const FormatInfo& f = CurrentFormatInfo();
    uint32_t key = color;
    if (f.family == KernelFamily::Packed16) {
        key = f.red.Place(color >> 16) + f.green.Place(color >> 8) + f.blue.Place(color);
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
    const detail::SourceKernel kernel = detail::SelectSpanKernel(detail::Format(), key, level);
    detail::WriteSourceRow(linear, source, count, key, kernel.row, kernel.rule);
}

uint32_t RgbToPixel(uint16_t red, uint16_t green, uint16_t blue) {
    const FormatInfo& f = CurrentFormatInfo();
    if (f.family == KernelFamily::Indexed) return blue & 0xFFu;
    return f.PackComponents(red, green, blue);
}

ColorValue PixelToColor(uint32_t pixel) {
    const FormatInfo& f = CurrentFormatInfo();
    if (f.family != KernelFamily::Packed16) return pixel & f.pixelMask & 0xFFFFFF;
    return (f.red.Read(pixel) << 16) + (f.green.Read(pixel) << 8) + f.blue.Read(pixel);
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
    const FormatInfo& f = CurrentFormatInfo();
    if (f.family == KernelFamily::Indexed) return;
    switch (f.bytesPerPixel) {
        case 2:
            WriteRow<2>(destination, count, pixel);
            break;
        case 3:
            WriteRow<3>(destination, count, pixel);
            break;
        default:
            WriteRow<4>(destination, count, pixel);
            break;
    }
}

}  // namespace

void ConvertBgrRow(uint8_t* destination, const uint8_t* source, uint16_t count) {
    const FormatInfo& f = CurrentFormatInfo();
    switch (f.family) {
        case KernelFamily::Packed16:
            WriteRow<2>(destination, count, [source, &f](int32_t i) {
                const uint8_t* p = source + 3 * i;
                return f.PackComponents(p[2], p[1], p[0]);
            });
            break;
        case KernelFamily::Bytes24:
            std::memcpy(destination, source, size_t{count} * 3);
            break;
        case KernelFamily::Bytes32:
            WriteRow<4>(destination, count,
                        [source](int32_t i) { return LoadBytes(source + 3 * i, 3); });
            break;
        case KernelFamily::Indexed:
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
    if (CurrentFormatInfo().family == KernelFamily::Indexed) {
        WriteRow<1>(destination, count, nibble);
        return;
    }
    // Rgb24 takes the entry's low three bytes, like the other converters.
    WriteDirectRow(destination, count, [table, nibble](int32_t i) { return table[nibble(i)]; });
}

}  // namespace gfx
