// The PCX reader: 8 bits per pixel in one plane (with the 256-colour palette at the end of the
// file) or three planes (red, green, blue), run-length decoded a row at a time, each row drawn
// with one span.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "import/import.h"
#include "import/internal.h"
#include "platform/platform.h"

namespace import {
namespace {

// The header: 128 bytes, little-endian words.
constexpr uint32_t kHeaderSize = 128;
constexpr uint8_t kManufacturer = 10;  // byte 0 of every PCX file
constexpr uint8_t kEightBits = 8;      // the only bits per pixel and plane read
constexpr int kBitsAt = 3;
constexpr int kXMinAt = 4, kYMinAt = 6, kXMaxAt = 8, kYMaxAt = 10;
constexpr int kPlanesAt = 65;
constexpr int kBytesPerLineAt = 66;
// A packet byte of 192 or more is a run of (byte - 192) copies of the next byte.
constexpr uint8_t kRunMarker = 192;
// The 256-colour palette at the end: its marker byte and 768 bytes of red, green, blue.
constexpr uint32_t kPaletteSize = 768;
constexpr uint32_t kPaletteMarkerSize = 1;
constexpr uint8_t kPaletteMarker = 12;

int16_t HeaderWord(const std::array<uint8_t, kHeaderSize>& header, int at) {
    return static_cast<int16_t>(detail::Word(header.data() + at));
}

// Where the rows go: packed pixels in the target's format, clipped to the ClipRect. The key
// does not apply to PCX images; the translucency level does, as PutPixel applies it.
struct RowWriter {
    int32_t x = 0, y = 0;  // target position of the image's top-left pixel
    std::vector<uint8_t> packed;
    PixelTable table{};  // one plane, direct colour: index -> packed pixel
    // Three planes: the packed pixel is red[r] | green[g] | blue[b].
    std::array<uint32_t, 256> red{}, green{}, blue{};
};

// The visible part of `count` pixels of image row `row`: false when nothing is visible.
bool Visible(const RowWriter& w, uint32_t row, uint32_t count, uint32_t& first, uint32_t& n,
             int16_t& targetX, int16_t& targetY) {
    const gfx::ClipRect& clip = gfx::state.clip;
    const int32_t ty = w.y + static_cast<int32_t>(row);
    if (ty < clip.top || ty >= clip.bottom) return false;
    const int32_t from = std::max<int32_t>(w.x, clip.left);
    const int32_t to = std::min<int32_t>(w.x + static_cast<int32_t>(count), clip.right);
    if (from >= to) return false;
    first = static_cast<uint32_t>(from - w.x);
    n = static_cast<uint32_t>(to - from);
    targetX = static_cast<int16_t>(from);
    targetY = static_cast<int16_t>(ty);
    return true;
}

// Draws n packed pixels at (x, y), already clipped.
void DrawPacked(int16_t x, int16_t y, uint32_t n, const uint8_t* pixels) {
    const uint16_t bytes = gfx::state.bytesPerPixel;
    if (gfx::state.translucency == 1 && !gfx::CurrentFormatInfo().spansBlend) {
        // Spans never blend in these formats, single pixels at level 1 do.
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t pixel = gfx::LoadPixelBytes(pixels + i * bytes, bytes);
            gfx::PutPixel(static_cast<int16_t>(x + i), y, gfx::PixelToColor(pixel));
        }
        return;
    }
    gfx::DrawingState unkeyed = gfx::CurrentDrawingState();
    unkeyed.transparentKey = gfx::kNoKey;
    const gfx::ScopedDrawingState scope(unkeyed);
    gfx::PutSpan(y, x, static_cast<int16_t>(x + n - 1), pixels);
}

void DrawIndexRow(RowWriter& w, uint32_t row, const uint8_t* indices, uint32_t count) {
    uint32_t first = 0, n = 0;
    int16_t tx = 0, ty = 0;
    if (!Visible(w, row, count, first, n, tx, ty)) return;
    if (gfx::CurrentFormat() == gfx::PixelFormat::Indexed8) {
        DrawPacked(tx, ty, n, indices + first);
        return;
    }
    gfx::ConvertIndexRow(w.table.data(), w.packed.data(), indices + first,
                         static_cast<uint16_t>(n));
    DrawPacked(tx, ty, n, w.packed.data());
}

template <typename Store>
void PackPlanes(const RowWriter& w, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                uint32_t n, Store store) {
    for (uint32_t i = 0; i < n; ++i) store(i, w.red[r[i]] | w.green[g[i]] | w.blue[b[i]]);
}

void DrawPlaneRow(RowWriter& w, uint32_t row, const uint8_t* line, uint32_t bytesPerLine) {
    uint32_t first = 0, n = 0;
    int16_t tx = 0, ty = 0;
    if (!Visible(w, row, bytesPerLine, first, n, tx, ty)) return;
    const uint8_t* r = line + first;
    const uint8_t* g = line + bytesPerLine + first;
    const uint8_t* b = line + 2 * bytesPerLine + first;
    uint8_t* out = w.packed.data();
    switch (gfx::state.bytesPerPixel) {
        case 1:
            PackPlanes(w, r, g, b, n,
                       [out](uint32_t i, uint32_t p) { out[i] = static_cast<uint8_t>(p); });
            break;
        case 2:
            PackPlanes(w, r, g, b, n, [out](uint32_t i, uint32_t p) {
                const uint16_t v = static_cast<uint16_t>(p);
                std::memcpy(out + 2 * i, &v, 2);
            });
            break;
        case 3:
            PackPlanes(w, r, g, b, n,
                       [out](uint32_t i, uint32_t p) { std::memcpy(out + 3 * i, &p, 3); });
            break;
        default:
            PackPlanes(w, r, g, b, n,
                       [out](uint32_t i, uint32_t p) { std::memcpy(out + 4 * i, &p, 4); });
            break;
    }
    DrawPacked(tx, ty, n, out);
}

// The fixed 3-3-2 colour cube of a three-plane image in the 8-bit mode: index rrrgggbb.
void LoadColorCube(RowWriter& w) {
    for (int c = 0; c < 256; ++c) {
        w.red[c] = static_cast<uint32_t>((c >> 5) << 5);
        w.green[c] = static_cast<uint32_t>((c >> 5) << 2);
        w.blue[c] = static_cast<uint32_t>(c >> 6);
    }
    for (int i = 0; i < 256; ++i) {
        SetDacColor(static_cast<uint8_t>(i), static_cast<uint8_t>((i >> 5) * 63 / 7),
                    static_cast<uint8_t>(((i >> 2) & 7) * 63 / 7),
                    static_cast<uint8_t>((i & 3) * 63 / 3));
    }
}

// Decodes `packets` run-length packets into lines of `lineLength` bytes, handing each whole line
// to row(row number, line, bytes) until done(row number); with `partialLast` a line the packets
// leave unfinished is handed on too, with the bytes it holds. A run that reaches past the end of
// its line is cut there. Past the end of the file every byte reads as 0.
// Returns false when the packets ran out before done() held: the file ends inside the image.
template <typename Done, typename Row>
bool DecodeRows(detail::FileReader& r, uint32_t packets, uint32_t lineLength, bool partialLast,
                Done done, Row row) {
    std::vector<uint8_t> line(lineLength, 0);
    uint32_t k = 0, number = 0;
    while (packets > 0 && !done(number)) {
        --packets;
        const uint8_t b = detail::NextByte(r);
        if (b < kRunMarker) {
            line[k++] = b;
        } else {
            const uint8_t v = detail::NextByte(r);
            const uint32_t n = std::min<uint32_t>(b - kRunMarker, lineLength - k);
            std::memset(line.data() + k, v, n);
            k += n;
        }
        if (k == lineLength) {
            row(number, line.data(), lineLength);
            k = 0;
            ++number;
        }
    }
    if (done(number)) return true;
    if (partialLast && k > 0) row(number, line.data(), k);
    return false;
}

// What the header says, as the reader takes it (its words signed), and what it concludes: the
// reader draws the image, ends the program with `fatal`, or draws nothing.
struct PcxWalk {
    const char* fatal = nullptr;  // the reader's message for a refused header
    bool drawn = true;
    std::string reason;  // why not, for the probe
    int32_t width = 0;   // Xmax - Xmin + 1
    int32_t bytesPerLine = 0;
    uint32_t lastRow = 0;
    uint8_t bits = 0, planes = 0;
};

void WalkPcx(const detail::ImageFile& file, std::array<uint8_t, kHeaderSize>& header, PcxWalk& w) {
    const auto stop = [&w](const char* fatal, const std::string& reason) {
        w.fatal = fatal;
        w.drawn = false;
        w.reason = reason;
    };
    // What lies beyond the end of the file reads as 0.
    header.fill(0);
    ReadAt(file, 0, header.data(), kHeaderSize);
    w.bits = header[kBitsAt];
    w.planes = header[kPlanesAt];
    w.width = std::abs(int32_t{HeaderWord(header, kXMaxAt)} - HeaderWord(header, kXMinAt)) + 1;
    w.bytesPerLine = HeaderWord(header, kBytesPerLineAt);
    w.lastRow = static_cast<uint32_t>(
        std::abs(int32_t{HeaderWord(header, kYMinAt)} - HeaderWord(header, kYMaxAt)));
    if (file.size == 0) {
        w.drawn = false;
        w.reason = "the file is empty";
        return;
    }
    if (header[0] != kManufacturer) {
        return stop("Unknown type.", "not a PCX file (its first byte is not 10)");
    }
    if (w.bits != kEightBits) {
        return stop("Not an 8 bit image.",
                    std::to_string(w.bits) + "-bit PCX is not supported (8 bits a plane)");
    }
    // Every row holds bytes-per-line pixels: fewer than the image is wide cannot be decoded.
    if (w.bytesPerLine <= 0) {
        return stop("Unknown type.", "its bytes per line (" + std::to_string(w.bytesPerLine) +
                                         ", a signed word) are not a row's");
    }
    if (w.bytesPerLine < w.width) {
        return stop("Unknown type.", "its bytes per line are fewer than its width");
    }
    if (w.planes != 1 && w.planes != 3) {
        w.drawn = false;
        w.reason = "a PCX of " + std::to_string(w.planes) +
                   " planes is not supported (one, or three for red, green, blue)";
    }
}

void DrawPcxFile(const std::string& name, int16_t x, int16_t y) {
    detail::ImageFile image = OpenImage(name);
    const uint16_t file = image.handle;
    const uint32_t length = image.size;
    std::array<uint8_t, kHeaderSize> header{};
    PcxWalk walk;
    WalkPcx(image, header, walk);
    if (length == 0) {
        CloseImage(image);
        return;
    }
    if (walk.fatal != nullptr) FailImport(walk.fatal, file);
    const uint32_t lastRow = walk.lastRow;
    const uint8_t planes = walk.planes;
    const bool eightBit = gfx::CurrentFormat() == gfx::PixelFormat::Indexed8;

    RowWriter w;
    w.x = x;
    w.y = y;
    std::array<uint8_t, kPaletteSize> palette{};
    if (length >= kPaletteSize) {
        ReadAt(image, length - kPaletteSize, palette.data(), kPaletteSize);
    }
    if (eightBit && planes == 3) {
        LoadColorCube(w);
    } else if (eightBit) {
        for (int i = 0; i < 256; ++i) {
            SetDacColor(static_cast<uint8_t>(i), PcxDacLevel(palette[3 * i]),
                        PcxDacLevel(palette[3 * i + 1]), PcxDacLevel(palette[3 * i + 2]));
        }
    } else {
        for (int i = 0; i < 256; ++i) {
            w.table[i] = gfx::RgbToPixel(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
            w.red[i] = gfx::RgbToPixel(static_cast<uint16_t>(i), 0, 0);
            w.green[i] = gfx::RgbToPixel(0, static_cast<uint16_t>(i), 0);
            w.blue[i] = gfx::RgbToPixel(0, 0, static_cast<uint16_t>(i));
        }
    }

    // A one-plane image ends with its palette's marker and the palette (read before the rows:
    // a positioned read moves the file).
    uint8_t marker = 0;
    if (planes == 1 &&
        (length < kHeaderSize + kPaletteMarkerSize + kPaletteSize ||
         ReadAt(image, length - kPaletteSize - 1, &marker, 1) < 1 || marker != kPaletteMarker)) {
        detail::NoteProblem("the file ends without its 256-colour palette");
    }
    detail::FileReader r;
    detail::StartReader(r, file, kHeaderSize);
    const uint32_t bpl = static_cast<uint32_t>(walk.bytesPerLine);
    w.packed.assign(static_cast<size_t>(bpl) * 4, 0);
    const int32_t targetHeight = gfx::GetTargetHeight();
    // Rows past the last one, or below the target, end the decoding.
    auto done = [&](uint32_t row) {
        return row > lastRow || y + static_cast<int32_t>(row) >= targetHeight;
    };

    bool whole = true;
    if (planes == 1) {
        // The packets lie between the header and the palette with its marker.
        const uint32_t trailer = kHeaderSize + kPaletteMarkerSize + kPaletteSize;
        whole = DecodeRows(r, length > trailer ? length - trailer : 0, bpl, /*partialLast=*/true,
                           done, [&](uint32_t row, const uint8_t* line, uint32_t count) {
                               DrawIndexRow(w, row, line, count);
                           });
    } else if (planes == 3) {
        whole = DecodeRows(
            r, length > kHeaderSize ? length - kHeaderSize : 0, 3 * bpl,
            /*partialLast=*/false, done,
            [&](uint32_t row, const uint8_t* line, uint32_t) { DrawPlaneRow(w, row, line, bpl); });
    }
    if (!whole) detail::NoteProblem("the file ends inside the image data");
    CloseImage(image);
}

void ProbePcx(const detail::ImageFile& file, ImageProbe& probe) {
    std::array<uint8_t, kHeaderSize> header{};
    PcxWalk walk;
    WalkPcx(file, header, walk);
    probe.bits = walk.bits * std::max<uint8_t>(walk.planes, 1);
    // The reader draws every row bytes-per-line pixels wide.
    probe.width = walk.bytesPerLine;
    probe.height = static_cast<int32_t>(walk.lastRow) + 1;
    probe.colours = walk.planes == 1 ? 256 : 0;
    probe.trueColour = walk.planes == 3;
    if (!walk.drawn) detail::Refuse(probe, walk.reason);
}

// The manufacturer byte 10, a known version and run-length encoding: plausible, as PCX has no
// signature of its own.
int RecognisePcx(const uint8_t* head, uint32_t have) {
    if (have < 4 || head[0] != kManufacturer || head[2] != 1) return 0;
    return head[1] <= 5 && head[1] != 1 ? 1 : 0;
}

}  // namespace

namespace detail {

const ImageFormat kPcxFormat = {"PCX",    "ZSoft PCX", ".pcx",         RecognisePcx,
                                ProbePcx, DrawPcxFile, CompletePcxName};

}  // namespace detail

void ImportPcx(const std::string& name, const int16_t& x, const int16_t& y) {
    detail::StartRead();
    DrawPcxFile(CompletePcxName(name), x, y);
}

}  // namespace import
