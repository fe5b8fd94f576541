#pragma once
// Shared by the targets that run the emulated PC: one machine for the whole process, put back
// before each input by the platform's and the modules' resets (which keep their buffers, so an
// input costs no large allocation), and a check that those resets really restore it. Every
// 512th input is kept with what it left behind; 256 inputs later it is run once more on the
// reset machine and must leave exactly the same: video memory and the guard after it, the DAC,
// the text screen, every EMS handle's pages and the frame, the mouse driver and the drawing
// library's state. Anything an input leaves behind that a reset misses shows as a difference.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/gfx.h"
#include "input.h"
#include "platform/platform.h"
#include "platform/video.h"

namespace fuzzing {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& out, const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + count);
}

// What a program or the next input can see of the machine.
FUZZ_UNTRACED inline Bytes MachineSnapshot() {
    Bytes out;
    const std::span<const uint8_t> video = platform::VideoMemory();
    Append(out, video.data(), video.size() + 65536);  // with the guard behind it
    Append(out, platform::DacPalette().data(), platform::DacPalette().size());
    const platform::TextScreen& text = platform::Text();
    Append(out, text.cells.data(), sizeof text.cells);
    const uint8_t cursor[4] = {text.columns, text.rows, text.cursorRow, text.cursorColumn};
    Append(out, cursor, sizeof cursor);
    uint16_t buttons = 0, x = 0, y = 0;
    platform::MouseState(buttons, x, y);
    const uint16_t mouse[3] = {buttons, x, y};
    Append(out, mouse, sizeof mouse);
    const uint32_t starts = platform::DisplayStartChanges();
    Append(out, &starts, sizeof starts);
    // The drawing library's record field by field (its padding bytes are no state).
    const gfx::GraphicsState& g = gfx::state;
    const auto field = [&out](const auto& value) { Append(out, &value, sizeof value); };
    field(g.vbeInfo), field(g.modeInfo), field(g.bitsPerPixel), field(g.lastPageIndex);
    field(g.targetBytesPerLine), field(g.targetWidth), field(g.targetHeight);
    field(g.modeWidth), field(g.modeHeight), field(g.modeBytesPerLine), field(g.pixelShift);
    field(g.bytesPerPixel), field(g.targetSegment), field(g.targetHandle), field(g.mappedBlock);
    field(g.originX), field(g.originY), field(g.drawPage), field(g.shownPage);
    field(g.displayStartX), field(g.displayStartY), field(g.currentBank), field(g.bankShift);
    field(g.clip.left), field(g.clip.top), field(g.clip.right), field(g.clip.bottom);
    field(g.translucency), field(g.blendTable), field(g.useMmx), field(g.transparentKey);
    field(g.frameHandle), field(g.capturePage), field(g.mouseX), field(g.mouseY);
    field(g.mouseButtons), field(g.cursorStale), field(g.cursorShown), field(g.cursorX);
    field(g.cursorY), field(g.cursorKey), field(g.fontTable), field(g.glyphWidth);
    field(g.glyphHeight);

    uint16_t frame = 0;
    if (platform::EmsPageFrame(frame) == platform::kEmsOk) {
        Append(out, platform::SegmentWindow(frame), 65536);
        uint16_t free = 0, total = 0;
        platform::EmsPageCounts(free, total);
        Append(out, &free, sizeof free);
        std::vector<uint8_t> table(4 * 256);
        uint16_t count = 0;
        platform::EmsHandlePages(table.data(), count);
        Append(out, table.data(), 4u * count);
        // Each handle's pages, read with the manager's move so that the frame stays as it is.
        std::vector<uint8_t> page(platform::kEmsPageSize);
        const uint16_t segment = platform::MapConventional(page.data(), platform::kEmsPageSize);
        for (uint16_t i = 0; i < count; ++i) {
            const uint16_t handle = static_cast<uint16_t>(table[4 * i] | table[4 * i + 1] << 8);
            const uint16_t pages = static_cast<uint16_t>(table[4 * i + 2] | table[4 * i + 3] << 8);
            for (uint16_t p = 0; p < pages; ++p) {
                platform::MoveRegionRecord r{};
                r.length = platform::kEmsPageSize;
                r.sourceType = 1;
                r.sourceHandle = handle;
                r.sourceSegmentOrPage = p;
                r.destSegmentOrPage = segment;
                platform::EmsMoveRegion(r);
                Append(out, page.data(), page.size());
            }
        }
        platform::UnmapConventional(segment);
    }
    return out;
}

