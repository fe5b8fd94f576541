// The GIF reader. An input that starts with "G" is a GIF file as it is (the seeds ImageMagick
// writes); any other input describes a file that this target writes itself, with a real LZW
// encoder, so that the fuzzer reaches deep into the decoder instead of stalling at the first
// code: screen and image sizes and places, colour tables, interlace, a transparent colour, a
// second image and the loop extension, clear codes mid-stream, a missing end code, sub-block
// lengths and a cut at any byte. Up to three images are drawn, or, for a file with the loop
// extension, the file is played as an animation (up to six frames composed in expanded memory,
// with their disposals, and drawn); nothing may land past video memory.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ems/ems.h"
#include "image_file.h"
#include "import/import.h"
#include "input.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Word(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

struct BitWriter {
    Bytes bytes;
    uint32_t bits = 0, count = 0;
    FUZZ_UNTRACED void Put(uint32_t code, uint32_t width) {
        bits |= code << count;
        count += width;
        while (count >= 8) {
            bytes.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    void Flush() {
        if (count > 0) bytes.push_back(static_cast<uint8_t>(bits));
        bits = count = 0;
    }
};

// The encoder's string table: (prefix code, next index) -> code, open addressing over fixed
// arrays. A clear starts a new generation instead of wiping the arrays, so that encoding costs
// no allocation and no clearing per input.
struct StringTable {
    static constexpr uint32_t kSlots = 16384;  // four times the 4,096 codes
    std::array<uint32_t, kSlots> key{}, code{}, generation{};
    uint32_t current = 1;

    void Clear() { ++current; }
    FUZZ_UNTRACED uint32_t* Find(uint32_t k, bool& found) {
        uint32_t slot = (k * 2654435761u) >> 18;
        while (generation[slot] == current && key[slot] != k) slot = (slot + 1) % kSlots;
        found = generation[slot] == current;
        if (!found) {
            generation[slot] = current;
            key[slot] = k;
        }
        return &code[slot];
    }
};

// LZW codes of the pixels as GIF writes them: a clear code first, codes widening as the table
// grows, a clear code when it is full (or every `clearEvery` codes when that is not 0), the end
// code unless `noEnd`.
FUZZ_UNTRACED Bytes Lzw(const Bytes& pixels, uint32_t minimum, uint32_t clearEvery, bool noEnd) {
    const uint32_t clear = 1u << minimum, end = clear + 1;
    uint32_t next = end + 1, width = minimum + 1, emitted = 0;
    static StringTable table;
    BitWriter out;
    const auto reset = [&] {
        out.Put(clear, width);
        table.Clear();
        next = end + 1;
        width = minimum + 1;
    };
    reset();
    uint32_t prefix = pixels[0] & (clear - 1);
    for (size_t i = 1; i < pixels.size(); ++i) {
        const uint32_t k = pixels[i] & (clear - 1);
        bool found = false;
        uint32_t* entry = table.Find(prefix << 8 | k, found);
        if (found) {
            prefix = *entry;
            continue;
        }
        *entry = next++;
        out.Put(prefix, width);
        ++emitted;
        if (next > (1u << width) && width < 12) ++width;
        if (next == 4096 || (clearEvery != 0 && emitted % clearEvery == 0)) reset();
        prefix = k;
    }
    out.Put(prefix, width);
    if (!noEnd) out.Put(end, width);
    out.Flush();
    return out.bytes;
}

// Image data in sub-blocks of `length` bytes (the last shorter), then the 0 that ends them.
FUZZ_UNTRACED void SubBlocks(Bytes& out, const Bytes& data, uint8_t length) {
    for (size_t at = 0; at < data.size(); at += length) {
        const size_t n = std::min<size_t>(length, data.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
}

Bytes Table(fuzzing::Input& in, uint32_t entries) {
    Bytes table;
    const uint8_t salt = in.Byte();
    for (uint32_t i = 0; i < 3 * entries; ++i) table.push_back(static_cast<uint8_t>(i * 53 + salt));
    return table;
}

Bytes Described(fuzzing::Input& in) {
    const uint8_t flags = in.Byte();
    const uint8_t codeByte = in.Byte();
    const uint32_t codeSize = codeByte >= 250 ? codeByte % 16 : 2 + codeByte % 7;
    const uint32_t minimum = std::clamp<uint32_t>(codeSize, 2, 11);
    // Most images are small, which decodes fast; one in eight is up to 128 rows of up to 256
    // pixels, enough to fill the 4,096-code table.
    const uint32_t width = 1 + in.Byte();
    const uint8_t tall = in.Byte();
    const uint32_t height = tall >= 224 ? 1 + tall % 128 : 1 + tall % 24;
    const uint32_t left = in.Byte() % 32, top = in.Byte() % 32;
    const uint32_t screenWidth = width + left + in.Byte() % 8 - 4;
    const uint32_t screenHeight = height + top + in.Byte() % 8 - 4;
    const uint32_t depth = 1 + in.Byte() % 8;  // colour table sizes 2^depth
    const uint8_t subBlock = static_cast<uint8_t>(1 + in.Byte() % 255);
    const uint32_t clearEvery = (flags & 0x40) ? 1 + in.Byte() : 0;
    const uint32_t cut = in.Byte() < 24 ? in.Word() : 0xFFFFFFFF;

    Bytes pixels;
    while (in.More() && pixels.size() < width * height) pixels.push_back(in.Byte());
    if (pixels.empty()) pixels.push_back(0);
    for (size_t i = pixels.size(); i < width * height; ++i)
        pixels.push_back(pixels[i % (i / 2 + 1)]);

    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    Word(gif, screenWidth & 0xFFFF);
    Word(gif, screenHeight & 0xFFFF);
    const bool global = flags & 0x04;
    gif.push_back(static_cast<uint8_t>((global ? 0x80 : 0) | (depth - 1) << 4 | (depth - 1)));
    gif.push_back(static_cast<uint8_t>(flags >> 1));  // background colour
    gif.push_back(0);
    if (global) {
        const Bytes t = Table(in, 1u << depth);
        gif.insert(gif.end(), t.begin(), t.end());
    }
    if (flags & 0x20) {  // the loop extension
        const Bytes loop = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                            'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
        gif.insert(gif.end(), loop.begin(), loop.end());
    }
    const int images = (flags & 0x10) ? 2 : 1;
    for (int image = 0; image < images; ++image) {
        if (flags & 0x08) {  // a transparent colour
            // A transparent colour, and a disposal for the animation of the images.
            const auto disposal = static_cast<uint8_t>(((pixels[0] >> 2) + image) % 4);
            const Bytes control = {0x21,
                                   0xF9,
                                   4,
                                   static_cast<uint8_t>(1 | disposal << 2),
                                   0,
                                   0,
                                   static_cast<uint8_t>(pixels[0]),
                                   0};
            gif.insert(gif.end(), control.begin(), control.end());
        }
        gif.push_back(0x2C);
        Word(gif, left + image * 3);
        Word(gif, top + image * 2);
        Word(gif, width);
        Word(gif, height);
        const bool local = (flags & 0x02) != 0 || !global;
        gif.push_back(
            static_cast<uint8_t>((local ? 0x80 : 0) | (flags & 0x01 ? 0x40 : 0) | (depth - 1)));
        if (local) {
            const Bytes t = Table(in, 1u << depth);
            gif.insert(gif.end(), t.begin(), t.end());
        }
        gif.push_back(static_cast<uint8_t>(codeSize));
        SubBlocks(gif, Lzw(pixels, minimum, clearEvery, (flags & 0x80) != 0), subBlock);
    }
    gif.push_back(0x3B);
    if (cut < gif.size()) gif.resize(cut);
    return gif;
}

// Up to three images drawn on the screen, or the file played as an animation.
void Draw(int16_t x, int16_t y) {
    import::GifState gif;
    import::GifOpen("fuzz", gif);
    import::GifFrame first;
    if (!import::GifPeekImage(gif, first) || gif.loopCount < 0) {
        for (int i = 0; i < 3 && !gif.ended; ++i) import::GifDecode(x, y, gif);
        import::GifClose(gif);
        return;
    }
    import::GifClose(gif);
    import::GifAnimation a;
    if (!import::OpenGifAnimation("fuzz", a)) return;
    ems::DrawLayer(x, y, a.canvas);
    for (int i = 0; i < 5 && import::NextGifFrame(a); ++i) ems::DrawLayer(x, y, a.canvas);
    import::CloseGifAnimation(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes file;
    if (size > 0 && data[0] == 'G') {
        file.assign(data, data + size);
    } else {
        fuzzing::Input in{data, size};
        file = Described(in);
    }
    // A file with a loop extension before its first image is played as an animation in
    // expanded memory; any other has up to three images drawn on the screen.
    fuzzing::DrawImageFile(
        file.data(), file.size(), "FUZZ.GIF",
        [](int16_t x, int16_t y) {
            // A file the probe passes is one the reader draws without ending the program.
            const bool drawable = fuzzing::ProbeImageFile("fuzz.gif").drawable;
            FUZZ_CHECK(fuzzing::Run([&] { Draw(x, y); }) || !drawable);
        },
        32);
    return 0;
}
