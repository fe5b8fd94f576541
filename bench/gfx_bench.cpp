// The toolkit's side of the fill, sprite and text cases, and what those cases share with their
// peers: the modes, the sprite images and placements, the fill colour and the text.

#include <algorithm>
#include <cstring>
#include <random>

#include "bench.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "svga/svga.h"

namespace bench {

// Registers the toolkit's side of the fill, sprite and text cases and supplies the inputs the
// peers draw too. The sprite list is the product of four pages, two sizes and four kinds, 32
// cases, and both sides walk it and build their names through the same helpers, so that Add joins
// them under one case. A body first calls SetMode for a fresh machine, then sets its colour, key,
// translucency or font, and only then enters the timed loop.
std::vector<SpriteCase> SpriteCases() {
    std::vector<SpriteCase> cases;
    for (const Page& page : kPages) {
        for (const int size : {64, 256}) {
            for (const SpriteKind kind : {SpriteKind::Plain, SpriteKind::Keyed,
                                          SpriteKind::Level128, SpriteKind::KeyedLevel128}) {
                cases.push_back(SpriteCase{page, size, kind});
            }
        }
    }
    return cases;
}

bool Keyed(SpriteKind kind) {
    return kind == SpriteKind::Keyed || kind == SpriteKind::KeyedLevel128;
}

bool Translucent(SpriteKind kind) {
    return kind == SpriteKind::Level128 || kind == SpriteKind::KeyedLevel128;
}

std::string SpriteName(const SpriteCase& c) {
    // Indexed by the enum's value, so the order here must follow SpriteKind. A name reads "sprite
    // 64 keyed 320x200x16".
    static const char* const kKinds[] = {"plain", "keyed", "level 128", "keyed level 128"};
    return "sprite " + std::to_string(c.size) + " " + kKinds[static_cast<int>(c.kind)] + " " +
           PageName(c.page);
}

// The generator's seed is fixed, so sides that call this separately for one case get identical
// bytes. Key pixels are present in the unkeyed kinds as well, where they are drawn as ordinary
// colour.
SpritePixels MakeSprite(const SpriteCase& c) {
    SpritePixels s;
    s.width = s.height = c.size;
    s.bytesPerPixel = c.page.bits / 8;
    s.key = c.page.bits == 16 ? 0xF81Fu : 0x00FF00FFu;
    s.bytes.resize(static_cast<size_t>(s.width) * s.height * s.bytesPerPixel);
    std::mt19937 rng(7);
    for (size_t i = 0; i < s.bytes.size(); i += s.bytesPerPixel) {
        // At 32 bits the top byte stays zero, so a pixel can be compared with the key as a whole
        // word.
        uint32_t v = rng() & (c.page.bits == 16 ? 0xFFFFu : 0x00FFFFFFu);
        if (v == s.key || rng() % 4 == 0) v = s.key;
        std::memcpy(&s.bytes[i], &v, s.bytesPerPixel);
    }
    return s;
}

// Puts the image 16 pixels in from the left and top where there is room, and cuts it to the page.
// A 256 image on 320x200 lands at x = 16, y = 0 and shows 256 x 200; a 64 image lands at 16, 16
// and shows whole.
Placement Place(const SpriteCase& c) {
    const int x = c.size < c.page.width ? std::min(16, c.page.width - c.size) : 0;
    const int y = c.size < c.page.height ? std::min(16, c.page.height - c.size) : 0;
    return Placement{x, y, std::min(c.size, c.page.width - x), std::min(c.size, c.page.height - y)};
}

// At 16 bits the channels keep 5, 6 and 5 bits: 195, 94, 69 become 24, 23, 8 and pack to 0xC2E8.
// At 32 bits the result is 0x00C35E45.
uint32_t PackedFill(int bits) {
    if (bits == 16) return ((kFillRed >> 3) << 11) | ((kFillGreen >> 2) << 5) | (kFillBlue >> 3);
    return (kFillRed << 16) | (kFillGreen << 8) | kFillBlue;
}

const char* TextString() {
    static const char kText[] = "Translucent windows, 0123456789 ABCDEFGH";
    // The extra one is the terminating null; a text of another length fails to compile.
    static_assert(sizeof kText == kTextLength + 1);
    return kText;
}

void SetMode(const Page& page) {
    platform::ResetMachine();
    gfx::ResetGraphicsState();
    // The mode comes last because it has to be set on the machine and state that the two resets
    // leave behind.
    SetResolution(page.width, static_cast<int16_t>(page.bits));
}

void SetResolution(int width, int16_t bits) {
    switch (width) {
        case 320:
            svga::SetMode320x200(bits);
            break;
        case 640:
            svga::SetMode640x480(bits);
            break;
        case 1024:
            svga::SetMode1024x768(bits);
            break;
        // Any width not listed above ends up here, so a new size in kPages or kScales needs its
        // own case.
        default:
            svga::SetMode1600x1200(bits);
            break;
    }
}

namespace {

int64_t PixelsOf(const Page& page) {
    return int64_t{page.width} * page.height;
}

gfx::ColorValue FillColor() {
    return gfx::MakeColor(kFillRed, kFillGreen, kFillBlue);
}

void AddFills(const Page& page) {
    const std::string name = PageName(page);
    const auto right = static_cast<int16_t>(page.width - 1);
    const auto bottom = static_cast<int16_t>(page.height - 1);
    Add("clear " + name, "voranth", PixelsOf(page), [page](benchmark::State& run) {
        SetMode(page);
        const gfx::ColorValue color = FillColor();
        for (auto _ : run) {
            gfx::Clear(color);
            benchmark::ClobberMemory();
        }
    });
    for (const int level : {0, 128, 100}) {
        // These labels must match the ones the peers register, character for character, or the
        // sides end up in separate cases.
        const std::string label =
            level == 0 ? "fill opaque " : "fill level " + std::to_string(level) + " ";
        Add(label + name, "voranth", PixelsOf(page),
            [page, level, right, bottom](benchmark::State& run) {
                SetMode(page);
                gfx::SetTranslucency(static_cast<uint16_t>(level));
                const gfx::ColorValue color = FillColor();
                for (auto _ : run) {
                    gfx::FillBox(0, 0, right, bottom, color);
                    benchmark::ClobberMemory();
                }
            });
    }
}

void AddSprite(const SpriteCase& c) {
    const Placement at = Place(c);
    Add(SpriteName(c), "voranth", int64_t{at.width} * at.height, [c, at](benchmark::State& run) {
        SetMode(c.page);
        const SpritePixels pixels = MakeSprite(c);
        // The image handed to PutSprite starts with two 16-bit maxima, width - 1 and height - 1
        // (63 and 63 for a 64 image), and the packed pixels follow at byte 4.
        std::vector<uint8_t> image(4 + pixels.bytes.size());
        const int16_t maxima[2] = {static_cast<int16_t>(pixels.width - 1),
                                   static_cast<int16_t>(pixels.height - 1)};
        std::memcpy(image.data(), maxima, 4);
        std::memcpy(image.data() + 4, pixels.bytes.data(), pixels.bytes.size());
        // Both keys are positive as 32-bit integers, so -1 cannot equal either of them. This must
        // follow SetMode, which resets the graphics state.
        gfx::state.transparentKey = Keyed(c.kind) ? static_cast<int32_t>(pixels.key) : -1;
        gfx::SetTranslucency(Translucent(c.kind) ? 128 : 0);
        for (auto _ : run) {
            gfx::PutSprite(static_cast<int16_t>(at.x), static_cast<int16_t>(at.y), image.data());
            benchmark::ClobberMemory();
        }
    });
}

void AddText(const Page& page) {
    // The rate counts whole character cells, 40 * 8 * 16 = 5120 pixels, not just the set bits of
    // the glyphs.
    Add("text 40 chars 8x16 " + PageName(page), "voranth", int64_t{kTextLength} * 8 * 16,
        [page](benchmark::State& run) {
            SetMode(page);
            gfx::SelectRomFont(1);
            const gfx::ColorValue color = gfx::MakeColor(0, 0, 0);
            for (auto _ : run) {
                gfx::DrawText(8, 40, TextString(), color, gfx::kNoColor);
                benchmark::ClobberMemory();
            }
        });
}

}  // namespace

void AddDrawingCases() {
    for (const Page& page : kPages) AddFills(page);
    for (const SpriteCase& c : SpriteCases()) AddSprite(c);
    for (const Page& page : kPages) AddText(page);
}

}  // namespace bench
