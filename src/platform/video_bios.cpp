// The video BIOS of the emulated adapter: its ROM at C000h (identification strings, the VBE mode
// list and the three ROM fonts), the standard mode set (AH = 00h) and the font information
// (AX = 1130h).

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/video.h"

namespace platform::detail {

// Generated from src/platform/fonts/*.txt by glyphc.
extern const uint8_t kRomFont8x8[1024];
extern const uint8_t kRomFont8x14[3584];
extern const uint8_t kRomFont8x16[4096];

namespace {

constexpr uint8_t kVbeModeSet = 0xFF;
constexpr uint32_t kRomLimit = 0x10000;  // the ROM is addressed within one segment

struct VideoBiosState {
    std::vector<uint8_t> rom;
    uint8_t mode = 0x03;
};

VideoBiosState bios;

void PutString(uint16_t offset, std::string_view text) {
    std::memcpy(bios.rom.data() + offset, text.data(), text.size());
    bios.rom[offset + text.size()] = 0;
}

void PutWord(uint32_t offset, uint16_t value) {
    bios.rom[offset] = static_cast<uint8_t>(value);
    bios.rom[offset + 1] = static_cast<uint8_t>(value >> 8);
}

bool KnownMode(uint8_t mode) {
    return mode <= 0x05 || mode == 0x12 || mode == 0x13;
}

}  // namespace

void ResetVideoBios(std::span<const VbeModeSpec> modes) {
    // The list ends with FFFFh and must stay inside the ROM's segment.
    const size_t listed = std::min<size_t>(modes.size(), (kRomLimit - kRomModeList) / 2 - 1);
    const uint32_t used = kRomModeList + 2 * static_cast<uint32_t>(listed + 1);
    const uint32_t size = (used + 511) / 512 * 512;  // whole 512-byte ROM blocks
    bios.rom.assign(size, 0);
    bios.rom[0] = 0x55;  // option ROM signature and length in 512-byte blocks
    bios.rom[1] = 0xAA;
    bios.rom[2] = static_cast<uint8_t>(std::min<uint32_t>(size / 512, 0xFF));
    PutString(kRomOemString, "Voranth Virtual SVGA");
    PutString(kRomVendorName, "Voranth");
    PutString(kRomProductName, "Virtual SVGA");
    PutString(kRomProductRevision, "1.00");
    std::memcpy(bios.rom.data() + kRomOffset8x8, kRomFont8x8, sizeof kRomFont8x8);
    std::memcpy(bios.rom.data() + kRomOffset8x14, kRomFont8x14, sizeof kRomFont8x14);
    std::memcpy(bios.rom.data() + kRomOffset8x16, kRomFont8x16, sizeof kRomFont8x16);
    for (size_t i = 0; i < listed; ++i) PutWord(kRomModeList + 2 * i, modes[i].number);
    PutWord(kRomModeList + 2 * listed, 0xFFFF);
    MapFixedRegion(kVideoRomSegment, bios.rom.data(), size);
    bios.mode = 0x03;
}

bool SetStandardMode(uint8_t mode, bool clearMemory) {
    if (!KnownMode(mode)) return false;
    bios.mode = mode;
    LeaveVbeMode();
    ResetDac();
    if (clearMemory) ClearVideoMemory();
    if (mode <= 0x01) ClearTextScreen(40);
    if (mode == 0x02 || mode == 0x03) ClearTextScreen(80);
    return true;
}

void EnterVbeMode() {
    bios.mode = kVbeModeSet;
}

uint8_t StandardMode() {
    return bios.mode;
}

bool TextModeActive() {
    return bios.mode <= 0x03;
}

const uint8_t* RomFont8x16() {
    return bios.rom.data() + kRomOffset8x16;
}

}  // namespace platform::detail

namespace platform {

void BiosSetVideoMode(uint8_t mode) {
    detail::Service();
    detail::Record(0x10, mode);
    detail::SetStandardMode(mode, true);  // a mode this BIOS does not know changes nothing
}

uint8_t BiosVideoMode() {
    detail::Service();
    detail::Record(0x10, 0x0F00);
    return detail::StandardMode();
}

FontInfo BiosFontInfo(uint8_t selector) {
    detail::Service();
    detail::Record(0x10, 0x1130, static_cast<uint32_t>(selector) << 8);
    FontInfo info;
    info.rowsMinusOne = 24;
    uint16_t offset = 0;
    switch (selector) {
        case 0x02:
            offset = detail::kRomOffset8x14, info.bytesPerChar = 14;
            break;
        case 0x03:
            offset = detail::kRomOffset8x8, info.bytesPerChar = 8;
            break;
        case 0x06:
            offset = detail::kRomOffset8x16, info.bytesPerChar = 16;
            break;
        default:  // no table of that kind: the character height of the text screen, no pointer
            info.bytesPerChar = 16;
            return info;
    }
    info.segment = detail::kVideoRomSegment;
    info.offset = offset;
    info.table = RealPointer(info.segment, info.offset);
    return info;
}

}  // namespace platform
