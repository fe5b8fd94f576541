// The BMP, ICO and CUR reader. The file is untrusted: every header field is checked against the
// 16-bit geometry the drawing library works in and against the file's size before anything is
// allocated, and rows are drawn only from the bytes the file really holds.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "import/import.h"
#include "import/internal.h"

namespace import {

namespace {

using detail::Dword;
using detail::Word;

constexpr uint16_t kBmpType = 0x4D42;  // "BM"
constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoBytes = 40;
constexpr int32_t kMaxSide = 32767;  // widths and heights are signed 16-bit values

// One image as the header describes it, checked.
struct BmpImage {
    int32_t width = 0;
    int32_t rows = 0;        // rows to draw
    bool topDown = false;    // the first row in the file is the top row
    uint16_t bits = 0;       // bits per pixel
    uint64_t tableAt = 0;    // file position of the colour table
    uint32_t tableUsed = 0;  // entries the file's table holds (1 to 256 or 16; 0 for none)
    uint64_t dataAt = 0;     // file position of the first row in the file
    uint32_t rowLength = 0;  // bytes per row in the file, padded to 4
};

// What a header walk concluded: the reader draws the image, ends the program with "Unknown
// type." (Refused), or draws nothing (Undrawn); `reason` says why for the probe.
enum class Verdict { Drawn, Refused, Undrawn };

struct Walk {
    Verdict verdict = Verdict::Drawn;
    std::string reason;
    BmpImage image;
    // For the probe: the header's own figures, checked or not.
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    uint16_t deepest = 0;  // icons: the deepest image of the file
};

Verdict Stop(Walk& walk, Verdict verdict, const std::string& reason) {
    walk.verdict = verdict;
    walk.reason = reason;
    return verdict;
}

std::string SizeText(int32_t width, int32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Entries of the colour table by depth.
uint32_t TableEntries(uint16_t bits) {
    return bits == 8 ? 256 : bits == 4 ? 16 : bits == 1 ? 2 : 0;
}

uint32_t RowLength(int32_t width, uint16_t bits) {
    const uint64_t bitsPerRow = static_cast<uint64_t>(width) * bits;
    return static_cast<uint32_t>((bitsPerRow + 31) / 32 * 4);
}

// The geometry of a 40-byte (or longer) info header at `infoAt`, checked; false when it does not
// hold together. `halfHeight`: ICO and CUR images count the mask's rows in their height.
bool ReadGeometry(const uint8_t* info, uint64_t infoAt, bool halfHeight, BmpImage& image) {
    const auto width = static_cast<int32_t>(Dword(info + 4));
    auto height = static_cast<int32_t>(Dword(info + 8));
    if (width < 1 || width > kMaxSide) return false;
    if (height < -kMaxSide || height > kMaxSide) return false;
    if (halfHeight) height /= 2;
    image.width = width;
    image.topDown = height < 0;
    image.rows = height < 0 ? -height : height;
    image.bits = Word(info + 14);
    // Longer headers (versions 4 and 5) are followed by the table at their real size, in 64
    // bits: a size near 2^32 puts the table past the end of the file, never before the header.
    image.tableAt = infoAt + std::max(Dword(info), kInfoBytes);
    const uint32_t entries = TableEntries(image.bits);
    const uint32_t used = Dword(info + 32);
    image.tableUsed = (used >= 1 && used < entries) ? used : entries;
    image.rowLength = RowLength(width, image.bits);
    return true;
}

bool DrawnDepth(uint16_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 24;
}

// Whether the colour table the image is drawn with lies in the file. A BMP's 1-bit table is not
// needed; an icon's rows follow its table.
bool TableInFile(const ImageFile& file, const BmpImage& image, bool icon) {
    if (image.bits != 8 && image.bits != 4 && !(icon && image.bits == 1)) return true;
    return image.tableAt + 4 * uint64_t{image.tableUsed} <= file.size;
}

// The BMP file's headers, as the reader takes them.
Verdict WalkBitmap(const ImageFile& file, Walk& walk) {
    uint8_t header[kFileHeaderBytes + kInfoBytes] = {};
    ReadAt(file, 0, header, sizeof header);
    const uint8_t* info = header + kFileHeaderBytes;
    walk.width = static_cast<int32_t>(Dword(info + 4));
    const auto height = static_cast<int32_t>(Dword(info + 8));
    walk.height = height == INT32_MIN ? INT32_MAX : std::abs(height);
    walk.bits = Word(info + 14);
    const std::string depth = std::to_string(walk.bits) + "-bit BMP";
    if (Word(header) != kBmpType) {
        return Stop(walk, Verdict::Refused, "not a BMP file (no \"BM\" at its start)");
    }
    const uint32_t compression = Dword(info + 16);
    if (compression == 1 || compression == 2) {
        return Stop(walk, Verdict::Refused, "run-length encoded BMP is not supported");
    }
    if (compression == 3 || compression == 6) {
        return Stop(walk, Verdict::Refused, depth + " with bit fields is not supported");
    }
    if (compression != 0) return Stop(walk, Verdict::Refused, "compressed BMP is not supported");
    BmpImage& image = walk.image;
    if (!ReadGeometry(info, kFileHeaderBytes, /*halfHeight=*/false, image)) {
        return Stop(walk, Verdict::Refused,
                    "the header's size " + SizeText(walk.width, height) + " is not a picture's");
    }
    image.dataAt = Dword(header + 10);
    if (image.dataAt > file.size) {
        return Stop(walk, Verdict::Refused, "the pixel data lies past the end");
    }
    if (!DrawnDepth(image.bits)) return Stop(walk, Verdict::Undrawn, depth + " is not supported");
    if (image.rows == 0) {
        return Stop(walk, Verdict::Undrawn,
                    "the header's size " + SizeText(walk.width, height) + " is not a picture's");
    }
    if (!TableInFile(file, image, /*icon=*/false)) {
        return Stop(walk, Verdict::Refused, "the file ends inside its colour table");
    }
    return Verdict::Drawn;
}

// The image of an ICO or CUR file the reader draws: the first entry of 8 bits, else of 4, else
// of 1. Entries whose header lies past the end of the file are passed over.
Verdict WalkIcon(const ImageFile& file, Walk& walk) {
    uint8_t directory[6] = {};
    ReadAt(file, 0, directory, sizeof directory);
    const uint16_t type = Word(directory + 2);
    if (type != 1 && type != 2) return Stop(walk, Verdict::Refused, "not an icon or cursor file");
    const uint32_t present = file.size > 6 ? (file.size - 6) / 16 : 0;
    const uint32_t count = std::min<uint32_t>(Word(directory + 4), present);
    std::vector<uint8_t> entries(size_t{count} * 16);
    ReadAt(file, 6, entries.data(), static_cast<uint32_t>(entries.size()));

    bool png = false;
    for (const uint16_t depth : {8, 4, 1}) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t infoAt = Dword(entries.data() + 16 * i + 12);
            uint8_t info[kInfoBytes] = {};
            if (ReadAt(file, infoAt, info, kInfoBytes) < kInfoBytes) continue;
            if (std::memcmp(info, "\x89PNG", 4) == 0) {
                png = true;
                continue;
            }
            const uint16_t bits = Word(info + 14);
            walk.deepest = std::max(walk.deepest, bits);
            if (bits != depth) continue;
            walk.bits = bits;
            walk.width = static_cast<int32_t>(Dword(info + 4));
            const auto fileHeight = static_cast<int32_t>(Dword(info + 8));
            walk.height = std::abs(fileHeight / 2);
            BmpImage& image = walk.image;
            if (!ReadGeometry(info, infoAt, /*halfHeight=*/true, image)) {
                return Stop(walk, Verdict::Refused,
                            "the chosen image's size " + SizeText(walk.width, fileHeight / 2) +
                                " is not a picture's");
            }
            // The rows follow the whole colour table.
            image.dataAt = image.tableAt + 4 * uint64_t{image.tableUsed};
            if (image.rows == 0) {
                return Stop(
                    walk, Verdict::Undrawn,
                    "the chosen image's size " + SizeText(walk.width, 0) + " is not a picture's");
            }
            if (!TableInFile(file, image, /*icon=*/true)) {
                // 4 and 8 bits: the reader refuses the short table; 1 bit: no row lies in the file.
                return Stop(walk, bits == 1 ? Verdict::Undrawn : Verdict::Refused,
                            "the file ends inside the chosen image's colour table");
            }
            return Verdict::Drawn;
        }
    }
    if (count == 0) return Stop(walk, Verdict::Undrawn, "the file holds no image");
    if (walk.deepest > 8) {
        walk.bits = walk.deepest;
        return Stop(walk, Verdict::Undrawn,
                    std::to_string(walk.deepest) + "-bit " + (type == 2 ? "CUR" : "ICO") +
                        " is not supported (only 1-, 4- and 8-bit images)");
    }
    if (png) {
        return Stop(walk, Verdict::Undrawn,
                    std::string("PNG images inside an ") + (type == 2 ? "CUR" : "ICO") +
                        " are not supported");
    }
    return Stop(walk, Verdict::Undrawn, "no 1-, 4- or 8-bit image in the file");
}

// The colour table into the DAC (8-bit mode) or the PixelTable (direct colour). Entries beyond
// those the file holds are black.
void ReadColourTable(const ImageFile& file, const BmpImage& image, bool palette,
                     PixelTable& table) {
    const uint32_t entries = TableEntries(image.bits);
    std::vector<uint8_t> quads(size_t{entries} * 4, 0);
    const uint32_t bytes = 4 * image.tableUsed;
    ReadAt(file, image.tableAt, quads.data(), bytes);  // the walk found it whole
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* q = quads.data() + 4 * i;  // blue, green, red, reserved
        if (palette) {
            SetDacColor(static_cast<uint8_t>(i), DacLevel(q[2]), DacLevel(q[1]), DacLevel(q[0]));
        } else {
            table[i] = gfx::RgbToPixel(q[2], q[1], q[0]);
        }
    }
}

