#pragma once
// Inside the platform: how the services of the emulated PC share the machine. Each service keeps
// its own state record at file scope and a Reset function that ResetMachine calls in turn.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/platform.h"

namespace platform::detail {

// Per-service resets, called by ResetMachine with the new configuration.
void ResetVideo(const MachineConfig& config);  // vbe.cpp: video memory, VBE and video BIOS
void ResetPorts(const MachineConfig& config);
void ResetEms(const MachineConfig& config);
void ResetMouse(const MachineConfig& config);
void ResetDos(const MachineConfig& config);
void ResetConsole(const MachineConfig& config);

// dos.cpp: whether files are opened through the kernel's openat2 guard where the build and the
// kernel have it (the default), or always by the walk that stands in for it elsewhere; the tests
// run the sandbox cases both ways.
void UseKernelFileGuard(bool use);
// The walk: opens `relative` beneath the directory `root` (an open descriptor) with open(2)'s
// `flags` and `mode`, following relative links only while they stay beneath it and no absolute
// link at all; -1 with errno (EXDEV for a way out, ELOOP for too many links) otherwise.
int OpenWalking(int root, const std::filesystem::path& relative, int flags, mode_t mode);

// Called at the entry of every service (not of SegmentWindow or RealPointer): lets the host
// pump its events at its own pace, which is when pointer events reach the mouse handler.
void Service();
/// A fatal line or run-time error on standard error, through the host when it reports them.
void ReportFatal(std::string_view text);

// Appends a call to the log when the configuration asks for one.
void Record(uint8_t vector, uint16_t function, uint32_t bx = 0, uint32_t cx = 0, uint32_t dx = 0,
            uint32_t extra = 0);

const HostHooks& Hooks();

// The time the clocks have been held (HoldClocks) in this run (ports.cpp).
std::chrono::steady_clock::duration HeldTime();

// Real-mode regions owned by the platform itself (video BIOS ROM, EMS driver header).
void MapFixedRegion(uint16_t segment, uint8_t* bytes, uint32_t size);

// The `length` bytes from segment:offset when they lie wholly inside one region (one window, one
// fixed region or one buffer given to MapConventional), so that a copy of the run touches nothing
// beside it; nullptr otherwise. A run to be written must not lie in a fixed region: the ROM and
// the driver header are read-only, as on the real machine.
uint8_t* RealRun(uint16_t segment, uint16_t offset, uint32_t length, bool write);

// The EMS page frame, for SegmentWindow and RealPointer (ems.cpp).
uint16_t EmsFrameSegment();  // 0 when no manager is installed
uint8_t* EmsFrame();

// The VESA window at A000h: video memory from the bank of window A (vbe.cpp).
uint8_t* VesaWindow();

// The text screen is shown while a text mode is set (video_bios.cpp); the console writes it.
bool TextModeActive();
void ClearTextScreen(uint8_t columns);

}  // namespace platform::detail
