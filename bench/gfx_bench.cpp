// Fill throughput of the drawing library: Clear, opaque FillBox and FillBox at level 128 over a
// whole page, in bytes per second, beside memset of the same number of bytes.
//
// Arguments: width of the mode (320 for 320 x 200, 1024 for 1024 x 768) and bits per pixel.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/gfx.h"
#include "platform/platform.h"
#include "svga/svga.h"

namespace {

// A fresh machine in the mode, set through its resolution entry point.
void SetMode(int64_t width, int64_t bits) {
    platform::ResetMachine();
    gfx::ResetGraphicsState();
    auto depth = static_cast<int16_t>(bits);
    if (width == 320) {
        svga::SetMode320x200(depth);
    } else {
        svga::SetMode1024x768(depth);
    }
}

int64_t PageBytes() {
    return static_cast<int64_t>(gfx::state.modeWidth) * gfx::state.modeHeight *
           gfx::state.bytesPerPixel;
}

// A colour whose packed pixel has differing bytes, so that no fill can fall back on memset.
gfx::ColorValue TestColor() {
    return gfx::MakeColor(69, 94, 195);
}

void Clear(benchmark::State& run) {
    SetMode(run.range(0), run.range(1));
    const gfx::ColorValue color = TestColor();
    for (auto _ : run) {
        gfx::Clear(color);
        benchmark::ClobberMemory();
    }
    run.SetBytesProcessed(run.iterations() * PageBytes());
}

void FillBoxAt(benchmark::State& run, uint16_t level) {
    SetMode(run.range(0), run.range(1));
    gfx::SetTranslucency(level);
    const gfx::ColorValue color = TestColor();
    const auto right = static_cast<int16_t>(gfx::state.modeWidth - 1);
    const auto bottom = static_cast<int16_t>(gfx::state.modeHeight - 1);
    for (auto _ : run) {
        gfx::FillBox(0, 0, right, bottom, color);
        benchmark::ClobberMemory();
    }
    run.SetBytesProcessed(run.iterations() * PageBytes());
}

void FillBoxOpaque(benchmark::State& run) {
    FillBoxAt(run, 0);
}
void FillBoxLevel128(benchmark::State& run) {
    FillBoxAt(run, 128);
}

// The yardstick: memset of a host buffer as large as the page.
void Memset(benchmark::State& run) {
    SetMode(run.range(0), run.range(1));
    std::vector<uint8_t> buffer(static_cast<size_t>(PageBytes()));
    int value = 0;
    for (auto _ : run) {
        std::memset(buffer.data(), value++ & 0xFF, buffer.size());
        benchmark::ClobberMemory();
    }
    run.SetBytesProcessed(run.iterations() * PageBytes());
}

void Pages(benchmark::internal::Benchmark* b) {
    b->ArgNames({"width", "bits"});
    for (const int64_t width : {320, 1024}) {
        for (const int64_t bits : {16, 32}) b->Args({width, bits});
    }
}

BENCHMARK(Memset)->Apply(Pages);
BENCHMARK(Clear)->Apply(Pages);
BENCHMARK(FillBoxOpaque)->Apply(Pages);
BENCHMARK(FillBoxLevel128)->Apply(Pages);

}  // namespace

BENCHMARK_MAIN();
