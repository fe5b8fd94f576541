// The TGA (Truevision) reader: colour-mapped 8-bit, true-colour 15-, 16-, 24- and 32-bit and
// 8-bit grey images, uncompressed or run-length encoded, rows bottom-up or top-down (and right to
// left). Each row is decoded to the file's pixels, turned into the target's with one conversion
// call and drawn with one PutSpan, so that translucency, the transparent key and the clip apply
// as they do to a BMP. The alpha channel of a 32-bit image is not used: many writers of the era
// left it 0 throughout. The file is untrusted: the header is checked against the file's size
// before anything is allocated, and only the bytes the file holds are drawn.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "import/import.h"
#include "import/internal.h"

namespace import {
namespace {

using detail::Word;

constexpr uint32_t kHeaderBytes = 18;
constexpr int32_t kMaxSide = 32767;  // widths and heights are signed 16-bit values
constexpr uint8_t kColourMapped = 1, kTrueColour = 2, kGrey = 3;
constexpr uint8_t kRunLength = 8;       // added to the image type
constexpr uint8_t kRightToLeft = 0x10;  // descriptor bits
constexpr uint8_t kTopDown = 0x20;
constexpr uint8_t kInterleaving = 0xC0;  // obsolete; no writer sets it
constexpr uint8_t kRunPacket = 0x80;     // a packet header's high bit: one pixel, repeated

// The header, as the reader takes it, and where the parts of the file lie.
struct TgaImage {
    uint8_t type = 0;  // 1, 2 or 3 (the run-length bit removed)
    bool runLength = false;
    bool topDown = false, rightToLeft = false;
    int32_t width = 0, height = 0;
    uint8_t bits = 0;         // per pixel in the file
    uint32_t pixelBytes = 0;  // per pixel in the file
    uint16_t mapFirst = 0;    // the index of the colour map's first entry
    uint16_t mapLength = 0;   // entries
    uint8_t mapBits = 0;      // per entry
    uint64_t mapAt = 0;       // file position of the colour map
    uint64_t dataAt = 0;      // of the pixel data
};

struct TgaWalk {
    bool drawn = true;
    std::string reason;
    TgaImage image;
};

bool Stop(TgaWalk& walk, const std::string& reason) {
    walk.drawn = false;
    walk.reason = reason;
    return false;
}

uint32_t EntryBytes(uint8_t bits) {
    return bits == 15 ? 2 : (bits + 7u) / 8;
}

// Reads and checks the header: the reader draws only what this walk passes.
bool WalkTga(const ImageFile& file, TgaWalk& walk) {
    uint8_t h[kHeaderBytes] = {};
    const uint32_t have = ReadAt(file, 0, h, kHeaderBytes);
    TgaImage& image = walk.image;
    image.type = h[2] & ~kRunLength;
    image.runLength = (h[2] & kRunLength) != 0;
    image.mapFirst = Word(h + 3);
    image.mapLength = Word(h + 5);
    image.mapBits = h[7];
    image.width = Word(h + 12);
    image.height = Word(h + 14);
    image.bits = h[16];
    image.pixelBytes = EntryBytes(image.bits);
    image.topDown = (h[17] & kTopDown) != 0;
    image.rightToLeft = (h[17] & kRightToLeft) != 0;
    if (have < kHeaderBytes) return Stop(walk, "the file ends inside its header");
    if (h[1] > 1) return Stop(walk, "not a TGA file (its colour map type is not 0 or 1)");
    if (h[2] == 0) return Stop(walk, "the file holds no image (image type 0)");
    if (image.type < kColourMapped || image.type > kGrey || h[2] > 11) {
        return Stop(walk, "TGA image type " + std::to_string(h[2]) + " is not supported");
    }
    if (h[1] == 1 && image.mapBits != 15 && image.mapBits != 16 && image.mapBits != 24 &&
        image.mapBits != 32) {
        return Stop(walk, "a colour map of " + std::to_string(image.mapBits) +
                              "-bit entries is not supported");
    }
    if (image.type == kColourMapped && (h[1] != 1 || image.mapLength == 0)) {
        return Stop(walk, "a colour-mapped TGA without a colour map");
    }
    const std::string depth = std::to_string(image.bits) + "-bit";
    if (image.type == kColourMapped && image.bits != 8) {
        return Stop(walk, "colour-mapped TGA of " + depth + " indices is not supported");
    }
    if (image.type == kGrey && image.bits != 8) {
        return Stop(walk, depth + " grey TGA is not supported (8 bits)");
    }
    if (image.type == kTrueColour && image.bits != 15 && image.bits != 16 && image.bits != 24 &&
        image.bits != 32) {
        return Stop(walk, depth + " true-colour TGA is not supported");
    }
    if ((h[17] & kInterleaving) != 0) return Stop(walk, "interleaved TGA rows are not supported");
    if (image.width < 1 || image.width > kMaxSide || image.height < 1 || image.height > kMaxSide) {
        return Stop(walk, "the header's size " + std::to_string(image.width) + " x " +
                              std::to_string(image.height) + " is not a picture's");
    }
    image.mapAt = kHeaderBytes + uint64_t{h[0]};  // after the image ID
    const uint64_t mapBytes = h[1] == 1 ? uint64_t{image.mapLength} * EntryBytes(image.mapBits) : 0;
    image.dataAt = image.mapAt + mapBytes;
    if (image.dataAt > file.size) return Stop(walk, "the file ends inside its colour map");
    return true;
}

// One colour of the map or a 15- or 16-bit pixel as blue, green, red bytes: 5 bits a channel
// (x-R-G-B from the high bit) widened to 8 as c * 255 / 31, rounded down, as ImageMagick does.
inline void Widen555(const uint8_t* p, uint8_t* bgr) {
    const uint16_t v = Word(p);
    const auto widen = [](uint32_t c) { return static_cast<uint8_t>(c * 255 / 31); };
    bgr[0] = widen(v & 31);
    bgr[1] = widen((v >> 5) & 31);
    bgr[2] = widen((v >> 10) & 31);
}

// The colour map as packed pixels (direct colour) or into the DAC (8-bit mode), by pixel value:
// value v is entry v - first. Values outside the map are black.
void ReadColourMap(const ImageFile& file, const TgaImage& image, bool palette, PixelTable& table) {
    const uint32_t entryBytes = EntryBytes(image.mapBits);
    const uint32_t reachable = image.mapFirst >= 256 ? 0 : 256u - image.mapFirst;
    const uint32_t entries = std::min<uint32_t>(image.mapLength, reachable);
    std::vector<uint8_t> map(size_t{entries} * entryBytes + 4, 0);
    ReadAt(file, image.mapAt, map.data(), entries * entryBytes);  // the walk found it whole
    table.fill(gfx::RgbToPixel(0, 0, 0));
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = map.data() + size_t{i} * entryBytes;
        uint8_t bgr[3];
        if (entryBytes == 2) {
            Widen555(e, bgr);
        } else {
            std::memcpy(bgr, e, 3);
        }
        const auto index = static_cast<uint8_t>(image.mapFirst + i);
        if (palette) {
            SetDacColor(index, DacLevel(bgr[2]), DacLevel(bgr[1]), DacLevel(bgr[0]));
        } else {
            table[index] = gfx::RgbToPixel(bgr[2], bgr[1], bgr[0]);
        }
    }
}

// Rows of the file's pixels, uncompressed or run-length decoded, in file order; a packet may run
// on into the next row.
struct RowSource {
    detail::FileReader reader;
    const TgaImage* image = nullptr;
    std::array<uint8_t, 4> runPixel{};
    uint32_t runLeft = 0, rawLeft = 0;  // pixels of the current packet still to come
    bool ended = false;                 // the file gave out
};

// The next row into `row` (width x pixelBytes bytes); the pixels the file held, which are fewer
// only when it ends inside the row.
uint32_t NextRow(RowSource& s, uint8_t* row) {
    const TgaImage& image = *s.image;
    const uint32_t bytes = image.pixelBytes;
    const auto width = static_cast<uint32_t>(image.width);
    if (!image.runLength) {
        const uint32_t got = detail::TakeBytes(s.reader, row, width * bytes);
        if (got < width * bytes) s.ended = true;
        return got / bytes;
    }
    uint32_t done = 0;
    while (done < width && !s.ended) {
        if (s.runLeft == 0 && s.rawLeft == 0) {
            uint8_t packet = 0;
            if (!detail::TakeByte(s.reader, packet)) {
                s.ended = true;
                break;
            }
            const uint32_t count = (packet & 0x7Fu) + 1;
            if (packet & kRunPacket) {
                if (detail::TakeBytes(s.reader, s.runPixel.data(), bytes) < bytes) {
                    s.ended = true;
                    break;
                }
                s.runLeft = count;
            } else {
                s.rawLeft = count;
            }
        }
        if (s.runLeft > 0) {
            const uint32_t n = std::min(s.runLeft, width - done);
            for (uint32_t i = 0; i < n; ++i)
                std::memcpy(row + (done + i) * bytes, s.runPixel.data(), bytes);
            done += n;
            s.runLeft -= n;
        } else {
            const uint32_t n = std::min(s.rawLeft, width - done);
            const uint32_t got = detail::TakeBytes(s.reader, row + done * bytes, n * bytes);
            done += got / bytes;
            s.rawLeft -= n;
            if (got < n * bytes) s.ended = true;
        }
    }
    return done;
}

// The row of file pixels to the target's: one conversion call by the depth, chosen once.
struct RowConverter {
    bool palette = false;  // the 8-bit mode: indices go straight to the target
    uint8_t bits = 0;
    PixelTable table{};  // colour-mapped and grey, in direct colour
    std::vector<uint8_t> bgr, converted;
};

const uint8_t* Convert(RowConverter& c, uint8_t* row, uint32_t n) {
    switch (c.bits) {
        case 8:
            if (c.palette) return row;
            gfx::ConvertIndexRow(c.table.data(), c.converted.data(), row, static_cast<uint16_t>(n));
            return c.converted.data();
        case 15:
        case 16:
            for (uint32_t i = 0; i < n; ++i) Widen555(row + 2 * i, c.bgr.data() + 3 * i);
            gfx::ConvertBgrRow(c.converted.data(), c.bgr.data(), static_cast<uint16_t>(n));
            return c.converted.data();
        case 32:
            for (uint32_t i = 0; i < n; ++i) std::memcpy(c.bgr.data() + 3 * i, row + 4 * i, 3);
            gfx::ConvertBgrRow(c.converted.data(), c.bgr.data(), static_cast<uint16_t>(n));
            return c.converted.data();
        default:
            gfx::ConvertBgrRow(c.converted.data(), row, static_cast<uint16_t>(n));
            return c.converted.data();
    }
}

void Reverse(uint8_t* row, uint32_t n, uint32_t bytes) {
    for (uint32_t i = 0, j = n - 1; i < j; ++i, --j) {
        uint8_t t[4];
        std::memcpy(t, row + i * bytes, bytes);
        std::memcpy(row + i * bytes, row + j * bytes, bytes);
        std::memcpy(row + j * bytes, t, bytes);
    }
}

void DrawTgaFile(const std::string& name, int16_t x, int16_t y) {
    ImageFile file = OpenImage(name);
    TgaWalk walk;
    WalkTga(file, walk);
    const TgaImage& image = walk.image;
    const bool palette = gfx::GetBitsPerPixel() == 8;
    // True colour is not drawn in the 8-bit mode, as a 24-bit BMP is not.
    if (!walk.drawn || (palette && image.type == kTrueColour)) {
        CloseImage(file);
        return;
    }
    RowConverter c;
    c.palette = palette;
    c.bits = image.bits;
    if (image.type == kColourMapped) {
        ReadColourMap(file, image, palette, c.table);
    } else if (image.type == kGrey) {
        for (uint32_t v = 0; v < 256; ++v) {
            const auto level = static_cast<uint8_t>(v);
            if (palette) {
                SetDacColor(level, DacLevel(level), DacLevel(level), DacLevel(level));
            } else {
                c.table[v] = gfx::RgbToPixel(level, level, level);
            }
        }
    }
    const auto width = static_cast<size_t>(image.width);
    std::vector<uint8_t> row(width * image.pixelBytes + 8, 0);
    c.bgr.assign(width * 3 + 8, 0);
    c.converted.assign((width + 5) * 4, 0);

    if (!image.runLength && image.dataAt + uint64_t{image.pixelBytes} *
                                               static_cast<uint32_t>(image.width) *
                                               static_cast<uint32_t>(image.height) >
                                file.size) {
        detail::NoteProblem("the file ends inside the image data");
    }
    RowSource source;
    source.image = &image;
    detail::StartReader(source.reader, file.handle, static_cast<uint32_t>(image.dataAt));
    const int32_t targetHeight = gfx::GetTargetHeight();
    for (int32_t r = 0; r < image.height; ++r) {
        const int32_t imageRow = image.topDown ? r : image.height - 1 - r;
        const int32_t ty = int32_t{y} + imageRow;
        // A bottom-up image ends at the target's top, a top-down one at its bottom.
        if ((image.topDown && ty >= targetHeight) || (!image.topDown && ty < 0)) break;
        const uint32_t n = NextRow(source, row.data());
        if (n < static_cast<uint32_t>(image.width))
            detail::NoteProblem("the file ends inside the image data");
        if (n == 0) break;
        if (ty < 0 || ty >= targetHeight) continue;
        uint32_t left = 0;  // the first image column the pixels held stand for
        if (image.rightToLeft) {
            Reverse(row.data(), n, image.pixelBytes);
            left = static_cast<uint32_t>(image.width) - n;
        }
        const int32_t x1 = int32_t{x} + static_cast<int32_t>(left);
        if (x1 > kMaxSide) continue;
        const auto x2 =
            static_cast<int16_t>(std::min<int32_t>(x1 + static_cast<int32_t>(n) - 1, kMaxSide));
        gfx::PutSpan(static_cast<int16_t>(ty), static_cast<int16_t>(x1), x2,
                     Convert(c, row.data(), n));
    }
    CloseImage(file);
}

void ProbeTga(const ImageFile& file, ImageProbe& probe) {
    TgaWalk walk;
    WalkTga(file, walk);
    const TgaImage& image = walk.image;
    probe.width = image.width;
    probe.height = image.height;
    probe.bits = image.bits;
    probe.colours = image.type == kColourMapped ? image.mapLength : image.type == kGrey ? 256 : 0;
    probe.trueColour = image.type == kTrueColour;
    if (!walk.drawn) detail::Refuse(probe, walk.reason);
}

// TGA has no signature at its start: plausible fields are the most its header can say.
int RecogniseTga(const uint8_t* h, uint32_t have) {
    if (have < kHeaderBytes || h[1] > 1 || (h[17] & kInterleaving) != 0) return 0;
    const uint8_t type = h[2] & ~kRunLength;
    if (type < kColourMapped || type > kGrey || h[2] > 11) return 0;
    if (Word(h + 12) == 0 || Word(h + 14) == 0) return 0;
    if (h[1] == 1 && h[7] != 15 && h[7] != 16 && h[7] != 24 && h[7] != 32) return 0;
    if (type == kColourMapped && h[1] != 1) return 0;
    const uint8_t bits = h[16];
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32 ? 1 : 0;
}

}  // namespace

namespace detail {

const ImageFormat kTgaFormat = {
    "TGA", "Truevision TGA", ".tga .icb .vda .vst", RecogniseTga, ProbeTga, DrawTgaFile, nullptr};

}  // namespace detail

}  // namespace import
