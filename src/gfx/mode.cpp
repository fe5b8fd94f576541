// VESA detection and the mode set: the drawing library's side of choosing a video mode. The
// mode search itself lives in the svga module.

#include <cstring>

#include "gfx/internal.h"

namespace gfx {

namespace {

constexpr uint16_t kStandardMode13h = 0x13;
constexpr uint16_t kVgaMode12h = 0x12;

// log2(64 / granularity): the halvings that take 64 KB down to the window granularity. For a
// granularity that is not a power of two from 1 to 64 the halving stops at the first value not
// above it (and at 1), where a search for an exact match would never end.
uint16_t BankShiftFor(uint16_t granularityKB) {
    uint16_t v = 64, n = 0;
    while (v > granularityKB && v > 1) {
        v = static_cast<uint16_t>(v / 2);
        ++n;
    }
    return n;
}

// The toolkit draws in packed-pixel and direct-colour modes of 8, 15, 16, 24 and 32 bits per
// pixel whose rows hold the whole width. Any other mode (the 4-bit planar ones above all) would
// be drawn as bytes it does not have: rows would overlap and the last page run past video
// memory.
bool Drawable(const platform::VbeModeBlock& block) {
    constexpr uint8_t kPlanarModel = 3;
    const uint8_t bits = block.bitsPerPixel;
    if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
    if (block.memoryModel == kPlanarModel) return false;
    const uint32_t rowBytes = uint32_t{block.xResolution} * ((bits + 7u) / 8u);
    return block.bytesPerScanLine >= rowBytes;
}

}  // namespace

int16_t DetectVesa() {
    platform::VbeControllerInfo(state.vbeInfo.data());
    uint32_t signature = 0;
    std::memcpy(&signature,
                platform::ReadVbeBlock<platform::VbeControllerBlock>(state.vbeInfo).signature, 4);
    // A VBE BIOS writes "VESA" (41534556h), which is below the pre-filled "ASEV" (56455341h).
    return signature < 0x56455341u ? int16_t{-1} : int16_t{0};
}

void SetVideoMode(uint16_t mode) {
    // The block goes into modeInfo only for a mode that is taken.
    platform::VbeModeBlock block{};
    if (mode != kStandardMode13h) {
        platform::VbeModeInfo(mode, block);
        if (!Drawable(block)) return;
    }
    state.cursorStale = 1;
    state.originX = state.originY = 0;
    state.displayStartX = state.displayStartY = 0;

    if (mode == kStandardMode13h) {
        uint16_t current = 0;
        platform::VbeCurrentMode(current);
        if (current != kStandardMode13h) {
            platform::BiosSetVideoMode(kStandardMode13h);
            state.currentBank = 0;  // a mode switch leaves the adapter's windows at bank 0
        }
        state.targetBytesPerLine = 320;
        state.targetWidth = 320;
        state.targetHeight = 200;
        state.bitsPerPixel = 8;
        state.lastPageIndex = 0;
    } else {
        state.modeInfo = platform::VbeBlockBytes(block);
        state.targetBytesPerLine = block.bytesPerScanLine;
        state.targetWidth = block.xResolution;
        state.targetHeight = block.yResolution;
        state.bitsPerPixel = block.bitsPerPixel;
        state.lastPageIndex = block.numberOfImagePages;

        uint16_t current = 0;
        platform::VbeCurrentMode(current);
        if (current != mode) {
            // Through the 640 x 480 VGA mode first, so that the adapter starts from a known state.
            platform::VbeSetMode(kVgaMode12h);
            platform::VbeCurrentMode(current);
            if (current != 0x000C) platform::BiosSetVideoMode(kVgaMode12h);
            platform::VbeSetMode(mode);
            // The adapter comes out of a mode switch with its windows at bank 0; the remembered
            // bank has to agree or MapVesaBank would skip a needed switch.
            state.currentBank = 0;
        }
        state.bankShift = BankShiftFor(block.winGranularity);
    }

    detail::SetPixelFormatOfMode();
    state.clip = ClipRect{0, 0, static_cast<int16_t>(state.targetWidth),
                          static_cast<int16_t>(state.targetHeight)};
    state.modeWidth = state.targetWidth;
    state.modeHeight = state.targetHeight;
    state.modeBytesPerLine = state.targetBytesPerLine;

    platform::MouseSetHandler(0x007F, HandleMouseEvent);
    platform::MouseHorizontalLimits(0, state.targetWidth);
    platform::MouseVerticalLimits(0, state.targetHeight);

    state.targetSegment = platform::kVesaSegment;
    state.mappedBlock = kNone;
}

}  // namespace gfx
