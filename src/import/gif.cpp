// The GIF reader: the header and global colour table, the block loop with its extensions, and the
// variable-length-code LZW decoder, which writes whole rows of the target's pixels for PutSpan.
//
// The file is read through the readers' buffered reader. Only the header and the colour tables
// must be whole ("Input past end of file" otherwise); data that ends early anywhere else ends the
// image or the block loop quietly, keeping what was drawn.
//
// The decoder writes its output into a window of the decoded stream and copies each code's
// string from the place where that string was written before, 16 bytes at a time; only a
// string that has slid out of the window is rebuilt along its prefix chain.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "import/import.h"
#include "import/internal.h"
#include "platform/platform.h"

namespace import {
namespace {

// Block introducers and extension labels.
constexpr uint8_t kImageIntroducer = 0x2C;
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kApplicationLabel = 0xFF;

constexpr uint32_t kMaxCodes = 4096;  // 12-bit codes
constexpr int kMaxCodeSize = 12;
// Literals of up to 11 bits leave the 12-bit table room for codes of its own.
constexpr int kMaxMinimumCodeSize = 11;
constexpr uint32_t kCopyChunk = 16;  // strings are copied 16 bytes at a time

// The file is read through the readers' buffered reader.
using detail::FileReader;
using detail::Position;
using detail::StartReader;
using detail::TakeByte;
using detail::TakeBytes;
using detail::TakeWord;

// Parts of the file that must be whole.
void NeedBytes(FileReader& r, uint8_t* destination, uint32_t count) {
    if (TakeBytes(r, destination, count) != count) platform::RunTimeError("Input past end of file");
}

// One data sub-block: its length byte and bytes; false at the zero length or the end of the file.
bool TakeSubBlock(FileReader& r, std::array<uint8_t, 255>& data, uint8_t& length) {
    if (!TakeByte(r, length) || length == 0) return false;
    return TakeBytes(r, data.data(), length) == length;
}

// Skips data sub-blocks up to and including the zero length; false when the file ends first.
bool SkipSubBlocks(FileReader& r) {
    std::array<uint8_t, 255> scratch{};
    uint8_t length = 0;
    while (TakeSubBlock(r, scratch, length)) {
    }
    return length == 0;
}

bool EightBitMode() {
    return gfx::CurrentFormatIsIndexed();
}

// Packed pixels for a colour table of `count` entries; the entries beyond it repeat entry 0, so
// that an index outside the table draws as its first colour.
void BuildPixelTable(const uint8_t* rgb, int count, PixelTable& table) {
    for (int i = 0; i < count; ++i) {
        table[i] = gfx::RgbToPixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    }
    std::fill(table.begin() + count, table.end(), count > 0 ? table[0] : 0);
}

// Opens the file as named (no completion) and reads its header and global table (GifOpen).
void GifOpenNamed(const std::string& name, GifState& state);

// --- blocks ------------------------------------------------------------------------------------

// A Graphic Control Extension's fields, the label already read.
void ReadGraphicControl(FileReader& r, GifFrame& frame) {
    std::array<uint8_t, 255> data{};
    uint8_t size = 0;
    if (TakeSubBlock(r, data, size) && size >= 4) {
        frame.disposal = static_cast<uint8_t>((data[0] >> 2) & 7);
        frame.transparent = (data[0] & 1) != 0;
        frame.delay = detail::Word(data.data() + 1);
        frame.transparentIndex = data[3];
    }
    if (size != 0) SkipSubBlocks(r);
}

// An application extension, the label already read: the loop count of NETSCAPE2.0 (and of its
// twin ANIMEXTS1.0) is kept, everything else skipped.
void ReadApplication(FileReader& r, GifState& state) {
    std::array<uint8_t, 255> data{};
    uint8_t size = 0;
    if (!TakeSubBlock(r, data, size)) return;
    const bool looping = size == 11 && (std::memcmp(data.data(), "NETSCAPE2.0", 11) == 0 ||
                                        std::memcmp(data.data(), "ANIMEXTS1.0", 11) == 0);
    while (TakeSubBlock(r, data, size)) {
        if (looping && size >= 3 && data[0] == 1) state.loopCount = detail::Word(data.data() + 1);
    }
}

enum class NextBlock { Image, Trailer, End, Damaged };

// Reads blocks from the reader's position up to the next image descriptor, which it reads into
// `frame` with the control extension before it (`packed` gets the descriptor's flags), or up to
// the trailer or the end of the file. A block of unknown type not followed by a 0 byte is
// Damaged: `damagedType` gets its type, and the reader stands after the byte that is not 0.
NextBlock ReadToImage(FileReader& r, GifState& state, GifFrame& frame, uint8_t& packed,
                      uint8_t& damagedType) {
    frame = GifFrame{};
    for (;;) {
        uint8_t type = 0;
        if (!TakeByte(r, type)) return NextBlock::End;
        if (type == kImageIntroducer) {
            if (!TakeWord(r, frame.left) || !TakeWord(r, frame.top) || !TakeWord(r, frame.width) ||
                !TakeWord(r, frame.height) || !TakeByte(r, packed)) {
                return NextBlock::End;
            }
            frame.localTable = (packed & 0x80) != 0;
            return NextBlock::Image;
        }
        if (type == kTrailer) return NextBlock::Trailer;
        if (type == kExtensionIntroducer) {
            uint8_t label = 0;
            if (!TakeByte(r, label)) return NextBlock::End;
            if (label == kGraphicControlLabel) {
                ReadGraphicControl(r, frame);
            } else if (label == kApplicationLabel) {
                ReadApplication(r, state);
            } else {
                SkipSubBlocks(r);
            }
            continue;
        }
        // A block of unknown type: one length byte, its bytes, then a 0 terminator.
        uint8_t length = 0, terminator = 0;
        std::array<uint8_t, 255> scratch{};
        const bool whole = TakeByte(r, length) && TakeBytes(r, scratch.data(), length) == length &&
                           TakeByte(r, terminator);
        if (!whole) return NextBlock::End;
        if (terminator != 0) {
            damagedType = type;
            return NextBlock::Damaged;
        }
    }
}

// The decoding error of a Damaged block: the program ends.
[[noreturn]] void FailDamaged(const FileReader& r, const GifState& state, uint8_t type) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "GIF Decode Error: Terminator block not found(Block type:%X) pos: %d",
                  unsigned{type}, static_cast<int>(Position(r) + 1));
    FailImport(text, state.file);
}

