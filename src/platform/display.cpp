// What the emulated adapter puts on the screen, as 00RRGGBB pixels: the page at the display
// start of a VBE mode, the 13h screen, or the text screen drawn with the 8 x 16 ROM font.

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/video.h"

namespace platform {
namespace {

// Components widened to 8 bits by repeating their top bits, so that full scale stays white.
constexpr uint32_t Widen6(uint32_t c) {
    // A middle value shows the effect: 32 gives 128 | 2 = 130, and 0 stays 0. The input must fit
    // six bits, or the result spills past 8.
    return (c << 2) | (c >> 4);
}
constexpr uint32_t Widen5(uint32_t c) {
    // Five bits leave three to fill, so 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132.
    return (c << 3) | (c >> 2);
}

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    return (r << 16) | (g << 8) | b;
}

std::array<uint32_t, 256> DacColors() {
    const std::array<uint8_t, 768>& dac = DacPalette();
    std::array<uint32_t, 256> colors{};
    for (int i = 0; i < 256; ++i) {
        // The mask drops the two top bits of a palette byte. Without it 40h would widen to 100h
        // and carry into the neighbouring component.
        colors[i] = Rgb(Widen6(dac[i * 3] & 0x3F), Widen6(dac[i * 3 + 1] & 0x3F),
                        Widen6(dac[i * 3 + 2] & 0x3F));
    }
    return colors;
}

void ConvertRow8(const uint8_t* src, uint32_t* dst, int count,
                 const std::array<uint32_t, 256>& colors) {
    // A source byte can't index past the table, which has an entry for each of its 256 values.
    for (int i = 0; i < count; ++i) dst[i] = colors[src[i]];
}

void ConvertRow15(const uint8_t* src, uint32_t* dst, int count) {
    for (int i = 0; i < count; ++i) {
        // Joining the two bytes low first makes the result independent of the host's byte order
        // and of the alignment of src. Bit 15 is ignored below, so 7C00h and FC00h both give
        // FF0000h.
        const uint32_t v = src[2 * i] | (src[2 * i + 1] << 8);
        dst[i] = Rgb(Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31));
    }
}

void ConvertRow16(const uint8_t* src, uint32_t* dst, int count) {
    for (int i = 0; i < count; ++i) {
        const uint32_t v = src[2 * i] | (src[2 * i + 1] << 8);
        // Green has six bits here and so takes the other widening: 07E0h becomes 00FF00h.
        dst[i] = Rgb(Widen5((v >> 11) & 31), Widen6((v >> 5) & 63), Widen5(v & 31));
    }
}

void ConvertRow24(const uint8_t* src, uint32_t* dst, int count) {
    // Blue comes first in memory, red last.
    for (int i = 0; i < count; ++i) dst[i] = Rgb(src[3 * i + 2], src[3 * i + 1], src[3 * i]);
}

void ConvertRow32(const uint8_t* src, uint32_t* dst, int count) {
    // The fourth byte of each pixel is skipped and has no effect on the colour.
    for (int i = 0; i < count; ++i) dst[i] = Rgb(src[4 * i + 2], src[4 * i + 1], src[4 * i]);
}

void Blank(DisplayImage& image, int width, int height) {
    image.width = width;
    image.height = height;
    // Every pixel is overwritten, also when the image still holds an earlier picture, so a
    // renderer may stop early and leave black behind.
    image.rgb.assign(static_cast<size_t>(width) * height, 0);
}

