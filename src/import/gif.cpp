// The GIF reader: the header and global colour table, the block loop with its extensions, and the
// variable-length-code LZW decoder, which hands whole rows to the row converter and PutSpan.
//
// The file is read through a 4 KB buffer. Only the header and the colour tables must be whole
// ("Input past end of file" otherwise); data that ends early anywhere else ends the image or
// the block loop quietly, keeping what was drawn.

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

constexpr int kMaxCodes = 4096;  // 12-bit codes

// The open file, read through a buffer; `base` is the file position of buffer[0].
struct GifReader {
    uint16_t file = 0;
    uint32_t base = 0;
    uint32_t length = 0;
    uint32_t at = 0;
    std::array<uint8_t, 4096> buffer{};
};

void Refill(GifReader& r) {
    r.base += r.length;
    r.at = 0;
    r.length =
        platform::DosRead(r.file, r.buffer.data(), static_cast<uint16_t>(r.buffer.size())).ax;
}

void StartReader(GifReader& r, uint16_t file, uint32_t position) {
    r.file = file;
    platform::SeekFile(file, position);
    r.base = position;
    r.length = 0;
    r.at = 0;
}

uint32_t Position(const GifReader& r) {
    return r.base + r.at;
}

bool TakeByte(GifReader& r, uint8_t& value) {
    if (r.at == r.length) {
        Refill(r);
        if (r.length == 0) return false;
    }
    value = r.buffer[r.at++];
    return true;
}

// Up to `count` bytes; the number taken (fewer only at the end of the file).
uint32_t TakeBytes(GifReader& r, uint8_t* destination, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        if (r.at == r.length) {
            Refill(r);
            if (r.length == 0) break;
        }
        const uint32_t n = std::min(count - done, r.length - r.at);
        std::memcpy(destination + done, r.buffer.data() + r.at, n);
        r.at += n;
        done += n;
    }
    return done;
}

bool TakeWord(GifReader& r, uint16_t& value) {
    uint8_t bytes[2];
    if (TakeBytes(r, bytes, 2) != 2) return false;
    value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    return true;
}

// Parts of the file that must be whole.
void NeedBytes(GifReader& r, uint8_t* destination, uint32_t count) {
    if (TakeBytes(r, destination, count) != count) platform::RunTimeError("Input past end of file");
}

// Skips data sub-blocks up to and including the zero length; false when the file ends first.
bool SkipSubBlocks(GifReader& r) {
    for (;;) {
        uint8_t length = 0;
        if (!TakeByte(r, length)) return false;
        if (length == 0) return true;
        uint8_t scratch[255];
        if (TakeBytes(r, scratch, length) != length) return false;
    }
}

bool EightBitMode() {
    return gfx::state.bitsPerPixel == 8;
}

// Packed pixels for a colour table of `count` entries; the entries beyond it repeat entry 0, so
// that an index outside the table draws as its first colour.
void BuildPixelTable(const uint8_t* rgb, int count, PixelTable& table) {
    for (int i = 0; i < count; ++i) {
        table[i] = gfx::RgbToPixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    }
    std::fill(table.begin() + count, table.end(), count > 0 ? table[0] : 0);
}

// --- one image ---------------------------------------------------------------------------------

// Where decoded rows go: the index row, its conversion and the clipped span on the target.
struct RowSink {
    int32_t left = 0;  // target column of the image's first pixel
    int32_t top = 0;   // target row of the image's first row
    uint16_t width = 0;
    uint16_t height = 0;
    const uint32_t* table = nullptr;      // packed pixels (direct colour)
    std::array<uint8_t, 256> indexMap{};  // the 8-bit mode: indices outside the table become 0
    bool remap = false;
    std::vector<uint16_t> rowOrder;  // image row of the n-th decoded row
    std::vector<uint8_t> indices;    // one row of palette indices
    std::vector<uint8_t> converted;  // the visible part of it in the target's format
    uint32_t rowsDone = 0;
    // The visible columns, as offsets into the row, and the target column of the first.
    uint32_t firstColumn = 0, columnCount = 0;
    int16_t spanX = 0;
};

