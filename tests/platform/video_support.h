#pragma once
// Shared set-up for the tests of the emulated video adapter: a fresh machine, mode numbers by
// resolution, little-endian fields of the BIOS blocks, and writes into video memory through the
// VESA window.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "platform/platform.h"

namespace platform::test {

inline void FreshMachine(MachineConfig config = {}) {
    SetHostHooks({});
    ResetMachine(config);
}

inline MachineConfig Machine(uint32_t videoMemoryKB, uint16_t windowGranularityKB = 64,
                             bool vesa = true, bool recordCalls = false) {
    MachineConfig config;
    config.videoMemoryKB = videoMemoryKB;
    config.windowGranularityKB = windowGranularityKB;
    config.vesa = vesa;
    config.recordCalls = recordCalls;
    return config;
}

// Puts the hooks back when a test that installed some ends.
struct VideoTest : ::testing::Test {
    void TearDown() override { SetHostHooks({}); }
};

inline uint16_t ModeNumber(uint16_t width, uint16_t height, uint8_t bits) {
    for (const VbeModeSpec& m : StandardVbeModes(16u << 20)) {
        if (m.width == width && m.height == height && m.bitsPerPixel == bits) return m.number;
    }
    ADD_FAILURE() << "no mode " << width << "x" << height << "x" << int(bits);
    return 0;
}

inline uint16_t Word(const uint8_t* block, int offset) {
    return static_cast<uint16_t>(block[offset] | (block[offset + 1] << 8));
}

inline uint32_t Dword(const uint8_t* block, int offset) {
    return Word(block, offset) | (static_cast<uint32_t>(Word(block, offset + 2)) << 16);
}

// The byte a far pointer (segment in the high word) addresses.
inline const uint8_t* FarByte(uint32_t far) {
    return RealPointer(static_cast<uint16_t>(far >> 16), static_cast<uint16_t>(far));
}

// Writes bytes at a linear video memory address, switching window A as a program would.
inline void PokeVideo(uint32_t address, std::initializer_list<uint8_t> bytes) {
    const uint32_t bankBytes = Config().windowGranularityKB * 1024u;
    for (uint8_t b : bytes) {
        VbeWindowControl(0, static_cast<uint16_t>(address / bankBytes));
        SegmentWindow(kVesaSegment)[address % bankBytes] = b;
        ++address;
    }
}

}  // namespace platform::test
