// The library state, the pixel formats, colour packing and the two 64 KB bank view switches.

#include <cstring>

#include "gfx/internal.h"

namespace gfx {

namespace {

// The state at program start. Before the first detection the controller block reads "ASEV",
// version 0200h, so that a BIOS which leaves it untouched fails the signature test.
constexpr GraphicsState InitialState() {
    platform::VbeControllerBlock controller{};
    controller.signature[0] = 'A';
    controller.signature[1] = 'S';
    controller.signature[2] = 'E';
    controller.signature[3] = 'V';
    controller.version = 0x0200;
    platform::VbeModeBlock mode{};
    mode.reserved0 = 1;
    GraphicsState initial;
    initial.vbeInfo = platform::VbeBlockBytes(controller);
    initial.modeInfo = platform::VbeBlockBytes(mode);
    return initial;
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
    if (!IsPixelFormat(index)) return;
    const FormatInfo& chosen = Describe(static_cast<PixelFormat>(index));
    // Once a mode is set, its pixels keep their size: a format of another size would have the
    // row kernels, the addressing and the image buffers disagree and run past video memory or a
    // caller's buffer. The mode set itself brings the format of its depth (SetVideoMode).
    if (state.bitsPerPixel != 0 && chosen.bytesPerPixel != CurrentFormatInfo().bytesPerPixel) {
        return;
    }
    state.pixelShift = chosen.pixelShift;
    state.bytesPerPixel = chosen.bytesPerPixel;
}

PixelFormat CurrentFormat() {
    return FormatOfDepth(state.bitsPerPixel);
}

const FormatInfo& CurrentFormatInfo() {
    return Describe(CurrentFormat());
}

bool CurrentFormatIsIndexed() {
    const FormatInfo& f = CurrentFormatInfo();
    return f.Indexed() && f.bitsPerPixel == state.bitsPerPixel;
}

namespace detail {

void SetPixelFormatOfMode() {
    const FormatInfo& f = CurrentFormatInfo();
    state.pixelShift = f.pixelShift;
    state.bytesPerPixel = f.bytesPerPixel;
}

}  // namespace detail

uint16_t GetBitsPerPixel() {
    return state.bitsPerPixel;
}

uint32_t GetVideoMemorySize() {
    const uint32_t totalMemory =
        platform::ReadVbeBlock<platform::VbeControllerBlock>(state.vbeInfo).totalMemory;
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

namespace {

// The precision a colour keeps of an 8-bit component: the channel's bits, 8 under Indexed8,
// whose colours are 8-bit components as given.
uint32_t ComponentBits(const FormatInfo& f, const Channel& c) {
    return f.family == KernelFamily::Indexed ? 8 : c.bits;
}

}  // namespace

ColorValue MakeColor(uint16_t red, uint16_t green, uint16_t blue) {
    const FormatInfo& f = CurrentFormatInfo();
    const uint32_t r = (red & 0xFFu) >> (8 - ComponentBits(f, f.red));
    const uint32_t g = (green & 0xFFu) >> (8 - ComponentBits(f, f.green));
    const uint32_t b = (blue & 0xFFu) >> (8 - ComponentBits(f, f.blue));
    return (r << 16) | (g << 8) | b;
}

void SplitColor(ColorValue color, int16_t& red, int16_t& green, int16_t& blue) {
    const FormatInfo& f = CurrentFormatInfo();
    const uint32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    red = static_cast<int16_t>(r << (8 - ComponentBits(f, f.red)));
    green = static_cast<int16_t>(g << (8 - ComponentBits(f, f.green)));
    blue = static_cast<int16_t>(b << (8 - ComponentBits(f, f.blue)));
}

// Computed wide: a column of 65,536 bytes or more would otherwise wrap and give a buffer too
// small for the image. A size beyond 32 bits saturates, which no allocation can satisfy.
uint32_t GetImageBufferSize(uint16_t width, uint16_t height) {
    const uint64_t bytes = uint64_t{height} * state.bytesPerPixel * width + 4;
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

// A 16-bit format places each component byte unmasked, so that a component above the channel's
// range carries into the next channel; the others keep the bits the pixel holds.
uint32_t PackColor(ColorValue color) {
    const FormatInfo& f = CurrentFormatInfo();
    if (f.family != KernelFamily::Packed16) return color & f.pixelMask;
    const uint32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    return ((r << f.red.shift) + (g << f.green.shift) + (b << f.blue.shift)) & f.pixelMask;
}

ColorValue UnpackPixel(uint32_t pixel) {
    const FormatInfo& f = CurrentFormatInfo();
    if (f.family != KernelFamily::Packed16) return pixel & f.pixelMask;
    return (f.red.Read(pixel) << 16) | (f.green.Read(pixel) << 8) | f.blue.Read(pixel);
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
    // Refused pages are left cleared and unmapped: drawing there does nothing.
    MapHandleBlock(state.targetSegment, state.targetHandle, block);
}

}  // namespace gfx
