#pragma once
// The check of the drawing targets: nothing was written past the configured video memory,
// neither in the guard after it nor in the spare bank the window shows for a bank beyond it.

#include <algorithm>
#include <cstdint>

#include "gfx/gfx.h"
#include "platform/platform.h"
#include "platform/video.h"

namespace fuzzing {

inline bool NothingPastVideoMemory() {
    const auto zero = [](const uint8_t* bytes) {
        return std::all_of(bytes, bytes + 65536, [](uint8_t b) { return b == 0; });
    };
    if (!zero(platform::detail::VideoBytes() + platform::VideoMemory().size())) return false;
    gfx::MapVesaBank(static_cast<uint16_t>(platform::VideoMemory().size() >> 16));
    return zero(platform::SegmentWindow(platform::kVesaSegment));
}

}  // namespace fuzzing
