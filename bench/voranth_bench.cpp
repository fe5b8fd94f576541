// One frame of the demonstration's drawing (the ID map, the cleared page, the background layer
// and the four windows at their resting translucency), beside a memset of one page's bytes: at
// 320 x 200 x 16 as the program draws it, step by step there, and at the larger sizes of the
// scaling cases with the windows' places and sizes scaled to the page.

#include <cstring>
#include <vector>

#include "bench.h"
#include "ems/ems.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "svga/svga.h"
#include "voranth/voranth.h"

namespace bench {

namespace {

std::string FrameName(Size size, int bits) {
    return "demonstration frame " + PageName(Page{size.width, size.height, bits});
}

void StartScene(Size size, int16_t bits = 16) {
    platform::MachineConfig config;
    config.clockSeconds = 0;
    config.dosDirectory = VORANTH_DEMO_DIR;  // the run folder, with the picture blue.bmp
    platform::ResetMachine(config);
    gfx::ResetGraphicsState();
    voranth::ResetProgramState();
    int16_t width = static_cast<int16_t>(size.width), height = static_cast<int16_t>(size.height);
    if (size.width == 320) {
        svga::SetMode320x200(bits);
    } else {
        svga::FindAndSetMode(width, height, bits);
    }
    gfx::SelectRomFont(0);  // titles in the 8 x 8 ROM font at every size
    voranth::program.screenWidth = static_cast<int16_t>(size.width);
    voranth::program.screenHeight = static_cast<int16_t>(size.height);
    platform::Randomize();
    voranth::BuildWindowTable();
    for (int16_t n = 1; n <= 4; ++n) {
        voranth::WindowRec& w = voranth::Window(n);
        w.x = static_cast<int16_t>(w.x * size.width / 320);
        w.y = static_cast<int16_t>(w.y * size.height / 200);
        w.width = static_cast<int16_t>(w.width * size.width / 320);
        w.height = static_cast<int16_t>(w.height * size.height / 200);
    }
    // The background layer of the page's size, with the demonstration's picture in it.
    ems::ResetEms();
    voranth::SetUpBackgroundLayer();
    voranth::program.idMapPage = static_cast<int16_t>(gfx::GetLastPageIndex());
    // The steady state: lower windows mostly see-through, the top one nearly opaque.
    for (int16_t n = 1; n <= 3; ++n) voranth::Window(n).shade = 99;
    voranth::Window(4).shade = 249;
}

}  // namespace

void AddFrameCases() {
    for (const int bits : {16, 32}) {
        for (const Size size : kScales) {
            // Pixels 0: the table gives the frame's time rather than a rate, and its multiple of
            // the page memset below the table.
            Add(FrameName(size, bits), "voranth", 0, [size, bits](benchmark::State& run) {
                StartScene(size, static_cast<int16_t>(bits));
                const voranth::PointerSnapshot pointer{static_cast<int16_t>(size.width / 2),
                                                       static_cast<int16_t>(size.height / 2), 0};
                for (auto _ : run) {
                    benchmark::DoNotOptimize(voranth::ReadIdMap(pointer));
                    voranth::DrawScene();
                    benchmark::ClobberMemory();
                }
            });
            Add(FrameName(size, bits), "memset", 0, [size, bits](benchmark::State& run) {
                std::vector<uint8_t> page(static_cast<size_t>(size.width) * size.height * bits / 8);
                uint8_t value = 0;
                for (auto _ : run) {
                    std::memset(page.data(), ++value, page.size());
                    benchmark::DoNotOptimize(page.data());
                    benchmark::ClobberMemory();
                }
            });
        }
    }
    for (const Size size : kScales) {
        if (size.width != 320) continue;
        // The frame's steps one by one, to show where its time goes.
        struct Step {
            const char* name;
            void (*draw)();
        } steps[] = {
            {"frame step: ID map 320x200x16",
             [] {
                 benchmark::DoNotOptimize(
                     voranth::ReadIdMap(voranth::PointerSnapshot{160, 100, 0}));
             }},
            {"frame step: clear 320x200x16",
             [] {
                 gfx::SelectPage(0);
                 gfx::Clear(gfx::MakeColor(69, 94, 195));
             }},
            {"frame step: layer 320x200x16",
             [] {
                 gfx::SelectPage(0);
                 gfx::SetTranslucency(0);
                 ems::DrawLayer(0, 0, voranth::program.backgroundHandle);
             }},
            {"frame step: windows 320x200x16",
             [] {
                 gfx::SelectPage(0);
                 for (const int16_t number : voranth::program.zOrder) {
                     voranth::DrawWindow(voranth::Window(number));
                 }
             }},
        };
        for (const Step& step : steps) {
            Add(step.name, "voranth", 0, [step, size](benchmark::State& run) {
                StartScene(size);
                for (auto _ : run) {
                    step.draw();
                    benchmark::ClobberMemory();
                }
            });
        }
    }
}

}  // namespace bench
