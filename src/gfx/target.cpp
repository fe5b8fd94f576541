// The target as other modules reach it: a layer made the target, the target's memory and
// addresses, the EMS block mapping, raw spans in both directions and the scoped drawing state.

#include <algorithm>
#include <cstring>
#include <utility>

#include "gfx/internal.h"
#include "gfx/kernels.h"

namespace gfx {

bool SetLayerTarget(uint16_t frameSegment, uint16_t handle, uint16_t width, uint16_t rows) {
    const uint32_t pitch = uint32_t{width} * state.bytesPerPixel;
    // The clip holds 16-bit coordinates, and a row must fit the 64 KB bank view.
    if (width == 0 || rows == 0 || width > 0x7FFF || rows > 0x7FFF || pitch > 0xFFFF) {
        return false;
    }
    state.targetSegment = frameSegment;
    state.targetHandle = handle;
    state.mappedBlock = kNone;
    state.originX = 0;
    state.originY = 0;
    state.targetWidth = width;
    state.targetHeight = rows;
    state.targetBytesPerLine = static_cast<uint16_t>(pitch);
    state.clip.right = static_cast<int16_t>(width);
    state.clip.bottom = static_cast<int16_t>(rows);
    return true;
}

Area TargetMemoryArea() {
    return detail::InsideTarget(Area{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
}

uint32_t TargetAddress(int32_t x, int32_t y) {
    return detail::LinearAddress32(x, y);
}

void CopyBytesToTarget(uint32_t linear, const uint8_t* bytes, uint32_t count) {
    detail::CopyToTarget(linear, bytes, count);
}

void CopyRowsToTarget(uint32_t linear, const uint8_t* bytes, size_t sourcePitch, uint32_t rowBytes,
                      uint32_t rows) {
    const uint32_t pitch = state.targetBytesPerLine;
    const uint32_t count = rowBytes / state.bytesPerPixel;
    const detail::SourceKernel copy =
        detail::SelectSourceKernel(detail::Format(), -1, false, 0, nullptr);
    detail::ForEachBlockBand(
        linear, rowBytes, pitch, rows,
        [&](uint8_t* at, uint32_t first, uint32_t n) {
            copy.rows(at, pitch, bytes + first * sourcePitch, sourcePitch, count, n, copy.rule);
        },
        [&](uint32_t at, uint32_t row) {
            detail::CopyToTarget(at, bytes + row * sourcePitch, rowBytes);
        });
}

uint8_t MapHandleBlock(uint16_t frameSegment, uint16_t handle, uint16_t block) {
    uint8_t refused = 0;
    for (uint8_t page = 0; page < 4; ++page) {
        // Pages from FFFFh on have no number: FFFFh itself would unmap the frame page instead,
        // leaving it showing what it showed.
        const uint32_t logical = 4u * block + page;
        if (logical < platform::kEmsUnmapPage &&
            platform::EmsMapPage(page, static_cast<uint16_t>(logical), handle) ==
                platform::kEmsOk) {
            continue;
        }
        refused = static_cast<uint8_t>(refused | 1u << page);
        // Whatever the frame page showed belongs to someone else: it goes back to its owner
        // (the system handle is always there to unmap with) and the frame page reads as zeros.
        platform::EmsMapPage(page, platform::kEmsUnmapPage, 0);
        if (frameSegment == platform::kVesaSegment) continue;  // no frame was named
        std::memset(platform::SegmentWindow(frameSegment) + page * platform::kEmsPageSize, 0,
                    platform::kEmsPageSize);
    }
    return refused;
}

void ForgetFrameMapping() {
    state.frameHandle = kNone;
    ForgetMappedBlock();
}

void ForgetMappedBlock() {
    state.capturePage = kNone;
    state.mappedBlock = kNone;
}

void GetSpan(int16_t y, int16_t x1, int16_t x2, uint8_t* destination) {
    int32_t first = x1, last = x2;
    if (first > last) std::swap(first, last);
    const uint32_t size = state.bytesPerPixel;
    last = std::min<int32_t>(last, int32_t{state.targetWidth} - 1);
    if (first < 0) {
        destination += static_cast<ptrdiff_t>(-first) * size;
        first = 0;
    }
    if (last < first || y < 0 || y >= state.targetHeight) return;
    // Bytes are bytes: a row crossing a 64 KB block end, a 3-byte pixel included, is copied in
    // one piece from each block.
    detail::ForEachBlockPiece(detail::LinearAddress32(first, y),
                              static_cast<uint32_t>(last - first + 1) * size,
                              [destination](const uint8_t* view, uint32_t done, uint32_t n) {
                                  std::memcpy(destination + done, view, n);
                              });
}

void PutRawSpan(int16_t y, int16_t x1, int16_t x2, const uint8_t* source) {
    DrawingState raw = CurrentDrawingState();
    raw.translucency = 0;
    raw.transparentKey = kNoKey;
    const ScopedDrawingState scope(raw);
    PutSpan(y, x1, x2, source);
}

DrawingState CurrentDrawingState() {
    return DrawingState{state.originX, state.originY, state.translucency, state.transparentKey};
}

namespace {

void Apply(const DrawingState& d) {
    state.originX = d.originX;
    state.originY = d.originY;
    state.translucency = d.translucency;
    state.transparentKey = d.transparentKey;
}

}  // namespace

ScopedDrawingState::ScopedDrawingState(const DrawingState& changed) : saved(CurrentDrawingState()) {
    Apply(changed);
}

ScopedDrawingState::~ScopedDrawingState() {
    Apply(saved);
}

}  // namespace gfx