// The blocks up to the next image, as ReadToImage reads them; a Damaged block ends the program.
NextBlock ReadToImageOrFail(FileReader& r, GifState& state, GifFrame& frame, uint8_t& packed) {
    uint8_t type = 0;
    const NextBlock next = ReadToImage(r, state, frame, packed, type);
    if (next == NextBlock::Damaged) FailDamaged(r, state, type);
    return next;
}

// --- one image ---------------------------------------------------------------------------------

// Where decoded rows go: the clipped span on the target. Rows are decoded straight into the
// target's pixel format: each literal stands for its packed pixel (in the 8-bit mode its index,
// 0 for one outside the colour table), so a row needs no conversion.
struct RowSink {
    int32_t left = 0;  // target column of the image's first pixel
    int32_t top = 0;   // target row of the image's first row
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t bytesPerPixel = 1;
    std::array<uint8_t, 256 * 4> literals{};  // the pixel bytes of each index
    std::vector<uint16_t> rowOrder;           // image row of the n-th decoded row
    uint32_t rowsDone = 0;
    uint32_t rowsNeeded = 0;  // decoded rows up to the last one that lands inside the clip
    // The visible columns, as offsets into the row, and the target column of the first.
    uint32_t firstColumn = 0, columnCount = 0;
    int16_t spanX = 0;
};

void PrepareSink(RowSink& sink, bool interlaced) {
    sink.rowOrder.resize(sink.height);
    if (interlaced) {
        // The four passes: every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd
        // from 1.
        constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        uint32_t n = 0;
        for (int pass = 0; pass < 4; ++pass) {
            for (uint32_t row = kStart[pass]; row < sink.height; row += kStep[pass]) {
                sink.rowOrder[n++] = static_cast<uint16_t>(row);
            }
        }
    } else {
        for (uint32_t row = 0; row < sink.height; ++row)
            sink.rowOrder[row] = static_cast<uint16_t>(row);
    }
    const gfx::ClipRect& clip = gfx::state.clip;
    const int32_t from = std::max<int32_t>(sink.left, clip.left);
    const int32_t to = std::min<int32_t>(sink.left + sink.width, clip.right);  // exclusive
    if (from < to) {
        sink.firstColumn = static_cast<uint32_t>(from - sink.left);
        sink.columnCount = static_cast<uint32_t>(to - from);
        sink.spanX = static_cast<int16_t>(from);
        // Rows after the last one inside the clip are never drawn: decoding stops there.
        for (uint32_t n = 0; n < sink.height; ++n) {
            const int32_t y = sink.top + sink.rowOrder[n];
            if (y >= clip.top && y < clip.bottom) sink.rowsNeeded = n + 1;
        }
    }
}

