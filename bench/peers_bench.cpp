// The peers' side of the fill, sprite and text cases: memset, pixman and SDL2 on host buffers of
// the page's size and format, and a plain loop over the glyph bits.

#include <SDL.h>
#include <pixman.h>

#include <cstring>
#include <vector>

#include "bench.h"
#include "gfx/gfx.h"

namespace bench {

namespace {

// Registers what the toolkit is measured against in the fill, sprite and text cases: memset,
// memcpy, pixman, SDL and a plain loop, drawing into ordinary memory instead of the emulated
// machine. A body builds a HostPage, wraps its memory in the library's own image or surface where
// one is needed, times the drawing alone and releases the wrappers before the page goes out of
// scope. Names and pixel counts repeat those of the toolkit's side, since RunTable leaves out a
// case that has no "voranth" side.
int64_t PixelsOf(const Page& page) {
    return int64_t{page.width} * page.height;
}

// A host page: 4-byte aligned rows of the page's pixels.
struct HostPage {
    // The pitch is in bytes and has no padding, so a row is also exactly `width` pixels long.
    int width, height, bits, pitch;
    // Owns the pixels; pixman images and SDL surfaces made from them only borrow the memory, so
    // the page must outlive them.
    std::vector<uint32_t> words;
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
};

HostPage MakePage(const Page& page) {
    HostPage p{page.width, page.height, page.bits, page.width * page.bits / 8, {}};
    // For 320x200x16 the pitch is 640 and the page takes 32000 words. Filling them here also means
    // the memory has been written before the timing starts.
    p.words.assign(static_cast<size_t>(p.pitch) * p.height / 4, 0x12345678u);
    return p;
}

pixman_format_code_t OpaqueFormat(int bits) {
    return bits == 16 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8;
}

// RGB888 is SDL's 32-bit format with an unused top byte, the same layout as pixman's x8r8g8b8, so
// PackedFill's value suits both libraries.
uint32_t SdlFormat(int bits) {
    return bits == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
}

pixman_image_t* PixmanImage(HostPage& p) {
    return pixman_image_create_bits(OpaqueFormat(p.bits), p.width, p.height,
                                    reinterpret_cast<uint32_t*>(p.bytes()), p.pitch);
}

SDL_Surface* SdlSurface(void* pixels, int width, int height, int bits, int pitch) {
    return SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, bits == 16 ? 16 : 32, pitch,
                                              SdlFormat(bits));
}

// The fill colour at `level` out of 256 as pixman's 16-bit alpha.
pixman_color_t PixmanColor(int level) {
    // Level 128 gives 128 * 65535 / 256 = 32767, about half.
    const auto alpha = static_cast<uint16_t>(level * 0xFFFF / 256);
    // Premultiplied, as pixman takes solid colours.
    const auto scale = [alpha](int c) {
        // Multiplying by 257 widens 8 bits to 16, so 255 becomes 65535. Red 195 becomes 50115 and,
        // at alpha 32767, 25057. The largest product, 65535 * 65535, still fits in 32 unsigned
        // bits.
        return static_cast<uint16_t>(uint32_t(c) * 257 * alpha / 0xFFFF);
    };
    return pixman_color_t{scale(kFillRed), scale(kFillGreen), scale(kFillBlue), alpha};
}

void AddFills(const Page& page) {
    const std::string name = PageName(page);
    // The peers have one way to fill a page opaquely, so the same bodies serve both the clear and
    // the opaque fill case.
    for (const std::string& label : {std::string("clear "), std::string("fill opaque ")}) {
        Add(label + name, "memset", PixelsOf(page), [page](benchmark::State& run) {
            HostPage p = MakePage(page);
            int value = 0;
            for (auto _ : run) {
                // The byte changes with every iteration and wraps after 255, so successive passes
                // do not store the same value.
                std::memset(p.bytes(), ++value & 0xFF, p.words.size() * 4);
                benchmark::ClobberMemory();
            }
        });
        Add(label + name, "pixman", PixelsOf(page), [page](benchmark::State& run) {
            HostPage p = MakePage(page);
            for (auto _ : run) {
                // pixman_fill takes its stride in 32-bit words, hence pitch / 4: 160 for a
                // 640-byte row. It returns false when it has no routine for the request; the error
                // then leaves a "-" in this peer's column while the rest of the row stays.
                if (!pixman_fill(p.words.data(), p.pitch / 4, p.bits, 0, 0, p.width, p.height,
                                 PackedFill(p.bits))) {
                    run.SkipWithError("pixman_fill refused the page");
                    break;
                }
                benchmark::ClobberMemory();
            }
        });
        Add(label + name, "SDL", PixelsOf(page), [page](benchmark::State& run) {
            HostPage p = MakePage(page);
            SDL_Surface* s = SdlSurface(p.bytes(), p.width, p.height, p.bits, p.pitch);
            for (auto _ : run) {
                SDL_FillRect(s, nullptr, PackedFill(p.bits));
                benchmark::ClobberMemory();
            }
            SDL_FreeSurface(s);
        });
    }
    for (const int level : {128, 100}) {
        const std::string label = "fill level " + std::to_string(level) + " " + name;
        Add(label, "pixman", PixelsOf(page), [page, level](benchmark::State& run) {
            HostPage p = MakePage(page);
            pixman_image_t* dst = PixmanImage(p);
            const pixman_color_t color = PixmanColor(level);
            pixman_image_t* solid = pixman_image_create_solid_fill(&color);
            for (auto _ : run) {
                // OVER adds the premultiplied colour to the page's pixels scaled by one minus
                // alpha. Repeated iterations therefore keep blending onto the previous result.
                pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, dst, 0, 0, 0, 0, 0, 0,
                                         p.width, p.height);
                benchmark::ClobberMemory();
            }
            pixman_image_unref(solid);
            pixman_image_unref(dst);
        });
        Add(label, "SDL", PixelsOf(page), [page, level](benchmark::State& run) {
            HostPage p = MakePage(page);
            // SDL_FillRect stores colour without blending, so the translucent fill is a blit from
            // a second surface of the page's size, already filled with the colour. This side
            // therefore reads a whole source page as well as the destination.
            HostPage colour = MakePage(page);
            SDL_Surface* dst = SdlSurface(p.bytes(), p.width, p.height, p.bits, p.pitch);
            SDL_Surface* src =
                SdlSurface(colour.bytes(), colour.width, colour.height, colour.bits, colour.pitch);
            SDL_FillRect(src, nullptr, PackedFill(p.bits));
            SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
            SDL_SetSurfaceAlphaMod(src, static_cast<Uint8>(level));
            for (auto _ : run) {
                SDL_BlitSurface(src, nullptr, dst, nullptr);
                benchmark::ClobberMemory();
            }
            SDL_FreeSurface(src);
            SDL_FreeSurface(dst);
        });
    }
}