void PrepareSink(RowSink& sink, bool interlaced) {
    // Room for one string of the longest length past the end of the row.
    sink.indices.assign(size_t{sink.width} + kMaxCodes + 1, 0);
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
    }
    sink.converted.assign(static_cast<size_t>(sink.columnCount) * 4, 0);
}

// Draws the completed row starting at `at` in the index buffer and moves to the next one;
// false after the last row.
bool FlushRow(RowSink& sink, uint32_t at) {
    const int32_t y = sink.top + sink.rowOrder[sink.rowsDone];
    const gfx::ClipRect& clip = gfx::state.clip;
    if (sink.columnCount > 0 && y >= clip.top && y < clip.bottom) {
        const uint8_t* row = sink.indices.data() + at + sink.firstColumn;
        const int16_t x1 = sink.spanX;
        const int16_t x2 = static_cast<int16_t>(sink.spanX + sink.columnCount - 1);
        if (EightBitMode()) {
            if (sink.remap) {
                uint8_t* out = sink.converted.data();
                for (uint32_t i = 0; i < sink.columnCount; ++i) out[i] = sink.indexMap[row[i]];
                row = out;
            }
            gfx::PutSpan(static_cast<int16_t>(y), x1, x2, row);
        } else {
            gfx::ConvertIndexRow(sink.table, sink.converted.data(), row,
                                 static_cast<uint16_t>(sink.columnCount));
            gfx::PutSpan(static_cast<int16_t>(y), x1, x2, sink.converted.data());
        }
    }
    return ++sink.rowsDone < sink.height;
}

// After a string was written at the end of the row: draws the rows it completed, moving what
// lies past the last of them to the start; false once the image is complete.
bool CompleteRows(RowSink& sink, uint32_t& filled) {
    uint32_t at = 0;
    for (; filled - at >= sink.width; at += sink.width) {
        if (!FlushRow(sink, at)) return false;
    }
    std::memmove(sink.indices.data(), sink.indices.data() + at, filled - at);
    filled -= at;
    return true;
}

// The code stream: data sub-blocks read whole, bits taken least significant first.
struct CodeReader {
    GifReader* file = nullptr;
    std::array<uint8_t, 255> block{};
    uint32_t blockLength = 0;
    bool ended = false;  // the zero-length sub-block has been read (or the file ended)
};

// Reads the next sub-block; false at the zero length or the end of the file.
bool NextSubBlock(CodeReader& c) {
    uint8_t length = 0;
    if (c.ended || !TakeByte(*c.file, length) || length == 0) {
        c.ended = true;
        return false;
    }
    c.blockLength = TakeBytes(*c.file, c.block.data(), length);
    if (c.blockLength == 0) {
        c.ended = true;
        return false;
    }
    return true;
}

// The LZW table and the string scratch, on the heap for the call (about 16 KB).
struct LzwTables {
    std::array<uint16_t, kMaxCodes> prefix{};
    std::array<uint8_t, kMaxCodes> suffix{};
    std::array<uint16_t, kMaxCodes> length{};  // of each code's string
};

