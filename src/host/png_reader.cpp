// The PNG reader, a row of the image readers' registry: libpng decodes, its bytes read through
// the DOS file layer. Every PNG becomes 8-bit red, green, blue and alpha rows (palettes, grey,
// 16-bit channels and tRNS expanded by libpng); each row is converted to the target's pixels and
// drawn with PutSpan, its alpha as transparency (0: not drawn) and translucency (the pixel's
// weight times the caller's). Interlaced images are decoded whole, so they are held to a size.

#ifdef VORANTH_HAVE_PNG

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "host/internal.h"
#include "import/import.h"

namespace host {
namespace {

constexpr uint32_t kMaxSide = 32767;  // the drawing library's 16-bit geometry
// An interlaced image is decoded whole before it is drawn: at most this many bytes of it.
constexpr uint64_t kMaxInterlacedBytes = 64ull << 20;
constexpr size_t kMaxChunkBytes = 8u << 20;  // no ancillary chunk allocates more

// One decode: the file, the library's structures, and what went wrong.
struct PngRead {
    import::ImageFile file;
    uint64_t at = 0;     // the next byte the library reads
    bool ended = false;  // the file gave out
    char message[160] = {};
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    std::vector<uint8_t> image;  // decoded rows: one, or all of an interlaced image
    std::vector<uint8_t> rgba, bgr, converted;