// The sprite's pixels with the key as alpha 0 and every other pixel opaque: a1r5g5b5 for 16
// bits, a8r8g8b8 for 32.
std::vector<uint32_t> WithAlpha(const SpritePixels& s) {
    // Rounded up to whole words, which gives the rows the 32-bit alignment pixman works with.
    std::vector<uint32_t> words((s.bytes.size() + 3) / 4);
    auto* out = reinterpret_cast<uint8_t*>(words.data());
    for (size_t i = 0; i < s.bytes.size(); i += s.bytesPerPixel) {
        uint32_t v = 0;
        std::memcpy(&v, &s.bytes[i], s.bytesPerPixel);
        if (v == s.key) {
            // Colour as well as alpha must be zero: pixman takes premultiplied pixels, and OVER
            // would add any colour left here to the page.
            v = 0;
        } else if (s.bytesPerPixel == 2) {
            // Green loses its lowest bit to make room for alpha, while red and blue keep their
            // five bits. 0xC2E8, with channels 24, 23, 8, becomes 0xE168: alpha 1 and channels 24,
            // 11, 8.
            v = 0x8000 | ((v >> 11) << 10) | (((v >> 6) & 0x1F) << 5) | (v & 0x1F);
        } else {
            v |= 0xFF000000u;
        }
        std::memcpy(out + i, &v, s.bytesPerPixel);
    }
    return words;
}

