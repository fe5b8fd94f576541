// EMS layers: allocation (the module's and another program's), release, layer definition and
// selection, layers and raw handles as drawing targets (any size, rows too long for the pages,
// released handles), drawing into them, layer blits and captures of every kind, the core copies
// with their bounce buffer, the page frame mapped behind the module's back, and transfers
// between files and handles. A call writes only the handles it was given (handles.h); nothing
// lands past video memory; the driver's name stays, so the manager is still found.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ems/ems.h"
#include "gfx/gfx.h"
#include "handles.h"
#include "input.h"
#include "machine.h"
#include "platform/platform.h"
#include "svga/svga.h"
#include "toolkit/toolkit.h"
#include "video_guard.h"

namespace {

// The input's first byte picks the depth by its remainder: 7 % 5 = 2 gives 16 bits. Even the
// deepest mode fits the 256 KB configured below, as 320 x 200 x 4 is 256000 of 262144 bytes.
const int16_t kDepths[] = {8, 15, 16, 24, 32};

// A size in pixels: mostly small, sometimes around a 64 KB block or a page, sometimes anything.
int16_t Extent(fuzzing::Input& in) {
    // This byte picks the range and, from 48 up, is itself the source of the size. One value in
    // sixteen gives any signed 16 bits, so zero and negative sizes occur; the next 32 values give
    // 0 to 1099; the rest give 0 to 79 without reading more, as 200 % 80 = 40.
    const uint8_t how = in.Byte();
    if (how < 16) return in.Signed();
    if (how < 48) return static_cast<int16_t>(in.Word() % 1100);
    return static_cast<int16_t>(how % 80);
}

// A byte count or offset. One time in 32 it is any 32-bit value, negative ones included; otherwise
// a word times 1 to 4, at most 262140. With how = 11 the factor is 1 + 3 = 4, so a word of 16384
// becomes 65536.
int32_t Bytes(fuzzing::Input& in) {
    const uint8_t how = in.Byte();
    if (how < 8) return static_cast<int32_t>(in.Long());
    return static_cast<int32_t>(in.Word()) * (1 + how % 4);
}

// Must depend on nothing but its bytes, because RunChecked may run the same input again later and
// compare what the machine holds. Whatever outlives a call therefore has to be reset here, before
// the first step: the disk file, the host hooks, the machine and the toolkit.
void RunInput(const uint8_t* data, size_t size) {
    fuzzing::Input in{data, size};
    static const platform::MachineConfig config = [] {
        platform::MachineConfig c;
        c.dosDirectory = fuzzing::ProcessDirectory().string();
        c.videoMemoryKB = 256;
        c.emsPages = 48;
        c.vbeModes = platform::StandardVbeModes(256 * 1024);
        return c;
    }();
    // The disk is part of the machine too: a file an earlier input saved must not be there.
    std::error_code ignored;
    std::filesystem::remove(fuzzing::ProcessDirectory() / "LAYER.BIN", ignored);
    platform::SetHostHooks({});
    platform::ResetMachine(config);
    toolkit::ResetToolkit();
    const int16_t bits = kDepths[in.Byte() % std::size(kDepths)];
    if (!fuzzing::SetModeDirectly(config.vbeModes, 320, 200, bits)) return;

    fuzzing::Handles handles;
    // Steps share this buffer, so a layer copy may find in it what an earlier step left. It starts
    // zeroed for every input, which keeps a replay identical.
    std::vector<uint8_t> bounce(ems::kBounceBufferSize);
    std::vector<uint8_t> row(4 * 1200);
    // The end of the input is tested only between steps; within a step missing bytes read as zero.
    // With two bytes left, they go into the colour, the operation byte is 0, and the step becomes
    // an allocation of 0 bytes.
    for (int step = 0; step < 32 && in.More(); ++step) {
        // Read in every step, also where the operation has no use for it, so the operation is
        // always chosen by the step's fifth byte.
        const gfx::ColorValue color = in.Long();
        // The result is ignored: a call may rightly end the emulated program, and that ends just
        // this step. Operands it had not yet read stay in the stream, and the next step takes its
        // colour from there.
        fuzzing::Run([&] {
            switch (in.Byte() % 22) {
                case 0: {
                    const int16_t h = ems::AllocateEms(Bytes(in));
                    // Only a positive result is recorded as a handle. The flag tells the two
                    // sources apart: false for the module's own allocation, true for a block taken
                    // straight from the manager in case 1.
                    if (h > 0) handles.Opened(static_cast<uint16_t>(h), false);
                    break;
                }
                case 1: {
                    uint16_t h = 0;
                    // Asks for 1 to 6 pages, never 0. The machine has 48, so later requests can
                    // fail, and then h holds no handle to record.
                    if (platform::EmsAllocate(1 + in.Byte() % 6, h) == platform::kEmsOk) {
                        handles.Opened(h, true);
                    }
                    break;
                }
                case 2: {
                    const uint16_t h = handles.Pick(in);
                    // Has to come before the release, since afterwards the block's contents can no
                    // longer be compared.
                    handles.CheckIntact(h);
                    ems::ReleaseEms(static_cast<int16_t>(h));
                    break;
                }
                case 3: {
                    const uint16_t h = handles.Pick(in);
                    // Separate locals fix the order in which the bytes are read: declarators are
                    // initialised from left to right, while the order of a call's arguments is
                    // unspecified.
                    const int16_t maxX = Extent(in), maxY = Extent(in);
                    ems::DefineLayer(static_cast<int16_t>(h), maxX, maxY,
                                     static_cast<int16_t>(in.Byte() % 8));
                    break;
                }
                case 4:
                    ems::SelectLayer(static_cast<int16_t>(in.Byte() % 10 - 1));
                    break;
                case 5: {
                    const uint16_t h = handles.Pick(in);
                    const int16_t w = Extent(in), hh = Extent(in);
                    // The size is drawn independently of the block's pages, so it may not fit
                    // them. The target stays selected for later steps, which is why drawing cases
                    // call TargetMayWrite first.
                    ems::SetEmsTarget(static_cast<int16_t>(h), w, hh);
                    break;
                }
                case 6:
                    gfx::SelectPage(static_cast<int16_t>(in.Byte() % 3));
                    break;
                case 7: {
                    const int16_t x1 = in.Near(320), y1 = in.Near(200);
                    const int16_t x2 = in.Near(320), y2 = in.Near(200);
                    // Announced before the call, because a draw that ends the program may already
                    // have written part of its pixels.
                    handles.TargetMayWrite();
                    if (in.Byte() % 2) {
                        gfx::FillBox(x1, y1, x2, y2, color);
                    } else {
                        gfx::DrawLine(x1, y1, x2, y2, color, in.Word());
                    }
                    break;
                }
                case 8:
                    handles.TargetMayWrite();
                    if (in.Byte() % 2) {
                        gfx::PutPixel(in.Near(320), in.Near(200), color);
                    } else {
                        gfx::Clear(color);
                    }
                    break;
                case 9:
                    gfx::SetClip(in.Near(320), in.Near(200), in.Near(320), in.Near(200));
                    break;
                case 10:
                    gfx::SetTranslucency(in.Byte() < 128 ? in.Byte() % 2 : in.Word());
                    gfx::state.transparentKey = in.Byte() < 128 ? -1 : static_cast<int32_t>(color);
                    break;
                case 11: {
                    // Only the current target is announced. The handle picked below is the source
                    // and is merely read, unless it happens to be the target as well.
                    handles.TargetMayWrite();
                    const int16_t x = in.Near(320), y = in.Near(200);
                    const auto h = static_cast<int16_t>(handles.Pick(in));
                    switch (in.Byte() % 3) {
                        case 0:
                            ems::DrawLayer(x, y, h);
                            break;
                        case 1: {
                            const int16_t a = Extent(in), b = Extent(in), c = Extent(in);
                            ems::DrawLayerRect(x, y, h, a, b, c, Extent(in));
                            break;
                        }
                        case 2:
                            ems::DrawLayerFrame(x, y, h, static_cast<int16_t>(in.Byte() % 6 - 1));
                            break;
                    }
                    break;
                }
                case 12: {
                    const uint16_t h = handles.Pick(in);
                    // The reverse of case 11: the picked handle receives the pixels and the
                    // drawing target is read.
                    handles.MayWrite(h);
                    const int16_t a = in.Near(320), b = in.Near(200);
                    const int16_t c = in.Near(320), d = in.Near(200);
                    switch (in.Byte() % 4) {
                        case 0:
                            ems::CaptureLayer(a, b, static_cast<int16_t>(h));
                            break;
                        case 1:
                            ems::CaptureRect(a, b, c, d, static_cast<int16_t>(h));
                            break;
                        case 2: {
                            const int16_t lx = Extent(in), ly = Extent(in);
                            ems::CaptureRectAt(lx, ly, static_cast<int16_t>(h), a, b, c, d);
                            break;
                        }
                        case 3:
                            ems::CaptureLayerFrame(a, b, static_cast<int16_t>(h),
                                                   static_cast<int16_t>(in.Byte() % 6 - 1));
                            break;
                    }
                    break;
                }
                case 13: {
                    handles.TargetMayWrite();
                    // One time in eight the offset is any 32-bit value, possibly negative;
                    // otherwise it is 0 to 65535.
                    const int32_t offset = in.Byte() < 32 ? static_cast<int32_t>(in.Long())
                                                          : static_cast<int32_t>(in.Word());
                    const int16_t x = in.Near(320), y = in.Near(200);
                    const auto h = static_cast<int16_t>(handles.Pick(in));
                    const int16_t a = Extent(in), b = Extent(in), c = Extent(in), d = Extent(in);
                    ems::LayerToTarget(offset, x, y, h, a, b, c, d, bounce.data());
                    break;
                }
                case 14: {
                    const int32_t offset = in.Byte() < 32 ? static_cast<int32_t>(in.Long())
                                                          : static_cast<int32_t>(in.Word());
                    const int16_t x = in.Near(320), y = in.Near(200);
                    const uint16_t h = handles.Pick(in);
                    handles.MayWrite(h);
                    const int16_t a = Extent(in), b = Extent(in), c = Extent(in), d = Extent(in);
                    const int16_t mx = Extent(in), my = Extent(in);
                    ems::TargetToLayer(offset, x, y, static_cast<int16_t>(h), a, b, c, d, mx, my,
                                       bounce.data());
                    break;
                }
                case 15: {
                    const int16_t y = in.Near(200), x1 = in.Near(320), x2 = in.Near(320);
                    // Room for every pixel from x1 to x2: those left of the target keep
                    // their place in the row.
                    const uint32_t need = static_cast<uint32_t>(std::abs(int32_t{x2} - x1) + 1) *
                                          gfx::state.bytesPerPixel;
                    // The span is inclusive and x1 may exceed x2, hence the absolute difference
                    // plus one. From -32 to 351 at 4 bytes it is 384 x 4 = 1536 and fits the
                    // initial 4800; from -32768 to 32767 it is 262144 and the buffer grows,
                    // staying larger for later steps.
                    if (need > row.size()) row.resize(need);
                    ems::ReadTargetRow(y, x1, x2, row.data());
                    break;
                }
                case 16: {
                    const uint16_t h = handles.Pick(in);
                    const int32_t position = in.Byte() < 16 ? in.Signed() : in.Word() % 300;
                    // The remainder keeps its sign, so a negative count stays negative. The
                    // largest, 69999, goes past a 64 KB block.
                    const int32_t offset = Bytes(in), count = Bytes(in) % 70000;
                    if (in.Byte() % 2) {
                        ems::SaveEmsToFile("LAYER.BIN", static_cast<int16_t>(h), position, offset,
                                           count);
                    } else {
                        // Needed for loading only, as saving just reads the handle. The file was
                        // deleted at the start, so there is something to load only after an
                        // earlier step of this input has saved it.
                        handles.MayWrite(h);
                        ems::LoadFileToEms("LAYER.BIN", static_cast<int16_t>(h), position, offset,
                                           count);
                    }
                    break;
                }
                case 17: {
                    // Both picks may give the same handle, which makes this a copy of a block onto
                    // itself.
                    const uint16_t from = handles.Pick(in), to = handles.Pick(in);
                    handles.MayWrite(to);
                    ems::CopyEmsToEms(static_cast<int16_t>(from), static_cast<int16_t>(to),
                                      Bytes(in));
                    break;
                }
                case 18: {
                    // The program maps the frame itself: the module must not draw through it.
                    ems::MapEmsPage(static_cast<int16_t>(handles.Pick(in)),
                                    static_cast<int16_t>(in.Byte() % 5),
                                    static_cast<int16_t>(in.Byte() % 12));
                    break;
                }
                case 19:
                    // Straight to the manager, as a program may; it then has to tell the module,
                    // whose drawing keeps using the block it mapped last.
                    platform::EmsMapPage(in.Byte() % 4, in.Byte() % 12, handles.Pick(in));
                    ems::ForgetEmsMapping();
                    break;
                case 20: {
                    handles.TargetMayWrite();
                    gfx::SelectRomFont(in.Byte() % 3);
                    // Up to 12 raw input bytes. A zero among them ends the drawn text early, since
                    // it is passed as a C string.
                    const std::string text = in.Text(12);
                    gfx::DrawText(in.Near(320), in.Near(200), text.c_str(), color,
                                  in.Byte() < 128 ? gfx::kNoColor : in.Long());
                    break;
                }
                case 21:
                    // As in case 2, the contents must be checked while the blocks still exist.
                    handles.CheckAll();
                    ems::ReleaseAllEms();
                    break;
            }
        });
        // Stands outside Run, so it is reached even when the step was cut short by an end of the
        // program.
        handles.Sync();
    }
    // Covers the handles that are still open after the last step, which no release has checked.
    handles.CheckAll();
    FUZZ_CHECK(fuzzing::NothingPastVideoMemory());
    // The driver's name is where detection looks for it (detection itself also needs a free
    // page, which the input may have used up).
    uint16_t driver = 0, entry = 0;
    // Interrupt 67h is the expanded-memory manager's. Only the segment of its vector is used: the
    // driver's header starts there, with the eight-character name at offset 0Ah and no terminating
    // zero.
    platform::DosGetVector(0x67, driver, entry);
    FUZZ_CHECK(std::memcmp(platform::RealPointer(driver, 0x0A), "EMMXXXX0", 8) == 0);
}

}  // namespace

// A failed check aborts the process, so the return value carries no verdict; 0 is what libFuzzer
// expects from an ordinary run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::RunChecked(data, size, RunInput);
    return 0;
}
