// GIF animation on top of the GIF reader: each frame is composed into an expanded-memory layer
// as large as the logical screen, over transparency (a pixel no entry of the file draws), after
// the previous frame's disposal (keep, make transparent, restore the picture saved before it in
// a second layer), the transparent index keyed by index; the loop count of the
// NETSCAPE2.0 extension decides whether the images play again.

#include <algorithm>
#include <cstdint>
#include <string>

#include "ems/ems.h"
#include "gfx/gfx.h"
#include "import/import.h"
#include "platform/platform.h"

namespace import {
namespace {

constexpr uint8_t kDisposeToBackground = 2;
constexpr uint8_t kDisposeToPrevious = 3;

// Makes the canvas the drawing target, opaque, unkeyed and unclipped within it, and puts the
// caller's target and clip back on the way out; the origin, translucency and key come back with
// the scoped drawing state.
class CanvasTarget {
public:
    CanvasTarget() : saved_(gfx::state), drawing_(gfx::DrawingState{}) {}
    CanvasTarget(const CanvasTarget&) = delete;
    CanvasTarget& operator=(const CanvasTarget&) = delete;
    ~CanvasTarget() {
        if (saved_.targetSegment == platform::kVesaSegment) {
            gfx::SelectPage(static_cast<int16_t>(saved_.drawPage));
        } else {
            ems::SetEmsTarget(static_cast<int16_t>(saved_.targetHandle),
                              static_cast<int16_t>(saved_.targetWidth),
                              static_cast<int16_t>(saved_.targetHeight));
        }
        const gfx::ClipRect& clip = saved_.clip;
        gfx::SetClip(clip.left, clip.top, clip.right, clip.bottom);
    }

