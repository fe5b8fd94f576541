#pragma once
// The check of the drawing targets: nothing was written past the configured video memory,
// neither in the guard after it nor in the spare bank the window shows for a bank beyond it.

#include <cstdint>

#include "gfx/gfx.h"
#include "machine.h"
#include "platform/platform.h"
#include "platform/video.h"

namespace fuzzing {

inline bool NothingPastVideoMemory() {
    if (!AllZero(platform::detail::VideoBytes() + platform::VideoMemory().size(), 65536)) {
        return false;
    }
    gfx::MapVesaBank(static_cast<uint16_t>(platform::VideoMemory().size() >> 16));
    return AllZero(platform::SegmentWindow(platform::kVesaSegment), 65536);
}

}  // namespace fuzzing