void RenderVbeMode(DisplayImage& image, const VbeModeSpec& mode) {
    Blank(image, mode.width, mode.height);
    if (mode.memoryModel == 3) return;  // planar modes are not shown
    // Rounded up to whole bytes, so 15 bits take 2. The check below also keeps a depth of 0 from
    // becoming a division by zero further down.
    const int bytesPerPixel = (mode.bitsPerPixel + 7) / 8;
    if (bytesPerPixel < 1 || bytesPerPixel > 4) return;
    const uint64_t pitch = detail::BytesPerScanLine(mode);
    const std::span<const uint8_t> memory = VideoMemory();
    const std::array<uint32_t, 256> colors = DacColors();
    // Byte offset of the first visible pixel, kept in 64 bits. Rows then advance by the pitch,
    // which may be longer than the visible width.
    uint64_t rowStart = detail::DisplayStartY() * pitch +
                        static_cast<uint64_t>(detail::DisplayStartX()) * bytesPerPixel;
    for (int y = 0; y < mode.height; ++y, rowStart += pitch) {
        if (rowStart >= memory.size()) break;  // the rest lies past video memory: black
        // Counts only whole pixels that remain: with 100 bytes left at 3 bytes each, 33 are drawn
        // and the rest of the row stays black. The subtraction can't wrap because of the check
        // above.
        const int count = static_cast<int>(
            std::min<uint64_t>(mode.width, (memory.size() - rowStart) / bytesPerPixel));
        const uint8_t* src = memory.data() + rowStart;
        uint32_t* dst = image.rgb.data() + static_cast<size_t>(y) * mode.width;
        switch (mode.bitsPerPixel) {
            case 8:
                ConvertRow8(src, dst, count, colors);
                break;
            case 15:
                ConvertRow15(src, dst, count);
                break;
            case 16:
                ConvertRow16(src, dst, count);
                break;
            case 24:
                ConvertRow24(src, dst, count);
                break;
            case 32:
                ConvertRow32(src, dst, count);
                break;
            default:
                return;  // a depth this adapter cannot show
        }
    }
}

void RenderMode13(DisplayImage& image) {
    Blank(image, 320, 200);
    const std::array<uint32_t, 256> colors = DacColors();
    // The guard behind video memory keeps the 64,000 bytes addressable however little is fitted.
    ConvertRow8(detail::VideoBytes(), image.rgb.data(), 320 * 200, colors);
}

// The 16 CGA colours of the text attributes.
constexpr std::array<uint32_t, 16> kTextColors = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

void RenderText(DisplayImage& image) {
    const TextScreen& text = Text();
    const int columns = std::clamp<int>(text.columns, 1, 80);
    // Depends on the clamp before it: at least one column keeps the division valid, and the row
    // limit keeps every cell index inside the array.
    const int rows = std::clamp<int>(text.rows, 1, static_cast<int>(text.cells.size()) / columns);
    constexpr int kGlyphWidth = 8, kGlyphHeight = 16;
    const int width = columns * kGlyphWidth;
    Blank(image, width, rows * kGlyphHeight);
    const uint8_t* font = detail::RomFont8x16();
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // Character in the low byte, attribute in the high one: 1F41h draws glyph 41h in
            // FFFFFFh on 0000AAh.
            const uint16_t cell = text.cells[row * columns + column];
            const uint8_t* glyph = font + (cell & 0xFF) * kGlyphHeight;
            const uint8_t attribute = static_cast<uint8_t>(cell >> 8);
            const uint32_t fg = kTextColors[attribute & 0x0F];
            // Bit 7 of the attribute is masked off, so 9Fh and 1Fh look the same.
            const uint32_t bg = kTextColors[(attribute >> 4) & 0x07];
            for (int line = 0; line < kGlyphHeight; ++line) {
                uint32_t* dst = image.rgb.data() +
                                static_cast<size_t>(row * kGlyphHeight + line) * width +
                                column * kGlyphWidth;
                for (int bit = 0; bit < kGlyphWidth; ++bit) {
                    // The highest bit of a glyph byte is the leftmost pixel.
                    dst[bit] = (glyph[line] & (0x80 >> bit)) ? fg : bg;
                }
            }
        }
    }
}

template <typename T>
void Append(std::vector<uint8_t>& bytes, const T& value) {
    // Takes the object's raw bytes, so T should be a plain value without padding, whose bytes
    // could differ between equal values.
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
}