// Draws the decoded row `row` and moves on to the next; false once no later row will be drawn.
bool FlushRow(RowSink& sink, const uint8_t* row) {
    const int32_t y = sink.top + sink.rowOrder[sink.rowsDone];
    const gfx::ClipRect& clip = gfx::state.clip;
    if (y >= clip.top && y < clip.bottom) {
        gfx::PutSpan(static_cast<int16_t>(y), sink.spanX,
                     static_cast<int16_t>(sink.spanX + sink.columnCount - 1),
                     row + sink.firstColumn * sink.bytesPerPixel);
    }
    return ++sink.rowsDone < sink.rowsNeeded;
}

// The code bytes of the image, gathered from the data sub-blocks a chunk at a time so that the
// bit reader takes 8 bytes at once.
struct CodeInput {
    static constexpr uint32_t kChunk = 64 * 1024;
    FileReader* file = nullptr;
    std::unique_ptr<uint8_t[]> bytes{new uint8_t[kChunk]};  // bytes past `length` never read
    uint32_t length = 0;
    bool ended = false;  // the zero-length sub-block has been read (or the file ended)
};

// Fills the chunk with the next sub-blocks; false when there are no more code bytes.
bool LoadChunk(CodeInput& c) {
    c.length = 0;
    while (!c.ended && c.length + 255 <= CodeInput::kChunk) {
        uint8_t length = 0;
        if (!TakeByte(*c.file, length) || length == 0) {
            c.ended = true;
            break;
        }
        const uint32_t got = TakeBytes(*c.file, c.bytes.get() + c.length, length);
        c.length += got;
        if (got < length) c.ended = true;
    }
    return c.length > 0;
}

// The string table: where each code's string lies in the output window and how many bytes it
// has. With a sliding window a start < 0 means the string has slid out; prefix, suffix (the
// string's last index) and first (its first index) rebuild it then.
struct LzwEntry {
    int32_t start;
    uint32_t length;
};

// Not cleared before use: an entry is written before it is read (codes at or past the next free
// one are never looked up).
struct LzwTables {
    std::array<LzwEntry, kMaxCodes> entry;
    std::array<uint16_t, kMaxCodes> prefix;
    std::array<uint8_t, kMaxCodes> suffix;
    std::array<uint8_t, kMaxCodes> first;
};

// Literals beyond a byte draw as index 0, as indices beyond the colour table do.
inline uint8_t LiteralIndex(uint32_t code) {
    return code < 256 ? static_cast<uint8_t>(code) : 0;
}

// Copies `n` bytes of a string written earlier. Whole chunks are copied, each loaded before it
// is stored, so up to 15 bytes past the end of each range are read and written; the bytes of
// the string itself never overlap.
inline void CopyString(uint8_t* destination, const uint8_t* source, uint32_t n) {
    uint32_t i = 0;
    do {
        uint8_t chunk[kCopyChunk];
        std::memcpy(chunk, source + i, kCopyChunk);
        std::memcpy(destination + i, chunk, kCopyChunk);
        i += kCopyChunk;
    } while (i < n);
}

// The bit buffer over the code bytes, least significant bit first.
struct Bits {
    uint64_t bits = 0;
    int count = 0;
    const uint8_t* in = nullptr;
    const uint8_t* end = nullptr;
};

