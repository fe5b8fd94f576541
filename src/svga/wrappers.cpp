// Sprites held in arrays of 16-bit integers and text held in strings, passed on to the drawing
// library.

#include <algorithm>
#include <cstdint>

#include "svga/svga.h"

namespace svga {

namespace {

// Bytes an image of lastColumn + 1 by lastRow + 1 pixels takes, header included.
size_t ImageBytes(int lastColumn, int lastRow) {
    const auto width = static_cast<size_t>(lastColumn) + 1,
               height = static_cast<size_t>(lastRow) + 1;
    return 4 + width * height * gfx::state.bytesPerPixel;
}

}  // namespace

void PutSprite(int16_t x, int16_t y, const std::vector<int16_t>& image) {
    // An array shorter than its header says would be read past its end: draw nothing then.
    if (image.size() < 2 || image[0] < 0 || image[1] < 0) return;
    if (image.size() * sizeof(int16_t) < ImageBytes(image[0], image[1])) return;
    gfx::PutSprite(x, y, reinterpret_cast<const uint8_t*>(image.data()));
}

void GetSprite(int16_t x1, int16_t y1, int16_t x2, int16_t y2, std::vector<int16_t>& image) {
    // The image is the part of the rectangle that lies on the target, so that its size follows
    // the target and not the coordinates (a rectangle of the whole 16-bit plane is the screen).
    const int32_t left = std::max<int32_t>(std::min(x1, x2), 0);
    const int32_t top = std::max<int32_t>(std::min(y1, y2), 0);
    const int32_t right = std::min<int32_t>(std::max(x1, x2), int32_t{gfx::state.targetWidth} - 1);
    const int32_t bottom =
        std::min<int32_t>(std::max(y1, y2), int32_t{gfx::state.targetHeight} - 1);
    if (left > right || top > bottom) return;  // nothing of it on the target
    const size_t bytes = ImageBytes(right - left, bottom - top);
    const size_t elements = (bytes + 1) / 2;
    if (image.size() < elements) image.resize(elements);
    gfx::GetSprite(static_cast<int16_t>(left), static_cast<int16_t>(top),
                   static_cast<int16_t>(right), static_cast<int16_t>(bottom),
                   reinterpret_cast<uint8_t*>(image.data()));
}

void PrintText(int16_t x, int16_t y, const std::string& text, gfx::ColorValue foreground,
               gfx::ColorValue background) {
    // c_str() already ends with the zero byte that ends the text.
    gfx::DrawText(x, y, text.c_str(), foreground, background);
}

}  // namespace svga
