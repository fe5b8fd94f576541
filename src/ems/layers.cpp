// Layers: the per-handle record of maxima, the slots, a layer as the drawing target, and the
// copies between a layer and the current target.
//
// Both directions move layer bytes with the manager's move function between the handle's pages
// and a bounce buffer in conventional memory, never through the page frame: the frame stays
// free for a target that is itself a layer, and a move the manager refuses (past the end of the
// block) stops the copy instead of reaching whatever page the frame last showed. A plain copy
// onto the screen reads the pages where the manager shows them (its page view) and copies the
// rows straight into the screen's memory instead, one copy a byte, with no move or map.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "ems/ems.h"
#include "ems/internal.h"
#include "gfx/gfx.h"
#include "platform/platform.h"

namespace ems {

namespace {

struct LayerSize {
    int16_t maxX = 0;
    int16_t maxY = 0;
};

struct LayerState {
    std::array<LayerSize, kLayerHandles> LayerSizeTable{};
    std::array<int16_t, kLayerSlots> LayerSlotTable{};
    uint16_t FrameSegmentCache = 0;  // 0 until the manager has told it
};

LayerState layers;

constexpr int32_t kInt16Max = 0x7FFF;

bool IsLayerHandle(int32_t handle) {
    return handle >= 0 && handle < kLayerHandles;
}

int16_t ClampToInt16(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, -kInt16Max - 1, kInt16Max));
}

uint16_t FrameSegment() {
    if (layers.FrameSegmentCache == 0) {
        uint16_t segment = 0;
        if (platform::EmsPageFrame(segment) == platform::kEmsOk) {
            layers.FrameSegmentCache = segment;
        }
    }
    return layers.FrameSegmentCache;
}

// The number of pages the handle owns, from the manager's table of all handles; 0 for a handle
// it does not know.
uint32_t HandlePages(int32_t handle) {
    std::array<uint8_t, 256 * 4> table{};
    uint16_t count = 0;
    if (platform::EmsHandlePages(table.data(), count) != platform::kEmsOk) return 0;
    count = std::min<uint16_t>(count, 256);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* entry = table.data() + 4 * i;
        if (platform::LittleWord(entry) == (handle & 0xFFFF)) {
            return platform::LittleWord(entry + 2);
        }
    }
    return 0;
}

void SetTarget(int32_t handle, int32_t width, int32_t height) {
    const uint16_t segment = FrameSegment();
    if (segment == 0) return;
    const int64_t rowBytes = int64_t{width} * gfx::state.bytesPerPixel;
    // The clip rectangle holds 16-bit coordinates and a row must fit the 64 KB bank view.
    if (width < 1 || height < 1 || width > kInt16Max || rowBytes > 0xFFFF) return;
    // Only whole rows that lie in the handle's own pages belong to the target, so that no
    // drawing reaches past the block; a layer without one whole row is no target.
    const int64_t fit = int64_t{HandlePages(handle)} * kEmsPageSize / rowBytes;
    const auto rows = static_cast<int32_t>(std::min<int64_t>({height, kInt16Max, fit}));
    gfx::SetLayerTarget(segment, static_cast<uint16_t>(handle), static_cast<uint16_t>(width),
                        static_cast<uint16_t>(rows));
}

// The bounce buffer of one call. Block copies run several times slower on some processors when
// the destination lies a few bytes above the source modulo 4 KB, so the buffer is placed half a
// page away from the target window's place within its 4 KB: rows that keep their place from the
// buffer to the target, as the rows of a layer as wide as the target do, never fall there.
constexpr std::align_val_t kPageAlignment{4096};
constexpr uintptr_t kPageBytes = 4096;

struct PageAlignedDelete {
    void operator()(uint8_t* bytes) const { ::operator delete[](bytes, kPageAlignment); }
};

struct BounceBuffer {
    std::unique_ptr<uint8_t[], PageAlignedDelete> block;
    uint8_t* bytes = nullptr;
    uint8_t* get() const { return bytes; }
};