// Decodes the image's code stream into the sink until the end code, a bad code, the end of
// the data or the last row. Each string is written straight into the row buffer, from its last
// character back to its first along the prefix chain.
void DecodeImage(CodeReader& codes, int minimumSize, RowSink& sink) {
    const auto tables = std::make_unique<LzwTables>();
    uint16_t* prefix = tables->prefix.data();
    uint8_t* suffix = tables->suffix.data();
    uint16_t* length = tables->length.data();
    uint8_t* row = sink.indices.data();
    const uint32_t width = sink.width;
    uint32_t filled = 0;  // indices of the current row so far

    const uint32_t clear = 1u << minimumSize, end = clear + 1, firstFree = clear + 2;
    uint32_t nextFree = firstFree;
    int size = minimumSize + 1;
    uint32_t mask = (1u << size) - 1;
    int32_t oldCode = -1;  // none: the first code after a clear only emits itself
    uint8_t firstChar = 0;
    for (uint32_t i = 0; i < clear; ++i) {
        suffix[i] = static_cast<uint8_t>(i);
        length[i] = 1;
    }

    // The bit buffer and the unread bytes of the sub-block, kept in locals for the loop.
    uint32_t bits = 0;
    int count = 0;
    const uint8_t* in = codes.block.data();
    const uint8_t* inEnd = in;
    for (;;) {
        while (count < size) {
            if (in == inEnd) {
                if (!NextSubBlock(codes)) return;
                in = codes.block.data();
                inEnd = in + codes.blockLength;
            }
            bits |= uint32_t{*in++} << count;
            count += 8;
        }
        const uint32_t code = bits & mask;
        bits >>= size;
        count -= size;

        if (code < clear && oldCode >= 0) {
            // A literal: the commonest code, one character.
            firstChar = static_cast<uint8_t>(code);
            row[filled++] = firstChar;
        } else if (code == clear) {
            nextFree = firstFree;
            size = minimumSize + 1;
            mask = (1u << size) - 1;
            oldCode = -1;
            continue;
        } else if (code == end) {
            return;
        } else if (oldCode < 0) {
            // A literal starts the string table afresh; anything else is a broken stream.
            if (code >= clear) return;
            firstChar = static_cast<uint8_t>(code);
            oldCode = static_cast<int32_t>(code);
            row[filled++] = firstChar;
            // Only with 1-bit literals is the first free code past the mask at once.
            if (nextFree > mask) {
                ++size;
                mask = 2 * mask + 1;
            }
            if (filled >= width && !CompleteRows(sink, filled)) return;
            continue;
        } else if (code <= nextFree) {
            uint32_t cur = code;
            uint32_t n = 0;
            uint8_t* last = nullptr;
            if (code == nextFree) {
                // The previous string and its own first character.
                n = length[oldCode] + 1u;
                last = row + filled + n - 1;
                *last-- = firstChar;
                cur = static_cast<uint32_t>(oldCode);
            } else {
                n = length[code];
                last = row + filled + n - 1;
            }
            // Every defined entry's prefix is a smaller code, so the walk ends at a literal.
            while (cur >= firstFree) {
                *last-- = suffix[cur];
                cur = prefix[cur];
            }
            if (cur >= clear) return;  // a chain through the clear or end code
            firstChar = static_cast<uint8_t>(cur);
            *last = firstChar;
            filled += n;
        } else {
            return;  // past the next free code
        }

        if (nextFree < kMaxCodes) {
            prefix[nextFree] = static_cast<uint16_t>(oldCode);
            suffix[nextFree] = firstChar;
            length[nextFree] = static_cast<uint16_t>(length[oldCode] + 1);
            ++nextFree;
            if (nextFree > mask && size < 12) {
                ++size;
                mask = 2 * mask + 1;
            }
        }
        oldCode = static_cast<int32_t>(code);
        if (filled >= width && !CompleteRows(sink, filled)) return;
    }
}

// The image descriptor and its data, the block type byte already read.
void ReadImage(GifReader& r, int16_t x, int16_t y, GifState& state, const PixelTable& globalTable,
               bool transparent, uint8_t transparentIndex) {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    uint8_t packed = 0;
    if (!TakeWord(r, left) || !TakeWord(r, top) || !TakeWord(r, width) || !TakeWord(r, height) ||
        !TakeByte(r, packed)) {
        return;
    }

    RowSink sink;
    sink.left = int32_t{x} + left;
    sink.top = int32_t{y} + top;
    sink.width = width;
    sink.height = height;
    sink.table = globalTable.data();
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
            sink.table = localTable.data();
        }
    }
    for (int i = 0; i < 256; ++i) sink.indexMap[i] = static_cast<uint8_t>(i < tableSize ? i : 0);
    sink.remap = tableSize < 256;
    if (transparent) {
        if (EightBitMode()) {
            gfx::SetTransparentColor(sink.indexMap[transparentIndex]);
        } else {
            gfx::SetTransparentColor(gfx::PixelToColor(sink.table[transparentIndex]));
        }
    }

    uint8_t minimumSize = 0;
    if (!TakeByte(r, minimumSize)) return;
    CodeReader codes;
    codes.file = &r;
    // Sizes outside 1..8 cannot index a byte palette; such an image draws nothing.
    if (minimumSize >= 1 && minimumSize <= 8 && width > 0 && height > 0) {
        PrepareSink(sink, (packed & 0x40) != 0);
        DecodeImage(codes, minimumSize, sink);
    }
    // On to the block after the image, whatever stopped the decoder.
    if (!codes.ended) SkipSubBlocks(r);
}

}  // namespace

