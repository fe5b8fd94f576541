// The JPEG reader, a row of the image readers' registry: libjpeg-turbo decodes (baseline and
// progressive, colour and grey), its bytes read through the DOS file layer. Rows come out of the
// library as blue, green, red bytes, are converted to the target's pixels once each and drawn
// with PutSpan, as a 24-bit BMP's rows are. A progressive image is held by the library as its
// coefficients, so it is held to a size.

#ifdef VORANTH_HAVE_JPEG

// The library's header needs size_t and FILE declared before it, and its error codes after it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "host/internal.h"
#include "import/import.h"

namespace host {
namespace {

constexpr uint32_t kMaxSide = 32767;  // the drawing library's 16-bit geometry
// The coefficients of a progressive image, two bytes each, held whole: at most this many bytes.
constexpr uint64_t kMaxCoefficientBytes = 128ull << 20;
constexpr size_t kChunk = 16384;  // bytes read from the file at a time

// One decode: the library's structures, its source over the file and its error handling.
struct JpegRead {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    std::jmp_buf jump{};
    bool created = false;
    import::ImageFile file;
    uint64_t at = 0;
    bool ended = false;    // the file gave out and the library was handed an end marker
    bool damaged = false;  // the library warned of corrupt data
    char message[JMSG_LENGTH_MAX] = {};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kChunk);
    std::vector<uint8_t> row, converted;

