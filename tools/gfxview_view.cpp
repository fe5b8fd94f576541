// The viewer's pictures in expanded-memory layers, and the views drawn from them: quarter turns
// and zooms pixel-exact (each screen pixel takes the layer pixel under its centre, row by row),
// other angles through the toolkit's rotated drawing.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ems/ems.h"
#include "gfx/gfx.h"
#include "gfxview.h"
#include "import/import.h"

namespace gfxview {
namespace {

// Keeps decoded pictures in expanded-memory layers and redraws the screen from them, so a new zoom
// or angle does not read the file again. LoadIntoLayer and StartAnimation fill in a Picture's
// handle and layer size, DrawView uses them, and ReleasePicture gives the memory back. Layers and
// screen share one current drawing target, so code that switches to a layer selects page 0 again
// afterwards. Layer sizes and row copies use the current mode's bytes per pixel, so a layer has to
// be drawn at the depth it was loaded in.
constexpr int16_t kPictureSlot = 1;
constexpr int32_t kLayerSideLimit = 32767;  // layer maxima are signed 16-bit
constexpr int64_t kLayerRowLimit = 0xFFFF;  // a layer row lies in one 64 KB window

// A size in the unit that shows it: KB below a megabyte, MB with a tenth below ten (but for a
// whole one), whole MB above. A need is rounded up and what is free down, so that the two never
// look alike when the need is the larger.
std::string Size(int64_t bytes, bool roundUp) {
    // bytes x times / 2^shift, rounded as asked.
    const auto in = [&](int64_t times, int shift) {
        return (bytes * times + (roundUp ? (int64_t{1} << shift) - 1 : 0)) >> shift;
    };
    if (bytes < (int64_t{1} << 20)) return std::to_string(in(1, 10)) + " KB";
    if (bytes < (int64_t{10} << 20)) {
        const int64_t tenths = in(10, 20);
        if (tenths < 100 && tenths % 10 != 0) {
            return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
        }
    }
    return std::to_string(in(1, 20)) + " MB";
}

// Copies pixel `from[i]` (a byte offset into `row`) to pixel i of `out`, for n pixels of B
// bytes: one loop a row, chosen by the depth once.
template <int B>
void GatherRow(const uint8_t* row, const int32_t* from, int32_t n, uint8_t* out) {
    for (int32_t i = 0; i < n; ++i) std::memcpy(out + i * B, row + from[i], B);
}

// The same pixel of `row` into `n` pixels down a column of `out`, `pitch` bytes apart.
template <int B>
void ScatterColumn(const uint8_t* row, const int32_t* from, int32_t n, uint8_t* out, size_t pitch) {
    for (int32_t i = 0; i < n; ++i) std::memcpy(out + i * pitch, row + from[i], B);
}

using GatherKernel = void (*)(const uint8_t*, const int32_t*, int32_t, uint8_t*);
using ScatterKernel = void (*)(const uint8_t*, const int32_t*, int32_t, uint8_t*, size_t);

GatherKernel GatherFor(int bytes) {
    switch (bytes) {
        case 1:
            return GatherRow<1>;
        case 2:
            return GatherRow<2>;
        case 3:
            return GatherRow<3>;
        default:
            return GatherRow<4>;
    }
}

ScatterKernel ScatterFor(int bytes) {
    switch (bytes) {
        case 1:
            return ScatterColumn<1>;
        case 2:
            return ScatterColumn<2>;
        case 3:
            return ScatterColumn<3>;
        default:
            return ScatterColumn<4>;
    }
}

// Layer pixels x1..x2 of row y into `out`; the screen is the target again afterwards.
void ReadLayerRow(const Picture& picture, int32_t y, int32_t x1, int32_t x2, uint8_t* out) {
    // Columns x1 and x2 are both included, and the pixel of x1 lands at the start of out, so
    // callers make their offsets relative to it.
    ems::SetEmsTarget(picture.handle, static_cast<int16_t>(picture.layerWidth),
                      static_cast<int16_t>(picture.layerHeight));
    ems::ReadTargetRow(static_cast<int16_t>(y), static_cast<int16_t>(x1), static_cast<int16_t>(x2),
                       out);
    gfx::SelectPage(0);
}

// The checkerboard under transparent places: squares of 8 screen pixels in two neutral greys,
// fixed to the screen.
constexpr int kCheckerShift = 3;

struct Checker {
    uint32_t pixel[2];  // packed: light, dark
    uint8_t rgb[2][3];  // the same as 8-bit red, green, blue
};

Checker MakeChecker() {
    Checker c{};
    const uint8_t levels[2] = {0x9C, 0x64};
    for (int i = 0; i < 2; ++i) {
        c.pixel[i] = gfx::RgbToPixel(levels[i], levels[i], levels[i]);
        c.rgb[i][0] = c.rgb[i][1] = c.rgb[i][2] = levels[i];
    }
    return c;
}

inline int CheckerSquare(int32_t x, int32_t y) {
    return ((x >> kCheckerShift) + (y >> kCheckerShift)) & 1;
}

// Whether the format's reader leaves transparent places undrawn (an icon's or cursor's AND
// mask, a PNG's alpha of 0) and blends translucent ones over what is there.
bool LeavesPlacesUndrawn(const import::ImageProbe& probe) {
    return probe.format == "ICO" || probe.format == "CUR" || probe.format == "PNG";
}

// Fills width x height pixels from the current target's (0, 0) with the checkerboard, so that
// what a reader leaves undrawn shows it and what it blends is blended over it.
void FillChecker(int32_t width, int32_t height) {
    const Checker checker = MakeChecker();
    const int bytes = gfx::state.bytesPerPixel;
    // The two kinds of row: those starting light and those starting dark.
    const size_t pitch = static_cast<size_t>(std::max(width, 0)) * bytes;
    std::vector<uint8_t> rows(2 * pitch);
    for (int parity = 0; parity < 2; ++parity) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = checker.pixel[CheckerSquare(x, parity << kCheckerShift)];
            for (int k = 0; k < bytes; ++k) {
                rows[parity * pitch + static_cast<size_t>(x) * bytes + k] =
                    static_cast<uint8_t>(v >> (8 * k));
            }
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        gfx::PutRawSpan(static_cast<int16_t>(y), 0, static_cast<int16_t>(width - 1),
                        rows.data() + static_cast<size_t>(CheckerSquare(0, y)) * pitch);
    }
}

// A pixel of B bytes as a number (the bytes in memory order, lowest first).
template <int B>
inline uint32_t LoadPixel(const uint8_t* p) {
    uint32_t v = 0;
    for (int k = 0; k < B; ++k) v |= uint32_t{p[k]} << (8 * k);
    return v;
}

template <int B>
inline void StorePixel(uint8_t* p, uint32_t v) {
    for (int k = 0; k < B; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// The colour bits of a pixel of B bytes (a 32-bit pixel's fourth byte is not colour).
template <int B>
constexpr uint32_t kColourBits = B >= 3   ? 0xFFFFFFu
                                 : B == 2 ? 0xFFFFu
                                          : 0xFFu;

// Puts the checkerboard where the row of n pixels, drawn from screen column x0 of row y, shows
// the canvas's clear pixel.
template <int B>
void ShowClearRow(uint8_t* row, int32_t n, uint32_t clear, const Checker& checker, int32_t x0,
                  int32_t y) {
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* p = row + static_cast<size_t>(i) * B;
        if ((LoadPixel<B>(p) & kColourBits<B>) == clear) {
            StorePixel<B>(p, checker.pixel[CheckerSquare(x0 + i, y)]);
        }
    }
}

using ClearKernel = void (*)(uint8_t*, int32_t, uint32_t, const Checker&, int32_t, int32_t);

ClearKernel ClearFor(int bytes) {
    switch (bytes) {
        case 2:
            return ShowClearRow<2>;
        case 3:
            return ShowClearRow<3>;
        default:
            return ShowClearRow<4>;
    }
}

// Whether the view shows transparency with the checkerboard: a canvas with a clear pixel in a
// direct-colour mode (in the 8-bit mode the clear index is the viewer's grey in the DAC).
bool ShowsClear(const Picture& picture) {
    return picture.clearPixel >= 0 && !gfx::CurrentFormatIsIndexed();
}

// Screen positions first..last (exclusive) of a picture side drawn `extent` pixels long from
// `start`, each to the picture pixel under its centre (of `size`): whole-number zooms give
// equal blocks, and neighbouring screen pixels never skip more than the zoom asks.
std::vector<int32_t> SampleAxis(int32_t first, int32_t last, int64_t start, int64_t extent,
                                int32_t size) {
    std::vector<int32_t> map;
    map.reserve(static_cast<size_t>(std::max(0, last - first)));
    for (int32_t p = first; p < last; ++p) {
        const int64_t d = p - start;
        // The centre of pixel d is d + 1/2, scaled by size / extent in whole numbers. Size 3 drawn
        // 6 long gives 0, 0, 1, 1, 2, 2; size 6 drawn 3 long gives 1, 3, 5. The product can pass
        // 10^10 for a large side at a high zoom, hence the 64 bits.
        map.push_back(
            static_cast<int32_t>(std::min<int64_t>((2 * d + 1) * size / (2 * extent), size - 1)));
    }
    return map;
}

// Plain division rounds towards zero; this rounds down, so -3 gives -2 and not -1, and centring
// leans the same way whether the picture is smaller or larger than the screen.
int64_t FloorHalf(int64_t value) {
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

// The turned picture's extent on the screen at a quarter turn: whole pixels, at least one.
void QuarterExtent(const Picture& picture, int quarter, double zoom, int64_t& width,
                   int64_t& height) {
    const bool odd = quarter % 2 != 0;
    width = std::max<int64_t>(1, std::llround((odd ? picture.height : picture.width) * zoom));
    height = std::max<int64_t>(1, std::llround((odd ? picture.width : picture.height) * zoom));
}

int Quarter(const View& view) {
    return ((view.degrees / 90) % 4 + 4) % 4;
}

void DrawQuarterTurn(const Picture& picture, const View& view, double zoom) {
    const int quarter = Quarter(view);
    const int32_t w = picture.width, h = picture.height;
    const int32_t screenW = gfx::state.modeWidth, screenH = gfx::state.modeHeight;
    const bool odd = quarter % 2 != 0;
    const int32_t rw = odd ? h : w, rh = odd ? w : h;  // the turned picture
    int64_t extentW = 0, extentH = 0;
    QuarterExtent(picture, quarter, zoom, extentW, extentH);
    const int64_t left = FloorHalf(screenW - extentW) + view.panX;
    const int64_t top = FloorHalf(screenH - extentH) + view.panY;
    const auto x0 = static_cast<int32_t>(std::max<int64_t>(0, left));
    const auto x1 = static_cast<int32_t>(std::min<int64_t>(screenW, left + extentW));
    const auto y0 = static_cast<int32_t>(std::max<int64_t>(0, top));
    const auto y1 = static_cast<int32_t>(std::min<int64_t>(screenH, top + extentH));
    if (x0 >= x1 || y0 >= y1) return;
    const int32_t visibleW = x1 - x0, visibleH = y1 - y0;
    const std::vector<int32_t> across = SampleAxis(x0, x1, left, extentW, rw);
    const std::vector<int32_t> down = SampleAxis(y0, y1, top, extentH, rh);

    const int bytes = gfx::state.bytesPerPixel;
    std::vector<uint8_t> row(static_cast<size_t>(w + 1) * bytes);
    const ClearKernel clearKernel = ShowsClear(picture) ? ClearFor(bytes) : nullptr;
    const auto clear = static_cast<uint32_t>(picture.clearPixel);
    const Checker checker = MakeChecker();
    // The turned picture's (rx, ry) is the picture's (sx, sy):
    //   0: (rx, ry)   1: (w-1-ry, rx)   2: (w-1-rx, h-1-ry)   3: (ry, h-1-rx)
    if (!odd) {
        // Each screen row reads one picture row.
        std::vector<int32_t> from(across.size());
        int32_t first = w, lastColumn = 0;
        for (size_t i = 0; i < across.size(); ++i) {
            const int32_t sx = quarter == 0 ? across[i] : w - 1 - across[i];
            first = std::min(first, sx);
            lastColumn = std::max(lastColumn, sx);
            from[i] = sx;
        }
        for (int32_t& f : from) f = (f - first) * bytes;
        const GatherKernel gather = GatherFor(bytes);
        std::vector<uint8_t> gathered(static_cast<size_t>(visibleW) * bytes);
        std::vector<uint8_t> out(gathered.size());
        int32_t shownRow = -1;
        for (int32_t y = y0; y < y1; ++y) {
            const int32_t ry = down[static_cast<size_t>(y - y0)];
            const int32_t sy = quarter == 0 ? ry : h - 1 - ry;
            if (sy != shownRow) {
                ReadLayerRow(picture, sy, first, lastColumn, row.data());
                gather(row.data(), from.data(), visibleW, gathered.data());
                shownRow = sy;
            }
            const uint8_t* shown = gathered.data();
            if (clearKernel) {
                std::memcpy(out.data(), gathered.data(), out.size());
                clearKernel(out.data(), visibleW, clear, checker, x0, y);
                shown = out.data();
            }
            gfx::PutSpan(static_cast<int16_t>(y), static_cast<int16_t>(x0),
                         static_cast<int16_t>(x1 - 1), shown);
        }
        return;
    }
    // Each screen column reads one picture row: the visible block is gathered, then drawn.
    std::vector<int32_t> from(down.size());
    int32_t first = w, lastColumn = 0;
    for (size_t i = 0; i < down.size(); ++i) {
        const int32_t sx = quarter == 1 ? w - 1 - down[i] : down[i];
        first = std::min(first, sx);
        lastColumn = std::max(lastColumn, sx);
        from[i] = sx;
    }
    for (int32_t& f : from) f = (f - first) * bytes;
    const ScatterKernel scatter = ScatterFor(bytes);
    const size_t pitch = static_cast<size_t>(visibleW) * bytes;
    std::vector<uint8_t> block(pitch * static_cast<size_t>(visibleH));
    int32_t readRow = -1;
    for (int32_t x = x0; x < x1; ++x) {
        const int32_t rx = across[static_cast<size_t>(x - x0)];
        const int32_t sy = quarter == 1 ? rx : h - 1 - rx;
        if (sy != readRow) {
            ReadLayerRow(picture, sy, first, lastColumn, row.data());
            readRow = sy;
        }
        scatter(row.data(), from.data(), visibleH,
                block.data() + static_cast<size_t>(x - x0) * bytes, pitch);
    }
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* shown = block.data() + static_cast<size_t>(y - y0) * pitch;
        if (clearKernel) clearKernel(shown, visibleW, clear, checker, x0, y);
        gfx::PutSpan(static_cast<int16_t>(y), static_cast<int16_t>(x0),
                     static_cast<int16_t>(x1 - 1), shown);
    }
}

// A channel of a packed pixel widened to 8 bits.
inline uint32_t Widen(const gfx::Channel& c, uint32_t pixel) {
    const uint32_t v = (pixel >> c.shift) & c.Max();
    return c.bits >= 8 ? v : (v << (8 - c.bits)) | (v >> (2 * c.bits - 8));
}

// Sums of the picture pixels that fall into one screen pixel: red, green, blue of the opaque
// ones, and how many there are of each kind.
struct Sums {
    uint32_t red = 0, green = 0, blue = 0, opaque = 0, clear = 0;
};

// Adds a picture row's pixels to the screen pixels they fall into: pixel sx to
// sums[base + target[sx] * stride] (target -1: off the screen). One loop a row, the depth
// chosen once.
template <int B>
void SumRow(const uint8_t* row, int32_t n, const int32_t* target, size_t base, size_t stride,
            int64_t clear, const gfx::FormatInfo& f, Sums* sums) {
    for (int32_t sx = 0; sx < n; ++sx) {
        if (target[sx] < 0) continue;
        Sums& s = sums[base + static_cast<size_t>(target[sx]) * stride];
        const uint32_t v = LoadPixel<B>(row + static_cast<size_t>(sx) * B);
        if (clear >= 0 && (v & kColourBits<B>) == static_cast<uint32_t>(clear)) {
            ++s.clear;
            continue;
        }
        s.red += Widen(f.red, v);
        s.green += Widen(f.green, v);
        s.blue += Widen(f.blue, v);
        ++s.opaque;
    }
}

using SumKernel = void (*)(const uint8_t*, int32_t, const int32_t*, size_t, size_t, int64_t,
                           const gfx::FormatInfo&, Sums*);

SumKernel SumFor(int bytes) {
    switch (bytes) {
        case 2:
            return SumRow<2>;
        case 3:
            return SumRow<3>;
        default:
            return SumRow<4>;
    }
}

// The screen pixels of a row of sums: each the average of its picture pixels, the transparent
// ones counted as the checkerboard's colour there.
template <int B>
void AverageRow(const Sums* sums, int32_t n, const Checker& checker, int32_t x0, int32_t y,
                const gfx::FormatInfo& f, uint8_t* out) {
    for (int32_t i = 0; i < n; ++i) {
        const Sums& s = sums[i];
        const uint32_t count = s.opaque + s.clear;
        uint32_t pixel = 0;
        if (count > 0) {
            const uint8_t* under = checker.rgb[CheckerSquare(x0 + i, y)];
            const auto mean = [&](uint32_t sum, uint8_t c) {
                return (sum + s.clear * c + count / 2) / count;
            };
            pixel = f.PackComponents(mean(s.red, under[0]), mean(s.green, under[1]),
                                     mean(s.blue, under[2]));
        }
        StorePixel<B>(out + static_cast<size_t>(i) * B, pixel);
    }
}

using AverageKernel = void (*)(const Sums*, int32_t, const Checker&, int32_t, int32_t,
                               const gfx::FormatInfo&, uint8_t*);

AverageKernel AverageFor(int bytes) {
    switch (bytes) {
        case 2:
            return AverageRow<2>;
        case 3:
            return AverageRow<3>;
        default:
            return AverageRow<4>;
    }
}

// A quarter turn scaled down in a direct-colour mode: each screen pixel is the average of the
// picture pixels whose centres fall into it (an area average), each picture row read once.
void DrawAveraged(const Picture& picture, const View& view, double zoom) {
    const int quarter = Quarter(view);
    const int32_t w = picture.width, h = picture.height;
    const int32_t screenW = gfx::state.modeWidth, screenH = gfx::state.modeHeight;
    const bool odd = quarter % 2 != 0;
    const int32_t rw = odd ? h : w, rh = odd ? w : h;
    int64_t extentW = 0, extentH = 0;
    QuarterExtent(picture, quarter, zoom, extentW, extentH);
    const int64_t left = FloorHalf(screenW - extentW) + view.panX;
    const int64_t top = FloorHalf(screenH - extentH) + view.panY;
    const auto x0 = static_cast<int32_t>(std::max<int64_t>(0, left));
    const auto x1 = static_cast<int32_t>(std::min<int64_t>(screenW, left + extentW));
    const auto y0 = static_cast<int32_t>(std::max<int64_t>(0, top));
    const auto y1 = static_cast<int32_t>(std::min<int64_t>(screenH, top + extentH));
    if (x0 >= x1 || y0 >= y1) return;
    const int32_t visibleW = x1 - x0, visibleH = y1 - y0;
    // The visible screen column (row) of each column (row) of the turned picture, -1 off it.
    const auto place = [](int32_t size, int64_t start, int64_t extent, int32_t first,
                          int32_t last) {
        std::vector<int32_t> map(static_cast<size_t>(size));
        for (int32_t r = 0; r < size; ++r) {
            const int64_t p = start + (2 * int64_t{r} + 1) * extent / (2 * int64_t{size});
            map[static_cast<size_t>(r)] =
                p >= first && p < last ? static_cast<int32_t>(p - first) : -1;
        }
        return map;
    };
    const std::vector<int32_t> across = place(rw, left, extentW, x0, x1);
    const std::vector<int32_t> down = place(rh, top, extentH, y0, y1);
    // The turned picture's (rx, ry) is the picture's (sx, sy) as in DrawQuarterTurn: along a
    // picture row, sx moves the screen column (even quarters) or the screen row (odd ones).
    std::vector<int32_t> target(static_cast<size_t>(w));
    for (int32_t sx = 0; sx < w; ++sx) {
        const int32_t r = quarter == 0 || quarter == 3 ? sx : w - 1 - sx;
        target[static_cast<size_t>(sx)] = (odd ? down : across)[static_cast<size_t>(r)];
    }
    const auto stride = odd ? static_cast<size_t>(visibleW) : size_t{1};
    std::vector<Sums> sums(static_cast<size_t>(visibleW) * visibleH);
    const int bytes = gfx::state.bytesPerPixel;
    const gfx::FormatInfo& f = gfx::CurrentFormatInfo();
    const SumKernel sum = SumFor(bytes);
    const int64_t clear = ShowsClear(picture) ? picture.clearPixel : -1;
    std::vector<uint8_t> row(static_cast<size_t>(w + 1) * bytes);
    for (int32_t sy = 0; sy < h; ++sy) {
        // The screen row (even quarters) or column (odd ones) of this picture row.
        const int32_t at = odd ? across[static_cast<size_t>(quarter == 1 ? sy : h - 1 - sy)]
                               : down[static_cast<size_t>(quarter == 0 ? sy : h - 1 - sy)];
        if (at < 0) continue;
        ReadLayerRow(picture, sy, 0, w - 1, row.data());
        const size_t base = odd ? static_cast<size_t>(at) : static_cast<size_t>(at) * visibleW;
        sum(row.data(), w, target.data(), base, stride, clear, f, sums.data());
    }
    const AverageKernel average = AverageFor(bytes);
    const Checker checker = MakeChecker();
    std::vector<uint8_t> out(static_cast<size_t>(visibleW) * bytes);
    for (int32_t y = y0; y < y1; ++y) {
        average(sums.data() + static_cast<size_t>(y - y0) * visibleW, visibleW, checker, x0, y, f,
                out.data());
        gfx::PutSpan(static_cast<int16_t>(y), static_cast<int16_t>(x0),
                     static_cast<int16_t>(x1 - 1), out.data());
    }
}

}  // namespace

void DrawPicture(const import::ImageProbe& probe, const std::string& name, int16_t x, int16_t y) {
    import::DrawImage(probe, name, x, y);
}

uint32_t Background() {
    return gfx::CurrentFormatIsIndexed() ? 0 : gfx::MakeColor(112, 112, 112);
}

int64_t LayerBytes(int32_t width, int32_t height, int32_t margin) {
    return (int64_t{width} + margin) * (int64_t{height} + margin) * gfx::state.bytesPerPixel;
}

std::string LayerProblem(int32_t width, int32_t height, int32_t margin) {
    const int bits = gfx::state.bitsPerPixel;
    if (int64_t{width} + margin > kLayerSideLimit || int64_t{height} + margin > kLayerSideLimit) {
        return std::to_string(width) + " x " + std::to_string(height) +
               " is larger than a layer holds (32,766 x 32,766)";
    }
    if ((int64_t{width} + margin) * gfx::state.bytesPerPixel > kLayerRowLimit) {
        return "a row of " + std::to_string(width) + " pixels at " + std::to_string(bits) +
               " bits is longer than a layer row (64 KB)";
    }
    if (ems::DetectEms() == 0) return "no expanded memory for a layer (--ems-pages 0)";
    const int64_t bytes = LayerBytes(width, height, margin);
    const int64_t pages = bytes / ems::kEmsPageSize + 1;
    const int64_t free = ems::GetFreeEmsPages();
    if (pages > free) {
        return std::to_string(width) + " x " + std::to_string(height) + " at " +
               std::to_string(bits) + " bits needs " + Size(bytes, true) +
               " of expanded memory, and " + Size(free * ems::kEmsPageSize, false) + " are free";
    }
    return {};
}

void NoteRead(Picture& picture) {
    const import::ReadOutcome& read = import::LastRead();
    if (picture.damage.empty() && !read.whole) {
        picture.damage = read.problem.empty() ? "the file is damaged" : read.problem;
    }
}

bool LoadIntoLayer(const FileEntry& file, Picture& picture, std::string& problem) {
    problem = LayerProblem(picture.width, picture.height, 1);
    if (!problem.empty()) return false;
    const int16_t handle =
        ems::AllocateEms(static_cast<int32_t>(LayerBytes(picture.width, picture.height, 1)));
    if (handle == 0) {
        problem = "the expanded-memory manager refused a layer of the picture";
        return false;
    }
    picture.handle = handle;
    picture.layerWidth = picture.width + 1;
    picture.layerHeight = picture.height + 1;
    ems::DefineLayer(handle, static_cast<int16_t>(picture.width),
                     static_cast<int16_t>(picture.height), kPictureSlot);
    gfx::Clear(Background());
    if (LeavesPlacesUndrawn(picture.probe) && !gfx::CurrentFormatIsIndexed()) {
        FillChecker(picture.width, picture.height);
    }
    DrawPicture(picture.probe, file.dosName, 0, 0);
    NoteRead(picture);
    gfx::SelectPage(0);
    return true;
}

bool StartAnimation(const FileEntry& file, Picture& picture, std::string& problem) {
    problem = LayerProblem(picture.width, picture.height, 0);  // the canvas has no margin
    if (!problem.empty()) return false;
    if (!import::OpenGifAnimation(file.dosName, picture.animation)) {
        problem = "no layer could be had for the animation";
        return false;
    }
    NoteRead(picture);
    picture.animated = true;
    picture.handle = picture.animation.canvas;
    picture.clearPixel = picture.animation.clearPixel;
    // In the 8-bit mode the clear index is the viewer's grey.
    if (picture.clearPixel >= 0 && gfx::CurrentFormatIsIndexed()) {
        import::SetDacColor(static_cast<uint8_t>(picture.clearPixel), 28, 28, 28);
    }
    picture.layerWidth = picture.animation.width;
    picture.layerHeight = picture.animation.height;
    gfx::SelectPage(0);
    return true;
}

void ReleasePicture(Picture& picture) {
    if (picture.animated) {
        import::CloseGifAnimation(picture.animation);
    } else if (picture.handle != 0) {
        ems::ReleaseEms(picture.handle);
    }
    picture.animated = false;
    picture.handle = 0;
    picture.clearPixel = -1;
}

double EffectiveZoom(const Picture& picture, const View& view) {
    if (view.zoom > 0) return view.zoom;
    const double turn = view.degrees * 3.14159265358979323846 / 180;
    double c = std::abs(std::cos(turn)), s = std::abs(std::sin(turn));
    if (view.degrees % 90 == 0) {  // exact for quarter turns
        const bool odd = (view.degrees / 90) % 2 != 0;
        c = odd ? 0 : 1;
        s = odd ? 1 : 0;
    }
    // The upright box around the turned picture must fit. An 800 x 600 picture at 90 degrees
    // covers 600 x 800, so on 640 x 480 the factor is min(640 / 600, 480 / 800) = 0.6.
    const double coverW = picture.width * c + picture.height * s;
    const double coverH = picture.width * s + picture.height * c;
    const double fit = std::min(gfx::state.modeWidth / coverW, gfx::state.modeHeight / coverH);
    return std::min(1.0, fit);
}

void ViewExtent(const Picture& picture, const View& view, int64_t& width, int64_t& height) {
    const double zoom = EffectiveZoom(picture, view);
    if (view.degrees % 90 == 0) {
        QuarterExtent(picture, Quarter(view), zoom, width, height);
        return;
    }
    const double turn = view.degrees * 3.14159265358979323846 / 180;
    const double c = std::abs(std::cos(turn)), s = std::abs(std::sin(turn));
    width = static_cast<int64_t>(std::ceil((picture.width * c + picture.height * s) * zoom));
    height = static_cast<int64_t>(std::ceil((picture.width * s + picture.height * c) * zoom));
}

void ViewPlace(const Picture& picture, const View& view, int64_t& left, int64_t& top,
               int64_t& width, int64_t& height) {
    ViewExtent(picture, view, width, height);
    left = FloorHalf(gfx::state.modeWidth - width) + view.panX;
    top = FloorHalf(gfx::state.modeHeight - height) + view.panY;
}

void ZoomAbout(const Picture& picture, View& view, double zoom, int x, int y) {
    int64_t left = 0, top = 0, width = 0, height = 0;
    ViewPlace(picture, view, left, top, width, height);
    // The point under (x, y) as a fraction of the view, before and after.
    const double u = (x + 0.5 - left) / static_cast<double>(width);
    const double v = (y + 0.5 - top) / static_cast<double>(height);
    view.zoom = zoom;
    view.panX = view.panY = 0;
    ViewPlace(picture, view, left, top, width, height);
    view.panX = std::llround(x + 0.5 - u * width) - left;
    view.panY = std::llround(y + 0.5 - v * height) - top;
    ClampPan(picture, view);
}

void ClampPan(const Picture& picture, View& view) {
    int64_t width = 0, height = 0;
    ViewExtent(picture, view, width, height);
    const auto clamp = [](int64_t pan, int64_t extent, int64_t screen) -> int64_t {
        if (extent <= screen) return 0;
        const int64_t centred = FloorHalf(screen - extent);
        return std::clamp(pan, screen - extent - centred, -centred);
    };
    view.panX = clamp(view.panX, width, gfx::state.modeWidth);
    view.panY = clamp(view.panY, height, gfx::state.modeHeight);
}

void DrawView(const Picture& picture, const View& view) {
    gfx::SelectPage(0);
    gfx::Clear(Background());
    const double zoom = EffectiveZoom(picture, view);
    if (view.degrees % 90 == 0) {
        // Scaled down, smoothly; 100 % and every enlargement exactly.
        if (zoom < 1 && !gfx::CurrentFormatIsIndexed()) {
            DrawAveraged(picture, view, zoom);
        } else {
            DrawQuarterTurn(picture, view, zoom);
        }
        return;
    }
    const auto centre = [](int64_t side, int64_t pan) {
        return static_cast<int16_t>(std::clamp<int64_t>(side / 2 + pan, INT16_MIN, INT16_MAX));
    };
    // Transparent places show the grey background there.
    if (ShowsClear(picture)) {
        gfx::SetTransparentColor(gfx::PixelToColor(static_cast<uint32_t>(picture.clearPixel)));
    }
    ems::DrawLayerRotated(
        centre(gfx::state.modeWidth, view.panX), centre(gfx::state.modeHeight, view.panY),
        static_cast<int16_t>(view.degrees), static_cast<float>(zoom), picture.handle);
    gfx::SetTransparentColor(gfx::kNoColor);
    gfx::SelectPage(0);
}

}  // namespace gfxview