// The next code of `size` bits; false when the data ends first.
[[gnu::always_inline]] inline bool TakeCode(Bits& b, CodeInput& input, int size, uint32_t mask,
                                            uint32_t& code) {
    if (b.count < size) {
        if (b.end - b.in >= 8) {
            uint64_t word;
            std::memcpy(&word, b.in, 8);
            b.bits |= word << b.count;  // a little-endian load: the first byte lowest
            b.in += (63 - b.count) >> 3;
            b.count |= 56;
        } else {
            do {
                if (b.in == b.end) {
                    if (!LoadChunk(input)) return false;
                    b.in = input.bytes.get();
                    b.end = b.in + input.length;
                }
                b.bits |= uint64_t{*b.in++} << b.count;
                b.count += 8;
            } while (b.count < size);
        }
    }
    code = static_cast<uint32_t>(b.bits) & mask;
    b.bits >>= size;
    b.count -= size;
    return true;
}

// The output window: the 256 literal pixels first, so that a literal is copied like any other
// string, then the decoded rows. Strings are counted in bytes.
constexpr uint32_t kRowsStart = 256 * 4 + 2 * kCopyChunk;
constexpr uint32_t kLongestString = kMaxCodes * 4;  // no string has more pixels than the table
constexpr uint32_t kSlack = kLongestString + 2 * kCopyChunk;

struct Window {
    uint8_t* out = nullptr;
    uint32_t capacity = 0;
    uint32_t slideAt = 0;   // a string written from here on might not fit
    uint32_t rowBytes = 0;  // of one image row
    uint32_t filled = 0;    // end of the bytes decoded
    uint32_t rowStart = 0;  // of the row being decoded
    uint32_t limit = 0;     // the next row ends or the window is nearly full
};

// Draws the completed rows and slides the window when it is nearly full, keeping its second
// half, which holds the row being decoded and the last string; false once no later row will be
// drawn.
template <bool kSlides>
[[gnu::noinline]] bool DrawRows(Window& w, RowSink& sink, LzwEntry* entry, uint32_t firstFree,
                                uint32_t nextFree, uint32_t& oldStart) {
    while (w.filled - w.rowStart >= w.rowBytes) {
        if (!FlushRow(sink, w.out + w.rowStart)) return false;
        w.rowStart += w.rowBytes;
    }
    if (kSlides && w.filled >= w.slideAt) {
        const uint32_t from = std::min(w.rowStart, w.filled - w.capacity / 2);
        if (from <= kRowsStart) return false;  // ruled out by the window's size
        const uint32_t shift = from - kRowsStart;
        std::memmove(w.out + kRowsStart, w.out + from, w.filled - from);
        for (uint32_t c = firstFree; c < nextFree; ++c) {
            const int32_t start = entry[c].start;
            entry[c].start =
                start >= static_cast<int32_t>(from) ? start - static_cast<int32_t>(shift) : -1;
        }
        oldStart -= shift;
        w.rowStart -= shift;
        w.filled -= shift;
    }
    w.limit = std::min(w.rowStart + w.rowBytes, w.slideAt);
    return true;
}

