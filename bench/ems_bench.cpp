// Layer copies: DrawLayer of a whole layer onto a page of its size, beside memcpy of the same
// bytes in one piece and row by row, at the sizes of the scaling cases.

#include <cstring>
#include <map>
#include <vector>

#include "bench.h"
#include "ems/ems.h"
#include "gfx/gfx.h"

namespace bench {

namespace {

// A source and a target of one size, their pages touched before any copy is timed.
struct CopyBuffers {
    std::vector<uint8_t> from, to;
};

CopyBuffers& BuffersOf(size_t bytes) {
    static std::map<size_t, CopyBuffers> buffers;
    CopyBuffers& b = buffers[bytes];
    if (b.from.size() != bytes) {
        b.from.assign(bytes, 0x5A);
        b.to.assign(bytes, 0xA5);
    }
    return b;
}

}  // namespace

void AddLayerCases() {
    for (const int bits : {16, 32}) {
        for (const Size size : kScales) {
            const Page page{size.width, size.height, bits};
            const std::string name = "DrawLayer " + PageName(page);
            const int64_t pixels = int64_t{page.width} * page.height;
            const size_t pitch = static_cast<size_t>(page.width) * (page.bits / 8);
            const size_t bytes = pitch * static_cast<size_t>(page.height);
            Add(name, "voranth", pixels, [page, bytes](benchmark::State& run) {
                SetMode(page);
                ems::ResetEms();
                const int16_t handle = ems::AllocateEms(static_cast<int32_t>(bytes));
                if (handle == 0) {
                    run.SkipWithError("no expanded memory for the layer");
                    return;
                }
                ems::DefineLayer(handle, static_cast<int16_t>(page.width - 1),
                                 static_cast<int16_t>(page.height - 1), 0);
                gfx::Clear(gfx::MakeColor(kFillRed, kFillGreen, kFillBlue));
                gfx::FillCircle(
                    static_cast<int16_t>(page.width / 2), static_cast<int16_t>(page.height / 2),
                    static_cast<int16_t>(page.height / 3), gfx::MakeColor(255, 255, 255));
                gfx::SelectPage(0);
                for (auto _ : run) {
                    ems::DrawLayer(0, 0, handle);
                    benchmark::ClobberMemory();
                }
            });
            // Both copies move the same bytes between the same two buffers, made and touched
            // once for the case: a copy into memory a side allocated for itself pays for that
            // memory's first use, differently from run to run.
            Add(name, "memcpy", pixels, [bytes](benchmark::State& run) {
                CopyBuffers& b = BuffersOf(bytes);
                for (auto _ : run) {
                    std::memcpy(b.to.data(), b.from.data(), bytes);
                    benchmark::DoNotOptimize(b.to.data());
                    benchmark::ClobberMemory();
                }
            });
            Add(name, "row memcpy", pixels, [bytes, pitch](benchmark::State& run) {
                CopyBuffers& b = BuffersOf(bytes);
                for (auto _ : run) {
                    for (size_t at = 0; at < bytes; at += pitch) {
                        std::memcpy(b.to.data() + at, b.from.data() + at, pitch);
                    }
                    benchmark::DoNotOptimize(b.to.data());
                    benchmark::ClobberMemory();
                }
            });
        }
    }
}

}  // namespace bench
