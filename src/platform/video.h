#pragma once
// Inside the emulated video adapter: what its four files (vbe.cpp, video_bios.cpp, ports.cpp,
// display.cpp) share. The adapter is in one of two states: a standard BIOS mode (text, CGA,
// planar or 13h) or a mode of the VBE table; switching to either resets the other.

#include <cstdint>
#include <span>

#include "platform/platform.h"

namespace platform::detail {

// The video BIOS ROM at C000h:0000: fixed places of its strings and tables.
constexpr uint16_t kVideoRomSegment = 0xC000;
constexpr uint16_t kRomOemString = 0x0010;
constexpr uint16_t kRomVendorName = 0x0040;
constexpr uint16_t kRomProductName = 0x0060;
constexpr uint16_t kRomProductRevision = 0x0080;
constexpr uint16_t kRomOffset8x8 = 0x0100;   // 128 characters x 8 bytes
constexpr uint16_t kRomOffset8x14 = 0x0500;  // 256 characters x 14 bytes
constexpr uint16_t kRomOffset8x16 = 0x1300;  // 256 characters x 16 bytes
constexpr uint16_t kRomModeList = 0x2300;    // the VBE mode numbers, FFFFh at the end

constexpr uint32_t FarPointer(uint16_t segment, uint16_t offset) {
    return (static_cast<uint32_t>(segment) << 16) | offset;
}

// vbe.cpp: video memory, the VBE mode in force, banks and display start.
uint8_t* VideoBytes();  // the configured bytes, then the guard area
void ClearVideoMemory();
void LeaveVbeMode();                 // a standard mode was set: banks and display start back to 0
const VbeModeSpec* ActiveVbeMode();  // nullptr while a standard mode is set
uint16_t DisplayStartX();
uint16_t DisplayStartY();
uint16_t BytesPerScanLine(const VbeModeSpec& mode);

// video_bios.cpp: the ROM and the standard modes.
void ResetVideoBios(std::span<const VbeModeSpec> modes);  // builds and maps the ROM, mode 03h
bool SetStandardMode(uint8_t mode, bool clearMemory);     // false: not a mode this BIOS knows
void EnterVbeMode();                                      // BiosVideoMode answers FFh from now
uint8_t StandardMode();                                   // FFh while a VBE mode is set
const uint8_t* RomFont8x16();

// ports.cpp: the DAC back to its power-on colours.
void ResetDac();

}  // namespace platform::detail