// Pixels wholly held by the first `bytes` bytes of a row.
int32_t PixelsIn(uint32_t bytes, uint16_t bits, int32_t width) {
    const uint64_t pixels = uint64_t{bytes} * 8 / bits;
    return static_cast<int32_t>(std::min<uint64_t>(pixels, static_cast<uint64_t>(width)));
}

// A 1-bit row: set bits in the foreground, clear bits in colour 0, through dashed lines of up to
// 16 pixels whose style is the row's next 16 bits (bit 15 the first pixel).
void DrawBitRow(int32_t ty, int32_t x, int32_t pixels, const uint8_t* raw,
                gfx::ColorValue foreground) {
    for (int32_t c = 0; c < pixels; c += 16) {
        const int32_t left = x + c;
        if (left > kMaxSide) break;
        const int32_t right = std::min(left + std::min(16, pixels - c) - 1, kMaxSide);
        const uint16_t bits = gfx::RotateWord(Word(raw + 2 * (c / 16)), 8);
        const auto row = static_cast<int16_t>(ty);
        gfx::DrawLine(static_cast<int16_t>(left), row, static_cast<int16_t>(right), row, 0, 0xFFFF);
        gfx::DrawLine(static_cast<int16_t>(left), row, static_cast<int16_t>(right), row, foreground,
                      bits);
    }
}

