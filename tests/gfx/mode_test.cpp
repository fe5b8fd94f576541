// VESA detection and the mode set: the mode fields, the window granularity, the remembered bank
// across a real mode switch, and what a repeated mode set keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "gfx/internal.h"
#include "platform/video.h"
#include "support.h"

namespace gfx {
namespace {

using test::CallsOf;
using test::FreshMachine;
using test::NoVesa;
using test::WithGranularity;

constexpr uint16_t kMode320x200x16 = 0x10E;  // numbers of the standard BIOS table
constexpr uint16_t kMode640x480x16 = 0x111;

std::array<uint8_t, 256> QueryBlock(uint16_t mode) {
    std::array<uint8_t, 256> block{};
    platform::VbeModeInfo(mode, block.data());
    return block;
}

size_t CountCalls(uint8_t vector, uint16_t function) {
    return CallsOf(vector, function).size();
}

uint16_t CurrentVbeMode() {
    uint16_t mode = 0;
    platform::VbeCurrentMode(mode);
    return mode;
}

TEST(DetectVesa, ReportsTheBiosSignature) {
    FreshMachine();
    EXPECT_EQ(DetectVesa(), -1);
    EXPECT_EQ(std::memcmp(state.vbeInfo.data(), "VESA", 4), 0);
    EXPECT_EQ(GetVideoMemorySize(), 16u << 20) << "TotalMemory of the answered block";

    FreshMachine(NoVesa());
    EXPECT_EQ(DetectVesa(), 0) << "an untouched block keeps \"ASEV\"";
    EXPECT_EQ(std::memcmp(state.vbeInfo.data(), "ASEV", 4), 0);
}

TEST(SetVideoMode, FillsTheModeFieldsFromTheBios) {
    FreshMachine();
    state.originX = 5, state.originY = 400;
    state.displayStartX = 3, state.displayStartY = 200;
    state.targetSegment = 0xE000;
    state.mappedBlock = 2;
    state.cursorStale = 0;
    const auto block = QueryBlock(kMode640x480x16);
    platform::ClearCallLog();

    SetVideoMode(kMode640x480x16);

    EXPECT_EQ(CurrentVbeMode(), kMode640x480x16);
    EXPECT_EQ(state.modeInfo, block);
    EXPECT_EQ(state.targetWidth, 640);
    EXPECT_EQ(state.targetHeight, 480);
    EXPECT_EQ(state.targetBytesPerLine, 1280);
    EXPECT_EQ(state.bitsPerPixel, 16);
    EXPECT_EQ(state.lastPageIndex, block[29]);
    EXPECT_GT(state.lastPageIndex, 0) << "16 MB hold many 640 x 480 pages";
    EXPECT_EQ(state.modeWidth, 640);
    EXPECT_EQ(state.modeHeight, 480);
    EXPECT_EQ(state.modeBytesPerLine, 1280);
    EXPECT_EQ(state.clip.left, 0);
    EXPECT_EQ(state.clip.top, 0);
    EXPECT_EQ(state.clip.right, 640);
    EXPECT_EQ(state.clip.bottom, 480);
    EXPECT_EQ(state.originX, 0);
    EXPECT_EQ(state.originY, 0);
    EXPECT_EQ(state.displayStartX, 0);
    EXPECT_EQ(state.displayStartY, 0);
    EXPECT_EQ(state.targetSegment, 0xA000);
    EXPECT_EQ(state.mappedBlock, 0xFFFF);
    EXPECT_EQ(state.cursorStale, 1);
    EXPECT_EQ(CountCalls(0x10, 0x4F07), 0u) << "the display start is not programmed";

    // The mouse handler is installed with the full mask, and the limits are the size itself.
    const auto handler = CallsOf(0x33, 0x000C);
    ASSERT_FALSE(handler.empty());
    EXPECT_EQ(handler.back().args[1], 0x7Fu);
    const auto horizontal = CallsOf(0x33, 0x0007);
    ASSERT_FALSE(horizontal.empty());
    EXPECT_EQ(horizontal.back().args[1], 0u);
    EXPECT_EQ(horizontal.back().args[2], 640u);
    const auto vertical = CallsOf(0x33, 0x0008);
    ASSERT_FALSE(vertical.empty());
    EXPECT_EQ(vertical.back().args[1], 0u);
    EXPECT_EQ(vertical.back().args[2], 480u);
}

// Modes the toolkit cannot draw in are refused before anything changes: the 4-bit planar modes
// of the standard table (1280 x 1024 has a pitch of 160 bytes, which drawn as one byte a pixel
// overlaps rows and runs past video memory on the last page), a planar 8-bit mode and a 12-bit
// one. The 640 x 480 x 16 mode set before stays, with its state.
TEST(SetVideoMode, RefusesModesTheToolkitCannotDrawIn) {
    platform::MachineConfig config;
    config.vbeModes = platform::StandardVbeModes(16u << 20);
    platform::VbeModeSpec planar8;
    planar8.number = 0x3F0, planar8.width = 640, planar8.height = 480;
    planar8.bitsPerPixel = 8, planar8.memoryModel = 3;
    platform::VbeModeSpec bits12 = planar8;
    bits12.number = 0x3F1, bits12.bitsPerPixel = 12, bits12.memoryModel = 6;
    config.vbeModes.push_back(planar8);
    config.vbeModes.push_back(bits12);
    const uint16_t refused[] = {0x102, 0x104, 0x106, 0x3F0, 0x3F1};
    for (const uint16_t mode : refused) {
        SCOPED_TRACE(::testing::Message() << std::hex << mode << "h");
        FreshMachine(config);
        std::array<uint8_t, 256> block{};
        ASSERT_EQ(platform::VbeModeInfo(mode, block.data()), 0x004F) << "the BIOS knows it";
        SetVideoMode(kMode640x480x16);
        const auto before = state.modeInfo;
        state.clip = ClipRect{1, 2, 3, 4};
        platform::ClearCallLog();

        SetVideoMode(mode);

        EXPECT_EQ(CurrentVbeMode(), kMode640x480x16);
        EXPECT_EQ(CountCalls(0x10, 0x4F02), 0u) << "no mode set";
        EXPECT_EQ(state.modeInfo, before);
        EXPECT_EQ(state.targetWidth, 640);
        EXPECT_EQ(state.targetBytesPerLine, 1280);
        EXPECT_EQ(state.bitsPerPixel, 16);
        EXPECT_EQ(state.clip.right, 3) << "the clip is kept";
    }
}

TEST(SetVideoMode, BankShiftFollowsTheWindowGranularity) {
    struct Case {
        uint16_t granularityKB;
        uint16_t bankShift;
    } cases[] = {
        {64, 0}, {32, 1}, {16, 2}, {8, 3}, {4, 4},
        {2, 5},  {1, 6},  {3, 5},  // not a power of two: the halving stops below it instead of
                                   // never ending
    };
    for (const Case& c : cases) {
        FreshMachine(WithGranularity(c.granularityKB));
        SetVideoMode(kMode320x200x16);
        EXPECT_EQ(state.bankShift, c.bankShift) << "granularity " << c.granularityKB << " KB";
    }
}

TEST(SetVideoMode, TheRememberedBankFollowsARealModeSwitch) {
    for (const uint16_t granularity : {64, 4}) {
        SCOPED_TRACE(::testing::Message() << "granularity " << granularity << " KB");
        FreshMachine(WithGranularity(granularity));
        SetVideoMode(kMode640x480x16);
        MapVesaBank(3);
        ASSERT_NE(state.currentBank, 0);

        // The same mode again: no switch, the adapter keeps its bank and so does the state.
        const uint16_t bank = state.currentBank;
        platform::ClearCallLog();
        SetVideoMode(kMode640x480x16);
        EXPECT_EQ(CountCalls(0x10, 0x4F02), 0u);
        EXPECT_EQ(state.currentBank, bank);
        detail::BankView()[7] = 0x11;
        EXPECT_EQ(test::Vram()[3 * 65536 + 7], 0x11);

        // Another mode: the adapter's windows come back at bank 0, and a later request for
        // block 3 has to program it again.
        SetVideoMode(kMode320x200x16);
        EXPECT_EQ(state.currentBank, 0);
        platform::ClearCallLog();
        MapVesaBank(3);
        EXPECT_EQ(CountCalls(0x10, 0x4F05), 2u);
        detail::BankView()[5] = 0x5A;
        EXPECT_EQ(test::Vram()[3 * 65536 + 5], 0x5A) << "the write reaches block 3";
    }
}

TEST(SetVideoMode, SwitchesThroughMode12h) {
    FreshMachine();
    platform::ClearCallLog();
    SetVideoMode(kMode320x200x16);
    std::vector<uint32_t> sets;  // BX of each 4F02h
    for (const auto& c : CallsOf(0x10, 0x4F02)) sets.push_back(c.args[0]);
    EXPECT_EQ(sets, (std::vector<uint32_t>{0x12, kMode320x200x16}))
        << "mode 12h first, then the mode itself without flag bits";
}

TEST(SetVideoMode, ARepeatedModeSetKeepsPagesAndAttributes) {
    FreshMachine();
    SetVideoMode(kMode320x200x16);
    state.drawPage = 2;
    state.shownPage = 1;
    state.translucency = 77;
    state.frameHandle = 4;
    state.capturePage = 9;
    state.originY = 400;
    state.clip = ClipRect{10, 10, 20, 20};

    SetVideoMode(kMode320x200x16);
    SetVideoMode(kMode320x200x16);

    EXPECT_EQ(state.drawPage, 2);
    EXPECT_EQ(state.shownPage, 1);
    EXPECT_EQ(state.translucency, 77);
    EXPECT_EQ(state.frameHandle, 4);
    EXPECT_EQ(state.capturePage, 9);
    EXPECT_EQ(state.originY, 0) << "the target is page 0 again";
    EXPECT_EQ(state.clip.right, 320);
    EXPECT_EQ(state.clip.bottom, 200);
}

TEST(SetVideoMode, StandardMode13h) {
    FreshMachine();
    SetVideoMode(kMode640x480x16);
    state.bankShift = 3;
    const auto modeInfo = state.modeInfo;
    platform::ClearCallLog();

    SetVideoMode(0x13);

    EXPECT_EQ(platform::BiosVideoMode(), 0x13);
    EXPECT_EQ(state.targetBytesPerLine, 320);
    EXPECT_EQ(state.targetWidth, 320);
    EXPECT_EQ(state.targetHeight, 200);
    EXPECT_EQ(state.modeBytesPerLine, 320);
    EXPECT_EQ(state.bitsPerPixel, 8);
    EXPECT_EQ(state.lastPageIndex, 0);
    EXPECT_EQ(state.bankShift, 3) << "kept";
    EXPECT_EQ(state.modeInfo, modeInfo) << "not queried";
    EXPECT_EQ(CountCalls(0x10, 0x4F01), 0u);
    EXPECT_EQ(CountCalls(0x10, 0x0013), 1u);
    EXPECT_EQ(state.clip.right, 320);
    EXPECT_EQ(state.clip.bottom, 200);

    platform::ClearCallLog();
    SetVideoMode(0x13);
    EXPECT_EQ(CountCalls(0x10, 0x0013), 0u) << "already in 13h: no BIOS mode set";
    ASSERT_FALSE(CallsOf(0x33, 0x000C).empty()) << "the handler is installed every time";
}

TEST(SetVideoMode, StandardMode13hWithoutVesa) {
    FreshMachine(NoVesa());
    SetVideoMode(0x13);
    EXPECT_EQ(platform::BiosVideoMode(), 0x13);
    EXPECT_EQ(state.targetWidth, 320);
    EXPECT_EQ(state.bitsPerPixel, 8);
}

}  // namespace
}  // namespace gfx