BounceBuffer NewBounceBuffer() {
    BounceBuffer buffer;
    buffer.block.reset(
        static_cast<uint8_t*>(::operator new[](kBounceBufferSize + kPageBytes, kPageAlignment)));
    const auto window =
        reinterpret_cast<uintptr_t>(platform::SegmentWindow(gfx::state.targetSegment));
    buffer.bytes = buffer.block.get() + ((window + kPageBytes / 2) % kPageBytes);
    return buffer;
}

// The bounce buffer seen by the manager as conventional memory for the length of one copy.
struct ConventionalView {
    uint16_t segment;
    explicit ConventionalView(uint8_t* buffer)
        : segment(platform::MapConventional(buffer, kBounceBufferSize)) {}
    ~ConventionalView() { platform::UnmapConventional(segment); }
    ConventionalView(const ConventionalView&) = delete;
    ConventionalView& operator=(const ConventionalView&) = delete;
};

// One logical page of a layer in the bounce buffer, loaded when a row needs another page.
struct PageReader {
    uint16_t handle;
    uint16_t segment;
    int64_t held = -1;

    // False when the page is not part of the block (the manager refuses the move).
    bool Load(int64_t page) {
        if (page == held) return true;
        held = -1;
        if (page > 0xFFFF) return false;
        platform::MoveRegionRecord record{};
        record.length = kEmsPageSize;
        record.sourceType = platform::kEmsExpanded;
        record.sourceHandle = handle;
        record.sourceSegmentOrPage = static_cast<uint16_t>(page);
        record.destType = platform::kEmsConventional;
        record.destSegmentOrPage = segment;
        if (platform::EmsMoveRegion(record) != platform::kEmsOk) return false;
        held = page;
        return true;
    }
};

// Puts `count` layer pixels from byte offset `at` onto row y from column x: one span per page
// piece, and a pixel whose bytes straddle a page end assembled from both pages. False when the
// row runs past the block.
bool DrawLayerRow(PageReader& reader, const uint8_t* buffer, int64_t at, int32_t x, int32_t y,
                  int32_t count) {
    const uint32_t size = gfx::state.bytesPerPixel;
    const auto row = static_cast<int16_t>(y);
    return gfx::ForEachPixelRun(
        static_cast<uint64_t>(at), static_cast<uint32_t>(count), size, kEmsPageSize,
        [&](uint64_t from, uint32_t first, uint32_t n) {
            if (!reader.Load(static_cast<int64_t>(from / kEmsPageSize))) return false;
            const int32_t left = x + static_cast<int32_t>(first);
            gfx::PutSpan(row, static_cast<int16_t>(left),
                         static_cast<int16_t>(left + static_cast<int32_t>(n) - 1),
                         buffer + from % kEmsPageSize);
            return true;
        },
        [&](uint64_t from, uint32_t index) {
            const auto page = static_cast<int64_t>(from / kEmsPageSize);
            const auto tail = static_cast<uint32_t>(kEmsPageSize - from % kEmsPageSize);
            std::array<uint8_t, 4> pixel{};
            if (!reader.Load(page)) return false;
            std::memcpy(pixel.data(), buffer + (kEmsPageSize - tail), tail);
            if (!reader.Load(page + 1)) return false;
            std::memcpy(pixel.data() + tail, buffer, size - tail);
            const auto column = static_cast<int16_t>(x + static_cast<int32_t>(index));
            gfx::PutSpan(row, column, column, pixel.data());
            return true;
        });
}

// Moves `bytes` bytes from the bounce buffer into the handle from byte offset `at`, one move per
// page piece. False when a piece lies past the block.
bool WriteLayerBytes(uint16_t handle, uint16_t segment, int64_t at, int32_t bytes) {
    return gfx::ForEachPiece(static_cast<uint64_t>(at), static_cast<uint64_t>(bytes), kEmsPageSize,
                             [&](uint64_t to, uint64_t from, uint64_t piece) {
                                 const uint64_t page = to / kEmsPageSize;
                                 if (page > 0xFFFF) return false;
                                 platform::MoveRegionRecord record{};
                                 record.length = static_cast<uint32_t>(piece);
                                 record.sourceType = platform::kEmsConventional;
                                 record.sourceOffset = static_cast<uint16_t>(from);
                                 record.sourceSegmentOrPage = segment;
                                 record.destType = platform::kEmsExpanded;
                                 record.destHandle = handle;
                                 record.destOffset = static_cast<uint16_t>(to % kEmsPageSize);
                                 record.destSegmentOrPage = static_cast<uint16_t>(page);
                                 return platform::EmsMoveRegion(record) == platform::kEmsOk;
                             });
}