// Decodes the code stream into the window and draws the rows as they complete, until the end
// code, a bad code, the end of the data or the last row that lands on the target. Each string,
// literals included, is copied from where it was written before. Without kSlides the window
// holds every row that is drawn; with it, strings that have slid out of the window are rebuilt
// along their prefix chain.
template <bool kSlides>
void DecodeCodes(CodeInput& input, int minimumSize, RowSink& sink, uint8_t* out,
                 uint32_t capacity) {
    const std::unique_ptr<LzwTables> tables(new LzwTables);
    LzwEntry* entry = tables->entry.data();
    uint16_t* prefix = tables->prefix.data();
    uint8_t* suffix = tables->suffix.data();
    uint8_t* firstIndex = tables->first.data();

    const uint32_t bpp = sink.bytesPerPixel;
    const uint32_t clear = 1u << minimumSize, firstFree = clear + 2;
    std::memcpy(out, sink.literals.data(), sink.literals.size());
    for (uint32_t c = 0; c < clear; ++c) {
        entry[c] = LzwEntry{static_cast<int32_t>(LiteralIndex(c) * bpp), bpp};
        firstIndex[c] = LiteralIndex(c);
    }

    Window w;
    w.out = out;
    w.capacity = capacity;
    w.slideAt = kSlides ? capacity - kSlack : UINT32_MAX;
    w.rowBytes = sink.width * bpp;
    w.filled = w.rowStart = kRowsStart;
    w.limit = std::min(kRowsStart + w.rowBytes, w.slideAt);
    uint32_t filled = w.filled;
    uint32_t limit = w.limit;

    uint32_t nextFree = firstFree;
    int size = minimumSize + 1;
    uint32_t mask = (1u << size) - 1;
    uint32_t oldCode = 0;
    uint32_t oldStart = 0;  // where the old code's string was written
    uint32_t oldLength = 0;
    Bits b;
    b.in = b.end = input.bytes.get();
    uint32_t code = 0;
    for (;;) {
        // The first code, and the first after each clear code, is a literal that adds no entry.
        if (!TakeCode(b, input, size, mask, code)) return;
        if (code == clear) {
            nextFree = firstFree;
            size = minimumSize + 1;
            mask = (1u << size) - 1;
            continue;
        }
        if (code > clear) return;  // the end code, or a string before any was defined
        oldCode = code;
        oldStart = filled;
        oldLength = bpp;
        CopyString(out + filled, out + entry[code].start, bpp);
        filled += bpp;
        // Only with 1-bit literals is the first free code past the mask at once.
        if (nextFree > mask) {
            ++size;
            mask = 2 * mask + 1;
        }
        if (filled >= limit) {
            w.filled = filled;
            if (!DrawRows<kSlides>(w, sink, entry, firstFree, nextFree, oldStart)) return;
            filled = w.filled;
            limit = w.limit;
        }

        for (;;) {
            if (!TakeCode(b, input, size, mask, code)) return;
            uint8_t* const destination = out + filled;
            uint32_t n = 0;
            if (code < nextFree && code - clear >= 2) {
                const LzwEntry e = entry[code];
                n = e.length;
                if (!kSlides || e.start >= 0) {
                    CopyString(destination, out + e.start, n);
                } else {
                    // Slid out of the window: its indices gathered along the prefix chain, last
                    // first, then written out, 4 bytes a pixel (each store's excess is
                    // overwritten by the next). The copy is where the string is found from now.
                    std::array<uint8_t, kMaxCodes> chain;
                    uint32_t count = 0;
                    uint32_t cur = code;
                    while (cur > clear + 1) {
                        chain[count++] = suffix[cur];
                        cur = prefix[cur];
                    }
                    chain[count++] = LiteralIndex(cur);
                    uint8_t* pixel = destination;
                    while (count > 0) {
                        std::memcpy(pixel, out + chain[--count] * bpp, 4);
                        pixel += bpp;
                    }
                    entry[code].start = static_cast<int32_t>(filled);
                }
            } else if (code == nextFree) {
                // The old string and its own first pixel.
                n = oldLength + bpp;
                uint8_t firstPixel[4];
                std::memcpy(firstPixel, out + oldStart, 4);
                CopyString(destination, out + oldStart, oldLength);
                std::memcpy(destination + oldLength, firstPixel, 4);
            } else {
                break;  // the clear or end code, or a code past the next free one
            }

            if (nextFree < kMaxCodes) {
                entry[nextFree] = LzwEntry{static_cast<int32_t>(oldStart), oldLength + bpp};
                if (kSlides) {
                    const uint8_t first = code == nextFree ? firstIndex[oldCode] : firstIndex[code];
                    prefix[nextFree] = static_cast<uint16_t>(oldCode);
                    suffix[nextFree] = first;
                    firstIndex[nextFree] = firstIndex[oldCode];
                }
                ++nextFree;
                if (nextFree > mask && size < kMaxCodeSize) {
                    ++size;
                    mask = 2 * mask + 1;
                }
            }
            oldCode = code;
            oldStart = filled;
            oldLength = n;
            filled += n;
            if (filled >= limit) [[unlikely]] {
                w.filled = filled;
                if (!DrawRows<kSlides>(w, sink, entry, firstFree, nextFree, oldStart)) return;
                filled = w.filled;
                limit = w.limit;
            }
        }
        if (code != clear) return;
        nextFree = firstFree;
        size = minimumSize + 1;
        mask = (1u << size) - 1;
    }
}

