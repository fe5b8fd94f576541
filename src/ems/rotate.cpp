// Rotated and scaled layer drawing: an affine texture mapper over triangles whose texels come
// from the layer's pages through the EMS page frame.
//
// Each span is done in two steps: its texels are gathered from the layer into a row buffer,
// then the row is composed with what the target holds where needed and written with one span.
// Because the source is not needed in the frame while the target is written, the target may be
// a video page or another layer.
//
// Mapping a page into the frame moves its 16 KB, so one drawing (a call of any of the public
// routines) brings each 64 KB block of the layer that it reads through the frame once and
// reads its texels from that copy afterwards: a turned span crosses many rows, and the spans
// after it cross the same blocks again. The copies hold the blocks of the handle's own pages;
// blocks past them (a layer defined larger than its handle) read as zeros, and only when no
// memory can be had for the copies are blocks read in the frame itself, mapped when a texel
// falls into another block.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ems/ems.h"
#include "ems/internal.h"
#include "gfx/blocks.h"
#include "gfx/gfx.h"
#include "platform/platform.h"

namespace ems {
namespace {

using gfx::kBlockBytes;
using gfx::kNoBlock;

constexpr int kMaxSpan = 32768;  // a clipped span never exceeds the 16-bit coordinate range

struct SpanBuffers {
    std::array<uint8_t, kMaxSpan * 4> texels{};
    std::array<uint8_t, kMaxSpan * 4> target{};
    std::array<uint8_t, kMaxSpan> skip{};  // 1: leave the target pixel as it is
};

uint32_t LoadTexel(const uint8_t* p, uint16_t bytes) {
    uint32_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

void StoreTexel(uint8_t* p, uint32_t v, uint16_t bytes) {
    std::memcpy(p, &v, bytes);
}

// The copies' memory is kept from one drawing to the next up to this size; a larger layer's
// is given back when its drawing ends.
constexpr size_t kKeptCopyBytes = 8u << 20;

// The layer being drawn and the copies of its blocks made so far.
struct TexelSource {
    uint16_t handle = 0;
    uint16_t maxX = 0, maxY = 0;
    uint32_t stride = 0;             // pixels a row
    uint8_t* frame = nullptr;        // the page frame
    uint16_t frameSegment = 0;       // and its segment
    uint32_t handleBlocks = 0;       // blocks holding at least one of the handle's pages
    uint32_t copyBlocks = 0;         // blocks below this are read from copies
    uint32_t frameBlock = kNoBlock;  // the block this drawing mapped into the frame
    bool frameTouched = false;       // the frame was remapped since the target last was
    // Block b at b x 64 KB, left uninitialised: only the blocks a drawing reads are touched.
    std::unique_ptr<uint8_t[]> copies;
    size_t copyCapacity = 0;
    std::vector<uint8_t> copied;  // 1: block b is in copies
    int depth = 0;                // nesting of the public routines
};

// The module's rotation state: the span buffers, made at the first drawing and shared by the
// spans of every triangle, and the layer of the drawing under way. ResetEms puts it back.
struct RotationState {
    std::unique_ptr<SpanBuffers> buffers;
    TexelSource source;
};

RotationState rotation;

SpanBuffers& Buffers() {
    if (!rotation.buffers) rotation.buffers = std::make_unique<SpanBuffers>();
    return *rotation.buffers;
}

TexelSource& Source() {
    return rotation.source;
}

// Maps the four pages of a block; a page the handle does not have gives a 1 bit in the result
// and reads as zeros, never as the page another layer left in the frame.
uint8_t MapBlock(TexelSource& s, uint32_t block) {
    const uint8_t failed =
        gfx::MapHandleBlock(s.frameSegment, s.handle, static_cast<uint16_t>(block));
    s.frameBlock = block;
    s.frameTouched = true;
    return failed;
}

// The 64 KB of the layer's block `block`.
const uint8_t* BlockBytes(TexelSource& s, uint32_t block) {
    // Past the handle's pages the layer reads as zeros, without a map.
    static const std::array<uint8_t, kBlockBytes> kZeros{};
    if (block >= s.handleBlocks) return kZeros.data();
    if (block < s.copyBlocks) {
        uint8_t* copy = s.copies.get() + size_t{block} * kBlockBytes;
        if (!s.copied[block]) {
            // Pages the handle lacks arrive as zeros.
            MapBlock(s, block);
            std::memcpy(copy, s.frame, kBlockBytes);
            s.copied[block] = 1;
        }
        return copy;
    }
    if (s.frameBlock != block) MapBlock(s, block);
    return s.frame;
}

// One drawing of a layer: the copies live from the outermost public routine to its end. The
// nesting depth is raised only once the set-up has succeeded and is put back by the destructor,
// so a set-up that ends the program (no manager to give the page frame) leaves nothing raised.
struct Drawing {
    explicit Drawing(int16_t handle) {
        TexelSource& s = Source();
        if (s.depth > 0) {
            ++s.depth;
            return;
        }
        const uint16_t segment = GetPageFrameSegment();
        s.handle = static_cast<uint16_t>(handle);
        s.maxX = static_cast<uint16_t>(LayerWidth(handle));
        s.maxY = static_cast<uint16_t>(LayerHeight(handle));
        s.stride = uint32_t{s.maxX} + 1;
        s.frameSegment = segment;
        s.frame = platform::SegmentWindow(segment);
        const uint64_t bytes =
            uint64_t{s.stride} * (uint32_t{s.maxY} + 1) * gfx::state.bytesPerPixel;
        // Copies only of the blocks the handle has: a layer may be defined larger than its
        // handle, and the blocks past its pages read as zeros.
        s.handleBlocks = (detail::HandlePageCount(handle) + 3) / 4;
        const uint64_t blocks =
            std::min<uint64_t>((bytes + kBlockBytes - 1) / kBlockBytes, s.handleBlocks);
        if (s.copyCapacity < blocks * kBlockBytes) {
            s.copies.reset();
            s.copyCapacity = 0;
            s.copies.reset(new (std::nothrow) uint8_t[blocks * kBlockBytes]);
            if (s.copies) s.copyCapacity = blocks * kBlockBytes;
        }
        s.copyBlocks = s.copies ? static_cast<uint32_t>(blocks) : 0;
        s.copied.assign(s.copyBlocks, 0);
        s.frameBlock = kNoBlock;
        s.frameTouched = false;
        s.depth = 1;
    }
    ~Drawing() {
        TexelSource& s = Source();
        if (--s.depth > 0 || s.copyCapacity <= kKeptCopyBytes) return;
        s.copies.reset();
        s.copyCapacity = 0;
    }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
};

// Gathers n texels of one span; true when any of them is to be skipped.
template <uint16_t Bytes>
bool GatherTexels(TexelSource& s, uint32_t u, uint32_t v, int32_t du, int32_t dv, uint32_t n,
                  uint8_t* out, uint8_t* skip) {
    const int32_t key = gfx::state.transparentKey;
    const uint16_t maxX = s.maxX, maxY = s.maxY;
    uint32_t lastBlock = kNoBlock;
    const uint8_t* last = nullptr;
    bool anySkip = false;
    for (uint32_t i = 0; i < n;
         ++i, u += static_cast<uint32_t>(du), v += static_cast<uint32_t>(dv)) {
        // Coordinates as unsigned 16-bit values: negative ones count as large.
        const uint16_t su = static_cast<uint16_t>(u >> 16), sv = static_cast<uint16_t>(v >> 16);
        if (su >= maxX || sv >= maxY) {
            skip[i] = 1;
            anySkip = true;
            continue;
        }
        const uint32_t offset = (sv * s.stride + su) * Bytes;
        const uint32_t block = gfx::BlockOf(offset);
        if (block != lastBlock) {
            last = BlockBytes(s, block);
            lastBlock = block;
        }
        uint32_t texel = 0;
        if (!gfx::StraddlesBlock(offset, Bytes)) {
            texel = LoadTexel(last + gfx::OffsetInBlock(offset), Bytes);
        } else {
            // A 3-byte texel across the end of the block: its last bytes are in the next one.
            gfx::ForEachPiece(
                offset, Bytes, kBlockBytes, [&](uint64_t at, uint64_t done, uint64_t n) {
                    const uint8_t* bytes = BlockBytes(s, gfx::BlockOf(at)) + gfx::OffsetInBlock(at);
                    for (uint64_t b = 0; b < n; ++b)
                        texel |= uint32_t{bytes[b]} << (8 * (done + b));
                });
            lastBlock = kNoBlock;
        }
        if (key >= 0 && static_cast<uint32_t>(key) == texel) {
            skip[i] = 1;
            anySkip = true;
            continue;
        }
        skip[i] = 0;
        StoreTexel(out + i * Bytes, texel, Bytes);
    }
    return anySkip;
}

// Where the texels replace the target, and at level 1 mix evenly with it (not at 8 bits): half
// of each, per channel, through the format's halving mask.
template <uint16_t Bytes>
void Compose(uint32_t n, const uint8_t* texels, const uint8_t* skip, bool mix, uint32_t halfMask,
             uint8_t* target) {
    for (uint32_t i = 0; i < n; ++i) {
        if (skip[i]) continue;
        uint32_t t = LoadTexel(texels + i * Bytes, Bytes);
        if (mix) {
            t = ((t & halfMask) >> 1) + ((LoadTexel(target + i * Bytes, Bytes) & halfMask) >> 1);
        }
        StoreTexel(target + i * Bytes, t, Bytes);
    }
}

template <uint16_t Bytes>
void DrawSpanPixels(int16_t row, int16_t xa, uint32_t n, uint32_t u, uint32_t v, int32_t du,
                    int32_t dv, uint16_t handle) {
    SpanBuffers& b = Buffers();
    TexelSource& s = Source();
    (void)handle;
    const bool anySkip = GatherTexels<Bytes>(s, u, v, du, dv, n, b.texels.data(), b.skip.data());
    // The frame held the source: whatever the target had mapped there must be mapped again.
    if (s.frameTouched) {
        ForgetEmsMapping();
        s.frameTouched = false;
    }
    // A layer target maps its own pages into the frame.
    const bool layerTarget = gfx::state.targetSegment != platform::kVesaSegment;

    const bool mix = Bytes > 1 && gfx::state.translucency == 1;
    const int16_t xb = static_cast<int16_t>(xa + n - 1);
    const uint8_t* source = b.texels.data();
    if (anySkip || mix) {
        ReadTargetRow(row, xa, xb, b.target.data());
        Compose<Bytes>(n, b.texels.data(), b.skip.data(), mix, gfx::CurrentFormatInfo().halfMask,
                       b.target.data());
        source = b.target.data();
    }
    // The row is final: written as it is, whatever the level and the key.
    gfx::PutRawSpan(row, xa, xb, source);
    if (layerTarget) s.frameBlock = kNoBlock;
}

// Whole degrees and a scale to the four turned corner offsets (top-left, top-right,
// bottom-right, bottom-left) of a half-width and half-height.
void TurnCorners(float hw, float hh, float theta, std::array<float, 4>& px,
                 std::array<float, 4>& py) {
    const float c = std::cos(theta), s = std::sin(theta);
    const float ox[4] = {-hw, hw, hw, -hw}, oy[4] = {-hh, -hh, hh, hh};
    for (int i = 0; i < 4; ++i) {
        px[i] = ox[i] * c - oy[i] * s;
        py[i] = ox[i] * s + oy[i] * c;
    }
}

// Rounds to the nearest integer, ties to even, into the 16-bit range; NaN gives 0.
int16_t Round16(float value) {
    if (std::isnan(value)) return 0;
    const float r = std::nearbyint(value);
    return static_cast<int16_t>(std::clamp(r, -32768.0f, 32767.0f));
}

// (difference x 65,536) / rows in 16.16, 0 for no rows.
int32_t Step(int32_t difference, int32_t rows) {
    if (rows == 0) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(difference) * 65536 / rows);
}

int16_t IntegerPart(int32_t fixed) {
    return static_cast<int16_t>(fixed >> 16);
}

// Whether a scale draws anything: zero and non-finite scales draw nothing.
bool DrawableScale(float scale) {
    return std::isfinite(scale) && scale != 0.0f;
}

}  // namespace

void DrawTexturedSpan(int16_t row, int16_t xa, int16_t xb, int16_t ua, int16_t ub, int16_t va,
                      int16_t vb, int16_t handle) {
    if (xa >= xb) {
        std::swap(xa, xb);
        std::swap(ua, ub);
        std::swap(va, vb);
    }
    const int32_t length = int32_t{xb} - xa;  // before clipping
    const gfx::ClipRect& clip = gfx::state.clip;
    int32_t left = xa, right = xb;
    if (right >= clip.right) right = clip.right - 1;
    int32_t skip = 0;
    if (left < clip.left) {
        skip = clip.left - left;
        left = clip.left;
    }
    if (right < clip.left) return;
    const int32_t du = Step(int32_t{ub} - ua, length), dv = Step(int32_t{vb} - va, length);
    if (left >= clip.right || row < clip.top || row >= clip.bottom || right < left) return;
    const uint32_t n = static_cast<uint32_t>(right - left + 1);
    // The start advanced over the clipped-off pixels (in wrapping 32-bit arithmetic, as that
    // many additions would give).
    const uint32_t u = static_cast<uint32_t>(int32_t{ua} * 65536) +
                       static_cast<uint32_t>(skip) * static_cast<uint32_t>(du);
    const uint32_t v = static_cast<uint32_t>(int32_t{va} * 65536) +
                       static_cast<uint32_t>(skip) * static_cast<uint32_t>(dv);
    const Drawing drawing(handle);
    const uint16_t h = static_cast<uint16_t>(handle);
    const int16_t x = static_cast<int16_t>(left);
    switch (gfx::state.bytesPerPixel) {
        case 1:
            DrawSpanPixels<1>(row, x, n, u, v, du, dv, h);
            break;
        case 2:
            DrawSpanPixels<2>(row, x, n, u, v, du, dv, h);
            break;
        case 3:
            DrawSpanPixels<3>(row, x, n, u, v, du, dv, h);
            break;
        default:
            DrawSpanPixels<4>(row, x, n, u, v, du, dv, h);
            break;
    }
}

void DrawLayerTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                       int16_t u1, int16_t v1, int16_t u2, int16_t v2, int16_t u3, int16_t v3,
                       int16_t handle) {
    const Drawing drawing(handle);
    struct Corner {
        int32_t x, y, u, v;
    };
    Corner a{x1, y1, u1, v1}, b{x2, y2, u2, v2}, c{x3, y3, u3, v3};
    if (a.y > b.y) std::swap(a, b);
    if (a.y > c.y) std::swap(a, c);
    if (b.y > c.y) std::swap(b, c);

    const int32_t abx = Step(b.x - a.x, b.y - a.y), abu = Step(b.u - a.u, b.y - a.y),
                  abv = Step(b.v - a.v, b.y - a.y);
    const int32_t bcx = Step(c.x - b.x, c.y - b.y), bcu = Step(c.u - b.u, c.y - b.y),
                  bcv = Step(c.v - b.v, c.y - b.y);
    const int32_t acx = Step(c.x - a.x, c.y - a.y), acu = Step(c.u - a.u, c.y - a.y),
                  acv = Step(c.v - a.v, c.y - a.y);

    // 16.16 values kept in unsigned form so that long edges wrap instead of overflowing.
    uint32_t sx = static_cast<uint32_t>(a.x) << 16, su = static_cast<uint32_t>(a.u) << 16,
             sv = static_cast<uint32_t>(a.v) << 16;
    uint32_t lx = sx, lu = su, lv = sv;
    auto span = [&](int32_t r) {
        DrawTexturedSpan(
            static_cast<int16_t>(r), IntegerPart(static_cast<int32_t>(sx)),
            IntegerPart(static_cast<int32_t>(lx)), IntegerPart(static_cast<int32_t>(su)),
            IntegerPart(static_cast<int32_t>(lu)), IntegerPart(static_cast<int32_t>(sv)),
            IntegerPart(static_cast<int32_t>(lv)), handle);
    };
    // Rows outside the clip draw nothing: the edges move past them at once (n additions in
    // wrapping arithmetic are one multiplication), and the walk stops at the clip's bottom.
    const int32_t top = gfx::state.clip.top, bottom = gfx::state.clip.bottom;
    auto skip = [](uint32_t& value, int32_t step, int32_t rows) {
        value += static_cast<uint32_t>(rows) * static_cast<uint32_t>(step);
    };
    int32_t r = a.y;
    if (const int32_t n = std::min(b.y, top) - r; n > 0) {
        skip(sx, abx, n), skip(su, abu, n), skip(sv, abv, n);
        skip(lx, acx, n), skip(lu, acu, n), skip(lv, acv, n);
        r += n;
    }
    for (; r < b.y && r < bottom; ++r) {
        span(r);
        sx += static_cast<uint32_t>(abx), su += static_cast<uint32_t>(abu),
            sv += static_cast<uint32_t>(abv);
        lx += static_cast<uint32_t>(acx), lu += static_cast<uint32_t>(acu),
            lv += static_cast<uint32_t>(acv);
    }
    if (r >= bottom) return;  // the rest lies below the clip
    sx = static_cast<uint32_t>(b.x) << 16, su = static_cast<uint32_t>(b.u) << 16,
    sv = static_cast<uint32_t>(b.v) << 16;
    if (const int32_t n = std::min(c.y + 1, top) - r; n > 0) {
        skip(sx, bcx, n), skip(su, bcu, n), skip(sv, bcv, n);
        skip(lx, acx, n), skip(lu, acu, n), skip(lv, acv, n);
        r += n;
    }
    for (; r <= c.y && r < bottom; ++r) {
        span(r);
        sx += static_cast<uint32_t>(bcx), su += static_cast<uint32_t>(bcu),
            sv += static_cast<uint32_t>(bcv);
        lx += static_cast<uint32_t>(acx), lu += static_cast<uint32_t>(acu),
            lv += static_cast<uint32_t>(acv);
    }
}