// Cuts a plain copy of `rows` rows of `count` pixels, placed at (x, y), to the target's memory
// as PutSpan cuts a row: `at` (the first byte in the handle), x and y move to the first pixel
// kept, `bytes` is a row's length and `last` the row after the last. False when no column is kept.
bool ClipPlainRows(int64_t& at, int64_t rowBytes, int32_t& x, int32_t& y, int32_t count,
                   int32_t rows, uint32_t& bytes, int32_t& last) {
    const int32_t size = gfx::state.bytesPerPixel;
    const gfx::Area memory = gfx::TargetMemoryArea();
    const int32_t right = std::min<int32_t>(x + count, memory.right);
    if (x < memory.left) {
        at += int64_t{memory.left - x} * size;
        x = memory.left;
    }
    if (x >= right) return false;
    bytes = static_cast<uint32_t>((right - x) * size);
    last = std::min<int32_t>(y + rows, memory.bottom);
    if (y < memory.top) {
        at += int64_t{memory.top - y} * rowBytes;
        y = memory.top;
    }
    return true;
}

// The layer's bytes as the manager shows them (EmsPageView), page by page, with the run of
// pages that lie one after the other in memory around the last page asked for, so that a row
// crossing page ends is usually one piece.
struct LayerView {
    uint16_t handle;
    int64_t first = 0, end = 0;      // the run: bytes [first, end) of the handle, contiguous
    const uint8_t* bytes = nullptr;  // where byte `first` lies

    // Where byte `at` lies, and how many bytes from it on lie contiguous (up to `need`, more
    // when the run already holds them); null when the byte is not in the block.
    const uint8_t* At(int64_t at, int64_t need, int64_t& run) {
        if (bytes == nullptr || at < first || at >= end) {
            const int64_t page = at / kEmsPageSize;
            bytes = page > 0xFFFF ? nullptr
                                  : platform::EmsPageView(handle, static_cast<uint16_t>(page));
            if (bytes == nullptr) return nullptr;
            first = page * kEmsPageSize;
            end = first + kEmsPageSize;
        }
        // Take in the pages that follow where they continue the run.
        while (end - at < need && end / kEmsPageSize <= 0xFFFF &&
               platform::EmsPageView(handle, static_cast<uint16_t>(end / kEmsPageSize)) ==
                   bytes + (end - first)) {
            end += kEmsPageSize;
        }
        run = end - at;
        return bytes + (at - first);
    }
};

