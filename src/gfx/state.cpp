// The library state, the pixel formats, colour packing and the two 64 KB window switches.

#include <cstring>

#include "gfx/internal.h"

namespace gfx {

namespace {

struct FormatInfo {
    uint8_t pixelShift;
    uint16_t bytesPerPixel;
};

constexpr FormatInfo kFormats[5] = {
    {0, 1},  // Indexed8
    {1, 2},  // Rgb15
    {1, 2},  // Rgb16
    {2, 4},  // Rgb32
    {1, 3},  // Rgb24: shift 1, plus x once more
};

// The state at program start. Before the first detection the controller block reads "ASEV",
// version 0200h, so that a BIOS which leaves it untouched fails the signature test.
constexpr GraphicsState InitialState() {
    GraphicsState initial;
    initial.vbeInfo[0] = 'A';
    initial.vbeInfo[1] = 'S';
    initial.vbeInfo[2] = 'E';
    initial.vbeInfo[3] = 'V';
    initial.vbeInfo[5] = 0x02;
    initial.modeInfo[30] = 1;
    return initial;
}

// The format a mode of `bits` per pixel draws in; the same as detail::Format.
uint8_t FormatIndexOfDepth(uint8_t bits) {
    switch (bits) {
        case 15:
            return 1;
        case 16:
            return 2;
        case 32:
            return 3;
        case 24:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

// Constant-initialized, so it holds the start values before any code runs.
constinit GraphicsState state = InitialState();

void ResetGraphicsState() {
    state = InitialState();
    detail::romGlyphs = detail::GlyphTable{};
    detail::ResetHandOver();
    detail::ResetFontBuffer();
}

void SetPixelFormat(uint16_t format) {
    const uint8_t index = static_cast<uint8_t>(format);
    if (index > 4) return;
    // Once a mode is set, its pixels keep their size: a format of another size would have the
    // row kernels, the addressing and the image buffers disagree and run past video memory or a
    // caller's buffer. The mode set itself brings the format of its depth (SetVideoMode).
    if (state.bitsPerPixel != 0 &&
        kFormats[index].bytesPerPixel !=
            kFormats[FormatIndexOfDepth(state.bitsPerPixel)].bytesPerPixel) {
        return;
    }
    state.pixelShift = kFormats[index].pixelShift;
    state.bytesPerPixel = kFormats[index].bytesPerPixel;
}

namespace detail {

void SetPixelFormatOfMode() {
    const FormatInfo& f = kFormats[FormatIndexOfDepth(state.bitsPerPixel)];
    state.pixelShift = f.pixelShift;
    state.bytesPerPixel = f.bytesPerPixel;
}

}  // namespace detail

uint16_t GetBitsPerPixel() {
    return state.bitsPerPixel;
}

uint32_t GetVideoMemorySize() {
    const uint32_t totalMemory = state.vbeInfo[18] | (state.vbeInfo[19] << 8);
    return totalMemory << 16;
}

uint16_t GetTargetWidth() {
    return state.targetWidth;
}
uint16_t GetTargetPitch() {
    return state.targetBytesPerLine;
}
uint16_t GetTargetHeight() {
    return state.targetHeight;
}

ColorValue MakeColor(uint16_t red, uint16_t green, uint16_t blue) {
    const uint32_t r = red & 0xFF, g = green & 0xFF, b = blue & 0xFF;
    switch (detail::Format()) {
        case PixelFormat::Rgb15:
            return ((r >> 3) << 16) | ((g >> 3) << 8) | (b >> 3);
        case PixelFormat::Rgb16:
            return ((r >> 3) << 16) | ((g >> 2) << 8) | (b >> 3);
        default:
            return (r << 16) | (g << 8) | b;
    }
}

void SplitColor(ColorValue color, int16_t& red, int16_t& green, int16_t& blue) {
    int r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    switch (detail::Format()) {
        case PixelFormat::Rgb15:
            r *= 8, g *= 8, b *= 8;
            break;
        case PixelFormat::Rgb16:
            r *= 8, g *= 4, b *= 8;
            break;
        default:
            break;
    }
    red = static_cast<int16_t>(r);
    green = static_cast<int16_t>(g);
    blue = static_cast<int16_t>(b);
}

// Computed wide: a column of 65,536 bytes or more would otherwise wrap and give a buffer too
// small for the image. A size beyond 32 bits saturates, which no allocation can satisfy.
uint32_t GetImageBufferSize(uint16_t width, uint16_t height) {
    const uint64_t bytes = uint64_t{height} * state.bytesPerPixel * width + 4;
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

uint32_t PackColor(ColorValue color) {
    const uint32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    switch (detail::Format()) {
        case PixelFormat::Indexed8:
            return color & 0xFF;
        case PixelFormat::Rgb15:
            return (r * 1024 + g * 32 + b) & 0xFFFF;
        case PixelFormat::Rgb16:
            return (r * 2048 + g * 32 + b) & 0xFFFF;
        case PixelFormat::Rgb24:
            return color & 0xFFFFFF;
        case PixelFormat::Rgb32:
            return color;
    }
    return color;
}

ColorValue UnpackPixel(uint32_t pixel) {
    switch (detail::Format()) {
        case PixelFormat::Indexed8:
            return pixel & 0xFF;
        case PixelFormat::Rgb15:
            return (((pixel >> 10) & 0x3F) << 16) | (((pixel >> 5) & 0x1F) << 8) | (pixel & 0x1F);
        case PixelFormat::Rgb16:
            return (((pixel >> 11) & 0x1F) << 16) | (((pixel >> 5) & 0x3F) << 8) | (pixel & 0x1F);
        case PixelFormat::Rgb24:
            return pixel & 0xFFFFFF;
        case PixelFormat::Rgb32:
            return pixel;
    }
    return pixel;
}

void MapVesaBank(uint16_t block) {
    const auto bank = static_cast<uint16_t>(block << state.bankShift);
    if (bank == state.currentBank) return;
    state.currentBank = bank;
    // Both windows get the bank, so reads and writes reach it whichever window the adapter uses.
    platform::VbeWindowControl(0, bank);
    platform::VbeWindowControl(1, bank);
}

void MapEmsBlock(uint16_t block) {
    if (block == state.mappedBlock) return;
    state.mappedBlock = block;
    state.frameHandle = state.targetHandle;
    for (uint8_t page = 0; page < 4; ++page) {
        platform::EmsMapPage(page, static_cast<uint16_t>(4 * block + page), state.targetHandle);
    }
}

}  // namespace gfx