    PngRead() = default;
    PngRead(const PngRead&) = delete;
    PngRead& operator=(const PngRead&) = delete;
    ~PngRead() {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

[[noreturn]] void OnError(png_structp png, png_const_charp text) {
    auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
    if (r->message[0] == '\0') std::snprintf(r->message, sizeof r->message, "%s", text);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, size_t count) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    const auto n = static_cast<uint32_t>(std::min<size_t>(count, UINT32_MAX));
    const uint32_t got = import::ReadAt(r->file, r->at, out, n);
    r->at += got;
    if (got < count) {
        r->ended = true;
        png_error(png, "the file ends inside the image data");
    }
}

// Bytes a decoded pixel takes: red, green, blue and alpha of 8 or 16 bits.
size_t PixelBytes(const PngRead& r) {
    return r.bitDepth == 16 ? 8 : 4;
}

// Opens the library on the file and reads the header chunks up to the image data, with the
// transformations to 8-bit RGBA set: the walk the probe and the reader share. False with the
// reason in `message` when the library refuses the file.
bool Start(PngRead& r) {
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnError, OnWarning);
    if (r.png == nullptr) return false;
    r.info = png_create_info_struct(r.png);
    if (r.info == nullptr) return false;
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r, OnRead);
    png_set_user_limits(r.png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(r.png, kMaxChunkBytes);
    png_read_info(r.png, r.info);
    png_get_IHDR(r.png, r.info, &r.width, &r.height, &r.bitDepth, &r.colourType, &r.interlace,
                 nullptr, nullptr);
    png_set_expand(r.png);
    png_set_gray_to_rgb(r.png);
    // 16-bit channels stay 16-bit here and become 8-bit as floor(v / 257), as ImageMagick
    // takes them (libpng's own reductions round, or keep the high byte).
    png_set_add_alpha(r.png, r.bitDepth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    if (r.interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    return png_get_rowbytes(r.png, r.info) == PixelBytes(r) * r.width;
}

uint64_t InterlacedBytes(const PngRead& r) {
    return uint64_t{r.width} * r.height * PixelBytes(r);
}

// A decoded row as 8-bit RGBA: 16-bit channels (big-endian) reduced into r.rgba.
const uint8_t* EightBit(PngRead& r, const uint8_t* row) {
    if (r.bitDepth != 16) return row;
    for (size_t i = 0; i < size_t{r.width} * 4; ++i) {
        r.rgba[i] = static_cast<uint8_t>((uint32_t{row[2 * i]} << 8 | row[2 * i + 1]) / 257);
    }
    return r.rgba.data();
}

// Reads the rows into r.image (all of them for an interlaced image, which takes every pass), and
// draws each finished row with `draw(row number, rgba)`; rows from `needed` on are not decoded
// where the order allows it (they would land below the target). False when the library gave up.
template <typename Draw>
bool ReadRows(PngRead& r, png_uint_32 needed, Draw draw) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    const size_t rowBytes = size_t{r.width} * PixelBytes(r);
    if (r.interlace == PNG_INTERLACE_NONE) {
        for (png_uint_32 y = 0; y < needed; ++y) {
            png_read_row(r.png, r.image.data(), nullptr);
            draw(y, EightBit(r, r.image.data()));
        }
        return true;
    }
    const int passes = png_set_interlace_handling(r.png);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < r.height; ++y) {
            png_read_row(r.png, r.image.data() + rowBytes * y, nullptr);
        }
    }
    for (png_uint_32 y = 0; y < r.height; ++y) draw(y, EightBit(r, r.image.data() + rowBytes * y));
    return true;
}

// The level PutSpan blends a pixel of alpha `alpha` at, under the caller's level: 0 opaque.
uint16_t LevelFor(uint32_t alpha, uint16_t callerLevel) {
    const uint32_t weight = callerLevel == 0 ? 256 : callerLevel;  // out of 256
    const uint32_t level = (weight * alpha + 127) / 255;
    return level >= 256 ? 0 : static_cast<uint16_t>(std::max<uint32_t>(level, 1));
}

// One RGBA row at (x, ty): converted once, then drawn in spans of equal alpha; alpha 0 is
// transparent.
void DrawRgbaRow(PngRead& r, const uint8_t* rgba, int32_t x, int16_t ty, uint16_t callerLevel) {
    const uint32_t n = r.width;
    for (uint32_t i = 0; i < n; ++i) {
        r.bgr[3 * i] = rgba[4 * i + 2];
        r.bgr[3 * i + 1] = rgba[4 * i + 1];
        r.bgr[3 * i + 2] = rgba[4 * i];
    }
    gfx::ConvertBgrRow(r.converted.data(), r.bgr.data(), static_cast<uint16_t>(n));
    const uint32_t bytes = gfx::state.bytesPerPixel;
    uint32_t i = 0;
    while (i < n) {
        const uint8_t alpha = rgba[4 * i + 3];
        const uint32_t start = i;
        while (i < n && rgba[4 * i + 3] == alpha) ++i;
        const int32_t x1 = x + static_cast<int32_t>(start);
        if (alpha == 0 || x1 > static_cast<int32_t>(kMaxSide)) continue;
        gfx::SetTranslucency(LevelFor(alpha, callerLevel));
        gfx::PutSpan(ty, static_cast<int16_t>(x1),
                     static_cast<int16_t>(std::min<int32_t>(x + static_cast<int32_t>(i) - 1,
                                                            static_cast<int32_t>(kMaxSide))),
                     r.converted.data() + size_t{start} * bytes);
    }
}

void DrawPng(const std::string& name, int16_t x, int16_t y) {
    PngRead r;
    r.file = import::OpenImage(name);
    const bool palette = gfx::CurrentFormatIsIndexed();
    if (Start(r) && !palette && r.width >= 1 && r.height >= 1 &&
        (r.interlace == PNG_INTERLACE_NONE || InterlacedBytes(r) <= kMaxInterlacedBytes)) {
        r.image.assign(r.interlace == PNG_INTERLACE_NONE ? size_t{r.width} * PixelBytes(r)
                                                         : static_cast<size_t>(InterlacedBytes(r)),
                       0);
        r.rgba.assign(size_t{r.width} * 4, 0);
        r.bgr.assign(size_t{r.width} * 3 + 8, 0);
        r.converted.assign((size_t{r.width} + 5) * 4, 0);
        const gfx::ScopedDrawingState keep(gfx::CurrentDrawingState());
        const uint16_t callerLevel = gfx::state.translucency & 0xFF;
        const int32_t targetHeight = gfx::GetTargetHeight();
        const auto needed = static_cast<png_uint_32>(
            std::clamp<int64_t>(int64_t{targetHeight} - y, 0, int64_t{r.height}));
        const bool whole = ReadRows(r, needed, [&](png_uint_32 row, const uint8_t* rgba) {
            const int32_t ty = int32_t{y} + static_cast<int32_t>(row);
            if (ty >= 0 && ty < targetHeight) {
                DrawRgbaRow(r, rgba, x, static_cast<int16_t>(ty), callerLevel);
            }
        });
        if (!whole) {
            import::NoteReadProblem(r.ended ? "the file ends inside the image data"
                                            : std::string("damaged: ") + r.message);
        }
    }
    import::CloseImage(r.file);
}

void ProbePng(const import::ImageFile& file, import::ImageProbe& probe) {
    PngRead r;
    r.file = file;
    const bool started = Start(r);
    probe.width = static_cast<int32_t>(r.width);
    probe.height = static_cast<int32_t>(r.height);
    const int channels = r.colourType == PNG_COLOR_TYPE_PALETTE  ? 1
                         : (r.colourType & PNG_COLOR_MASK_COLOR) ? 3
                                                                 : 1;
    const int alpha = (r.colourType & PNG_COLOR_MASK_ALPHA) ? 1 : 0;
    probe.bits = r.bitDepth * (channels + alpha);
    probe.colours = r.colourType == PNG_COLOR_TYPE_PALETTE ? 1u << r.bitDepth : 0;
    probe.trueColour = true;  // drawn in the direct-colour modes only
    if (!started) {
        std::string reason = r.message[0] != '\0' ? r.message : "the library refused the file";
        if (r.ended) reason = "the file ends inside its header";
        return import::RefuseProbe(probe, reason);
    }
    if (r.interlace != PNG_INTERLACE_NONE && InterlacedBytes(r) > kMaxInterlacedBytes) {
        return import::RefuseProbe(probe, "an interlaced PNG of " + std::to_string(r.width) +
                                              " x " + std::to_string(r.height) +
                                              " is larger than the reader holds");
    }
}

int RecognisePng(const uint8_t* head, uint32_t have) {
    return have >= 8 && std::memcmp(head, "\x89PNG\r\n\x1A\n", 8) == 0 ? 2 : 0;
}

}  // namespace

namespace detail {

const import::ImageFormat kPngFormat = {
    "PNG", "Portable Network Graphics", ".png", RecognisePng, ProbePng, DrawPng, nullptr};

}  // namespace detail

}  // namespace host

#endif  // VORANTH_HAVE_PNG
