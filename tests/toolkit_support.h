#pragma once
// Test support for every module that runs on the toolkit, through its public interfaces only:
// fresh machines of a given make with the toolkit reset, reads of video memory as the mode set
// it up, font files and the service-call log. The drawing library's own tests add what reaches
// inside it in gfx/support.h.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "platform/platform.h"
#include "scratch.h"
#include "toolkit/toolkit.h"

namespace toolkit::test {

// ---------------------------------------------------------------------------------------------
// Machines

// A fresh machine that records its service calls, and the toolkit as at program start.
inline void FreshMachine(platform::MachineConfig config = {}) {
    config.recordCalls = true;
    platform::ResetMachine(config);
    toolkit::ResetToolkit();
}

inline platform::MachineConfig MemoryOf(uint32_t kilobytes) {
    platform::MachineConfig config;
    config.videoMemoryKB = kilobytes;
    return config;
}

inline platform::MachineConfig WithGranularity(uint16_t kilobytes) {
    platform::MachineConfig config;
    config.windowGranularityKB = kilobytes;
    return config;
}

inline platform::MachineConfig NoVesa() {
    platform::MachineConfig config;
    config.vesa = false;
    return config;
}

// A fresh machine whose DOS current directory is a scratch directory of the test's own, removed
// afterwards, into which the test writes the files the program is to read.
class DosDirectoryTest : public ::testing::Test {
protected:
    testing_support::ScratchDirectory scratch;
    const std::filesystem::path& directory = scratch.path;

    void SetUp() override {
        ASSERT_FALSE(directory.empty());
        platform::MachineConfig config;
        config.dosDirectory = directory.string();
        FreshMachine(config);
    }

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        scratch.Write(name, bytes);
    }
};

// A font file: the width and height words, then the glyph bytes.
inline std::vector<uint8_t> FontFileBytes(uint16_t width, uint16_t height,
                                          const std::vector<uint8_t>& glyphs) {
    std::vector<uint8_t> bytes(4 + glyphs.size());
    bytes[0] = static_cast<uint8_t>(width);
    bytes[1] = static_cast<uint8_t>(width >> 8);
    bytes[2] = static_cast<uint8_t>(height);
    bytes[3] = static_cast<uint8_t>(height >> 8);
    std::copy(glyphs.begin(), glyphs.end(), bytes.begin() + 4);
    return bytes;
}

// Bits per pixel of a format.
inline uint8_t BitsOf(gfx::PixelFormat format) {
    return gfx::Describe(format).bitsPerPixel;
}

// ---------------------------------------------------------------------------------------------
// Modes

// Sets the width x height mode of `format` from the machine's mode table, as the display-mode
// module's search would, with the mouse handler installed.
inline void SetMode(gfx::PixelFormat format, uint16_t width = 320, uint16_t height = 200) {
    const uint8_t bits = BitsOf(format);
    for (const auto& mode :
         platform::StandardVbeModes(static_cast<uint32_t>(platform::VideoMemory().size()))) {
        if (mode.width == width && mode.height == height && mode.bitsPerPixel == bits) {
            gfx::SetPixelFormat(static_cast<uint16_t>(format));
            gfx::SetVideoMode(mode.number);
            return;
        }
    }
    FAIL() << "no mode " << width << "x" << height << "x" << int{bits};
}

// ---------------------------------------------------------------------------------------------
// Video memory

inline std::span<const uint8_t> Vram() {
    return platform::VideoMemory();
}

inline std::vector<uint8_t> VramCopy() {
    return {Vram().begin(), Vram().end()};
}

// The packed pixel at (x, y) of page 0, read straight from video memory.
inline uint32_t VramPixel(int x, int y) {
    const uint32_t at = static_cast<uint32_t>(y) * gfx::state.modeBytesPerLine +
                        static_cast<uint32_t>(x) * gfx::state.bytesPerPixel;
    uint32_t v = 0;
    for (int i = 0; i < gfx::state.bytesPerPixel; ++i)
        v |= static_cast<uint32_t>(Vram()[at + i]) << (8 * i);
    return v;
}

// ---------------------------------------------------------------------------------------------
// The service-call log

inline std::vector<platform::ServiceCall> CallsOf(uint8_t vector, uint16_t function) {
    std::vector<platform::ServiceCall> found;
    for (const auto& call : platform::CallLog()) {
        if (call.vector == vector && call.function == function) found.push_back(call);
    }
    return found;
}

// No bank at or beyond `blocks` 64 KB blocks (the end of video memory) was selected since the
// call log was cleared.
inline void ExpectBanksBelow(uint32_t blocks) {
    for (const auto& call : CallsOf(0x10, 0x4F05)) EXPECT_LT(call.args[2], blocks);
}

}  // namespace toolkit::test