// Decodes the image's code stream into the sink, through a window as large as the rows drawn
// when that is at most 16 MB (2048 x 1536 at 32 bits), else through a sliding one.
void DecodeImage(CodeInput& input, int minimumSize, RowSink& sink) {
    constexpr uint64_t kWholeWindow = 16u << 20;
    const uint64_t rowBytes = uint64_t{sink.width} * sink.bytesPerPixel;
    const uint64_t total = rowBytes * sink.rowsNeeded;
    if (total <= kWholeWindow) {
        const auto capacity = static_cast<uint32_t>(kRowsStart + total + kSlack);
        const std::unique_ptr<uint8_t[]> window(new uint8_t[capacity]);
        DecodeCodes<false>(input, minimumSize, sink, window.get(), capacity);
    } else {
        const auto capacity = static_cast<uint32_t>(
            kRowsStart + std::max<uint64_t>(1u << 20, 4 * rowBytes) + 2 * kSlack);
        const std::unique_ptr<uint8_t[]> window(new uint8_t[capacity]);
        DecodeCodes<true>(input, minimumSize, sink, window.get(), capacity);
    }
}

// The image whose descriptor has been read into `frame`: its colour table and data.
void ReadImage(FileReader& r, int16_t x, int16_t y, GifState& state, const PixelTable& globalTable,
               const GifFrame& frame, uint8_t packed) {
    RowSink sink;
    sink.left = int32_t{x} + frame.left;
    sink.top = int32_t{y} + frame.top;
    sink.width = frame.width;
    sink.height = frame.height;
    const uint32_t* table = globalTable.data();
    int tableSize = state.noGlobalTable ? 256 : state.colorCount;

    PixelTable localTable{};
    if (packed & 0x80) {
        tableSize = 2 << (packed & 7);
        std::array<uint8_t, 768> rgb{};
        NeedBytes(r, rgb.data(), static_cast<uint32_t>(3 * tableSize));
        if (EightBitMode()) {
            WriteDacRun(rgb.data(), static_cast<uint16_t>(tableSize));
        } else {
            BuildPixelTable(rgb.data(), tableSize, localTable);
            table = localTable.data();
        }
    }
    sink.bytesPerPixel = gfx::state.bytesPerPixel;
    const bool transparent = frame.transparent && frame.transparentIndex < tableSize;
    // Keyed by index in a direct-colour mode: the transparent index draws as the clear pixel,
    // the key, and an entry of that very colour one blue step beside it.
    const bool byIndex = state.keyByIndex && state.clearPixel >= 0 && !EightBitMode();
    const auto clear = static_cast<uint32_t>(state.clearPixel);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t pixel = EightBitMode() ? (i < uint32_t(tableSize) ? i : 0) : table[i];
        if (byIndex) {
            if (transparent && i == frame.transparentIndex) {
                pixel = clear;
            } else if (gfx::PixelToColor(pixel) == gfx::PixelToColor(clear)) {
                pixel ^= 1;
            }
        }
        for (uint32_t k = 0; k < sink.bytesPerPixel; ++k) {
            sink.literals[i * sink.bytesPerPixel + k] = static_cast<uint8_t>(pixel >> (8 * k));
        }
    }
    // The image's transparent colour is the key while it is drawn. An index outside the colour
    // table names no colour, so then nothing is transparent.
    gfx::ColorValue key = gfx::kNoColor;
    if (transparent) {
        key = EightBitMode() ? frame.transparentIndex
              : byIndex      ? gfx::PixelToColor(clear)
                             : gfx::PixelToColor(table[frame.transparentIndex]);
    }
    gfx::SetTransparentColor(key);

    uint8_t minimumSize = 0;
    if (!TakeByte(r, minimumSize)) return;
    CodeInput codes;
    codes.file = &r;
    // Other sizes cannot be decoded with 12-bit codes: such an image draws nothing.
    if (minimumSize >= 1 && minimumSize <= kMaxMinimumCodeSize && frame.width > 0 &&
        frame.height > 0 && sink.bytesPerPixel >= 1 && sink.bytesPerPixel <= 4) {
        PrepareSink(sink, (packed & 0x40) != 0);
        if (sink.rowsNeeded > 0) DecodeImage(codes, minimumSize, sink);
        if (sink.rowsDone < sink.rowsNeeded) {
            // The code stream stopped before the last row that lands on the target.
            const bool fileEnded = r.ended && r.at == r.length;
            detail::NoteProblem(fileEnded ? "the file ends inside the image data"
                                          : "the image data ends before the image does");
        }
    }
    // On to the block after the image, whatever stopped the decoder.
    if (!codes.ended) SkipSubBlocks(r);
}