// The bytes of video memory (or of the text screen) that RenderDisplay reads for the picture.
std::span<const uint8_t> ShownBytes() {
    if (const VbeModeSpec* mode = detail::ActiveVbeMode()) {
        const int bytesPerPixel = (mode->bitsPerPixel + 7) / 8;
        if (mode->memoryModel == 3 || bytesPerPixel < 1 || bytesPerPixel > 4) return {};
        const std::span<const uint8_t> memory = VideoMemory();
        const uint64_t pitch = detail::BytesPerScanLine(*mode);
        // Must follow the same addressing as RenderVbeMode, or changes on the screen would be
        // missed.
        const uint64_t start = detail::DisplayStartY() * pitch +
                               static_cast<uint64_t>(detail::DisplayStartX()) * bytesPerPixel;
        if (start >= memory.size() || mode->height == 0) return {};
        // The last row counts only its visible width: 640 x 480 at 8 bits with a pitch of 1024
        // ends 479 * 1024 + 640 = 491136 bytes after the start. Bytes between the rows are
        // included, so a write there counts as a change too.
        const uint64_t end =
            start + (mode->height - 1) * pitch + static_cast<uint64_t>(mode->width) * bytesPerPixel;
        return memory.subspan(start, std::min<uint64_t>(end, memory.size()) - start);
    }
    switch (detail::StandardMode()) {
        case 0x13:
            return {detail::VideoBytes(), 320 * 200};
        case 0x12:
        case 0x04:
        case 0x05:
            return {};  // shown blank
        default: {
            const TextScreen& text = Text();
            // Covers the whole cell array, whatever columns and rows say.
            return {reinterpret_cast<const uint8_t*>(text.cells.data()), sizeof text.cells};
        }
    }
}

}  // namespace

// Compares a fresh snapshot with the one in the watch and replaces it on a difference. A true
// result is thus given once per change, and independent viewers need a watch each. An empty watch
// reports a change, as the new state is never empty.
bool DisplayChanged(DisplayWatch& watch) {
    // The display start is not part of it: a flip to a page that holds the same picture shows
    // the same, and the page's bytes are compared wherever it starts.
    std::vector<uint8_t> state;
    state.reserve(16 + 768);
    const VbeModeSpec* mode = detail::ActiveVbeMode();
    Append(state, mode ? mode->number : uint16_t{0});
    Append(state, detail::StandardMode());
    // The same bytes at another pitch make another picture, so the pitch is compared as well.
    Append(state, mode ? detail::BytesPerScanLine(*mode) : uint16_t{0});
    Append(state, Text().columns);
    Append(state, Text().rows);
    const std::array<uint8_t, 768>& dac = DacPalette();
    state.insert(state.end(), dac.begin(), dac.end());
    const std::span<const uint8_t> page = ShownBytes();
    // The sizes are compared first so that memcmp stays within the saved page.
    if (state == watch.state && page.size() == watch.page.size() &&
        (page.empty() || std::memcmp(page.data(), watch.page.data(), page.size()) == 0)) {
        return false;
    }
    watch.state = std::move(state);
    // The span looks into live memory, so the bytes must be copied for the next comparison.
    watch.page.assign(page.begin(), page.end());
    return true;
}

void RenderDisplay(DisplayImage& image) {
    // An active VBE mode takes precedence; the standard mode number counts only without one.
    if (const VbeModeSpec* mode = detail::ActiveVbeMode()) {
        RenderVbeMode(image, *mode);
        return;
    }
    switch (detail::StandardMode()) {
        case 0x13:
            RenderMode13(image);
            break;
        // These graphics modes get their size but no content. ShownBytes lists the same numbers,
        // and the two must stay in step.
        case 0x12:
            Blank(image, 640, 480);
            break;
        case 0x04:
        case 0x05:
            Blank(image, 320, 200);
            break;
        default:
            RenderText(image);
            break;  // 00h-03h
    }
}

}  // namespace platform