    // False when the layer could not become the target.
    bool Enter(const GifAnimation& a) {
        ems::SetEmsTarget(a.canvas, a.width, a.height);
        const gfx::GraphicsState& s = gfx::state;
        if (s.targetSegment == platform::kVesaSegment || s.targetHandle != uint16_t(a.canvas) ||
            s.targetHeight != a.height) {
            return false;
        }
        gfx::SetClip(0, 0, a.width, a.height);
        return true;
    }

private:
    const gfx::GraphicsState saved_;  // read only: where the target and clip go back to
    const gfx::ScopedDrawingState drawing_;
};

int32_t CanvasBytes(const GifAnimation& a) {
    return int32_t{a.width} * a.height * gfx::state.bytesPerPixel;
}

// The background colour as the drawing routines take it; entry 0 for an index outside the
// table, black without a global table.
gfx::ColorValue BackgroundColor(const GifState& gif) {
    const int index = gif.background < gif.colorCount ? gif.background : 0;
    if (gfx::CurrentFormatIsIndexed()) return static_cast<gfx::ColorValue>(gif.background);
    if (gif.noGlobalTable) return 0;
    const uint8_t* rgb = gif.globalTable.data() + 3 * index;
    return gfx::PixelToColor(gfx::RgbToPixel(rgb[0], rgb[1], rgb[2]));
}

// What fills the places where no image shows: the clear pixel, or the background colour when
// there is none.
gfx::ColorValue ClearColor(const GifAnimation& a) {
    return a.clearPixel >= 0 ? gfx::PixelToColor(static_cast<uint32_t>(a.clearPixel))
                             : BackgroundColor(a.gif);
}

// A pixel no entry of the global table packs to: in the 8-bit mode the first index past the
// table, in the others the first of a row of candidates (1,024 apart in every format) that no
// entry equals; -1 when the 8-bit table leaves no index. Local tables that hold it are drawn
// beside it by the decoder.
int32_t ChooseClearPixel(const GifState& gif) {
    if (gfx::CurrentFormatIsIndexed()) {
        return !gif.noGlobalTable && gif.colorCount < 256 ? gif.colorCount : -1;
    }
    const int entries = gif.noGlobalTable ? 0 : gif.colorCount;
    for (uint32_t k = 0; k < 1024; ++k) {
        const uint32_t candidate =
            gfx::RgbToPixel(static_cast<uint16_t>(255 - 8 * (k % 32)),
                            static_cast<uint16_t>(8 * (k / 32)), static_cast<uint16_t>(251));
        const gfx::ColorValue colour = gfx::PixelToColor(candidate);
        bool used = false;
        for (int i = 0; i < entries && !used; ++i) {
            const uint8_t* rgb = gif.globalTable.data() + 3 * i;
            used = gfx::PixelToColor(gfx::RgbToPixel(rgb[0], rgb[1], rgb[2])) == colour;
        }
        if (!used) return static_cast<int32_t>(candidate);
    }
    return -1;  // not reached: 256 entries cannot hold 1,024 different colours
}

// The part of the image's area that lies on the canvas.
void FillFrameArea(const GifAnimation& a, const GifFrame& f, gfx::ColorValue color) {
    const int32_t x2 = std::min<int32_t>(int32_t{f.left} + f.width, a.width) - 1;
    const int32_t y2 = std::min<int32_t>(int32_t{f.top} + f.height, a.height) - 1;
    if (f.left > x2 || f.top > y2) return;
    gfx::FillBox(static_cast<int16_t>(f.left), static_cast<int16_t>(f.top),
                 static_cast<int16_t>(x2), static_cast<int16_t>(y2), color);
}

void Dispose(GifAnimation& a) {
    if (a.frame.disposal == kDisposeToBackground) {
        FillFrameArea(a, a.frame, ClearColor(a));
    } else if (a.frame.disposal == kDisposeToPrevious && a.saved != 0) {
        ems::CopyEmsToEms(a.saved, a.canvas, CanvasBytes(a));
    }
}

// Draws the next image, whose blocks `next` describes, over the canvas; false when none came.
bool Compose(GifAnimation& a, const GifFrame& next) {
    // The first image of a pass is drawn over transparency alone.
    if (a.gif.nextPosition == a.gif.startPosition) {
        gfx::FillBox(0, 0, static_cast<int16_t>(a.width - 1), static_cast<int16_t>(a.height - 1),
                     ClearColor(a));
    }
    if (next.disposal == kDisposeToPrevious) {
        if (a.saved == 0 && gfx::state.bytesPerPixel > 0) {
            const int32_t bytes = CanvasBytes(a);
            if (bytes / ems::kEmsPageSize + 1 <= ems::GetFreeEmsPages()) {
                a.saved = ems::AllocateEms(bytes);
            }
        }
        // Without the room to keep the picture the image's area is simply kept.
        if (a.saved != 0) ems::CopyEmsToEms(a.canvas, a.saved, CanvasBytes(a));
    }
    GifDecode(0, 0, a.gif);
    if (!a.gif.imageDrawn) return false;
    a.frame = a.gif.frame;
    ++a.frameCount;
    return true;
}

bool PlaysAgain(const GifAnimation& a) {
    const int32_t count = a.gif.loopCount;
    return count == 0 || (count > 0 && a.loopsDone < count);
}

}  // namespace

bool OpenGifAnimation(const std::string& name, GifAnimation& animation) {
    GifAnimation a;
    GifOpen(name, a.gif);
    a.clearPixel = ChooseClearPixel(a.gif);
    a.gif.keyByIndex = true;
    a.gif.clearPixel = a.clearPixel;
    const int32_t width = static_cast<uint16_t>(a.gif.screenWidth);
    const int32_t height = static_cast<uint16_t>(a.gif.screenHeight);
    const int64_t rowBytes = int64_t{width} * gfx::state.bytesPerPixel;
    const int64_t bytes = rowBytes * height;
    const bool fits = width >= 1 && height >= 1 && width <= INT16_MAX && height <= INT16_MAX &&
                      rowBytes <= 0xFFFF && bytes < INT32_MAX - ems::kEmsPageSize;
    if (!fits || ems::DetectEms() == 0 || bytes / ems::kEmsPageSize + 1 > ems::GetFreeEmsPages()) {
        GifClose(a.gif);
        return false;
    }
    a.width = static_cast<int16_t>(width);
    a.height = static_cast<int16_t>(height);
    a.canvas = ems::AllocateEms(static_cast<int32_t>(bytes));
    bool ok = a.canvas != 0;
    if (ok) {
        CanvasTarget target;
        ems::DefineLayer(a.canvas, static_cast<int16_t>(width - 1),
                         static_cast<int16_t>(height - 1), -1);
        GifFrame next;
        ok = target.Enter(a) && GifPeekImage(a.gif, next) && Compose(a, next);
    }
    if (!ok) {
        CloseGifAnimation(a);
        return false;
    }
    animation = a;
    return true;
}

bool NextGifFrame(GifAnimation& a) {
    if (a.finished || a.canvas == 0) return false;
    CanvasTarget target;
    GifFrame next;
    bool ok = target.Enter(a);
    if (ok && !GifPeekImage(a.gif, next)) {
        // The trailer: once more from the first image, or the end.
        ok = PlaysAgain(a);
        if (ok) {
            ++a.loopsDone;
            a.gif.nextPosition = a.gif.startPosition;
            a.gif.ended = 0;
            ok = GifPeekImage(a.gif, next);
        }
    } else if (ok) {
        Dispose(a);
    }
    if (!ok || !Compose(a, next)) {
        a.finished = true;
        return false;
    }
    return true;
}

void CloseGifAnimation(GifAnimation& animation) {
    if (animation.canvas != 0) ems::ReleaseEms(animation.canvas);
    if (animation.saved != 0) ems::ReleaseEms(animation.saved);
    GifClose(animation.gif);
    animation = GifAnimation{};
}

}  // namespace import
