#pragma once
// Shared by the benchmark suite: the modes the cases run in, and the registration of one case
// beside its peers. A benchmark is named "<case>:<side>", where the side is "voranth" for the
// toolkit and a peer's name otherwise; the table groups the sides of a case into one row. The
// sides of a case run interleaved, repetition by repetition (main.cpp), so a case registers its
// toolkit side and its peers under one name and nothing else.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Page {
    int width;
    int height;
    int bits;
};

constexpr Page kPages[] = {{320, 200, 16}, {1024, 768, 16}, {320, 200, 32}, {1024, 768, 32}};

// The sizes of the scaling cases, where the cost per pixel shows.
struct Size {
    int width;
    int height;
};
constexpr Size kScales[] = {{320, 200}, {640, 480}, {1024, 768}, {1600, 1200}};

std::string PageName(const Page& page);  // "320x200x16"

// A fresh emulated machine in the page's mode, set through its resolution entry point: one of
// the sizes of kPages and kScales.
void SetMode(const Page& page);
// Sets the mode of `width` (320, 640, 1024, else 1600) at `bits` on the machine as it is.
void SetResolution(int width, int16_t bits);

// Registers the side `side` of case `name`, which handles `pixels` pixels per iteration.
void Add(const std::string& name, const std::string& side, int64_t pixels,
         std::function<void(benchmark::State&)> body);

// The cases of each file, registered before the run.
void AddDrawingCases();
void AddPeerCases();
void AddFrameCases();
void AddImportCases();
void AddReaderCases();
void AddLayerCases();

}  // namespace bench

namespace bench {

// ---------------------------------------------------------------------------------------------
// What the sprite cases draw, the same for the toolkit and its peers.

enum class SpriteKind { Plain, Keyed, Level128, KeyedLevel128 };

struct SpriteCase {
    Page page;
    int size;  // width and height of the image
    SpriteKind kind;
};

std::vector<SpriteCase> SpriteCases();
std::string SpriteName(const SpriteCase& c);
bool Keyed(SpriteKind kind);
bool Translucent(SpriteKind kind);

// The image's packed pixels, row after row, a quarter of them the key.
struct SpritePixels {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    uint32_t key = 0;
    std::vector<uint8_t> bytes;
};
SpritePixels MakeSprite(const SpriteCase& c);

// Where the image lands on the page and how much of it is visible there.
struct Placement {
    int x, y, width, height;
};
Placement Place(const SpriteCase& c);

// The fill colour of the fill cases (bytes that differ, so that no fill falls back on memset)
// as red, green and blue, and packed for a page of `bits` bits per pixel.
constexpr int kFillRed = 195, kFillGreen = 94, kFillBlue = 69;
uint32_t PackedFill(int bits);

constexpr int kTextLength = 40;
const char* TextString();  // kTextLength characters

}  // namespace bench
