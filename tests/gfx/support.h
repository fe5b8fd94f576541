#pragma once
// Shared set-up for the drawing library's tests: a fresh machine and library state, and a screen
// target of any size in any pixel format without going through a mode set.

#include <cstdint>
#include <span>

#include "gfx/gfx.h"
#include "platform/platform.h"

namespace gfx::test {

inline void FreshMachine(platform::MachineConfig config = {}) {
    config.recordCalls = true;
    platform::ResetMachine(config);
    ResetGraphicsState();
}

inline uint8_t BitsOf(PixelFormat format) {
    constexpr uint8_t kBits[5] = {8, 15, 16, 32, 24};
    return kBits[static_cast<int>(format)];
}

// Makes page 0 of a width x height screen in `format` the target, clip = whole screen.
inline void UseScreen(PixelFormat format, uint16_t width = 320, uint16_t height = 200,
                      uint16_t lastPage = 1) {
    state.bitsPerPixel = BitsOf(format);
    SetPixelFormat(static_cast<uint16_t>(format));
    state.targetWidth = state.modeWidth = width;
    state.targetHeight = state.modeHeight = height;
    state.targetBytesPerLine = state.modeBytesPerLine =
        static_cast<uint16_t>(width * state.bytesPerPixel);
    state.lastPageIndex = static_cast<uint8_t>(lastPage);
    state.targetSegment = platform::kVesaSegment;
    state.mappedBlock = 0xFFFF;
    state.originX = state.originY = 0;
    state.clip = ClipRect{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
}

inline std::span<const uint8_t> Vram() {
    return platform::VideoMemory();
}

// The packed pixel at (x, y) of page 0, read straight from video memory.
inline uint32_t VramPixel(int x, int y) {
    const uint32_t at = static_cast<uint32_t>(y) * state.modeBytesPerLine +
                        static_cast<uint32_t>(x) * state.bytesPerPixel;
    uint32_t v = 0;
    for (int i = 0; i < state.bytesPerPixel; ++i)
        v |= static_cast<uint32_t>(Vram()[at + i]) << (8 * i);
    return v;
}

}  // namespace gfx::test
