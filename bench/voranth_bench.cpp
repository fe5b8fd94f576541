// One frame of the demonstration's drawing at 320 x 200 x 16 (the ID map, the cleared page, the
// background layer and the four windows at their resting translucency), beside a memset of one
// page's bytes.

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

constexpr size_t kPageBytes = 320 * 200 * 2;
const char* const kFrame = "demonstration frame 320x200x16";

void StartScene() {
    platform::MachineConfig config;
    config.clockSeconds = 0;
    config.dosDirectory = VORANTH_DEMO_DIR;  // the run folder, with the picture blue.bmp
    platform::ResetMachine(config);
    gfx::ResetGraphicsState();
    voranth::ResetProgramState();
    int16_t bits = 16;
    svga::SetMode320x200(bits);  // titles in the 8 x 8 ROM font
    platform::Randomize();
    voranth::BuildWindowTable();
    // The background layer with the demonstration's picture in it.
    ems::ResetEms();
    voranth::SetUpBackgroundLayer();
    voranth::program.idMapPage = static_cast<int16_t>(gfx::GetLastPageIndex());
    // The steady state: lower windows mostly see-through, the top one nearly opaque.
    for (int16_t n = 1; n <= 3; ++n) voranth::Window(n).shade = 99;
    voranth::Window(4).shade = 249;
}

}  // namespace

void AddFrameCases() {
    // Pixels 0: the table gives the frame's time rather than a rate.
    Add(kFrame, "voranth", 0, [](benchmark::State& run) {
        StartScene();
        const voranth::PointerSnapshot pointer{160, 100, 0};
        for (auto _ : run) {
            benchmark::DoNotOptimize(voranth::ReadIdMap(pointer));
            voranth::DrawScene();
            benchmark::ClobberMemory();
        }
    });
    // The frame's steps one by one, to show where its time goes.
    struct Step {
        const char* name;
        void (*draw)();
    } steps[] = {
        {"frame step: ID map 320x200x16",
         [] {
             benchmark::DoNotOptimize(voranth::ReadIdMap(voranth::PointerSnapshot{160, 100, 0}));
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
        Add(step.name, "voranth", 0, [step](benchmark::State& run) {
            StartScene();
            for (auto _ : run) {
                step.draw();
                benchmark::ClobberMemory();
            }
        });
    }
    Add(kFrame, "memset", 0, [](benchmark::State& run) {
        std::vector<uint8_t> page(kPageBytes);
        uint8_t value = 0;
        for (auto _ : run) {
            std::memset(page.data(), ++value, page.size());
            benchmark::DoNotOptimize(page.data());
            benchmark::ClobberMemory();
        }
    });
}

}  // namespace bench