namespace detail {

void ResetRotation() {
    // The span buffers and the copies' memory are scratch that every span and every drawing
    // writes before it reads: they stay.
    TexelSource& s = rotation.source;
    std::unique_ptr<uint8_t[]> copies = std::move(s.copies);
    const size_t capacity = s.copyCapacity;
    s = TexelSource{};
    s.copies = std::move(copies);
    s.copyCapacity = capacity;
}

}  // namespace detail

void DrawLayerRotated(int16_t x, int16_t y, int16_t angle, float scale, int16_t handle) {
    if (!DrawableScale(scale)) return;
    const Drawing drawing(handle);
    // Sizes in 32 bits: a layer 32,768 pixels wide has a width past the 16-bit range.
    const int32_t width = int32_t{LayerWidth(handle)} + 1;
    const int32_t height = int32_t{LayerHeight(handle)} + 1;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const float theta = -static_cast<float>(angle) * 3.1415927f / 180.0f;
    std::array<float, 4> px{}, py{};
    TurnCorners(w / 2, h / 2, theta, px, py);
    std::array<int16_t, 4> sx{}, sy{};
    for (int i = 0; i < 4; ++i) {
        sx[i] = Round16(px[i] * scale + x);
        sy[i] = Round16(py[i] * scale + y);
    }
    // Texel coordinates are 16-bit: the far edge of the largest layer is its last column or row.
    const auto tw = static_cast<int16_t>(std::min<int32_t>(width, INT16_MAX));
    const auto th = static_cast<int16_t>(std::min<int32_t>(height, INT16_MAX));
    DrawLayerTriangle(sx[0], sy[0], sx[3], sy[3], sx[2], sy[2], 0, 0, 0, th, tw, th, handle);
    DrawLayerTriangle(sx[0], sy[0], sx[1], sy[1], sx[2], sy[2], 0, 0, tw, 0, tw, th, handle);
}