// Runs one input through `run` (which resets the machine first) and, now and then, the replay
// check described above.
// Runs `kept` again and compares what it leaves with `keptAfter`.
template <typename RunInput>
void Replay(const Bytes& kept, const Bytes& keptAfter, RunInput run) {
    run(kept.data(), kept.size());
    const Bytes again = MachineSnapshot();
    if (again == keptAfter) return;
    size_t at = 0;
    while (at < again.size() && at < keptAfter.size() && again[at] == keptAfter[at]) ++at;
    // The input that ran differently, and where: the fuzzer keeps the current input only, and
    // standard error may be closed.
    if (std::FILE* f = std::fopen("reset-check-input", "wb")) {
        std::fwrite(kept.data(), 1, kept.size(), f);
        std::fclose(f);
    }
    if (std::FILE* f = std::fopen("reset-check.txt", "w")) {
        std::fprintf(f, "first difference at snapshot byte %zu of %zu\n", at, keptAfter.size());
        std::fclose(f);
    }
    std::fprintf(stderr, "first difference at snapshot byte %zu of %zu\n", at, keptAfter.size());
    Fail(
        "an input run on a reset machine left it otherwise than the first time: some module's "
        "reset leaves state behind");
}

// Runs one input through `run` (which resets the machine first) and, now and then, the replay
// check described above. With FUZZ_REPLAY_EACH set in the environment every input is run twice
// and compared at once: the way to replay the input a failed check wrote.
template <typename RunInput>
void RunChecked(const uint8_t* data, size_t size, RunInput run) {
    static uint64_t inputs = 0;
    static Bytes kept, keptAfter;
    static const bool each = std::getenv("FUZZ_REPLAY_EACH") != nullptr;
    run(data, size);
    const uint64_t n = inputs++;
    if (each || n % 512 == 0) {
        kept.assign(data, data + size);
        keptAfter = MachineSnapshot();
    }
    if (each || (n % 512 == 256 && !keptAfter.empty())) {
        Replay(kept, keptAfter, run);
        keptAfter.clear();
    }
}

// The mode the svga search would find for width x height x bits in `modes` (the first number
// from 100h to 400h whose resolution, depth and channel sizes match, 13h for 320 x 200 x 8
// without one), set straight through the drawing library, the way the search ends. The search
// walks 769 mode numbers; set-up at the start of every input needs no more than its result
// (the targets run the search itself among their calls). False when the search finds nothing.
FUZZ_UNTRACED inline bool SetModeDirectly(const std::vector<platform::VbeModeSpec>& modes,
                                          uint16_t width, uint16_t height, int16_t bits) {
    uint8_t red = 0, green = 0, blue = 0;
    if (bits == 15) red = green = blue = 5;
    if (bits == 16) red = blue = 5, green = 6;
    if (bits == 24 || bits == 32) red = green = blue = 8;
    if (red == 0 && bits != 8) return false;
    uint16_t found = 0;
    for (const platform::VbeModeSpec& m : modes) {
        if (m.number < 0x100 || m.number > 0x400 || m.width != width || m.height != height) {
            continue;
        }
        const bool match = bits == 8 ? m.bitsPerPixel == 8 && m.memoryModel >= 4
                                     : m.bitsPerPixel == bits && m.redSize == red &&
                                           m.greenSize == green && m.blueSize == blue;
        if (match && (found == 0 || m.number < found)) found = m.number;
    }
    if (found == 0 && width == 320 && height == 200 && bits == 8) found = 0x13;
    if (found == 0) return false;
    if (gfx::DetectVesa() == 0) return false;
    gfx::SetPixelFormat(bits == 8 ? 0 : bits == 15 ? 1 : bits == 16 ? 2 : bits == 32 ? 3 : 4);
    gfx::SetVideoMode(found);
    gfx::SelectRomFont(width == 320 && height <= 400 ? 0 : 1);
    return true;
}

// Nothing was written past the configured video memory, neither in the guard after it nor in
// the spare bank the window shows for a bank beyond it. A block compare (not a byte loop in
// instrumented code) keeps the check cheap.
FUZZ_UNTRACED inline bool AllZero(const uint8_t* bytes, size_t count) {
    static const std::vector<uint8_t> zeros(65536);
    for (size_t at = 0; at < count; at += zeros.size()) {
        const size_t n = std::min(zeros.size(), count - at);
        if (std::memcmp(bytes + at, zeros.data(), n) != 0) return false;
    }
    return true;
}

}  // namespace fuzzing