// Copies the rows of a plain copy (no key, nothing to blend) onto the screen's memory straight
// from the handle's pages as the manager shows them: the rows whose bytes lie in one place (all
// of them while none of their pages shows in the frame) in one call, other rows one copy a piece
// that lies in one place; no move and no map, so the page frame and every mapping stay as they
// are. A row's
// bytes are placed as PutSpan places a plain row; rows and columns outside the target's memory
// are cut as PutSpan cuts them. False when a row runs past the block: its whole pixels that lie
// in the block are drawn, and the copy ends there.
bool CopyLayerRows(uint16_t handle, int64_t at, int64_t rowBytes, int32_t x, int32_t y,
                   int32_t count, int32_t rows) {
    const int32_t size = gfx::state.bytesPerPixel;
    uint32_t bytes = 0;
    int32_t last = 0;
    if (!ClipPlainRows(at, rowBytes, x, y, count, rows, bytes, last)) return true;
    const int64_t end = int64_t{HandlePages(handle)} * kEmsPageSize;
    LayerView view{handle};
    while (y < last) {
        // The rows from here on that lie whole in the handle, and of them those in one place.
        const int64_t inHandle =
            at + bytes <= end ? std::min<int64_t>(last - y, (end - at - bytes) / rowBytes + 1) : 0;
        if (inHandle > 0) {
            const int64_t span = (inHandle - 1) * rowBytes + bytes;
            int64_t run = 0;
            const uint8_t* from = view.At(at, span, run);
            const int64_t together = from == nullptr || run < bytes
                                         ? 0
                                         : std::min(inHandle, (run - bytes) / rowBytes + 1);
            if (together > 0) {
                gfx::CopyRowsToTarget(gfx::TargetAddress(x, y), from, static_cast<size_t>(rowBytes),
                                      bytes, static_cast<uint32_t>(together));
                y += static_cast<int32_t>(together);
                at += together * rowBytes;
                continue;
            }
        }
        const bool whole = at + bytes <= end;
        const int64_t length = whole ? bytes : std::max<int64_t>(0, (end - at) / size * size);
        const uint32_t linear = gfx::TargetAddress(x, y);
        for (int64_t done = 0; done < length;) {
            int64_t run = 0;
            const uint8_t* from = view.At(at + done, length - done, run);
            if (from == nullptr) return false;
            const int64_t n = std::min(run, length - done);
            gfx::CopyBytesToTarget(linear + static_cast<uint32_t>(done), from,
                                   static_cast<uint32_t>(n));
            done += n;
        }
        if (!whole) return false;
        ++y;
        at += rowBytes;
    }
    return true;
}

// A copy between a layer and the target: the layer rectangle (corners in any order, both
// included) and the target place of its first pixel, clipped to the layer's maxima and to the
// target area [areaLeft, areaRight) x [areaTop, areaBottom). False when nothing is left.
struct LayerCopy {
    int32_t left, top, right, bottom;
    int32_t x, y;
};

bool ClipLayerCopy(LayerCopy& c, int32_t maxX, int32_t maxY, int32_t areaLeft, int32_t areaTop,
                   int32_t areaRight, int32_t areaBottom) {
    if (c.left > c.right) std::swap(c.left, c.right);
    if (c.top > c.bottom) std::swap(c.top, c.bottom);
    if (c.left < 0) c.x -= c.left, c.left = 0;
    if (c.top < 0) c.y -= c.top, c.top = 0;
    c.right = std::min(c.right, maxX);
    c.bottom = std::min(c.bottom, maxY);
    if (c.x < areaLeft) c.left += areaLeft - c.x, c.x = areaLeft;
    if (c.y < areaTop) c.top += areaTop - c.y, c.y = areaTop;
    c.right = std::min(c.right, c.left + (areaRight - 1 - c.x));
    c.bottom = std::min(c.bottom, c.top + (areaBottom - 1 - c.y));
    return c.left <= c.right && c.top <= c.bottom;
}

void CaptureInto(int32_t pixelOffset, int32_t x, int32_t y, int16_t handle, int32_t lx1,
                 int32_t ly1, int32_t lx2, int32_t ly2, uint8_t* buffer) {
    const int32_t maxX = layers.LayerSizeTable[static_cast<size_t>(handle)].maxX;
    const int32_t maxY = layers.LayerSizeTable[static_cast<size_t>(handle)].maxY;
    // Only pixels inside the target's full extent are read; the layer keeps its bytes elsewhere.
    LayerCopy c{lx1, ly1, lx2, ly2, x, y};
    if (pixelOffset < 0 ||
        !ClipLayerCopy(c, maxX, maxY, 0, 0, gfx::state.targetWidth, gfx::state.targetHeight)) {
        return;
    }
    lx1 = c.left, ly1 = c.top, lx2 = c.right, ly2 = c.bottom;
    const int32_t sx = c.x, sy = c.y;

    const int32_t size = gfx::state.bytesPerPixel;
    const int32_t count = lx2 - lx1 + 1;
    const int32_t perPiece = kBounceBufferSize / size;
    const ConventionalView view(buffer);
    for (int32_t r = ly1; r <= ly2; ++r) {
        const int64_t at = (int64_t{r} * (maxX + 1) + lx1 + pixelOffset) * size;
        const int32_t ty = sy + (r - ly1);
        for (int32_t done = 0; done < count;) {
            const int32_t n = std::min(perPiece, count - done);
            ReadTargetRow(static_cast<int16_t>(ty), static_cast<int16_t>(sx + done),
                          static_cast<int16_t>(sx + done + n - 1), buffer);
            if (!WriteLayerBytes(static_cast<uint16_t>(handle), view.segment,
                                 at + int64_t{done} * size, n * size)) {
                return;
            }
            done += n;
        }
    }
}

