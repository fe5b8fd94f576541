// One frame of the demonstration's drawing at 320 x 200 x 16 (the ID map, the cleared page and
// the four windows at their resting translucency), in frames per second, beside a plain memset
// of one page's bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gfx/gfx.h"
#include "platform/platform.h"
#include "svga/svga.h"
#include "voranth/voranth.h"

namespace {

constexpr size_t kPageBytes = 320 * 200 * 2;

void StartScene() {
    platform::MachineConfig config;
    config.clockSeconds = 0;
    platform::ResetMachine(config);
    gfx::ResetGraphicsState();
    voranth::ResetProgramState();
    int16_t bits = 16;
    svga::SetMode320x200(bits);  // titles in the 8 x 8 ROM font
    platform::Randomize();
    voranth::BuildWindowTable();
    voranth::program.IdMapPage = static_cast<int16_t>(gfx::GetLastPageIndex());
    // The steady state: lower windows mostly see-through, the top one nearly opaque.
    for (int16_t n = 1; n <= 3; ++n) voranth::Window(n).shade = 99;
    voranth::Window(4).shade = 249;
}

void BM_DemoFrame(benchmark::State& state) {
    StartScene();
    const voranth::PointerSnapshot pointer{160, 100, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(voranth::ReadIdMap(pointer));
        voranth::DrawScene();
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMicrosecond);

void BM_MemsetPage(benchmark::State& state) {
    std::vector<uint8_t> page(kPageBytes);
    uint8_t value = 0;
    for (auto _ : state) {
        std::memset(page.data(), ++value, page.size());
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPageBytes));
}
BENCHMARK(BM_MemsetPage)->Unit(benchmark::kMicrosecond);

}  // namespace

// The benchmark program's main() is in gfx_bench.cpp: all of bench/ is one executable.
