// The example programs run as they are built, headless, with the scripts of examples/scripts
// (the same ones their README pictures come from); the screens they showed at chosen flips are
// checked at a few pixels whose colours follow from what each example draws.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "examples/run.h"
#include "scratch.h"

namespace {

using examples_test::Blue;
using examples_test::Green;
using examples_test::ReadShot;
using examples_test::Red;
using examples_test::RunOrReport;
using examples_test::Shot;

const std::string kExamples = std::string(VORANTH_BINARY_DIR) + "/examples";
const std::string kScripts = std::string(VORANTH_SOURCE_DIR) + "/examples/scripts";

struct ExamplesTest : ::testing::Test {
    testing_support::ScratchDirectory scratch;
    std::map<int, Shot> shots;

    // Runs the example in the examples folder with its script, saving the page on display after
    // each of the given flips; true when it ended with status 0 and every shot was written.
    // A script sets options of its own in "#! --OPTION=VALUE" lines.
    bool Run(const std::string& name, const std::vector<int>& flips) {
        std::string command = "cd '" + kExamples + "' && ./" + name +
                              " --headless --clock 0 --script '" + kScripts + "/" + name + ".txt'";
        for (int flip : flips) {
            command += " --shot " + std::to_string(flip) + ":'" + File(flip) + "'";
        }
        if (!RunOrReport(command, scratch.path / "log.txt")) return false;
        for (int flip : flips) {
            if (!ReadShot(File(flip), shots[flip])) {
                ADD_FAILURE() << name << ": no screenshot of flip " << flip;
                return false;
            }
        }
        return true;
    }
    std::string File(int flip) const {
        return (scratch.path / ("flip" + std::to_string(flip) + ".ppm")).string();
    }
};

// Each component within `tolerance` of the wanted one.
::testing::AssertionResult Near(uint32_t pixel, int r, int g, int b, int tolerance = 8) {
    if (std::abs(Red(pixel) - r) <= tolerance && std::abs(Green(pixel) - g) <= tolerance &&
        std::abs(Blue(pixel) - b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "pixel (" << Red(pixel) << ", " << Green(pixel) << ", " << Blue(pixel)
           << ") is not near (" << r << ", " << g << ", " << b << ")";
}

// The pixels of the rectangle (corners included) for which `test` holds.
int Count(const Shot& shot, int x1, int y1, int x2, int y2,
          const std::function<bool(uint32_t)>& test) {
    int n = 0;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) n += test(shot.At(x, y)) ? 1 : 0;
    }
    return n;
}

// Grey, allowing for the 6-bit green of 16-bit modes.
bool Grey(uint32_t c) {
    return std::abs(Red(c) - Green(c)) <= 4 && std::abs(Green(c) - Blue(c)) <= 4;
}

TEST_F(ExamplesTest, SpritesAreKeyedTranslucentAndFollowThePointer) {
    ASSERT_TRUE(Run("sprites", {6}));
    const Shot& s = shots[6];
    // The ball under the pointer (220, 90), opaque yellow; its key-coloured corner lets the
    // checkerboard through.
    EXPECT_TRUE(Near(s.At(240, 112), 250, 210, 40, 10));
    EXPECT_TRUE(Grey(s.At(221, 91)));
    // The copy left at (100, 60) by the click, half see-through: yellow mixed with grey.
    const uint32_t trail = s.At(120, 82);
    EXPECT_GT(Red(trail) - Blue(trail), 60);
    EXPECT_GT(Blue(trail), 50);
    // The fixed copies: opaque at (40, 150); at level 64 a quarter ball and three quarters
    // checkerboard at (140, 150); at level 192 three quarters ball at (240, 150).
    EXPECT_TRUE(Near(s.At(60, 172), 250, 210, 40, 10));
    const uint32_t faint = s.At(160, 172), strong = s.At(260, 172);
    EXPECT_GT(Red(faint) - Blue(faint), 20);
    EXPECT_LT(Red(faint) - Blue(faint), 80);
    EXPECT_GT(Red(strong) - Blue(strong), 120);
    EXPECT_LT(Red(strong) - Blue(strong), 200);
}

TEST_F(ExamplesTest, LayersScrollThePictureWithThePointer) {
    ASSERT_TRUE(Run("layers", {2, 4}));
    // Pointer at (0, 0): the picture's own corner, a white grid line on row and column 0 and
    // red and green growing from 0.
    EXPECT_TRUE(Near(shots[2].At(0, 0), 255, 255, 255));
    EXPECT_TRUE(Near(shots[2].At(1, 1), 0, 0, 64));
    EXPECT_TRUE(Near(shots[2].At(318, 198), 127, 127, 64));
    // Pointer at (320, 200): picture pixel (320, 200) at the screen's corner, a grid crossing.
    EXPECT_TRUE(Near(shots[4].At(0, 0), 255, 255, 255));
    EXPECT_TRUE(Near(shots[4].At(1, 1), 128, 128, 64));
    EXPECT_TRUE(Near(shots[4].At(318, 198), 254, 254, 64));
}

TEST_F(ExamplesTest, RotozoomTurnsTheLayerAnticlockwise) {
    ASSERT_TRUE(Run("rotozoom", {1, 31}));
    const uint32_t red = 0xDC2828, green = 0x28C83C, blue = 0x2850DC, yellow = 0xF0DC28;
    auto expect = [](const Shot& s, int x, int y, uint32_t c) {
        EXPECT_TRUE(Near(s.At(x, y), Red(c), Green(c), Blue(c), 10)) << "at " << x << "," << y;
    };
    // Frame 0: not turned, scale 1; the quadrants as drawn.
    expect(shots[1], 128, 68, red);
    expect(shots[1], 192, 68, green);
    expect(shots[1], 128, 132, blue);
    expect(shots[1], 192, 132, yellow);
    EXPECT_TRUE(Near(shots[1].At(10, 10), 20, 20, 40));
    // Frame 30: turned by 90 degrees anticlockwise (and scaled by 1.5): top right went to the
    // top left, and so on round.
    expect(shots[31], 128, 68, green);
    expect(shots[31], 192, 68, yellow);
    expect(shots[31], 192, 132, blue);
    expect(shots[31], 128, 132, red);
    // Scaled up: the picture now reaches 90 pixels from the centre, which it did not before.
    EXPECT_FALSE(Near(shots[31].At(160 - 85, 100), 20, 20, 40));
    EXPECT_TRUE(Near(shots[1].At(160 - 85, 100), 20, 20, 40));
}

TEST_F(ExamplesTest, TextHasItsColoursAndIsClipped) {
    ASSERT_TRUE(Run("text", {1}));
    const Shot& s = shots[1];
    auto near = [](int r, int g, int b) {
        return [=](uint32_t c) { return static_cast<bool>(Near(c, r, g, b)); };
    };
    // The 8 x 14 line: yellow glyph bits on dark red cells.
    EXPECT_GT(Count(s, 20, 40, 340, 53, near(255, 255, 0)), 200);
    EXPECT_GT(Count(s, 20, 40, 340, 53, near(128, 0, 0)), 1000);
    // The font file's line: white on blue.
    EXPECT_GT(Count(s, 20, 110, 200, 120, near(0, 64, 160)), 100);
    EXPECT_GT(Count(s, 20, 110, 200, 120, near(255, 255, 255)), 50);
    // The clipped line: green only inside the box, none left or right of it.
    EXPECT_GT(Count(s, 40, 222, 299, 237, near(0, 255, 0)), 100);
    EXPECT_EQ(Count(s, 10, 222, 38, 237, near(0, 255, 0)), 0);
    EXPECT_EQ(Count(s, 301, 222, 500, 237, near(0, 255, 0)), 0);
    // Half see-through white over red: pink, and no pure white.
    EXPECT_GT(Count(s, 30, 308, 300, 323, near(255, 127, 127)), 50);
    EXPECT_EQ(Count(s, 30, 308, 300, 323, near(255, 255, 255)), 0);
}

TEST_F(ExamplesTest, ShapesPaintsWithTheChosenToolAndLevel) {
    ASSERT_TRUE(Run("shapes", {26}));
    const Shot& s = shots[26];
    // The disc about (200, 200), radius 40, opaque orange where nothing covers it.
    EXPECT_TRUE(Near(s.At(200, 190), 255, 140, 0));
    EXPECT_TRUE(Near(s.At(200, 165), 255, 140, 0));
    EXPECT_TRUE(Near(s.At(200, 155), 24, 28, 36));  // beyond the radius: the canvas
    // The box (180, 220)-(400, 400) at level 128: half cyan over the disc and over the canvas.
    EXPECT_TRUE(Near(s.At(200, 235), 127, 180, 127, 12));
    EXPECT_TRUE(Near(s.At(350, 350), 12, 124, 145, 12));
    // The dashed line on row 450: four pixels on, four off.
    const int on = Count(s, 50, 450, 600, 450, [](uint32_t c) { return Near(c, 255, 230, 0); });
    EXPECT_GT(on, 250);
    EXPECT_LT(on, 300);
    EXPECT_TRUE(Near(s.At(50, 449), 24, 28, 36));
    // The circle about (450, 150) through (530, 150): an outline, the canvas inside.
    EXPECT_TRUE(Near(s.At(530, 150), 255, 0, 200));
    EXPECT_TRUE(Near(s.At(450, 70), 255, 0, 200));
    EXPECT_TRUE(Near(s.At(450, 150), 24, 28, 36));
}

TEST_F(ExamplesTest, PaletteFadesAndCycles) {
    ASSERT_TRUE(Run("palette", {8, 32, 36, 60, 95}));
    // Colour 17 (grid cell 1, 1) is (17, 17, 128): a quarter of it at fade step 8, all at 32,
    // and less again on the way out.
    EXPECT_TRUE(Near(shots[8].At(30, 15), 4, 4, 32, 5));
    EXPECT_TRUE(Near(shots[32].At(30, 15), 17, 17, 128, 5));
    EXPECT_LT(Blue(shots[95].At(30, 15)), 100);
    // The band has moved on between frames 36 and 60; the grid has not.
    EXPECT_NE(shots[36].At(5, 180), shots[60].At(5, 180));
    EXPECT_EQ(shots[36].At(30, 15), shots[60].At(30, 15));
}

TEST_F(ExamplesTest, SlideshowShowsEachPictureOfTheDirectory) {
    ASSERT_TRUE(Run("slideshow", {1, 2, 3}));  // its script sets --dir=show
    // 1-bars.bmp at (20, 20): bar 0 white, bar 1 yellow.
    EXPECT_TRUE(Near(shots[1].At(32, 30), 255, 255, 255, 0));
    EXPECT_TRUE(Near(shots[1].At(50, 30), 255, 255, 0, 0));
    // 2-rings.pcx: palette index 0, (0, 0, 255), at its centre; 96, (96, 48, 159), at the corner.
    EXPECT_TRUE(Near(shots[2].At(100, 80), 0, 0, 255, 0));
    EXPECT_TRUE(Near(shots[2].At(20, 20), 96, 48, 159, 0));
    // 3-tiles.gif: tile colours 0 and 1.
    EXPECT_TRUE(Near(shots[3].At(23, 23), 32, 64, 192, 0));
    EXPECT_TRUE(Near(shots[3].At(40, 23), 240, 208, 32, 0));
    // Outside the pictures: the grey background.
    EXPECT_TRUE(Near(shots[3].At(300, 300), 112, 112, 112, 0));
}

TEST_F(ExamplesTest, ModesDrawsTheSceneInEveryDepth) {
    ASSERT_TRUE(Run("modes", {1, 3, 5, 7, 9}));
    for (int flip : {1, 3, 5, 7, 9}) {
        SCOPED_TRACE("flip " + std::to_string(flip));
        const Shot& s = shots[flip];
        ASSERT_EQ(s.width, 320);
        EXPECT_TRUE(Near(s.At(30, 50), 255, 0, 0, 10));    // the red box
        EXPECT_TRUE(Near(s.At(200, 120), 0, 255, 0, 10));  // the bottom of the green disc
        EXPECT_TRUE(Near(s.At(300, 30), 0, 0, 96, 12));    // the background
    }
    // The yellow box at level 128 over the red box: a mix where the depth blends (15, 16 and 32
    // bits), opaque yellow in 8 and 24 bits.
    for (int flip : {1, 7}) EXPECT_TRUE(Near(shots[flip].At(100, 70), 255, 255, 0, 10)) << flip;
    for (int flip : {3, 5, 9}) EXPECT_TRUE(Near(shots[flip].At(100, 70), 255, 127, 0, 10)) << flip;
}

// Every program prints its name and the project's version.
TEST_F(ExamplesTest, ProgramsTellTheirVersion) {
    const std::string bin = VORANTH_BINARY_DIR;
    for (const std::string program :
         {"examples/sprites", "examples/layers", "examples/rotozoom", "examples/text",
          "examples/shapes", "examples/palette", "examples/slideshow", "examples/modes", "voranth",
          "testcard", "gfxview", "vesamodes"}) {
        const auto out = scratch.path / "version.txt";
        ASSERT_TRUE(RunOrReport("'" + bin + "/" + program + "' --version", out)) << program;
        const std::string name = program.substr(program.find('/') + 1);
        EXPECT_EQ(testing_support::ReadText(out), name + " " VORANTH_VERSION_TEXT "\n");
    }
}

}  // namespace