// Registers the peers of one sprite case. Rates count only the visible pixels from Place, as on
// the toolkit's side. pixman and SDL take part for all four kinds, the two memcpy sides only for
// the plain one, where the image is copied unchanged.
void AddSprite(const SpriteCase& c) {
    const Placement at = Place(c);
    const int64_t pixels = int64_t{at.width} * at.height;
    Add(SpriteName(c), "pixman", pixels, [c, at](benchmark::State& run) {
        HostPage p = MakePage(c.page);
        pixman_image_t* dst = PixmanImage(p);
        const SpritePixels s = MakeSprite(c);
        // The bytes are copied into words because pixman takes its pixels as 32-bit words; the
        // keyed kinds replace this copy with one that carries alpha.
        std::vector<uint32_t> words((s.bytes.size() + 3) / 4);
        std::memcpy(words.data(), s.bytes.data(), s.bytes.size());
        pixman_format_code_t format = OpaqueFormat(c.page.bits);
        if (Keyed(c.kind)) {
            words = WithAlpha(s);
            format = c.page.bits == 16 ? PIXMAN_a1r5g5b5 : PIXMAN_a8r8g8b8;
        }
        pixman_image_t* src = pixman_image_create_bits(format, s.width, s.height, words.data(),
                                                       s.width * s.bytesPerPixel);
        // Only the alpha of a mask counts here: it scales the source by 0x8000 / 0xFFFF, about
        // half, on top of the source's own alpha.
        const pixman_color_t half{0, 0, 0, 0x8000};
        pixman_image_t* mask =
            Translucent(c.kind) ? pixman_image_create_solid_fill(&half) : nullptr;
        // SRC replaces the page's pixels, which is right only for the plain image. With a key or a
        // mask the page has to show through, and that takes OVER.
        const pixman_op_t op = c.kind == SpriteKind::Plain ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
        for (auto _ : run) {
            pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, at.x, at.y, at.width,
                                     at.height);
            benchmark::ClobberMemory();
        }
        if (mask != nullptr) pixman_image_unref(mask);
        pixman_image_unref(src);
        pixman_image_unref(dst);
    });
    if (c.kind == SpriteKind::Plain) {
        // The same bytes in one memcpy, without rows or a pitch to follow.
        Add(SpriteName(c), "memcpy", pixels, [c, at](benchmark::State& run) {
            HostPage p = MakePage(c.page);
            const SpritePixels s = MakeSprite(c);
            // Only as many bytes as are visible: a 256 image on 320x200x16 gives 256 * 200 * 2 =
            // 102400, within both the image and the page. They go to the start of the page, not to
            // the sprite's position.
            const size_t bytes = static_cast<size_t>(at.width) * at.height * s.bytesPerPixel;
            for (auto _ : run) {
                std::memcpy(p.bytes(), s.bytes.data(), bytes);
                benchmark::ClobberMemory();
            }
        });
    }
    if (c.kind == SpriteKind::Plain) {
        // The same rows one memcpy each, at the page's pitch: the most a strided copy can do.
        Add(SpriteName(c), "row memcpy", pixels, [c, at](benchmark::State& run) {
            HostPage p = MakePage(c.page);
            const SpritePixels s = MakeSprite(c);
            const size_t rowBytes = static_cast<size_t>(at.width) * s.bytesPerPixel;
            const size_t imagePitch = static_cast<size_t>(s.width) * s.bytesPerPixel;
            // The address of the sprite's top left pixel. For a 64 image on 320x200x16 it is 16 *
            // 640 + 16 * 2 = 10272 bytes into the page.
            uint8_t* const first =
                p.bytes() + static_cast<size_t>(at.y) * p.pitch + size_t(at.x) * s.bytesPerPixel;
            for (auto _ : run) {
                uint8_t* to = first;
                const uint8_t* from = s.bytes.data();
                for (int row = 0; row < at.height; ++row, to += p.pitch, from += imagePitch) {
                    std::memcpy(to, from, rowBytes);
                }
                benchmark::ClobberMemory();
            }
        });
    }
    Add(SpriteName(c), "SDL", pixels, [c, at](benchmark::State& run) {
        HostPage p = MakePage(c.page);
        SpritePixels s = MakeSprite(c);
        SDL_Surface* dst = SdlSurface(p.bytes(), p.width, p.height, p.bits, p.pitch);
        // The surface uses the sprite's bytes in place, so `s` must stay alive until the surface
        // is freed.
        SDL_Surface* src =
            SdlSurface(s.bytes.data(), s.width, s.height, c.page.bits, s.width * s.bytesPerPixel);
        // The key works in either blend mode set below, so the keyed level kind gets both the key
        // and the alpha.
        if (Keyed(c.kind)) SDL_SetColorKey(src, SDL_TRUE, s.key);
        if (Translucent(c.kind)) {
            SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
            SDL_SetSurfaceAlphaMod(src, 128);
        } else {
            SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
        }
        for (auto _ : run) {
            // Rebuilt for each blit because SDL writes the clipped rectangle back into it. SDL
            // reads only the position and cuts the image at the page's edge itself.
            SDL_Rect where{at.x, at.y, at.width, at.height};
            SDL_BlitSurface(src, nullptr, dst, &where);
            benchmark::ClobberMemory();
        }
        SDL_FreeSurface(src);
        SDL_FreeSurface(dst);
    });
}