// --- the public routines -----------------------------------------------------------------------

void GifOpen(const std::string& name, GifState& state) {
    state.file = detail::OpenImage(CompleteGifName(name)).handle;

    GifReader r;
    StartReader(r, state.file, 0);
    uint8_t header[13];
    NeedBytes(r, header, sizeof header);
    state.screenWidth = static_cast<int16_t>(header[6] | header[7] << 8);
    state.screenHeight = static_cast<int16_t>(header[8] | header[9] << 8);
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
}

void GifDecode(const int16_t& x, const int16_t& y, GifState& state) {
    PixelTable table{};
    if (!state.noGlobalTable) BuildPixelTable(state.globalTable.data(), state.colorCount, table);

    if (state.nextPosition == state.startPosition && state.screenWidth > 0 &&
        state.screenHeight > 0) {
        const gfx::ColorValue background = EightBitMode()
                                               ? static_cast<gfx::ColorValue>(state.background)
                                               : gfx::PixelToColor(table[state.background]);
        const int32_t x2 = std::min<int32_t>(int32_t{x} + state.screenWidth - 1, INT16_MAX);
        const int32_t y2 = std::min<int32_t>(int32_t{y} + state.screenHeight - 1, INT16_MAX);
        gfx::FillBox(x, y, static_cast<int16_t>(x2), static_cast<int16_t>(y2), background);
    }
    if (state.ended == 1 && state.loop == 1) {
        state.nextPosition = state.startPosition;
        state.ended = 0;
    }

    GifReader r;
    StartReader(r, state.file, static_cast<uint32_t>(state.nextPosition));
    bool transparent = false;
    uint8_t transparentIndex = 0;
    for (;;) {
        uint8_t type = 0;
        if (!TakeByte(r, type)) {
            state.ended = 1;  // the file ends without its trailer
            break;
        }
        if (type == 0x2C) {
            ReadImage(r, x, y, state, table, transparent, transparentIndex);
            break;
        }
        if (type == 0x3B) {
            state.ended = 1;
            break;
        }
        if (type == 0x21) {
            uint8_t label = 0;
            if (!TakeByte(r, label)) continue;
            if (label == 0xF9) {
                // Graphic Control Extension: packed byte, delay, transparent index.
                uint8_t size = 0;
                std::array<uint8_t, 255> data{};
                if (TakeByte(r, size) && TakeBytes(r, data.data(), size) == size && size >= 4) {
                    transparent = (data[0] & 1) != 0;
                    transparentIndex = data[3];
                    if (!transparent) {
                        gfx::SetTransparentColor(gfx::kNoColor);
                    } else if (EightBitMode()) {
                        gfx::SetTransparentColor(transparentIndex);
                    } else {
                        gfx::SetTransparentColor(gfx::PixelToColor(table[transparentIndex]));
                    }
                }
            }
            SkipSubBlocks(r);
            continue;
        }
        // A block of unknown type: one length byte, its bytes, then a 0 terminator.
        uint8_t length = 0, terminator = 0;
        std::array<uint8_t, 255> scratch{};
        const bool whole = TakeByte(r, length) && TakeBytes(r, scratch.data(), length) == length &&
                           TakeByte(r, terminator);
        if (!whole) {
            state.ended = 1;
            break;
        }
        if (terminator != 0) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "GIF Decode Error: Terminator block not found(Block type:%X) pos: %d",
                          unsigned{type}, static_cast<int>(Position(r) + 1));
            FailImport(text, state.file);
        }
    }
    state.nextPosition = static_cast<int32_t>(Position(r));
    // The key of a Graphic Control Extension belongs to its image only.
    gfx::SetTransparentColor(gfx::kNoColor);
}

void GifClose(GifState& state) {
    if (state.file != 0) platform::CloseFile(state.file);
    state = GifState{};
}

void ImportGif(const std::string& name, const int16_t& x, const int16_t& y) {
    GifState state{};
    GifOpen(name, state);
    GifDecode(x, y, state);
    GifClose(state);
}

}  // namespace import