    JpegRead() = default;
    JpegRead(const JpegRead&) = delete;
    JpegRead& operator=(const JpegRead&) = delete;
    ~JpegRead() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

JpegRead& Of(j_common_ptr c) {
    return *static_cast<JpegRead*>(c->client_data);
}

[[noreturn]] void OnError(j_common_ptr c) {
    JpegRead& r = Of(c);
    if (r.message[0] == '\0') c->err->format_message(c, r.message);
    std::longjmp(r.jump, 1);
}

// Warnings (level -1): the file's end handed over early, or corrupt data; traces are dropped.
void OnMessage(j_common_ptr c, int level) {
    if (level >= 0) return;
    JpegRead& r = Of(c);
    if (c->err->msg_code == JWRN_JPEG_EOF) {
        r.ended = true;
    } else if (!r.damaged) {
        r.damaged = true;
        c->err->format_message(c, r.message);
    }
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr c) {
    JpegRead& r = Of(reinterpret_cast<j_common_ptr>(c));
    const uint32_t got =
        import::ReadAt(r.file, r.at, r.buffer.data(), static_cast<uint32_t>(r.buffer.size()));
    r.at += got;
    size_t n = got;
    if (got == 0) {
        // The file ended early: an end marker lets the library finish what it has.
        WARNMS(c, JWRN_JPEG_EOF);
        r.buffer[0] = 0xFF;
        r.buffer[1] = JPEG_EOI;
        n = 2;
    }
    c->src->next_input_byte = r.buffer.data();
    c->src->bytes_in_buffer = n;
    return TRUE;
}

void SkipInput(j_decompress_ptr c, long count) {
    if (count <= 0) return;
    auto n = static_cast<size_t>(count);
    while (n > c->src->bytes_in_buffer) {
        n -= c->src->bytes_in_buffer;
        FillInput(c);
    }
    c->src->next_input_byte += n;
    c->src->bytes_in_buffer -= n;
}

// Opens the library on the file and reads the header; the walk the probe and the reader share.
// Empty when the library takes the file, else why not.
std::string Start(JpegRead& r) {
    r.cinfo.err = jpeg_std_error(&r.errors);
    r.errors.error_exit = OnError;
    r.errors.emit_message = OnMessage;
    r.cinfo.client_data = &r;
    if (setjmp(r.jump)) return r.ended ? "the file ends inside its header" : r.message;
    jpeg_create_decompress(&r.cinfo);
    r.created = true;
    r.source.init_source = InitSource;
    r.source.fill_input_buffer = FillInput;
    r.source.skip_input_data = SkipInput;
    r.source.resync_to_restart = jpeg_resync_to_restart;
    r.source.term_source = TermSource;
    r.cinfo.src = &r.source;
    jpeg_read_header(&r.cinfo, TRUE);
    if (r.ended) return "the file ends inside its header";
    const J_COLOR_SPACE space = r.cinfo.jpeg_color_space;
    if (space == JCS_CMYK || space == JCS_YCCK) return "CMYK JPEG is not supported";
    if (r.cinfo.image_width > kMaxSide || r.cinfo.image_height > kMaxSide) {
        return "its size " + std::to_string(r.cinfo.image_width) + " x " +
               std::to_string(r.cinfo.image_height) + " is larger than a picture's (32,767)";
    }
    if (jpeg_has_multiple_scans(&r.cinfo) &&
        uint64_t{r.cinfo.image_width} * r.cinfo.image_height * r.cinfo.num_components * 2 >
            kMaxCoefficientBytes) {
        return "a progressive JPEG of " + std::to_string(r.cinfo.image_width) + " x " +
               std::to_string(r.cinfo.image_height) + " is larger than the reader holds";
    }
    r.cinfo.out_color_space = JCS_EXT_BGR;
    return {};
}

// Decodes the rows and draws each with `draw(row number, bgr)`; rows from `needed` on (below
// the target) are not decoded. False when the library gave up.
template <typename Draw>
bool ReadRows(JpegRead& r, JDIMENSION needed, Draw draw) {
    if (setjmp(r.jump)) return false;
    jpeg_start_decompress(&r.cinfo);
    while (r.cinfo.output_scanline < std::min(needed, r.cinfo.output_height)) {
        JSAMPROW rows[1] = {r.row.data()};
        const JDIMENSION y = r.cinfo.output_scanline;
        if (jpeg_read_scanlines(&r.cinfo, rows, 1) != 1) return false;
        draw(y, r.row.data());
    }
    if (needed >= r.cinfo.output_height) jpeg_finish_decompress(&r.cinfo);
    return true;
}

void DrawJpeg(const std::string& name, int16_t x, int16_t y) {
    JpegRead r;
    r.file = import::OpenImage(name);
    if (Start(r).empty() && !gfx::CurrentFormatIsIndexed()) {
        const size_t width = r.cinfo.image_width;
        r.row.assign(width * 3 + 16, 0);
        r.converted.assign((width + 5) * 4, 0);
        const int32_t targetHeight = gfx::GetTargetHeight();
        const auto needed = static_cast<JDIMENSION>(
            std::clamp<int64_t>(int64_t{targetHeight} - y, 0, int64_t{r.cinfo.image_height}));
        const bool whole = ReadRows(r, needed, [&](JDIMENSION row, const uint8_t* bgr) {
            const int32_t ty = int32_t{y} + static_cast<int32_t>(row);
            if (ty < 0 || ty >= targetHeight || x > static_cast<int32_t>(kMaxSide)) return;
            gfx::ConvertBgrRow(r.converted.data(), bgr, static_cast<uint16_t>(width));
            const int32_t x2 = std::min<int32_t>(x + static_cast<int32_t>(width) - 1, kMaxSide);
            gfx::PutSpan(static_cast<int16_t>(ty), x, static_cast<int16_t>(x2), r.converted.data());
        });
        if (r.ended) {
            import::NoteReadProblem("the file ends inside the image data");
        } else if (!whole || r.damaged) {
            import::NoteReadProblem(std::string("damaged: ") + r.message);
        }
    }
    import::CloseImage(r.file);
}

void ProbeJpeg(const import::ImageFile& file, import::ImageProbe& probe) {
    JpegRead r;
    r.file = file;
    const std::string problem = Start(r);
    probe.width = static_cast<int32_t>(r.cinfo.image_width);
    probe.height = static_cast<int32_t>(r.cinfo.image_height);
    probe.bits = 8 * r.cinfo.num_components;
    probe.trueColour = true;  // drawn in the direct-colour modes only
    if (!problem.empty()) import::RefuseProbe(probe, problem);
}

int RecogniseJpeg(const uint8_t* head, uint32_t have) {
    return have >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF ? 2 : 0;
}

}  // namespace

namespace detail {

const import::ImageFormat kJpegFormat = {
    "JPEG", "JPEG (JFIF)", ".jpg .jpeg .jpe .jfif", RecogniseJpeg, ProbeJpeg, DrawJpeg, nullptr};

}  // namespace detail

}  // namespace host

#endif  // VORANTH_HAVE_JPEG
