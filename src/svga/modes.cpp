// The display-mode module: choosing a VBE mode by resolution and depth, the textual list of the
// adapter's modes, the resolution entry points and the return to the text screen.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "svga/svga.h"

namespace svga {

namespace {

using ModeBlock = platform::VbeModeBlock;

constexpr uint16_t kFirstMode = 0x100;
constexpr uint16_t kLastMode = 0x400;
constexpr uint16_t kStandardMode13h = 0x13;

uint16_t pixelFormatIndex = 0;
// The search and the list each query into a block of their own.
ModeBlock searchBlock{};
ModeBlock listBlock{};

// Queries a mode into a block that holds nothing of an earlier answer, so that a mode the BIOS
// does not know reads as all zero.
const ModeBlock& QueryMode(uint16_t mode, ModeBlock& block) {
    block = ModeBlock{};
    platform::VbeModeInfo(mode, block);
    return block;
}

[[noreturn]] void VesaNotSupported() {
    RestoreTextScreen();
    platform::PrintFatalLine("VESA not supported");
    platform::WaitKey();
    platform::EndProgram(1);
}

}  // namespace

void ResetSvga() {
    pixelFormatIndex = 0;
    searchBlock = ModeBlock{};
    listBlock = ModeBlock{};
}

uint16_t GetPixelFormatIndex() {
    return pixelFormatIndex;
}

void SetColorDepth(int16_t& bits) {
    if (!gfx::IsFormatDepth(bits)) return;
    pixelFormatIndex = static_cast<uint16_t>(gfx::FormatOfDepth(static_cast<uint32_t>(bits)));
    gfx::SetPixelFormat(pixelFormatIndex);
}

void FindAndSetMode(int16_t& width, int16_t& height, int16_t& bits) {
    if (gfx::DetectVesa() == 0) VesaNotSupported();

    if (!gfx::IsFormatDepth(bits)) bits = -1;
    // The channel sizes a mode of the depth has; an indexed format has none to compare.
    const gfx::FormatInfo& format =
        gfx::Describe(gfx::FormatOfDepth(static_cast<uint32_t>(std::max<int16_t>(bits, 0))));
    const bool indexed = bits != -1 && format.Indexed();
    const uint8_t red = format.red.bits, green = format.green.bits, blue = format.blue.bits;
    SetColorDepth(bits);

    const auto w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
    bool found = false;
    uint16_t mode = kFirstMode;
    for (; mode <= kLastMode; ++mode) {
        const ModeBlock& f = QueryMode(mode, searchBlock);
        if (f.xResolution == 0 || f.xResolution != w || f.yResolution != h) continue;
        if (indexed) {
            // Packed pixel and above; text, CGA, Hercules and planar modes are passed over.
            found = f.bitsPerPixel == 8 && f.memoryModel >= 4;
        } else {
            found = f.bitsPerPixel == bits && f.redMaskSize == red && f.greenMaskSize == green &&
                    f.blueMaskSize == blue;
        }
        if (found) break;
    }

    if (!found) {
        if (width == 320 && height == 200 && bits == 8) {
            mode = kStandardMode13h;
        } else {
            RestoreTextScreen();
            platform::PrintFatalLine("VESA: Mode not found");
            platform::EndProgram(1);
        }
    }
    gfx::SetVideoMode(mode);
    gfx::SelectRomFont(1);
}

std::string DescribeVesaMode(int16_t& index) {
    if (gfx::DetectVesa() == 0) VesaNotSupported();

    int16_t count = 0;
    for (uint16_t mode = kFirstMode; mode <= kLastMode; ++mode) {
        const ModeBlock& f = QueryMode(mode, listBlock);
        const uint8_t b = f.bitsPerPixel;
        if (b != 4 && b != 8 && b != 15 && b != 16 && b != 24 && b != 32) continue;
        if (count == index) {
            char text[48];
            std::snprintf(text, sizeof text, "%ux%u %u Bits (%Xh)", unsigned{f.xResolution},
                          unsigned{f.yResolution}, unsigned{b}, unsigned{mode});
            return text;
        }
        ++count;
    }
    return "";
}

void RestoreTextScreen() {
    platform::MouseSetHandler(0, nullptr);
    // Through the 320 x 200 four-colour screen to the text screen, then 40 and 80 columns, so
    // that the BIOS's text state is set afresh.
    platform::BiosSetVideoMode(0x04);
    platform::BiosSetVideoMode(0x03);
    platform::SetTextMode(40);
    platform::SetTextMode(80);
}

namespace {

void SetResolution(int16_t w, int16_t h, int16_t& bits) {
    FindAndSetMode(w, h, bits);
}

// The three low resolutions use the 8 x 8 ROM font, the rest keep the 8 x 16 one.
void SetLowResolution(int16_t w, int16_t h, int16_t& bits) {
    FindAndSetMode(w, h, bits);
    gfx::SelectRomFont(0);
}

}  // namespace

void SetMode320x200(int16_t& bits) {
    SetLowResolution(320, 200, bits);
}
void SetMode320x240(int16_t& bits) {
    SetLowResolution(320, 240, bits);
}
void SetMode320x400(int16_t& bits) {
    SetLowResolution(320, 400, bits);
}
void SetMode320x480(int16_t& bits) {
    SetResolution(320, 480, bits);
}
void SetMode400x300(int16_t& bits) {
    SetResolution(400, 300, bits);
}
void SetMode512x384(int16_t& bits) {
    SetResolution(512, 384, bits);
}
void SetMode640x350(int16_t& bits) {
    SetResolution(640, 350, bits);
}
void SetMode640x400(int16_t& bits) {
    SetResolution(640, 400, bits);
}
void SetMode640x480(int16_t& bits) {
    SetResolution(640, 480, bits);
}
void SetMode720x480(int16_t& bits) {
    SetResolution(720, 480, bits);
}
void SetMode720x576(int16_t& bits) {
    SetResolution(720, 576, bits);
}
void SetMode800x600(int16_t& bits) {
    SetResolution(800, 600, bits);
}
void SetMode1024x768(int16_t& bits) {
    SetResolution(1024, 768, bits);
}
void SetMode1152x864(int16_t& bits) {
    SetResolution(1152, 864, bits);
}
void SetMode1280x960(int16_t& bits) {
    SetResolution(1280, 960, bits);
}
void SetMode1280x1024(int16_t& bits) {
    SetResolution(1280, 1024, bits);
}
void SetMode1600x1200(int16_t& bits) {
    SetResolution(1600, 1200, bits);
}
void SetMode1920x1080(int16_t& bits) {
    SetResolution(1920, 1080, bits);
}
void SetMode1920x1200(int16_t& bits) {
    SetResolution(1920, 1200, bits);
}
void SetMode1920x1440(int16_t& bits) {
    SetResolution(1920, 1440, bits);
}
void SetMode2048x1536(int16_t& bits) {
    SetResolution(2048, 1536, bits);
}

}  // namespace svga
