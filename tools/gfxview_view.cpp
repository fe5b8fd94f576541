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
    ems::SetEmsTarget(picture.handle, static_cast<int16_t>(picture.layerWidth),
                      static_cast<int16_t>(picture.layerHeight));
    ems::ReadTargetRow(static_cast<int16_t>(y), static_cast<int16_t>(x1), static_cast<int16_t>(x2),
                       out);
    gfx::SelectPage(0);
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
        map.push_back(
            static_cast<int32_t>(std::min<int64_t>((2 * d + 1) * size / (2 * extent), size - 1)));
    }
    return map;
}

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
        std::vector<uint8_t> out(static_cast<size_t>(visibleW) * bytes);
        int32_t shownRow = -1;
        for (int32_t y = y0; y < y1; ++y) {
            const int32_t ry = down[static_cast<size_t>(y - y0)];
            const int32_t sy = quarter == 0 ? ry : h - 1 - ry;
            if (sy != shownRow) {
                ReadLayerRow(picture, sy, first, lastColumn, row.data());
                gather(row.data(), from.data(), visibleW, out.data());
                shownRow = sy;
            }
            gfx::PutSpan(static_cast<int16_t>(y), static_cast<int16_t>(x0),
                         static_cast<int16_t>(x1 - 1), out.data());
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
        gfx::PutSpan(static_cast<int16_t>(y), static_cast<int16_t>(x0),
                     static_cast<int16_t>(x1 - 1),
                     block.data() + static_cast<size_t>(y - y0) * pitch);
    }
}

}  // namespace

void DrawPicture(const import::ImageProbe& probe, const std::string& name, int16_t x, int16_t y) {
    import::DrawImage(probe, name, x, y);
}

uint32_t Background() {
    return gfx::CurrentFormatIsIndexed() ? 0 : gfx::MakeColor(112, 112, 112);
}

int64_t LayerBytes(int32_t width, int32_t height) {
    return (int64_t{width} + 1) * (int64_t{height} + 1) * gfx::state.bytesPerPixel;
}

std::string LayerProblem(int32_t width, int32_t height) {
    const int bits = gfx::state.bitsPerPixel;
    if (int64_t{width} + 1 > kLayerSideLimit || int64_t{height} + 1 > kLayerSideLimit) {
        return std::to_string(width) + " x " + std::to_string(height) +
               " is larger than a layer holds (32,766 x 32,766)";
    }
    if ((int64_t{width} + 1) * gfx::state.bytesPerPixel > kLayerRowLimit) {
        return "a row of " + std::to_string(width) + " pixels at " + std::to_string(bits) +
               " bits is longer than a layer row (64 KB)";
    }
    if (ems::DetectEms() == 0) return "no expanded memory for a layer (--ems-pages 0)";
    const int64_t bytes = LayerBytes(width, height);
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
    problem = LayerProblem(picture.width, picture.height);
    if (!problem.empty()) return false;
    const int16_t handle =
        ems::AllocateEms(static_cast<int32_t>(LayerBytes(picture.width, picture.height)));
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
    DrawPicture(picture.probe, file.dosName, 0, 0);
    NoteRead(picture);
    gfx::SelectPage(0);
    return true;
}

bool StartAnimation(const FileEntry& file, Picture& picture, std::string& problem) {
    problem = LayerProblem(picture.width - 1, picture.height - 1);
    if (!problem.empty()) return false;
    if (!import::OpenGifAnimation(file.dosName, picture.animation)) {
        problem = "no layer could be had for the animation";
        return false;
    }
    NoteRead(picture);
    picture.animated = true;
    picture.handle = picture.animation.canvas;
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
        DrawQuarterTurn(picture, view, zoom);
        return;
    }
    const auto centre = [](int64_t side, int64_t pan) {
        return static_cast<int16_t>(std::clamp<int64_t>(side / 2 + pan, INT16_MIN, INT16_MAX));
    };
    ems::DrawLayerRotated(
        centre(gfx::state.modeWidth, view.panX), centre(gfx::state.modeHeight, view.panY),
        static_cast<int16_t>(view.degrees), static_cast<float>(zoom), picture.handle);
    gfx::SelectPage(0);
}

}  // namespace gfxview
