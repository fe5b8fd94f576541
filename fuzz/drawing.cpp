// Drawing calls in random modes with random coordinates: mode sets at every depth on adapters
// of several sizes and window granularities, pages, clipping, translucency, the pixel format
// set behind the mode's back, pixels, fills, spans, lines, boxes, circles, text and sprites. No
// call may write outside video memory: the emulator's spare bank after it must stay zero, and
// AddressSanitizer watches every buffer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "input.h"
#include "machine.h"
#include "platform/platform.h"
#include "svga/svga.h"
#include "toolkit/toolkit.h"
#include "video_guard.h"

namespace {

using SetMode = void (*)(int16_t&);
const uint16_t kSizes[][2] = {
    {320, 200},  {320, 240},  {320, 400},  {320, 480},   {400, 300}, {512, 384},
    {640, 350},  {640, 400},  {640, 480},  {720, 480},   {720, 576}, {800, 600},
    {1024, 768}, {1152, 864}, {1280, 960}, {1280, 1024},
};
const SetMode kModes[] = {
    svga::SetMode320x200,  svga::SetMode320x240,  svga::SetMode320x400,  svga::SetMode320x480,
    svga::SetMode400x300,  svga::SetMode512x384,  svga::SetMode640x350,  svga::SetMode640x400,
    svga::SetMode640x480,  svga::SetMode720x480,  svga::SetMode720x576,  svga::SetMode800x600,
    svga::SetMode1024x768, svga::SetMode1152x864, svga::SetMode1280x960, svga::SetMode1280x1024,
};
const int16_t kDepths[] = {8, 15, 16, 24, 32, 4, 12};
const uint32_t kVideoKB[] = {256, 512, 1024, 1280, 2048};
const uint16_t kGranularityKB[] = {64, 32, 16, 4, 1};

// The mode tables of the adapter sizes, built once for the process.
const std::vector<platform::VbeModeSpec>& ModesOf(size_t adapter) {
    static const auto tables = [] {
        std::vector<std::vector<platform::VbeModeSpec>> t;
        for (const uint32_t kb : kVideoKB) t.push_back(platform::StandardVbeModes(kb * 1024));
        return t;
    }();
    return tables[adapter];
}

void RunInput(const uint8_t* data, size_t size) {
    fuzzing::Input in{data, size};
    static platform::MachineConfig config;
    const size_t adapter = in.Byte() % std::size(kVideoKB);
    config.videoMemoryKB = kVideoKB[adapter];
    config.windowGranularityKB = kGranularityKB[in.Byte() % std::size(kGranularityKB)];
    config.emsPages = 0;
    config.vbeModes = ModesOf(adapter);
    platform::SetHostHooks({});
    platform::ResetMachine(config);
    toolkit::ResetToolkit();
    const int16_t bits = kDepths[in.Byte() % std::size(kDepths)];
    const auto& screen = kSizes[in.Byte() % std::size(kSizes)];
    // The entry points' search runs among the calls below (a mode set mid-input); the first mode
    // is set the way the search ends, without its walk over every mode number.
    if (!fuzzing::Run([&] {
            if (!fuzzing::SetModeDirectly(config.vbeModes, screen[0], screen[1], bits)) {
                platform::EndProgram(1);
            }
        })) {
        return;
    }

    std::vector<int16_t> sprite;
    for (int step = 0; step < 40 && in.More(); ++step) {
        const int w = gfx::GetTargetWidth(), h = gfx::GetTargetHeight();
        const gfx::ColorValue color = in.Byte() < 16 ? gfx::kNoColor : in.Long();
        fuzzing::Run([&] {
            switch (in.Byte() % 20) {
                case 0:
                    gfx::SelectPage(static_cast<int16_t>(in.Byte() % 4 - 1));
                    break;
                case 1:
                    gfx::ShowPage(static_cast<int16_t>(in.Byte() % 4 - 1));
                    break;
                case 2:
                    gfx::SetClip(in.Near(w), in.Near(h), in.Near(w), in.Near(h));
                    break;
                case 3:
                    gfx::SetTranslucency(in.Word());
                    break;
                case 4:
                    gfx::SetPixelFormat(in.Word() % 6);  // out of step with the mode on purpose
                    break;
                case 5:
                    gfx::PutPixel(in.Near(w), in.Near(h), color);
                    break;
                case 6:
                    gfx::ReadPixel(in.Near(w), in.Near(h));
                    break;
                case 7:
                    gfx::Clear(color);
                    break;
                case 8:
                    gfx::FillBox(in.Near(w), in.Near(h), in.Near(w), in.Near(h), color);
                    break;
                case 9:
                    gfx::DrawSpan(in.Near(h), in.Near(w), in.Near(w), color);
                    break;
                case 10:
                    gfx::DrawLine(in.Near(w), in.Near(h), in.Near(w), in.Near(h), color, in.Word());
                    break;
                case 11:
                    gfx::DrawBox(in.Near(w), in.Near(h), in.Near(w), in.Near(h), color);
                    break;
                case 12: {
                    const int16_t r = in.Byte() < 16 ? in.Signed() : in.Byte();
                    if (in.Byte() % 2) {
                        gfx::DrawCircle(in.Near(w), in.Near(h), r, color);
                    } else {
                        gfx::FillCircle(in.Near(w), in.Near(h), r, color);
                    }
                    break;
                }
                case 13: {
                    gfx::SelectRomFont(in.Byte() % 4);
                    const std::string text = in.Text(24);
                    svga::PrintText(in.Near(w), in.Near(h), text, color, in.Long());
                    break;
                }
                case 14:
                    svga::GetSprite(in.Near(w), in.Near(h), in.Near(w), in.Near(h), sprite);
                    break;
                case 15:
                    svga::PutSprite(in.Near(w), in.Near(h), sprite);
                    break;
                case 16: {
                    // A blend of two buffers sized for the current pixel format.
                    const uint16_t cw = 1 + in.Byte() % 16, ch = 1 + in.Byte() % 16;
                    const uint32_t bytes = gfx::GetImageBufferSize(cw, ch);
                    std::vector<uint8_t> top(bytes, in.Byte()), bottom(bytes, in.Byte());
                    const int16_t header[2] = {static_cast<int16_t>(cw - 1),
                                               static_cast<int16_t>(ch - 1)};
                    std::memcpy(top.data(), header, 4);
                    std::memcpy(bottom.data(), header, 4);
                    gfx::BlendImageBuffer(in.Word(), top.data(), bottom.data());
                    break;
                }
                case 17:
                    gfx::MapVesaBank(in.Word() % 300);
                    break;
                case 18:
                    gfx::SetMmxUse(in.Byte() % 2);
                    break;
                case 19: {
                    // A mode set clears video memory and the spare bank: look at them first.
                    FUZZ_CHECK(fuzzing::NothingPastVideoMemory());
                    int16_t depth = kDepths[in.Byte() % std::size(kDepths)];
                    kModes[in.Byte() % std::size(kModes)](depth);
                    break;
                }
            }
        });
    }
    FUZZ_CHECK(fuzzing::NothingPastVideoMemory());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::RunChecked(data, size, RunInput);
    return 0;
}