void DrawLayerRotatedInPlace(int16_t x, int16_t y, int16_t angle, float scale, int16_t handle) {
    if (!(scale > 0.01f) || !DrawableScale(scale)) return;
    const Drawing drawing(handle);
    const int16_t maxX = LayerWidth(handle), maxY = LayerHeight(handle);
    const float k = 1.0f / scale;
    const float hw = static_cast<float>(maxX) / 2, hh = static_cast<float>(maxY) / 2;
    const float theta = static_cast<float>(angle) * 3.141593f / 180.0f;
    std::array<float, 4> px{}, py{};
    TurnCorners(hw, hh, theta, px, py);
    std::array<int16_t, 4> tu{}, tv{};
    for (int i = 0; i < 4; ++i) {
        tu[i] = Round16(px[i] * k + hw);
        tv[i] = Round16(py[i] * k + hh);
    }
    const int16_t x2 = static_cast<int16_t>(x + maxX), y2 = static_cast<int16_t>(y + maxY);
    DrawLayerTriangle(x, y, x, y2, x2, y2, tu[0], tv[0], tu[3], tv[3], tu[2], tv[2], handle);
    DrawLayerTriangle(x, y, x2, y, x2, y2, tu[0], tv[0], tu[1], tv[1], tu[2], tv[2], handle);
}

}  // namespace ems
