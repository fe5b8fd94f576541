// Layer copies: DrawLayer of a whole layer onto a page, beside memcpy of the same bytes.

#include <cstring>
#include <vector>

#include "bench.h"
#include "ems/ems.h"
#include "gfx/gfx.h"

namespace bench {

void AddLayerCases() {
    for (const Page& page : kPages) {
        const std::string name = "DrawLayer " + PageName(page);
        const int64_t pixels = int64_t{page.width} * page.height;
        Add(name, "voranth", pixels, [page](benchmark::State& run) {
            SetMode(page);
            ems::ResetEms();
            const int32_t bytes = page.width * page.height * (page.bits / 8);
            const int16_t handle = ems::AllocateEms(bytes);
            ems::DefineLayer(handle, static_cast<int16_t>(page.width - 1),
                             static_cast<int16_t>(page.height - 1), 0);
            gfx::Clear(gfx::MakeColor(kFillRed, kFillGreen, kFillBlue));
            gfx::FillCircle(static_cast<int16_t>(page.width / 2),
                            static_cast<int16_t>(page.height / 2),
                            static_cast<int16_t>(page.height / 3), gfx::MakeColor(255, 255, 255));
            gfx::SelectPage(0);
            for (auto _ : run) {
                ems::DrawLayer(0, 0, handle);
                benchmark::ClobberMemory();
            }
        });
        Add(name, "memcpy", pixels, [page](benchmark::State& run) {
            const size_t bytes = static_cast<size_t>(page.width) * page.height * (page.bits / 8);
            std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
            for (auto _ : run) {
                std::memcpy(to.data(), from.data(), bytes);
                benchmark::DoNotOptimize(to.data());
                benchmark::ClobberMemory();
            }
        });
    }
}

}  // namespace bench
