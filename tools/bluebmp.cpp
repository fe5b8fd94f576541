// bluebmp: draws the demonstration's background picture and writes it as a 320 x 200 BMP file
// of 24 bits per pixel, bottom row first, with the 40-byte info header.
//
//   bluebmp OUT.bmp
//
// The picture is made to show translucency at a glance: a blue gradient from dark to light,
// diagonal stripes, rings, a disc, a checkered strip and the project's name in stroke letters
// of its own, so that whatever lies under a see-through window stays recognisable.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/command_line.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Rgb {
    double r = 0, g = 0, b = 0;
};

Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

struct Picture {
    std::vector<Rgb> pixels = std::vector<Rgb>(kWidth * kHeight);
    Rgb& At(int x, int y) { return pixels[static_cast<size_t>(y) * kWidth + x]; }
};

// Covers each pixel by `coverage(x, y)` (0 to 1) of `colour`.
template <typename F>
void Paint(Picture& picture, Rgb colour, F coverage) {
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double c = std::clamp(coverage(x + 0.5, y + 0.5), 0.0, 1.0);
            if (c > 0) picture.At(x, y) = Mix(picture.At(x, y), colour, c);
        }
    }
}

// Coverage of a shape whose edge lies at distance 0, inside negative: a one-pixel soft edge.
double Edge(double signedDistance) {
    return 0.5 - signedDistance;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    const double t =
        length2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0) : 0;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Stroke letters on a grid 4 wide and 6 high, each a list of segments x1, y1, x2, y2.
struct Segment {
    double x1, y1, x2, y2;
};

std::vector<Segment> Letter(char c) {
    switch (c) {
        case 'V':
            return {{0, 0, 2, 6}, {2, 6, 4, 0}};
        case 'O':
            return {{1, 0, 3, 0}, {3, 0, 4, 1}, {4, 1, 4, 5}, {4, 5, 3, 6},
                    {3, 6, 1, 6}, {1, 6, 0, 5}, {0, 5, 0, 1}, {0, 1, 1, 0}};
        case 'R':
            return {{0, 6, 0, 0}, {0, 0, 3, 0}, {3, 0, 4, 1}, {4, 1, 4, 2},
                    {4, 2, 3, 3}, {3, 3, 0, 3}, {2, 3, 4, 6}};
        case 'A':
            return {{0, 6, 2, 0}, {2, 0, 4, 6}, {0.8, 3.8, 3.2, 3.8}};
        case 'N':
            return {{0, 6, 0, 0}, {0, 0, 4, 6}, {4, 6, 4, 0}};
        case 'T':
            return {{0, 0, 4, 0}, {2, 0, 2, 6}};
        case 'H':
            return {{0, 0, 0, 6}, {4, 0, 4, 6}, {0, 3, 4, 3}};
        default:
            return {};
    }
}

// Distance from a point to the nearest stroke of `text` set at (left, top), `unit` pixels a grid
// step, letters `advance` pixels apart.
double TextDistance(const std::string& text, double left, double top, double unit, double advance,
                    double px, double py) {
    double best = 1e9;
    for (size_t i = 0; i < text.size(); ++i) {
        const double ox = left + static_cast<double>(i) * advance;
        if (px < ox - 2 * unit || px > ox + 6 * unit) continue;
        for (const Segment& s : Letter(text[i])) {
            best = std::min(best, SegmentDistance(px, py, ox + s.x1 * unit, top + s.y1 * unit,
                                                  ox + s.x2 * unit, top + s.y2 * unit));
        }
    }
    return best;
}

