#pragma once
// GIF files made by the tests: the header and blocks written byte by byte, image data from a
// plain LZW encoder, or from a list of codes with their widths for streams no encoder would
// write.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace import::test {

using Bytes = std::vector<uint8_t>;

inline void Word(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Data cut into sub-blocks of at most 255 bytes, then the zero length.
inline void SubBlocks(Bytes& out, const Bytes& data, bool terminate = true) {
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<long>(at),
                   data.begin() + static_cast<long>(at + n));
    }
    if (terminate) out.push_back(0);
}

// Codes packed least significant bit first, each with its own width.
inline Bytes PackCodes(const std::vector<std::pair<uint32_t, int>>& codes) {
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
    for (const auto& [code, width] : codes) {
        bits |= code << count;
        count += width;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) out.push_back(static_cast<uint8_t>(bits));
    return out;
}

// A plain LZW encoder as GIF files use it: a clear code first, widths growing with the table,
// a clear code whenever the table is full, the end code last.
inline Bytes EncodeLzw(const Bytes& indices, int minimumSize) {
    const uint32_t clear = 1u << minimumSize, end = clear + 1;
    std::vector<std::pair<uint32_t, int>> codes;
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
    uint32_t next = clear + 2;
    int width = minimumSize + 1;
    codes.emplace_back(clear, width);
    if (indices.empty()) {
        codes.emplace_back(end, width);
        return PackCodes(codes);
    }
    uint32_t prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        const auto found = table.find({prefix, indices[i]});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        codes.emplace_back(prefix, width);
        if (next < 4096) {
            table[{prefix, indices[i]}] = next++;
            if (next > (1u << width) && width < 12) ++width;
        } else {
            codes.emplace_back(clear, width);
            table.clear();
            next = clear + 2;
            width = minimumSize + 1;
        }
        prefix = indices[i];
    }
    codes.emplace_back(prefix, width);
    codes.emplace_back(end, width);
    return PackCodes(codes);
}

struct GifImage {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    Bytes localTable;  // red, green, blue per entry; a power of two of entries, or empty
    int minimumSize = 8;
    Bytes data;  // the LZW bytes, cut into sub-blocks when written
};

// The header with a global table (2^n entries of red, green, blue) or none.
inline Bytes GifHeader(uint16_t width, uint16_t height, const Bytes& globalTable,
                       uint8_t background = 0) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    Word(out, width);
    Word(out, height);
    uint8_t packed = 0;
    if (!globalTable.empty()) {
        int n = 0;
        while ((2u << n) * 3 < globalTable.size()) ++n;
        packed = static_cast<uint8_t>(0x80 | n);
    }
    out.push_back(packed);
    out.push_back(background);
    out.push_back(0);
    out.insert(out.end(), globalTable.begin(), globalTable.end());
    return out;
}

inline void AddControl(Bytes& out, bool transparent, uint8_t index) {
    const Bytes block = {0x21, 0xF9, 4, static_cast<uint8_t>(transparent ? 1 : 0), 0, 0, index, 0};
    out.insert(out.end(), block.begin(), block.end());
}

// A Graphic Control Extension with the animation fields: disposal (0-7) and delay in 1/100 s.
inline void AddFrameControl(Bytes& out, uint8_t disposal, uint16_t delay, bool transparent = false,
                            uint8_t index = 0) {
    const Bytes block = {0x21,
                         0xF9,
                         4,
                         static_cast<uint8_t>(disposal << 2 | (transparent ? 1 : 0)),
                         static_cast<uint8_t>(delay),
                         static_cast<uint8_t>(delay >> 8),
                         index,
                         0};
    out.insert(out.end(), block.begin(), block.end());
}

// The NETSCAPE2.0 application extension with its loop count (0: for ever).
inline void AddLoop(Bytes& out, uint16_t count) {
    const Bytes block = {0x21,
                         0xFF,
                         11,
                         'N',
                         'E',
                         'T',
                         'S',
                         'C',
                         'A',
                         'P',
                         'E',
                         '2',
                         '.',
                         '0',
                         3,
                         1,
                         static_cast<uint8_t>(count),
                         static_cast<uint8_t>(count >> 8),
                         0};
    out.insert(out.end(), block.begin(), block.end());
}

inline void AddImage(Bytes& out, const GifImage& image, bool terminate = true) {
    out.push_back(0x2C);
    Word(out, image.left);
    Word(out, image.top);
    Word(out, image.width);
    Word(out, image.height);
    uint8_t packed = image.interlaced ? 0x40 : 0;
    if (!image.localTable.empty()) {
        int n = 0;
        while ((2u << n) * 3 < image.localTable.size()) ++n;
        packed = static_cast<uint8_t>(packed | 0x80 | n);
    }
    out.push_back(packed);
    out.insert(out.end(), image.localTable.begin(), image.localTable.end());
    out.push_back(static_cast<uint8_t>(image.minimumSize));
    SubBlocks(out, image.data, terminate);
}

// A table of `count` colours: entry i is (i * 7 + 1, 255 - i, i * 3) modulo 256.
inline Bytes TestColors(int count) {
    Bytes table;
    for (int i = 0; i < count; ++i) {
        table.push_back(static_cast<uint8_t>(i * 7 + 1));
        table.push_back(static_cast<uint8_t>(255 - i));
        table.push_back(static_cast<uint8_t>(i * 3));
    }
    return table;
}

inline uint32_t TestColor(int i) {
    return static_cast<uint32_t>(((i * 7 + 1) & 0xFF) << 16 | ((255 - i) & 0xFF) << 8 |
                                 ((i * 3) & 0xFF));
}

}  // namespace import::test
