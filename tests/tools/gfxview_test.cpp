// The image viewer run as it is shipped: headless, its screen saved as PNG at each file, the
// pixels compared with ImageMagick's decode of the files it was given.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "import/magick.h"
#include "scratch.h"

namespace {

using import::test::Convert;
using import::test::DecodeRgb;
using import::test::HaveConvert;

constexpr uint32_t kBackground = 0x707070;  // the viewer's neutral grey

// Runs gfxview headless in `directory` with the options; its exit status.
int RunViewer(const std::string& directory, const std::string& options) {
    const std::string command = "cd '" + directory +
                                "' && " VORANTH_BINARY_DIR "/gfxview --headless " + options +
                                " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Screen {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

bool ReadShot(const std::string& file, int width, int height, Screen& screen) {
    screen.width = width;
    screen.height = height;
    return DecodeRgb(file, width, height, screen.pixels);
}

// The image centred on the screen, grey around it.
void ExpectCentred(const Screen& screen, const std::vector<uint32_t>& image, int width, int height,
                   const std::string& what) {
    const int left = (screen.width - width) / 2, top = (screen.height - height) / 2;
    int wrong = 0;
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            const bool inside = x >= left && x < left + width && y >= top && y < top + height;
            const uint32_t want =
                inside ? image[static_cast<size_t>((y - top) * width + (x - left))] : kBackground;
            if (screen.At(x, y) != want && ++wrong <= 3) {
                ADD_FAILURE() << what << " at " << x << "," << y << ": " << std::hex
                              << screen.At(x, y) << " not " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

class GfxView : public ::testing::Test {
protected:
    testing_support::ScratchDirectory scratch;
    std::string dir;
    void SetUp() override {
        if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
        dir = scratch.path.string();
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
};

TEST_F(GfxView, ShowsEachFileCentredInTheSmallestMode) {
    struct Case {
        const char* file;
        const char* make;  // convert's arguments before the file name
        int width, height;
        int screenWidth, screenHeight;
    };
    const Case cases[] = {
        {"plasma.gif", "-size 200x150 -seed 3 plasma:fractal -colors 200", 200, 150, 320, 200},
        {"planes.pcx", "-size 120x80 -seed 4 plasma:fractal -type TrueColor", 120, 80, 320, 200},
        {"palette.pcx", "-size 330x100 -seed 6 plasma:fractal -colors 64", 330, 100, 400, 300},
        {"ramp.bmp", "-size 64x48 gradient:red-blue -type TrueColor", 64, 48, 320, 200},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Convert(std::string(c.make) + " " + Path(c.file))) << c.file;
        std::vector<uint32_t> image;
        ASSERT_TRUE(DecodeRgb(Path(c.file), c.width, c.height, image)) << c.file;
        ASSERT_EQ(RunViewer(dir, std::string("--shot 1:shot.png ") + c.file), 0)
            << c.file << ": " << testing_support::ReadText(Path("err.txt"));
        Screen screen;
        ASSERT_TRUE(ReadShot(Path("shot.png"), c.screenWidth, c.screenHeight, screen)) << c.file;
        ExpectCentred(screen, image, c.width, c.height, c.file);
    }
}

TEST_F(GfxView, StepsThroughSeveralFilesAndTakesAMode) {
    ASSERT_TRUE(Convert("-size 40x30 -seed 1 plasma:fractal -colors 100 " + Path("one.gif")));
    ASSERT_TRUE(Convert("-size 50x20 -seed 2 plasma:fractal -type TrueColor " + Path("two.pcx")));
    std::vector<uint32_t> one, two;
    ASSERT_TRUE(DecodeRgb(Path("one.gif"), 40, 30, one));
    ASSERT_TRUE(DecodeRgb(Path("two.pcx"), 50, 20, two));
    // The file names may follow options that repeat, such as --shot.
    ASSERT_EQ(RunViewer(dir, "--mode 640x480x16 --shot 1:a.png --shot 2:b.png one.gif two.pcx"), 0)
        << testing_support::ReadText(Path("err.txt"));
    // 16 bits per pixel: the colours as the 5-6-5 format keeps them, widened again.
    const auto in16 = [](std::vector<uint32_t> pixels) {
        for (uint32_t& p : pixels) {
            const uint32_t r = p >> 19 & 31, g = p >> 10 & 63, b = p >> 3 & 31;
            p = (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
        }
        return pixels;
    };
    Screen a, b;
    ASSERT_TRUE(ReadShot(Path("a.png"), 640, 480, a));
    ASSERT_TRUE(ReadShot(Path("b.png"), 640, 480, b));
    const uint32_t grey = in16({kBackground})[0];
    EXPECT_EQ(a.At(0, 0), grey);
    const std::vector<uint32_t> oneShown = in16(one), twoShown = in16(two);
    EXPECT_EQ(a.At(300, 225), oneShown[0]);
    EXPECT_EQ(a.At(339, 254), oneShown[40 * 30 - 1]);
    EXPECT_EQ(b.At(295, 230), twoShown[0]);
    EXPECT_EQ(b.At(344, 249), twoShown[50 * 20 - 1]);
}

TEST_F(GfxView, TurnsAndZoomsThroughALayer) {
    ASSERT_TRUE(
        Convert("-size 64x64 xc:red -fill blue -draw 'rectangle 32,0 63,63' " + Path("half.gif")));
    ASSERT_EQ(RunViewer(dir, "--rotate 90 --zoom 2 --shot 1:turned.png half.gif"), 0)
        << testing_support::ReadText(Path("err.txt"));
    // 128 x 128 fits 320 x 200; turned counter-clockwise, the blue right half is on top.
    Screen s;
    ASSERT_TRUE(ReadShot(Path("turned.png"), 320, 200, s));
    EXPECT_EQ(s.At(160, 60), 0x0000FFu);
    EXPECT_EQ(s.At(160, 140), 0xFF0000u);
    EXPECT_EQ(s.At(50, 100), kBackground) << "outside the picture";
}

TEST_F(GfxView, RejectedAndMissingFilesEndWithStatusOne) {
    testing_support::ScratchDirectory& s = scratch;
    s.Write("bad.pcx", std::string(200, '\x05'));
    EXPECT_EQ(RunViewer(dir, "bad.pcx"), 1);
    EXPECT_NE(testing_support::ReadText(Path("out.txt")).find("Unknown type."), std::string::npos);
    EXPECT_EQ(RunViewer(dir, "none.gif"), 1);
    EXPECT_NE(testing_support::ReadText(Path("err.txt")).find("File not found"), std::string::npos);
    EXPECT_EQ(RunViewer(dir, "notes.txt"), 1);
    EXPECT_EQ(RunViewer(dir, ""), 1) << "no file given";
}

}  // namespace