Picture Draw() {
    Picture picture;
    const Rgb top{12, 22, 78}, bottom{88, 170, 240};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double t = (y + 0.35 * x) / (kHeight - 1 + 0.35 * (kWidth - 1));
            picture.At(x, y) = Mix(top, bottom, t);
        }
    }

    // Diagonal stripes in the left half, fading out towards the middle.
    Paint(picture, Rgb{150, 200, 255}, [](double x, double y) {
        if (x > 170) return 0.0;
        const double phase = std::fmod(x + y, 16.0);
        return (phase < 6 ? 0.45 : 0.0) * (1 - x / 170);
    });

    // Rings around the upper right.
    Paint(picture, Rgb{235, 245, 255}, [](double x, double y) {
        const double d = std::hypot(x - 255, y - 58);
        if (d > 48) return 0.0;
        const double ring = std::fabs(std::fmod(d, 12.0) - 6);  // 0 at the middle of a ring
        return Edge(ring - 2.0) * 0.9;
    });

    // A warm disc in the upper left with a dark rim.
    Paint(picture, Rgb{20, 30, 60},
          [](double x, double y) { return Edge(std::hypot(x - 58, y - 46) - 25); });
    Paint(picture, Rgb{255, 196, 60},
          [](double x, double y) { return Edge(std::hypot(x - 58, y - 46) - 22); });

    // A checkered strip near the bottom.
    Paint(picture, Rgb{250, 250, 250}, [](double x, double y) {
        if (y < 168 || y >= 188 || x < 10 || x >= 310) return 0.0;
        const int cx = static_cast<int>((x - 10) / 10), cy = static_cast<int>((y - 168) / 10);
        return (cx + cy) % 2 == 0 ? 0.85 : 0.0;
    });
    Paint(picture, Rgb{10, 20, 70}, [](double x, double y) {
        if (y < 168 || y >= 188 || x < 10 || x >= 310) return 0.0;
        const int cx = static_cast<int>((x - 10) / 10), cy = static_cast<int>((y - 168) / 10);
        return (cx + cy) % 2 == 1 ? 0.7 : 0.0;
    });

    // The name across the middle: white strokes with a dark outline.
    const std::string name = "VORANTH";
    const double unit = 6, advance = 38, left = 30, topRow = 92;
    Paint(picture, Rgb{8, 14, 50}, [&](double x, double y) {
        return Edge(TextDistance(name, left, topRow, unit, advance, x, y) - 4.5);
    });
    Paint(picture, Rgb{255, 255, 255}, [&](double x, double y) {
        return Edge(TextDistance(name, left, topRow, unit, advance, x, y) - 2.5);
    });
    return picture;
}

void PutWord(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutDword(std::vector<uint8_t>& out, uint32_t v) {
    PutWord(out, v & 0xFFFF);
    PutWord(out, v >> 16);
}

uint8_t Byte(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

std::vector<uint8_t> BmpBytes(Picture& picture) {
    constexpr uint32_t kRowBytes = kWidth * 3;  // 960: already a multiple of 4
    constexpr uint32_t kDataAt = 14 + 40;
    std::vector<uint8_t> out;
    PutWord(out, 0x4D42);  // "BM"
    PutDword(out, kDataAt + kRowBytes * kHeight);
    PutDword(out, 0);
    PutDword(out, kDataAt);
    PutDword(out, 40);
    PutDword(out, kWidth);
    PutDword(out, kHeight);  // positive: bottom row first
    PutWord(out, 1);
    PutWord(out, 24);
    PutDword(out, 0);  // no compression
    PutDword(out, kRowBytes * kHeight);
    PutDword(out, 2835);  // 72 dots per inch
    PutDword(out, 2835);
    PutDword(out, 0);
    PutDword(out, 0);
    for (int y = kHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb& p = picture.At(x, y);
            out.push_back(Byte(p.b));
            out.push_back(Byte(p.g));
            out.push_back(Byte(p.r));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes the demonstration's background picture as a 320 x 200 24-bit BMP file."};
    std::string output;
    app.add_option("output", output, "The BMP file to write")->required();
    host::AddStandardFlags(app, "bluebmp");
    if (const int status = host::ParseToolCommandLine(app, argc, argv); status >= 0) return status;

    Picture picture = Draw();
    const std::vector<uint8_t> bytes = BmpBytes(picture);
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "bluebmp: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