namespace gfx {
namespace {

// Modes whose one page fills 1 MB of video memory exactly, so that a single byte drawn past a
// page's end is a byte past video memory.
platform::MachineConfig ExactFitModes() {
    auto mode = [](uint16_t number, uint16_t w, uint16_t h, uint8_t bits, uint8_t model) {
        platform::VbeModeSpec m;
        m.number = number;
        m.width = w;
        m.height = h;
        m.bitsPerPixel = bits;
        m.memoryModel = model;
        if (bits > 8) {
            m.redSize = m.greenSize = m.blueSize = bits == 15 ? 5 : 8;
            if (bits == 16) m.greenSize = 6;
        }
        return m;
    };
    platform::MachineConfig config;
    config.videoMemoryKB = 1024;
    config.vbeModes = {mode(0x101, 1024, 1024, 8, 4), mode(0x102, 512, 1024, 16, 6),
                       mode(0x103, 512, 512, 32, 6), mode(0x104, 512, 682, 24, 6)};
    return config;
}

// A pixel format of another size than the mode's, asked for through the low-level call (or not
// asked for at all before a direct mode set), must not make fills run past video memory or a
// blend past its buffers: the mode keeps the pixel size of its depth.
TEST(SetPixelFormat, AModeKeepsThePixelSizeOfItsDepth) {
    struct Case {
        uint16_t mode;
        int format;  // -1: none asked for after the mode set
        uint16_t bytesPerPixel;
    } cases[] = {
        {0x101, 3, 1}, {0x101, 4, 1},  {0x101, -1, 1}, {0x102, 0, 2}, {0x102, 1, 2},
        {0x103, 0, 4}, {0x103, -1, 4}, {0x104, 3, 3},  {0x104, 0, 3}, {0x104, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.mode << " format " << c.format);
        FreshMachine(ExactFitModes());
        SetPixelFormat(c.mode == 0x101 ? 3 : 0);  // before the mode: anything
        ASSERT_EQ(DetectVesa(), -1);
        SetVideoMode(c.mode);
        if (c.format >= 0) SetPixelFormat(static_cast<uint16_t>(c.format));
        EXPECT_EQ(state.bytesPerPixel, c.bytesPerPixel);

        Clear(0xFFFFFFFF);
        FillBox(-100, -100, 3000, 3000, 0x00FFFFFF);
        const uint8_t* spare = platform::detail::VideoBytes() + platform::VideoMemory().size();
        EXPECT_TRUE(std::all_of(spare, spare + 65536, [](uint8_t b) { return b == 0; }))
            << "nothing in the guard after video memory";
        MapVesaBank(16);  // the first block past the 1 MB: the emulator's spare bank
        const uint8_t* beyond = platform::SegmentWindow(platform::kVesaSegment);
        EXPECT_TRUE(std::all_of(beyond, beyond + 65536, [](uint8_t b) { return b == 0; }))
            << "nothing in a bank past video memory";

        // Buffers of exactly the size GetImageBufferSize gives for 3 x 2 pixels.
        std::vector<uint8_t> top(GetImageBufferSize(3, 2), 0x80), bottom(top.size(), 0x10);
        const int16_t header[2] = {2, 1};
        std::memcpy(top.data(), header, 4);
        std::memcpy(bottom.data(), header, 4);
        BlendImageBuffer(128, top.data(), bottom.data());
        EXPECT_EQ(top.size(), 4u + 6u * c.bytesPerPixel);
    }
}

}  // namespace
}  // namespace gfx