// How a row is drawn beside its depth: 1-bit rows through the colour table (`bitTable`), and an
// icon's AND mask, whose set bits leave the target as it was.
struct RowRules {
    bool bitTable = false;  // else 1-bit rows are drawn in black and white by DrawBitRow
    bool mask = false;
    uint64_t maskAt = 0;         // file position of the mask's first row in the file
    uint32_t maskRowLength = 0;  // bytes, padded to 4
};

// Draws the pixels [0, n) of a converted row at (x, row) in spans that skip the pixels whose
// mask bit is set.
void PutMaskedSpans(int16_t row, int32_t x, int32_t n, const uint8_t* pixels, uint32_t bytes,
                    const uint8_t* mask) {
    const auto masked = [mask](int32_t i) { return (mask[i / 8] & (0x80 >> (i % 8))) != 0; };
    int32_t c = 0;
    while (c < n) {
        while (c < n && masked(c)) ++c;
        const int32_t start = c;
        while (c < n && !masked(c)) ++c;
        if (c > start && x + start <= kMaxSide) {
            gfx::PutSpan(row, static_cast<int16_t>(x + start),
                         static_cast<int16_t>(std::min<int32_t>(x + c - 1, kMaxSide)),
                         pixels + static_cast<size_t>(start) * bytes);
        }
    }
}