// The images from the reader's position on, walked as the decoder walks them with their data
// skipped: how many, the extent they cover, and the first fault that would end the program (a
// local colour table cut short, a block of unknown type without its terminator), else empty.
// Data that merely ends early is none.
struct ImageWalk {
    uint32_t images = 0;
    uint32_t right = 0, bottom = 0;  // the furthest column and row past the images
    std::string fault;
};

ImageWalk WalkImages(FileReader& r, GifState& state) {
    ImageWalk walk;
    std::array<uint8_t, 768> table{};
    for (;;) {
        GifFrame frame;
        uint8_t packed = 0, type = 0;
        const uint32_t blockAt = Position(r);
        const NextBlock next = ReadToImage(r, state, frame, packed, type);
        if (next == NextBlock::Damaged) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "damaged: a block of unknown type %02Xh at byte %u has no terminator",
                          unsigned{type}, blockAt);
            walk.fault = text;
            return walk;
        }
        if (next != NextBlock::Image) return walk;
        ++walk.images;
        walk.right = std::max<uint32_t>(walk.right, uint32_t{frame.left} + frame.width);
        walk.bottom = std::max<uint32_t>(walk.bottom, uint32_t{frame.top} + frame.height);
        if (packed & 0x80) {
            const uint32_t bytes = 3u << ((packed & 7) + 1);
            if (TakeBytes(r, table.data(), bytes) < bytes) {
                walk.fault = "the file ends inside a local colour table";
                return walk;
            }
        }
        uint8_t minimumSize = 0;
        if (!TakeByte(r, minimumSize) || !SkipSubBlocks(r)) return walk;
    }
}

// A logical screen side of 0 takes the images' extent, as other decoders show such files; at
// most the 16-bit side the record holds.
uint16_t ScreenSide(uint16_t side, uint32_t extent) {
    return side != 0 ? side : static_cast<uint16_t>(std::min<uint32_t>(extent, INT16_MAX));
}

// --- the probe ----------------------------------------------------------------------------------

// The header and the images as the reader reads them: a file it passes is one the reader draws
// without ending the program.
void ProbeGif(const detail::ImageFile& file, ImageProbe& probe) {
    probe.format = "GIF";
    FileReader r;
    StartReader(r, file.handle, 0);
    uint8_t header[13] = {};
    const uint32_t have = TakeBytes(r, header, sizeof header);
    if (have < 6 ||
        (std::memcmp(header, "GIF87a", 6) != 0 && std::memcmp(header, "GIF89a", 6) != 0)) {
        return detail::Refuse(probe, "not a GIF file (no GIF87a or GIF89a at its start)");
    }
    if (have < 13) return detail::Refuse(probe, "the file ends inside its header");
    probe.width = detail::Word(header + 6);
    probe.height = detail::Word(header + 8);
    probe.bits = 8;
    probe.colours = (header[10] & 0x80) ? 2u << (header[10] & 7) : 0;
    std::array<uint8_t, 768> table{};
    if (TakeBytes(r, table.data(), 3 * probe.colours) < 3 * probe.colours) {
        return detail::Refuse(probe, "the file ends inside its colour table");
    }
    GifState state;
    state.file = file.handle;
    const ImageWalk walk = WalkImages(r, state);
    probe.frames = walk.images;
    if (!walk.fault.empty()) return detail::Refuse(probe, walk.fault);
    probe.width = ScreenSide(static_cast<uint16_t>(probe.width), walk.right);
    probe.height = ScreenSide(static_cast<uint16_t>(probe.height), walk.bottom);
    if (walk.images == 0) return detail::Refuse(probe, "the file holds no image");
    if (probe.width == 0 || probe.height == 0) {
        return detail::Refuse(probe, "its logical screen and its images are " +
                                         std::to_string(probe.width) + " x " +
                                         std::to_string(probe.height));
    }
}

int RecogniseGif(const uint8_t* head, uint32_t have) {
    return have >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)
               ? 2
               : 0;
}

// The first image, whatever the file is named.
void DrawGifFile(const std::string& name, int16_t x, int16_t y) {
    GifState state{};
    GifOpenNamed(name, state);
    GifDecode(x, y, state);
    GifClose(state);
}

}  // namespace

namespace detail {

const ImageFormat kGifFormat = {"GIF",    "CompuServe GIF", ".gif",         RecogniseGif,
                                ProbeGif, DrawGifFile,      CompleteGifName};

}  // namespace detail