// The pixel offset of frame n, or -1 when it does not fit 32 bits.
int32_t FrameOffset(int16_t handle, int16_t n) {
    const int64_t offset =
        int64_t{n} * (LayerWidth(handle) + 1) * (int64_t{LayerHeight(handle)} + 1);
    return offset < 0 || offset > 0x7FFFFFFF ? -1 : static_cast<int32_t>(offset);
}

}  // namespace

namespace detail {

void ForgetLayer(int16_t handle) {
    if (IsLayerHandle(handle)) layers.LayerSizeTable[static_cast<size_t>(handle)] = LayerSize{};
}

uint32_t HandlePageCount(int16_t handle) {
    return HandlePages(handle);
}

}  // namespace detail

void ResetEms() {
    layers = LayerState{};
    detail::ResetRotation();
}

void DefineLayer(int16_t handle, int16_t maxX, int16_t maxY, int16_t slot) {
    if (!IsLayerHandle(handle)) return;
    if (slot >= 0 && slot < kLayerSlots) layers.LayerSlotTable[static_cast<size_t>(slot)] = handle;
    layers.LayerSizeTable[static_cast<size_t>(handle)] = LayerSize{maxX, maxY};
    SetTarget(handle, int32_t{maxX} + 1, int32_t{maxY} + 1);
}

void SelectLayer(int16_t slot) {
    if (slot < 0 || slot >= kLayerSlots) return;
    const int16_t handle = layers.LayerSlotTable[static_cast<size_t>(slot)];
    SetTarget(handle, int32_t{LayerWidth(handle)} + 1, int32_t{LayerHeight(handle)} + 1);
}

void SetEmsTarget(int16_t handle, int16_t width, int16_t height) {
    SetTarget(handle, width, height);
}

int16_t LayerWidth(int16_t handle) {
    return IsLayerHandle(handle) ? layers.LayerSizeTable[static_cast<size_t>(handle)].maxX : 0;
}

int16_t LayerHeight(int16_t handle) {
    return IsLayerHandle(handle) ? layers.LayerSizeTable[static_cast<size_t>(handle)].maxY : 0;
}

void ForgetEmsMapping() {
    gfx::ForgetFrameMapping();
}

void DrawLayer(int16_t x, int16_t y, int16_t handle) {
    const auto buffer = NewBounceBuffer();
    LayerToTarget(0, x, y, handle, 0, 0, LayerWidth(handle), LayerHeight(handle), buffer.get());
}

void DrawLayerRect(int16_t x, int16_t y, int16_t handle, int16_t sx1, int16_t sy1, int16_t sx2,
                   int16_t sy2) {
    const auto buffer = NewBounceBuffer();
    LayerToTarget(0, x, y, handle, sx1, sy1, sx2, sy2, buffer.get());
}

void DrawLayerFrame(int16_t x, int16_t y, int16_t handle, int16_t n) {
    const int32_t offset = FrameOffset(handle, n);
    if (offset < 0) return;
    const auto buffer = NewBounceBuffer();
    LayerToTarget(offset, x, y, handle, 0, 0, LayerWidth(handle), LayerHeight(handle),
                  buffer.get());
}

void CaptureLayer(int16_t width, int16_t height, int16_t handle) {
    CaptureRect(0, 0, ClampToInt16(std::abs(width - 1)), ClampToInt16(std::abs(height - 1)),
                handle);
}

void CaptureRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t handle) {
    const int16_t w = ClampToInt16(std::abs(x1 - x2));
    const int16_t h = ClampToInt16(std::abs(y1 - y2));
    const auto buffer = NewBounceBuffer();
    TargetToLayer(0, x1, y1, handle, 0, 0, w, h, w, h, buffer.get());
}

void CaptureRectAt(int16_t lx, int16_t ly, int16_t handle, int16_t x1, int16_t y1, int16_t x2,
                   int16_t y2) {
    const int16_t farX = ClampToInt16(lx + std::abs(x1 - x2));
    const int16_t farY = ClampToInt16(ly + std::abs(y1 - y2));
    const auto buffer = NewBounceBuffer();
    TargetToLayer(0, x1, y1, handle, lx, ly, farX, farY, farX, farY, buffer.get());
}

void CaptureLayerFrame(int16_t x, int16_t y, int16_t handle, int16_t n) {
    const int32_t offset = FrameOffset(handle, n);
    if (offset < 0) return;
    const int16_t w = LayerWidth(handle), h = LayerHeight(handle);
    const auto buffer = NewBounceBuffer();
    TargetToLayer(offset, x, y, handle, 0, 0, w, h, w, h, buffer.get());
}

void LayerToTarget(int32_t pixelOffset, int16_t x, int16_t y, int16_t handle, int16_t sx1,
                   int16_t sy1, int16_t sx2, int16_t sy2, uint8_t* buffer) {
    if (!IsLayerHandle(handle) || pixelOffset < 0) return;
    const int32_t maxX = LayerWidth(handle), maxY = LayerHeight(handle);
    // Clipped once, here, to the clip rectangle within the target; every row piece handed on
    // then lies inside it.
    const gfx::GraphicsState& s = gfx::state;
    LayerCopy c{sx1, sy1, sx2, sy2, x, y};
    if (!ClipLayerCopy(c, maxX, maxY, std::max<int32_t>(s.clip.left, 0),
                       std::max<int32_t>(s.clip.top, 0),
                       std::min<int32_t>(s.clip.right, s.targetWidth),
                       std::min<int32_t>(s.clip.bottom, s.targetHeight))) {
        return;
    }
    const int32_t left = c.left, top = c.top, right = c.right, bottom = c.bottom;
    int32_t dx = c.x, dy = c.y;

    const int32_t size = s.bytesPerPixel;
    const int32_t count = right - left + 1;
    const int64_t rowBytes = (int64_t{maxX} + 1) * size;
    int64_t at = (int64_t{top} * (maxX + 1) + left + pixelOffset) * size;
    // A plain copy onto the screen goes straight from the handle's pages into the screen's
    // memory; anything else through PutSpan from the bounce buffer, page by page.
    const bool plain = s.targetSegment == platform::kVesaSegment && s.transparentKey < 0 &&
                       (s.translucency & 0xFF) == 0;
    if (plain) {
        CopyLayerRows(static_cast<uint16_t>(handle), at, rowBytes, dx, dy, count, bottom - top + 1);
        return;
    }
    const ConventionalView view(buffer);
    PageReader reader{static_cast<uint16_t>(handle), view.segment};
    for (int32_t r = top; r <= bottom; ++r, ++dy, at += rowBytes) {
        if (!DrawLayerRow(reader, buffer, at, dx, dy, count)) return;
    }
}

void TargetToLayer(int32_t pixelOffset, int16_t x, int16_t y, int16_t handle, int16_t lx1,
                   int16_t ly1, int16_t lx2, int16_t ly2, int16_t newMaxX, int16_t newMaxY,
                   uint8_t* buffer) {
    if (!IsLayerHandle(handle) || FrameSegment() == 0) return;
    layers.LayerSizeTable[static_cast<size_t>(handle)] = LayerSize{newMaxX, newMaxY};
    CaptureInto(pixelOffset, x, y, handle, lx1, ly1, lx2, ly2, buffer);
    // The next access to a layer maps its pages again.
    gfx::ForgetMappedBlock();
}

void ReadTargetRow(int16_t y, int16_t x1, int16_t x2, uint8_t* destination) {
    gfx::GetSpan(y, x1, x2, destination);
}

}  // namespace ems