void DrawRows(const ImageFile& file, const BmpImage& image, bool palette, const PixelTable& table,
              const RowRules& rules, int16_t x, int16_t y) {
    // Zero-filled, with room for the converters' and the 1-bit path's whole words.
    std::vector<uint8_t> raw(size_t{image.rowLength} + 8, 0);
    std::vector<uint8_t> converted((static_cast<size_t>(image.width) + 5) * 4, 0);
    std::vector<uint8_t> indices(rules.bitTable ? static_cast<size_t>(image.width) + 8 : 0, 0);
    std::vector<uint8_t> mask(rules.mask ? size_t{rules.maskRowLength} : 0, 0);
    const gfx::ColorValue foreground = palette ? 15 : gfx::MakeColor(255, 255, 255);
    // Bytes a pixel of the drawn row: indices in the 8-bit mode, packed pixels otherwise.
    const uint32_t bytes = palette ? 1 : gfx::state.bytesPerPixel;
    const int32_t height = gfx::GetTargetHeight();

    for (int32_t r = 0; r < image.rows; ++r) {
        const int32_t ty = int32_t{y} + r;
        if (ty < 0 || ty >= height) continue;
        const int32_t fileRow = image.topDown ? r : image.rows - 1 - r;
        const uint64_t at =
            image.dataAt + uint64_t{image.rowLength} * static_cast<uint64_t>(fileRow);
        const uint32_t got = ReadAt(file, at, raw.data(), image.rowLength);
        const int32_t pixels = PixelsIn(got, image.bits, image.width);
        if (pixels == 0) continue;

        const auto row = static_cast<int16_t>(ty);
        const auto x2 = static_cast<int16_t>(std::min<int32_t>(int32_t{x} + pixels - 1, kMaxSide));
        const auto count = static_cast<uint16_t>(pixels);
        const uint8_t* out = converted.data();
        switch (image.bits) {
            case 8:
                if (palette) {
                    out = raw.data();
                } else {
                    gfx::ConvertIndexRow(table.data(), converted.data(), raw.data(), count);
                }
                break;
            case 24:
                gfx::ConvertBgrRow(converted.data(), raw.data(), count);
                break;
            case 4:
                gfx::ConvertNibbleRow(table.data(), converted.data(), raw.data(), count);
                break;
            default:
                if (!rules.bitTable) {
                    DrawBitRow(ty, x, pixels, raw.data(), foreground);
                    continue;
                }
                // One index a pixel, then as an 8-bit row; in the 8-bit mode the table holds
                // the two indices drawn.
                for (int32_t i = 0; i < pixels; ++i) {
                    const auto bit = (raw[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1;
                    indices[static_cast<size_t>(i)] =
                        palette ? static_cast<uint8_t>(table[bit]) : static_cast<uint8_t>(bit);
                }
                if (palette) {
                    out = indices.data();
                } else {
                    gfx::ConvertIndexRow(table.data(), converted.data(), indices.data(), count);
                }
                break;
        }
        if (!rules.mask) {
            gfx::PutSpan(row, x, x2, out);
            continue;
        }
        std::fill(mask.begin(), mask.end(), 0);  // a mask row past the end leaves all drawn
        ReadAt(file, rules.maskAt + uint64_t{rules.maskRowLength} * static_cast<uint64_t>(fileRow),
               mask.data(), rules.maskRowLength);
        PutMaskedSpans(row, x, pixels, out, bytes, mask.data());
    }
}

// The pixels of the last row in the file lie in it: else the file was cut inside its rows.
void NoteCutRows(const ImageFile& file, const BmpImage& image) {
    const uint64_t lastRow = image.dataAt + uint64_t{image.rowLength} * (image.rows - 1);
    const uint64_t pixelBytes = (uint64_t{static_cast<uint32_t>(image.width)} * image.bits + 7) / 8;
    if (lastRow + pixelBytes > file.size)
        detail::NoteProblem("the file ends inside the pixel data");
}

// The two colours of a 1-bit image. A file whose table is black then white, or that holds no
// table, is drawn in black and white as ever (false); any other table's two colours are drawn
// (true). The table gets the packed pixels, or in the 8-bit mode the indices to draw: 0 and 15
// for black and white, else 0 and 1, whose colours go into the DAC.
bool ReadBitTable(const ImageFile& file, const BmpImage& image, bool palette, PixelTable& table) {
    uint8_t quads[8] = {};
    const uint32_t bytes = 4 * image.tableUsed;
    const bool present = ReadAt(file, image.tableAt, quads, bytes) == bytes;
    const bool blackWhite =
        !present || (image.tableUsed == 2 && quads[0] == 0 && quads[1] == 0 && quads[2] == 0 &&
                     quads[4] == 255 && quads[5] == 255 && quads[6] == 255);
    if (blackWhite) {
        table[0] = palette ? 0 : gfx::RgbToPixel(0, 0, 0);
        table[1] = palette ? 15 : gfx::RgbToPixel(255, 255, 255);
        return false;
    }
    for (uint8_t i = 0; i < 2; ++i) {
        const uint8_t* q = quads + 4 * i;  // blue, green, red, reserved
        if (palette) {
            SetDacColor(i, DacLevel(q[2]), DacLevel(q[1]), DacLevel(q[0]));
            table[i] = i;
        } else {
            table[i] = gfx::RgbToPixel(q[2], q[1], q[0]);
        }
    }
    return true;
}

// Draws the image a walk found, or ends the program as the walk says; with `mask` an icon's AND
// mask leaves its pixels transparent.
void DrawWalked(ImageFile& file, const Walk& walk, int16_t x, int16_t y, bool mask = false) {
    if (walk.verdict == Verdict::Refused) FailImport("Unknown type.", file.handle);
    // The palette path is the 8-bit mode; the row routines go by the same depth.
    const bool palette = gfx::GetBitsPerPixel() == 8;
    const BmpImage& image = walk.image;
    if (walk.verdict == Verdict::Drawn && !(image.bits == 24 && palette)) {
        PixelTable table{};
        RowRules rules;
        if (image.bits == 8 || image.bits == 4) ReadColourTable(file, image, palette, table);
        if (image.bits == 1) rules.bitTable = ReadBitTable(file, image, palette, table);
        if (mask) {
            rules.mask = true;
            rules.bitTable = true;  // spans, which the mask cuts
            rules.maskRowLength = RowLength(image.width, 1);
            rules.maskAt = image.dataAt + uint64_t{image.rowLength} * image.rows;
        }
        NoteCutRows(file, image);
        DrawRows(file, image, palette, table, rules, x, y);
    }
    CloseImage(file);
}

void DrawBitmapFile(const std::string& name, int16_t x, int16_t y) {
    ImageFile file = OpenImage(name);
    Walk walk;
    WalkBitmap(file, walk);
    DrawWalked(file, walk, x, y);
}

// ImportBmp draws an icon as the opaque square of its colour rows.
void DrawIconFile(const std::string& name, int16_t x, int16_t y) {
    ImageFile file = OpenImage(name);
    Walk walk;
    WalkIcon(file, walk);
    DrawWalked(file, walk, x, y);
}

// Through the registry an icon's AND mask is its transparency: masked pixels are not drawn.
void DrawMaskedIconFile(const std::string& name, int16_t x, int16_t y) {
    ImageFile file = OpenImage(name);
    Walk walk;
    WalkIcon(file, walk);
    DrawWalked(file, walk, x, y, /*mask=*/true);
}

// What the probe says of a walk.
void Describe(const Walk& walk, ImageProbe& probe) {
    probe.width = walk.width;
    probe.height = walk.height;
    probe.bits = walk.bits;
    probe.colours = walk.bits >= 1 && walk.bits <= 8 ? 1u << walk.bits : 0;
    probe.trueColour = walk.bits == 24;
    if (walk.verdict != Verdict::Drawn) detail::Refuse(probe, walk.reason);
}

void ProbeBitmap(const ImageFile& file, ImageProbe& probe) {
    Walk walk;
    WalkBitmap(file, walk);
    Describe(walk, probe);
}

void ProbeIcon(const ImageFile& file, ImageProbe& probe) {
    uint8_t directory[4] = {};
    ReadAt(file, 0, directory, sizeof directory);
    probe.format = Word(directory + 2) == 2 ? "CUR" : "ICO";
    Walk walk;
    WalkIcon(file, walk);
    Describe(walk, probe);
    probe.trueColour = false;
}

int RecogniseBitmap(const uint8_t* head, uint32_t have) {
    return have >= 2 && Word(head) == kBmpType ? 2 : 0;
}

// The icon directory: a reserved 0, type 1 or 2, at least one entry.
int RecogniseIcon(const uint8_t* head, uint32_t have) {
    if (have < 6 || Word(head) != 0 || Word(head + 4) == 0) return 0;
    return Word(head + 2) == 1 || Word(head + 2) == 2 ? 2 : 0;
}

}  // namespace

namespace detail {

const ImageFormat kBmpFormat = {"BMP",       "Windows bitmap", ".bmp",         RecogniseBitmap,
                                ProbeBitmap, DrawBitmapFile,   CompleteBmpName};
const ImageFormat kIconFormat = {"ICO",     "Windows icon or cursor", ".ico .cur",    RecogniseIcon,
                                 ProbeIcon, DrawMaskedIconFile,       CompleteBmpName};

}  // namespace detail

void ImportBmp(const std::string& name, const int16_t& x, const int16_t& y) {
    detail::StartRead();
    if (name.empty()) return;
    const std::string completed = CompleteBmpName(name);
    switch (detail::BmpKindOfName(completed)) {
        case detail::BmpNameKind::Bitmap:
            DrawBitmapFile(completed, x, y);
            break;
        case detail::BmpNameKind::Icon:
        case detail::BmpNameKind::Cursor:
            DrawIconFile(completed, x, y);
            break;
        case detail::BmpNameKind::None:
            // The file is opened all the same: a missing one is the run-time error.
            ImageFile file = OpenImage(completed);
            CloseImage(file);
            break;
    }
}

}  // namespace import