// --- the public routines -----------------------------------------------------------------------

void GifOpen(const std::string& name, GifState& state) {
    GifOpenNamed(CompleteGifName(name), state);
}

namespace {

void GifOpenNamed(const std::string& name, GifState& state) {
    state.file = OpenImage(name).handle;

    FileReader r;
    StartReader(r, state.file, 0);
    uint8_t header[13];
    NeedBytes(r, header, sizeof header);
    state.screenWidth = static_cast<int16_t>(detail::Word(header + 6));
    state.screenHeight = static_cast<int16_t>(detail::Word(header + 8));
    const uint8_t packed = header[10];
    state.colorCount = static_cast<int16_t>(2 << (packed & 7));
    state.noGlobalTable = (packed & 0x80) ? 0 : -1;
    state.background = header[11];
    state.globalTable.fill(' ');
    if (!state.noGlobalTable) {
        NeedBytes(r, state.globalTable.data(), static_cast<uint32_t>(3 * state.colorCount));
        if (EightBitMode()) {
            WriteDacRun(state.globalTable.data(), static_cast<uint16_t>(state.colorCount));
        }
    }
    state.startPosition = state.nextPosition = static_cast<int32_t>(Position(r));
    if (state.screenWidth == 0 || state.screenHeight == 0) {
        GifState copy = state;  // the walk records nothing in the caller's record
        const ImageWalk walk = WalkImages(r, copy);
        state.screenWidth =
            static_cast<int16_t>(ScreenSide(static_cast<uint16_t>(state.screenWidth), walk.right));
        state.screenHeight = static_cast<int16_t>(
            ScreenSide(static_cast<uint16_t>(state.screenHeight), walk.bottom));
    }
}

}  // namespace

void GifDecode(const int16_t& x, const int16_t& y, GifState& state) {
    detail::StartRead();
    PixelTable table{};
    if (!state.noGlobalTable) BuildPixelTable(state.globalTable.data(), state.colorCount, table);

    if (state.nextPosition == state.startPosition && state.screenWidth > 0 &&
        state.screenHeight > 0) {
        gfx::ColorValue background = EightBitMode() ? static_cast<gfx::ColorValue>(state.background)
                                                    : gfx::PixelToColor(table[state.background]);
        if (state.keyByIndex && state.clearPixel >= 0) {
            background = gfx::PixelToColor(static_cast<uint32_t>(state.clearPixel));
        }
        const int32_t x2 = std::min<int32_t>(int32_t{x} + state.screenWidth - 1, INT16_MAX);
        const int32_t y2 = std::min<int32_t>(int32_t{y} + state.screenHeight - 1, INT16_MAX);
        gfx::FillBox(x, y, static_cast<int16_t>(x2), static_cast<int16_t>(y2), background);
    }
    if (state.ended == 1 && state.loop == 1) {
        state.nextPosition = state.startPosition;
        state.ended = 0;
    }

    FileReader r;
    StartReader(r, state.file, static_cast<uint32_t>(state.nextPosition));
    GifFrame frame;
    uint8_t packed = 0;
    state.imageDrawn = 0;
    if (ReadToImageOrFail(r, state, frame, packed) == NextBlock::Image) {
        ReadImage(r, x, y, state, table, frame, packed);
        state.frame = frame;
        state.imageDrawn = 1;
    } else {
        state.ended = 1;  // the trailer, or the end of the file without it
    }
    state.nextPosition = static_cast<int32_t>(Position(r));
    // The key of a Graphic Control Extension belongs to its image only.
    gfx::SetTransparentColor(gfx::kNoColor);
}

bool GifPeekImage(GifState& state, GifFrame& frame) {
    if (state.file == 0) return false;
    FileReader r;
    StartReader(r, state.file, static_cast<uint32_t>(state.nextPosition));
    uint8_t packed = 0;
    return ReadToImageOrFail(r, state, frame, packed) == NextBlock::Image;
}

void GifClose(GifState& state) {
    if (state.file != 0) platform::CloseFile(state.file);
    state = GifState{};
}

void ImportGif(const std::string& name, const int16_t& x, const int16_t& y) {
    DrawGifFile(CompleteGifName(name), x, y);
}

}  // namespace import