// The glyph bits of the text drawn by a plain loop: one test and one store per pixel.
template <typename Pixel>
void PlainText(Pixel* page, int pitchPixels, const uint8_t* glyphs, Pixel colour) {
    const char* text = TextString();
    for (int i = 0; i < kTextLength; ++i) {
        // A glyph is 16 bytes, one per row, so 'T' (84) starts at byte 1344. The cast to unsigned
        // keeps characters above 127 from giving a negative index.
        const uint8_t* glyph = glyphs + static_cast<uint8_t>(text[i]) * 16;
        for (int row = 0; row < 16; ++row) {
            // Starts at x = 8, y = 40, the position the toolkit's side passes to DrawText, and
            // advances 8 pixels per character.
            Pixel* at = page + (40 + row) * pitchPixels + 8 + 8 * i;
            for (int column = 0; column < 8; ++column) {
                // The top bit is the leftmost pixel. Clear bits leave the page as it was, so the
                // text has no background.
                if ((glyph[row] & (0x80 >> column)) != 0) at[column] = colour;
            }
        }
    }
}

void AddText(const Page& page) {
    Add("text 40 chars 8x16 " + PageName(page), "plain loop", int64_t{kTextLength} * 8 * 16,
        [page](benchmark::State& run) {
            // The same glyphs as the toolkit draws: its 8 x 16 ROM font.
            SetMode(page);
            gfx::SelectRomFont(1);
            // Copies 256 glyphs of 16 bytes, 4096 in all. The mode and the font must be set first,
            // because the table is read from the toolkit's state.
            std::vector<uint8_t> glyphs(gfx::state.fontTable, gfx::state.fontTable + 256 * 16);
            HostPage p = MakePage(page);
            uint32_t colour = PackedFill(page.bits);
            // Keeps the compiler from building the known colour into the loop as a constant.
            benchmark::DoNotOptimize(colour);
            for (auto _ : run) {
                if (page.bits == 16) {
                    PlainText(reinterpret_cast<uint16_t*>(p.bytes()), p.width, glyphs.data(),
                              static_cast<uint16_t>(colour));
                } else {
                    PlainText(p.words.data(), p.width, glyphs.data(), colour);
                }
                benchmark::ClobberMemory();
            }
        });
}

}  // namespace

// Runs after AddDrawingCases in main, so these sides join cases that already exist and the table
// keeps the toolkit's order of rows.
void AddPeerCases() {
    for (const Page& page : kPages) AddFills(page);
    for (const SpriteCase& c : SpriteCases()) AddSprite(c);
    for (const Page& page : kPages) AddText(page);
}

}  // namespace bench
