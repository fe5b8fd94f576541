// Rotated and scaled layer drawing: layers of every size (maxima up to 32767, larger than their
// pages or not), angles anywhere in 16 bits, scales of 0, -0, negative, tiny, huge and
// non-finite, triangles and textured spans with any corners and texel coordinates, onto the
// screen or into another layer, with the clip, the level-1 mix and the key. A call writes only
// its target (handles.h); nothing lands past video memory; and no texel of another program's
// handle (pages of the byte C3h, which neither the layers nor the screen ever hold) may reach the
// screen: drawing reads nothing outside the layer's own pages.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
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

const int16_t kDepths[] = {8, 15, 16, 24, 32};

float Scale(fuzzing::Input& in) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    static const float kScales[] = {0.0f,
                                    -0.0f,
                                    1.0f,
                                    0.5f,
                                    2.0f,
                                    -1.0f,
                                    -2.5f,
                                    0.001f,
                                    0.0101f,
                                    0.01f,
                                    3.7f,
                                    100.0f,
                                    1.0e6f,
                                    3.4e38f,
                                    kInf,
                                    -kInf,
                                    std::numeric_limits<float>::quiet_NaN(),
                                    1.0e-30f};
    const uint8_t how = in.Byte();
    if (how < 200) return kScales[how % std::size(kScales)];
    return std::bit_cast<float>(in.Long());
}

// Layer maxima: small, near the pages' end, far beyond them, or the 32767 limit.
int16_t Maximum(fuzzing::Input& in) {
    const uint8_t how = in.Byte();
    if (how < 16) return 32767;
    if (how < 32) return in.Signed();
    if (how < 80) return static_cast<int16_t>(in.Word() % 2048);
    return static_cast<int16_t>(how % 64);
}

// The values a texel of another handle leaves in video memory.
FUZZ_UNTRACED bool ScreenShowsSecret(uint8_t secret) {
    const auto video = platform::VideoMemory();
    return std::memchr(video.data(), secret, video.size()) != nullptr;
}

void RunInput(const uint8_t* data, size_t size) {
    fuzzing::Input in{data, size};
    static const platform::MachineConfig config = [] {
        platform::MachineConfig c;
        c.videoMemoryKB = 256;
        c.emsPages = 48;
        c.vbeModes = platform::StandardVbeModes(256 * 1024);
        return c;
    }();
    platform::SetHostHooks({});
    platform::ResetMachine(config);
    toolkit::ResetToolkit();
    const int16_t bits = kDepths[in.Byte() % std::size(kDepths)];
    if (!fuzzing::SetModeDirectly(config.vbeModes, 320, 200, bits)) return;

    fuzzing::Handles handles;
    std::vector<uint16_t> layers;
    // Another program's handle first, so that its pages are the ones a stray read would find.
    uint16_t foreign = 0;
    if (platform::EmsAllocate(1 + in.Byte() % 8, foreign) == platform::kEmsOk) {
        handles.Opened(foreign, true);
        for (uint8_t p = 0; p < 4; ++p) platform::EmsMapPage(p, p % 2, foreign);
    }
    const int count = 1 + in.Byte() % 3;
    for (int i = 0; i < count; ++i) {
        const uint8_t how = in.Byte();
        const int32_t bytes = how < 200 ? (1 + how % 40) * 1024 : (how - 199) * 65536 - 1;
        fuzzing::Run([&] {
            const int16_t h = ems::AllocateEms(bytes);
            if (h <= 0) return;
            handles.Opened(static_cast<uint16_t>(h), false);
            layers.push_back(static_cast<uint16_t>(h));
        });
    }
    if (layers.empty()) return;
    const auto layer = [&] { return static_cast<int16_t>(layers[in.Byte() % layers.size()]); };
    bool mixed = false;

    for (int step = 0; step < 24 && in.More(); ++step) {
        fuzzing::Run([&] {
            switch (in.Byte() % 10) {
                case 0: {
                    const int16_t h = layer();
                    const int16_t maxX = Maximum(in), maxY = Maximum(in);
                    ems::DefineLayer(h, maxX, maxY, static_cast<int16_t>(in.Byte() % 4));
                    gfx::SelectPage(0);  // the definition leaves it the target
                    break;
                }
                case 1:
                    if (in.Byte() % 2) {
                        gfx::SelectPage(0);
                    } else {
                        ems::SetEmsTarget(layer(), Maximum(in), Maximum(in));
                    }
                    break;
                case 2:
                    gfx::SetClip(in.Near(320), in.Near(200), in.Near(320), in.Near(200));
                    break;
                case 3: {
                    const uint16_t level = in.Byte() % 3;
                    mixed = mixed || level == 1;
                    gfx::SetTranslucency(level);
                    break;
                }
                case 4:
                    gfx::state.transparentKey =
                        in.Byte() < 160 ? -1 : static_cast<int32_t>(in.Byte());
                    break;
                case 5:
                case 6: {
                    handles.TargetMayWrite();
                    const int16_t x = in.Near(320), y = in.Near(200), angle = in.Signed();
                    const float scale = Scale(in);
                    if (in.Byte() % 2) {
                        ems::DrawLayerRotated(x, y, angle, scale, layer());
                    } else {
                        ems::DrawLayerRotatedInPlace(x, y, angle, scale, layer());
                    }
                    break;
                }
                case 7: {
                    handles.TargetMayWrite();
                    int16_t c[12];
                    for (int16_t& v : c) v = in.Byte() < 32 ? in.Signed() : in.Near(320);
                    ems::DrawLayerTriangle(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8],
                                           c[9], c[10], c[11], layer());
                    break;
                }
                case 8: {
                    handles.TargetMayWrite();
                    int16_t c[7];
                    for (int16_t& v : c) v = in.Byte() < 32 ? in.Signed() : in.Near(320);
                    ems::DrawTexturedSpan(c[0], c[1], c[2], c[3], c[4], c[5], c[6], layer());
                    break;
                }
                case 9:
                    // The program maps the frame itself.
                    ems::MapEmsPage(static_cast<int16_t>(in.Byte() % 2 ? foreign : layer()),
                                    static_cast<int16_t>(in.Byte() % 4),
                                    static_cast<int16_t>(in.Byte() % 10));
                    break;
            }
        });
    }
    handles.CheckAll();
    FUZZ_CHECK(fuzzing::NothingPastVideoMemory());
    if (!mixed) FUZZ_CHECK(!ScreenShowsSecret(handles.secret));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::RunChecked(data, size, RunInput);
    return 0;
}
