// What a person sees: the shipped program run headless with the real title font, its screen
// saved with --shot, and the arrow cursor and a window title read off the picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo_support.h"
#include "voranth/voranth.h"

namespace voranth {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

constexpr int kWidth = 320, kHeight = 200;

struct Picture {
    std::vector<uint8_t> rgb;
    // The darkest of the three components, and the brightest.
    int Min(int x, int y) const {
        const uint8_t* p = &rgb[3 * static_cast<size_t>(y * kWidth + x)];
        return std::min({p[0], p[1], p[2]});
    }
    int Max(int x, int y) const {
        const uint8_t* p = &rgb[3 * static_cast<size_t>(y * kWidth + x)];
        return std::max({p[0], p[1], p[2]});
    }
};

bool Covered(const std::array<WindowRec, 4>& windows, int x, int y) {
    return std::any_of(windows.begin(), windows.end(),
                       [&](const WindowRec& w) { return test::Inside(w, x, y); });
}

TEST(ProgramScreen, ShowsTheCursorAtTheScriptedPointerAndTheTopWindowsTitle) {
    ASSERT_TRUE(fs::exists(test::kProgram)) << test::kProgram << ": build the voranth target";
    const std::vector<uint8_t> font = ReadFile(test::kDemoDirectory / "hylas.fnt");
    ASSERT_GE(font.size(), 4u) << "build the demo_files target";
    const int glyphWidth = font[0] | (font[1] << 8), glyphHeight = font[2] | (font[3] << 8);
    ASSERT_EQ(font.size(), 4u + 256u * static_cast<size_t>(glyphHeight));

    // The placement at clock 0, and a pointer over the background well away from every window.
    const std::array<WindowRec, 4> windows = test::PlacementAt(0);
    int px = -1, py = -1;
    for (int y = 0; y + 20 < kHeight && px < 0; ++y) {
        for (int x = 0; x + 20 < kWidth && px < 0; ++x) {
            bool clear = true;
            for (int dy = -2; dy < 20 && clear; ++dy) {
                for (int dx = -2; dx < 20 && clear; ++dx) clear = !Covered(windows, x + dx, y + dy);
            }
            if (clear) px = x, py = y;
        }
    }
    ASSERT_GE(px, 0) << "no free background at clock 0";

    test::ScratchDirectory scratch;
    const fs::path script = scratch.path / "session.txt", shot = scratch.path / "screen.ppm";
    const fs::path first = scratch.path / "first.ppm";  // the cursor comes on after frame 1
    {
        std::ofstream out(script);
        out << "1 " << px << " " << py << " 0\n"    // at rest while the windows settle
            << "40 " << px << " " << py << " 2\n";  // the right click ends the program
    }
    std::ostringstream options;
    options << "--clock 0 --script " << script << " --shot 1:" << first << " --shot 40:" << shot
            << " 2>/dev/null";
    ASSERT_EQ(test::RunShippedProgram(options.str()), 0) << options.str();

    const std::vector<uint8_t> image = ReadFile(shot);
    const std::string header = "P6\n320 200\n255\n";
    ASSERT_EQ(image.size(), header.size() + 3u * kWidth * kHeight);
    const Picture picture{std::vector<uint8_t>(image.begin() + header.size(), image.end())};
    const std::vector<uint8_t> firstImage = ReadFile(first);
    ASSERT_EQ(firstImage.size(), image.size());
    const Picture before{
        std::vector<uint8_t>(firstImage.begin() + header.size(), firstImage.end())};
    const auto same = [&](int x, int y) {
        const size_t at = 3 * static_cast<size_t>(y * kWidth + x);
        return std::equal(picture.rgb.begin() + at, picture.rgb.begin() + at + 3,
                          before.rgb.begin() + at);
    };

    // The arrow's hot spot is its top-left pixel, black, with its white inside along the
    // diagonal below it; its transparent pixels show the background as it was before the
    // cursor came on.
    EXPECT_LE(picture.Max(px, py), 40) << "arrow tip at " << px << "," << py;
    EXPECT_GE(picture.Min(px + 1, py + 2), 200) << "white inside of the arrow";
    EXPECT_TRUE(same(px + 3, py)) << "a transparent pixel shows the background";
    EXPECT_TRUE(same(px + 12, py + 2)) << "background to the right of the arrow";
    EXPECT_FALSE(same(px + 1, py + 2)) << "the arrow is drawn";

    // Window 4 is on top and at rest nearly opaque: its title "Orvendal" in black on the white
    // panel, glyph by glyph as the font file draws it.
    const WindowRec& top = windows[3];
    const std::string title = "Orvendal";
    int wrong = 0;
    for (size_t i = 0; i < title.size(); ++i) {
        const uint8_t* glyph =
            &font[4 + static_cast<size_t>(static_cast<uint8_t>(title[i])) * glyphHeight];
        for (int row = 0; row < glyphHeight; ++row) {
            for (int column = 0; column < glyphWidth && column < 8; ++column) {
                const int x = top.x + 10 + static_cast<int>(i) * glyphWidth + column;
                const int y = top.y + 10 + row;
                const bool set = (glyph[row] & (0x80 >> column)) != 0;
                const bool dark = picture.Max(x, y) < 100;
                const bool light = picture.Min(x, y) > 180;
                if ((set ? !dark : !light) && ++wrong <= 5) {
                    ADD_FAILURE() << "title pixel " << x << "," << y << " should be "
                                  << (set ? "black" : "white");
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace voranth
