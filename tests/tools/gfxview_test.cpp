// The image viewer run as it is shipped: headless, its screen saved as PNG at each file, the
// pixels compared with ImageMagick's decode of the files it was given.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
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

// The image with its top-left at (left, top) of the screen, grey around it; `skip` pixels of
// the top-left corner (where a script leaves the cursor) are not compared.
void ExpectPlaced(const Screen& screen, const std::vector<uint32_t>& image, int width, int height,
                  int left, int top, const std::string& what, int skip = 0) {
    int wrong = 0;
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            if (x < skip && y < skip) continue;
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

// The image centred on the screen, grey around it.
void ExpectCentred(const Screen& screen, const std::vector<uint32_t>& image, int width, int height,
                   const std::string& what, int skip = 0) {
    ExpectPlaced(screen, image, width, height, (screen.width - width) / 2,
                 (screen.height - height) / 2, what, skip);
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
    std::string Err() const { return testing_support::ReadText(Path("err.txt")); }
    std::string Out() const { return testing_support::ReadText(Path("out.txt")); }
    // A picture made by ImageMagick, and its decode.
    void Make(const std::string& file, const std::string& make) {
        std::filesystem::create_directories(std::filesystem::path(Path(file)).parent_path());
        ASSERT_TRUE(Convert(make + " " + Path(file))) << file;
    }
    std::vector<uint32_t> Decode(const std::string& file, int width, int height) {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(DecodeRgb(Path(file), width, height, pixels)) << file;
        return pixels;
    }
    Screen Shot(const std::string& file, int width, int height) {
        Screen screen;
        EXPECT_TRUE(ReadShot(Path(file), width, height, screen)) << file << ": " << Err();
        return screen;
    }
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

// Each file that cannot be shown is named with its reason on standard error and skipped; the
// files after it are still shown, and the run ends with status 1.
TEST_F(GfxView, FilesThatCannotBeShownAreNamedWithTheReasonAndSkipped) {
    Make("good.gif", "-size 40x30 -seed 1 plasma:fractal -colors 50");
    const std::vector<uint32_t> good = Decode("good.gif", 40, 30);
    Make("photo.bmp", "-size 20x20 xc:red -alpha on -define bmp:format=bmp4");
    Make("wide16.bmp", "-size 20x20 xc:red -define bmp:subtype=RGB565");
    ASSERT_TRUE(Convert("-size 20x20 xc:red -colors 4 -type Palette -compress RLE BMP3:" +
                        Path("rle.bmp")));
    Make("favicon.ico", "-size 16x16 xc:red -alpha on");
    Make("picture.tif", "-size 8x8 xc:red");
    std::filesystem::copy_file(Path("picture.tif"), Path("really-tiff.gif"));
    Make("true.bmp", "-size 8x8 xc:red -type TrueColor");
    // A block of unknown type without its terminator, which the reader takes as fatal, and a
    // file that ends inside its colour table.
    std::vector<uint8_t> gif = testing_support::ReadBytes(Path("good.gif"));
    ASSERT_GT(gif.size(), 13u);
    const size_t blocks = 13 + (3u << ((gif[10] & 7) + 1));
    std::vector<uint8_t> junk(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(blocks));
    junk.insert(junk.end(), {0x99, 3, 'a', 'b', 'c', 5});
    junk.insert(junk.end(), gif.begin() + static_cast<std::ptrdiff_t>(blocks), gif.end());
    scratch.Write("junk.gif", junk);
    scratch.Write("cut.gif", std::vector<uint8_t>(gif.begin(), gif.begin() + 20));
    scratch.Write("empty.pcx", "");
    scratch.Write("bad.pcx", std::string(200, '\x05'));
    scratch.Write("notes.txt", "not a picture\n");
    struct Case {
        const char* file;
        const char* options;
        const char* reason;  // a part of the line on standard error
    };
    const Case cases[] = {
        {"photo.bmp", "", "photo.bmp: 32-bit BMP"},
        {"wide16.bmp", "", "wide16.bmp: 16-bit BMP"},
        {"rle.bmp", "", "rle.bmp: run-length encoded BMP is not supported"},
        {"favicon.ico", "", "favicon.ico: 32-bit ICO is not supported"},
        {"picture.tif", "", "picture.tif: TIFF is not supported"},
        {"really-tiff.gif", "", "really-tiff.gif: TIFF is not supported"},
        {"junk.gif", "", "junk.gif: damaged: a block of unknown type 99h at byte"},
        {"cut.gif", "", "cut.gif: the file ends inside its colour table"},
        {"empty.pcx", "", "empty.pcx: the file is empty"},
        {"bad.pcx", "", "bad.pcx: not a PCX file"},
        {"notes.txt", "", "notes.txt: not a picture"},
        {"none.gif", "", "none.gif: File not found"},
        {"true.bmp", "--mode 320x200x8", "true.bmp: a 24-bit BMP cannot be shown in an 8-bit mode"},
        {"nowhere/none.gif", "", "nowhere/none.gif: File not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::remove(Path("second.png").c_str());
        EXPECT_EQ(RunViewer(dir, std::string(c.options) +
                                     " --shot 1:first.png --shot 2:second.png "
                                     "good.gif " +
                                     c.file + " good.gif"),
                  1);
        const std::string err = Err();
        EXPECT_NE(err.find(std::string("gfxview: ") + c.reason), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
        EXPECT_EQ(Out().find("Unknown type"), std::string::npos) << "the reader was not called";
        // The third file is shown after the second was skipped.
        const int width = std::string(c.options).empty() ? 320 : 320;
        const Screen second = Shot("second.png", width, 200);
        if (std::string(c.options).empty()) ExpectCentred(second, good, 40, 30, "third file");
    }
    EXPECT_EQ(RunViewer(dir, ""), 1) << "no file given";
}

// Pictures larger than the largest default mode are fitted into it, aspect kept: a picture of
// 2 x 2 blocks at half size is its block picture exactly.
TEST_F(GfxView, LargePicturesAreFittedToTheScreen) {
    Make("blocks.gif", "-size 640x480 -seed 5 plasma:fractal -colors 64");
    const std::vector<uint32_t> blocks = Decode("blocks.gif", 640, 480);
    Make("large.gif", Path("blocks.gif") + " -sample 400%");  // 2560 x 1920
    ASSERT_EQ(RunViewer(dir, "--shot 1:fit.png large.gif"), 0) << Err();
    // 2560 x 1920 in 1280 x 1024: a quarter, 640 x 480... at half of 1280 wide: 1280 x 960.
    Make("expected.gif", Path("blocks.gif") + " -sample 200%");
    const std::vector<uint32_t> expected = Decode("expected.gif", 1280, 960);
    ExpectCentred(Shot("fit.png", 1280, 1024), expected, 1280, 960, "fitted");
}

// Zooms without a turn are exact: whole numbers as blocks, others nearest neighbour with every
// picture pixel 1 or 2 screen pixels wide; quarter turns as ImageMagick turns the picture.
TEST_F(GfxView, ZoomsAndQuarterTurnsAreExact) {
    Make("small.gif", "-size 41x29 -seed 7 plasma:fractal -colors 90");
    struct Case {
        const char* options;
        const char* reference;  // ImageMagick's arguments for the expected view
        int width, height;      // of the view
        int screenWidth, screenHeight;
    };
    const Case cases[] = {
        {"--zoom 3", "-sample 300%", 123, 87, 320, 200},
        {"--zoom 2 --rotate 90", "-rotate -90 -sample 200%", 58, 82, 320, 200},
        {"--rotate 180", "-rotate 180", 41, 29, 320, 200},
        {"--rotate -90 --zoom 4", "-rotate 90 -sample 400%", 116, 164, 320, 200},
        {"--zoom 16", "-sample 1600%", 656, 464, 720, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Make("expected.gif", Path("small.gif") + " " + c.reference);
        const std::vector<uint32_t> expected = Decode("expected.gif", c.width, c.height);
        ASSERT_EQ(RunViewer(dir, std::string(c.options) + " --shot 1:view.png small.gif"), 0)
            << Err();
        ExpectCentred(Shot("view.png", c.screenWidth, c.screenHeight), expected, c.width, c.height,
                      c.options);
    }
    // 1.5: every picture column is one or two screen columns, in order, none left out.
    std::vector<uint32_t> small = Decode("small.gif", 41, 29);
    ASSERT_EQ(RunViewer(dir, "--zoom 1.5 --shot 1:view.png small.gif"), 0) << Err();
    const Screen s = Shot("view.png", 320, 200);
    const int width = 62, height = 44, left = (320 - width) / 2, top = (200 - height) / 2;
    EXPECT_EQ(s.At(left - 1, top), kBackground);
    EXPECT_NE(s.At(left, top), kBackground);
    EXPECT_EQ(s.At(left + width, top), kBackground) << "no ragged right edge";
    // Rows and columns alike: each picture pixel spans one or two screen pixels, in order, from
    // the first to the last (equal neighbours make several spans possible: all are followed).
    const auto expectSpans = [](const std::vector<uint32_t>& shown,
                                const std::vector<uint32_t>& picture, const std::string& what) {
        std::vector<std::pair<size_t, int>> states;  // (picture pixel, screen pixels so far)
        if (shown[0] == picture[0]) states.push_back({0, 1});
        for (size_t x = 1; x < shown.size(); ++x) {
            std::vector<std::pair<size_t, int>> next;
            for (const auto& [at, run] : states) {
                if (run < 2 && shown[x] == picture[at]) next.push_back({at, run + 1});
                if (at + 1 < picture.size() && shown[x] == picture[at + 1])
                    next.push_back({at + 1, 1});
            }
            std::sort(next.begin(), next.end());
            next.erase(std::unique(next.begin(), next.end()), next.end());
            states = next;
        }
        const bool toTheEnd = std::any_of(states.begin(), states.end(), [&](const auto& st) {
            return st.first + 1 == picture.size();
        });
        EXPECT_TRUE(toTheEnd) << what;
    };
    for (int y = 0; y < 29; ++y) {
        // The screen row through the middle of picture row y's span, against that row.
        std::vector<uint32_t> shown, picture(small.begin() + y * 41, small.begin() + y * 41 + 41);
        const int screenRow = top + (2 * y + 1) * height / (2 * 29);
        for (int x = 0; x < width; ++x) shown.push_back(s.At(left + x, screenRow));
        expectSpans(shown, picture, "row " + std::to_string(y));
    }
    for (int x = 0; x < 41; ++x) {
        std::vector<uint32_t> shown, picture;
        for (int y = 0; y < 29; ++y) picture.push_back(small[static_cast<size_t>(y * 41 + x)]);
        const int screenColumn = left + (2 * x + 1) * width / (2 * 41);
        for (int y = 0; y < height; ++y) shown.push_back(s.At(screenColumn, top + y));
        expectSpans(shown, picture, "column " + std::to_string(x));
    }
}

// Sizes are worked out in 64 bits: a header declaring 65,535 x 65,535 or 32,767 x 32,767 is
// refused with the file's name, and expanded memory is sized by the viewer itself.
TEST_F(GfxView, ExpandedMemoryIsSizedAndCheckedBeforeAllocating) {
    // A GIF screen of 65,535 x 65,535 with one 1 x 1 image.
    std::string gif = "GIF89a";
    gif += std::string("\xFF\xFF\xFF\xFF\x80\x00\x00", 7);
    gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    gif += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x4C\x01\x00\x3B", 16);
    scratch.Write("huge.gif", gif);
    std::string wide = gif;  // 20,000 x 10: a layer row of 80 KB at 32 bits
    wide[6] = '\x20', wide[7] = '\x4E', wide[8] = 10, wide[9] = 0;
    scratch.Write("wide.gif", wide);
    // A 24-bit BMP header of 32,767 x 32,767: (w + 1) x (h + 1) x 4 bytes is 2^32.
    std::vector<uint8_t> bmp = {'B', 'M', 0, 0,    0,    0, 0, 0,    0,    0, 54, 0, 0, 0,  40,
                                0,   0,   0, 0xFF, 0x7F, 0, 0, 0xFF, 0x7F, 0, 0,  1, 0, 24, 0};
    bmp.resize(64, 0);
    scratch.Write("huge.bmp", bmp);
    struct Case {
        const char* file;
        const char* options;
        const char* reason;
    };
    const Case cases[] = {
        {"huge.gif", "", "huge.gif: 65535 x 65535 is larger than a layer holds"},
        {"huge.gif", "--zoom 0.02", "huge.gif: 65535 x 65535 is larger than a layer holds"},
        {"huge.gif", "--rotate 45", "huge.gif: 65535 x 65535 is larger than a layer holds"},
        {"huge.bmp", "", "huge.bmp: 32767 x 32767 is larger than a layer holds"},
        {"wide.gif", "",
         "wide.gif: a row of 20000 pixels at 32 bits is longer than a layer row (64 KB)"},
        {"huge.bmp", "--zoom 0.5 --mode 640x480x16",
         "huge.bmp: 32767 x 32767 is larger than a layer holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.options);
        EXPECT_EQ(RunViewer(dir, std::string(c.options) + " " + c.file), 1);
        EXPECT_NE(Err().find(std::string("gfxview: ") + c.reason), std::string::npos) << Err();
    }
    Make("big.gif", "-size 3000x2000 xc:orange");
    for (const char* options : {"--zoom 0.1", "--zoom 0.25", "--rotate 45", "--zoom 16"}) {
        EXPECT_EQ(RunViewer(dir, std::string(options) + " --shot 1:big.png big.gif"), 0)
            << options << ": " << Err();
    }
    // Sizes in the unit that shows them: what is free below a megabyte in KB, below ten in
    // tenths of a megabyte.
    struct Memory {
        const char* pages;
        const char* free;
    };
    for (const Memory& m : {Memory{"64", "1 MB"}, Memory{"10", "160 KB"}, Memory{"200", "3.1 MB"},
                            Memory{"1000", "15 MB"}}) {
        SCOPED_TRACE(m.pages);
        EXPECT_EQ(RunViewer(dir, std::string("--ems-pages ") + m.pages + " --zoom 0.5 big.gif"), 1);
        EXPECT_NE(Err().find("gfxview: big.gif: 3000 x 2000 at 32 bits needs 23 MB of expanded "
                             "memory, and " +
                             std::string(m.free) + " are free"),
                  std::string::npos)
            << Err();
        EXPECT_EQ(Out().find("Out of expanded memory"), std::string::npos) << Out();
    }
}

// An icon's view is sized from the image the reader chooses: here the second entry (32 x 32,
// 8 bits) after a 16 x 16 of 4 bits.
TEST_F(GfxView, AnIconIsCentredByTheImageTheReaderChooses) {
    std::vector<uint8_t> ico = {0, 0, 1, 0, 2, 0};
    const auto put16 = [&](uint32_t v) {
        ico.push_back(static_cast<uint8_t>(v));
        ico.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const uint32_t small = 40 + 16 * 4 + 16 * 8 + 16 * 4;  // header, table, 4-bit rows, mask
    const uint32_t large = 40 + 256 * 4 + 32 * 32 + 32 * 4;
    const uint32_t first = 6 + 32;
    for (const auto& [side, bits, size, at] :
         {std::tuple{16u, 4u, small, first}, std::tuple{32u, 8u, large, first + small}}) {
        ico.insert(ico.end(), {static_cast<uint8_t>(side), static_cast<uint8_t>(side), 0, 0});
        put16(1);
        put16(bits);
        put32(size);
        put32(at);
    }
    for (const auto& [side, bits] : {std::pair{16u, 4u}, std::pair{32u, 8u}}) {
        put32(40);
        put32(side);
        put32(2 * side);
        put16(1);
        put16(bits);
        for (int i = 0; i < 6; ++i) put32(0);
        const uint32_t entries = 1u << bits;
        for (uint32_t i = 0; i < entries; ++i) put32(i == 1 ? 0x0000FF00u : 0x00FF0000u);
        const uint32_t rowBytes = (side * bits / 8 + 3) / 4 * 4;
        for (uint32_t i = 0; i < side * rowBytes; ++i) ico.push_back(bits == 8 ? 1 : 0x11);
        for (uint32_t i = 0; i < side * 4; ++i) ico.push_back(0);  // the mask
    }
    scratch.Write("rose.ico", ico);
    ASSERT_EQ(RunViewer(dir, "--shot 1:icon.png rose.ico"), 0) << Err();
    ExpectCentred(Shot("icon.png", 320, 200), std::vector<uint32_t>(32 * 32, 0x00FF00), 32, 32,
                  "the 32 x 32 image, centred");
}

// --info: one line a file as identify sees it, and what the files it cannot show are.
TEST_F(GfxView, InfoPrintsOneLineAFile) {
    Make("logo.gif", "-size 160x100 -seed 3 plasma:fractal -colors 200");
    Make("ramp.bmp", "-size 64x48 gradient:red-blue -type TrueColor");
    Make("grey.pcx", "-size 30x20 -seed 6 plasma:fractal -colors 64");
    Make("picture.tif", "-size 8x8 xc:red");
    Make("photo.bmp", "-size 20x10 xc:red -alpha on -define bmp:format=bmp4");
    const auto identify = [&](const std::string& file, const char* format) {
        const std::string out = Path(file + ".txt");
        const std::string command =
            "identify -format '" + std::string(format) + "\\n' " + Path(file) + " > " + out;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::string text = testing_support::ReadText(out);
        return text.substr(0, text.find('\n'));
    };
    ASSERT_EQ(RunViewer(dir, "--info logo.gif ramp.bmp grey.pcx"), 0) << Err();
    const std::string expected = "logo.gif GIF 160x100 8-bit " + identify("logo.gif", "%k") +
                                 " colours 1 frame\nramp.bmp BMP 64x48 24-bit " +
                                 identify("ramp.bmp", "%k") + " colours 1 frame\n" +
                                 "grey.pcx PCX " + identify("grey.pcx", "%wx%h") + " 8-bit " +
                                 identify("grey.pcx", "%k") + " colours 1 frame\n";
    EXPECT_EQ(Out(), expected);
    // Refusals go to standard error, as when viewing.
    EXPECT_EQ(RunViewer(dir, "--info picture.tif photo.bmp logo.gif"), 1);
    EXPECT_EQ(Out(),
              "logo.gif GIF 160x100 8-bit " + identify("logo.gif", "%k") + " colours 1 frame\n");
    EXPECT_EQ(Err(),
              "gfxview: picture.tif: TIFF is not supported\n"
              "gfxview: photo.bmp: 32-bit BMP with bit fields is not supported\n");
    // The colours are those all frames show, not the first frame's.
    Make("three.gif", "-size 10x10 xc:red xc:lime xc:blue -loop 0");
    Make("moving.gif",
         "-size 20x20 xc:red -dispose None \\( -size 5x5 xc:yellow -repage +2+2 \\) "
         "\\( -size 4x4 xc:white -repage +10+10 \\) -loop 0");
    // Transparent places are no colour: a red square on transparency is one colour.
    Make("square.gif", "-size 20x20 xc:none -fill red -draw 'rectangle 5,5 9,9' -background blue");
    ASSERT_EQ(RunViewer(dir, "--info three.gif moving.gif square.gif"), 0) << Err();
    EXPECT_EQ(Out(),
              "three.gif GIF 10x10 8-bit 3 colours 3 frames\n"
              "moving.gif GIF 20x20 8-bit 3 colours 3 frames\n"
              "square.gif GIF 20x20 8-bit 1 colour 1 frame\n");
}

// A directory shows its pictures in name order, other files (and one named just ".gif") left
// out; with -r its subdirectories' pictures come in their place.
TEST_F(GfxView, ADirectoryShowsItsPicturesInNameOrder) {
    std::filesystem::create_directory(Path("album"));
    Make("album/b.gif", "-size 20x20 xc:'#00ff00'");
    Make("album/a.pcx", "-size 20x20 xc:'#ff0000' -type TrueColor");
    Make("album/C.BMP", "-size 20x20 xc:'#0000ff' -type TrueColor");
    scratch.Write("album/readme.txt", "words");
    std::filesystem::create_directory(Path("album/sub.gif"));
    ASSERT_EQ(RunViewer(dir, "--shot 1:1.png --shot 2:2.png --shot 3:3.png album"), 0) << Err();
    const uint32_t colours[] = {0x0000FF, 0xFF0000, 0x00FF00};  // C.BMP, a.pcx, b.gif
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Shot(std::to_string(i + 1) + ".png", 320, 200).At(160, 100), colours[i]) << i;
    }
    std::filesystem::remove(Path("album/sub.gif"));
    ASSERT_TRUE(Convert("-size 20x20 xc:white GIF:" + Path("album/.gif")));
    Make("album/b2/x.gif", "-size 20x20 xc:yellow");
    ASSERT_EQ(RunViewer(dir, "--shot 1:1.png --shot 4:4.png album"), 0) << Err();
    EXPECT_EQ(Shot("1.png", 320, 200).At(160, 100), 0x0000FFu);
    EXPECT_FALSE(std::filesystem::exists(Path("4.png"))) << "three pictures, no more: " << Err();
    ASSERT_EQ(RunViewer(dir, "--shot 3:3.png -r album --shot 4:4.png --shot 5:5.png"), 0) << Err();
    EXPECT_EQ(Shot("3.png", 320, 200).At(160, 100), 0x00FF00u) << "b.gif before b2/";
    EXPECT_EQ(Shot("4.png", 320, 200).At(160, 100), 0xFFFF00u) << "b2/x.gif";
    EXPECT_FALSE(std::filesystem::exists(Path("5.png"))) << "four pictures: " << Err();
}

// Files are named by any path: relative to the working directory (also upwards), or to --dir
// when it is given, or absolute.
TEST_F(GfxView, AnyPathIsShown) {
    Make("up.gif", "-size 20x20 xc:red");
    Make("here/same.gif", "-size 20x20 xc:lime");
    Make("there/far.gif", "-size 20x20 xc:blue");
    const std::string shots = "--shot 1:1.png --shot 2:2.png --shot 3:3.png ";
    const std::string runs[] = {
        shots + "../up.gif same.gif " + Path("there/far.gif"),
        shots + "--dir ../there ../up.gif " + Path("here/same.gif") + " far.gif",
    };
    for (const std::string& options : runs) {
        SCOPED_TRACE(options);
        ASSERT_EQ(RunViewer(Path("here"), options), 0)
            << testing_support::ReadText(Path("here/err.txt"));
        const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
        for (int i = 0; i < 3; ++i) {
            const std::string shot = "here/" + std::to_string(i + 1) + ".png";
            EXPECT_EQ(Shot(shot, 320, 200).At(160, 100), colours[i]) << i;
        }
    }
    EXPECT_EQ(RunViewer(Path("here"), "../none.gif"), 1);
    EXPECT_EQ(testing_support::ReadText(Path("here/err.txt")),
              "gfxview: ../none.gif: File not found\n");
}

// The keys, from a script: each changes the view a few display-start changes later, where a
// shot sees it. The pointer sits at the top-left corner, where the cursor is drawn.
TEST_F(GfxView, KeysStepZoomAndTurn) {
    Make("one.gif", "-size 40x30 -seed 1 plasma:fractal -colors 100");
    Make("two.gif", "-size 30x20 -seed 2 plasma:fractal -colors 100");
    Make("three.gif", "-size 20x10 -seed 3 plasma:fractal -colors 100");
    const std::vector<uint32_t> one = Decode("one.gif", 40, 30), two = Decode("two.gif", 30, 20),
                                three = Decode("three.gif", 20, 10);
    Make("one-zoomed.gif", Path("one.gif") + " -sample 200%");
    Make("one-turned.gif", Path("one.gif") + " -rotate 90");
    Make("one-back.gif", Path("one.gif") + " -rotate -90 -sample 200%");
    const std::vector<uint32_t> zoomed = Decode("one-zoomed.gif", 80, 60),
                                turned = Decode("one-turned.gif", 30, 40),
                                back = Decode("one-back.gif", 60, 80);
    struct Step {
        const char* key;
        const std::vector<uint32_t>* view;
        int width, height;
    };
    const Step steps[] = {
        {"Right", &two, 30, 20},     {"Space", &three, 20, 10}, {"Home", &one, 40, 30},
        {"PageDown", &two, 30, 20},  {"End", &three, 20, 10},   {"Left", &two, 30, 20},
        {"Backspace", &one, 40, 30}, {"+", nullptr, 0, 0},      {"+", &zoomed, 80, 60},
        {"1", &one, 40, 30},         {"r", &turned, 30, 40},    {"R", &one, 40, 30},
        {"R", nullptr, 0, 0},        {"+", nullptr, 0, 0},      {"+", &back, 60, 80},
        {"0", nullptr, 0, 0},        {"PageUp", &one, 40, 30},  {"q", nullptr, 0, 0},
    };
    std::string script = "0 0 0 0\n", shots;
    int n = 0;
    for (const Step& step : steps) {
        ++n;
        script += std::to_string(20 * n) + " key " + step.key + "\n";
        if (step.view)
            shots += " --shot " + std::to_string(20 * n + 10) + ":" + std::to_string(n) + ".png";
    }
    scratch.Write("keys.txt", script);
    ASSERT_EQ(RunViewer(dir, "--script keys.txt" + shots + " one.gif two.gif three.gif"), 0)
        << Err();
    n = 0;
    for (const Step& step : steps) {
        ++n;
        if (!step.view) continue;
        const Screen s = Shot(std::to_string(n) + ".png", 320, 200);
        ExpectCentred(s, *step.view, step.width, step.height,
                      "after key " + std::to_string(n) + " " + step.key, 16);
        // The software cursor at the pointer: the arrow's outline is not the background.
        EXPECT_NE(s.At(0, 0), kBackground) << "the cursor at the top-left corner";
    }
}

// An animated GIF plays: headless, each frame of one pass is one display-start change, and each
// is the frame ImageMagick composes with -coalesce (kept and restored areas alike).
TEST_F(GfxView, AnimatedGifsPlayFrameByFrame) {
    ASSERT_TRUE(
        Convert("-size 40x30 -seed 2 plasma:fractal -colors 30 -dispose None "
                "\\( -size 10x10 xc:blue -repage +5+5 \\) -dispose Previous "
                "\\( -size 12x6 xc:lime -repage +20+10 \\) -dispose None "
                "\\( -size 8x8 xc:yellow -repage +26+18 \\) -dispose None "
                "\\( -size 6x6 xc:white -repage +1+1 \\) -set delay 10 -loop 0 " +
                Path("anim.gif")));
    ASSERT_TRUE(Convert(Path("anim.gif") + " -coalesce +repage " + Path("frame-%d.gif")));
    std::string shots;
    for (int i = 1; i <= 6; ++i) {
        shots += " --shot " + std::to_string(i) + ":shown-" + std::to_string(i) + ".png";
    }
    ASSERT_EQ(RunViewer(dir, shots + " anim.gif"), 0) << Err();
    for (int i = 0; i < 5; ++i) {
        const std::vector<uint32_t> frame = Decode("frame-" + std::to_string(i) + ".gif", 40, 30);
        ExpectCentred(Shot("shown-" + std::to_string(i + 1) + ".png", 320, 200), frame, 40, 30,
                      "frame " + std::to_string(i));
    }
    EXPECT_NE(Err().find("shot shown-6.png not written"), std::string::npos)
        << "one pass of five frames: " << Err();
    // Zoomed, the frames are drawn through the same view.
    ASSERT_EQ(RunViewer(dir, "--zoom 2 --shot 3:zoomed.png anim.gif"), 0) << Err();
    Make("frame-2-zoomed.gif", Path("frame-2.gif") + " -sample 200%");
    ExpectCentred(Shot("zoomed.png", 320, 200), Decode("frame-2-zoomed.gif", 80, 60), 80, 60,
                  "frame 2 at 200 %");
}

// With someone to watch (a script), the frames follow their delays: one second is 70 retraces,
// each a display-start change of the waiting viewer; the loop starts again after the last.
TEST_F(GfxView, AnimationsFollowTheirDelaysWhileTheUserWatches) {
    ASSERT_TRUE(
        Convert("-size 40x30 xc:red xc:lime xc:blue -set delay 100 -loop 0 " + Path("slow.gif")));
    scratch.Write("watch.txt", "0 0 0 0\n300 key q\n");
    struct Expect {
        int change;
        uint32_t colour;
    };
    const Expect expected[] = {{2, 0xFF0000},   {60, 0xFF0000},  {80, 0x00FF00}, {130, 0x00FF00},
                               {150, 0x0000FF}, {200, 0x0000FF}, {220, 0xFF0000}};
    std::string shots;
    for (const Expect& e : expected) {
        shots += " --shot " + std::to_string(e.change) + ":at-" + std::to_string(e.change) + ".png";
    }
    ASSERT_EQ(RunViewer(dir, "--script watch.txt" + shots + " slow.gif"), 0) << Err();
    for (const Expect& e : expected) {
        const Screen s = Shot("at-" + std::to_string(e.change) + ".png", 320, 200);
        EXPECT_EQ(s.At(160, 100), e.colour) << "change " << e.change;
    }
}

// In a window: the title names the file, its size and the zoom, and real keys, buttons and the
// wheel step, zoom and quit (xdotool types them; each step waits for the title that shows it).
TEST_F(GfxView, TheWindowTitleFollowsKeysAndClicks) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY in the test environment";
    if (std::system("command -v xdotool >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no xdotool or xprop";
    Make("one.gif", "-size 40x30 xc:red");
    Make("two.gif", "-size 30x20 xc:blue");
    Make("three.gif", "-size 20x10 xc:lime");
    // Waits (bounded) for this run's window with a title matching the pattern. Keys and clicks
    // go to the window itself, whatever window of another test has the focus.
    // A search that meets another test's window as it is destroyed fails (BadWindow): it is
    // tried again until the 30 s are up.
    const std::string wait = "found ";
    const std::string script =
        "found() {\n"
        "  end=$(($(date +%s) + 30))\n"
        "  while [ $(date +%s) -lt $end ]; do\n"
        "    r=$(xdotool search --onlyvisible --all --pid $pid --name \"$1\" 2>/dev/null | head "
        "-1)\n"
        "    [ -n \"$r\" ] && { echo \"$r\"; return 0; }\n"
        "    sleep 0.1\n"
        "  done\n"
        "  return 1\n"
        "}\n"
        "cd '" +
        dir +
        "' || exit 9\n"
        // SDL's X and D-Bus libraries keep allocations past the end, which a sanitizer build
        // would report as leaks (and end with status 1).
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " VORANTH_BINARY_DIR
        "/gfxview one.gif two.gif three.gif >out.txt 2>err.txt & pid=$!\n"
        "w=$(" +
        wait +
        "'^one[.]gif .* 100 %$' | head -1)\n"
        "[ -n \"$w\" ] || { kill $pid; exit 3; }\n"
        "xprop -id $w _NET_WM_NAME > title.txt\n"
        "xdotool key --window $w Right\n" +
        wait +
        "'^two[.]gif .* 100 %$' >/dev/null || { kill $pid; exit 4; }\n"
        "xdotool key --window $w plus\n" +
        wait +
        "'^two[.]gif .* 150 %$' >/dev/null || { kill $pid; exit 5; }\n"
        "xdotool mousemove --window $w 5 5 click --window $w 1\n" +
        wait +
        "'^three[.]gif .* 100 %$' >/dev/null || { kill $pid; exit 6; }\n"
        // The wheel turned away from the user over the picture, in the window's middle.
        "eval $(xdotool getwindowgeometry --shell $w)\n"
        "xdotool mousemove --window $w $((WIDTH / 2)) $((HEIGHT / 2)) click --window $w 4\n" +
        wait +
        "'^three[.]gif .* 150 %$' >/dev/null || { kill $pid; exit 8; }\n"
        "xdotool key --window $w Escape\n"
        // The run ends on Escape; one that does not within 30 s is ended and the test fails.
        "i=0; while kill -0 $pid 2>/dev/null; do\n"
        "  i=$((i + 1)); [ $i -le 300 ] || { kill $pid; exit 7; }; sleep 0.1\n"
        "done\n"
        "wait $pid; echo $? > status.txt\n";
    scratch.Write("window.sh", script);
    const int status = std::system(("sh '" + Path("window.sh") + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status)) << Err();
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed; " << Err();
    EXPECT_EQ(testing_support::ReadText(Path("title.txt")),
              "_NET_WM_NAME(UTF8_STRING) = \"one.gif \u2014 40 \u00d7 30 \u2014 100 %\"\n");
    EXPECT_EQ(testing_support::ReadText(Path("status.txt")), "0\n") << Err();
}

// Keys step over a file that cannot be shown in either direction, and it is named once.
TEST_F(GfxView, StepsOverAFileThatCannotBeShownBothWays) {
    Make("a.gif", "-size 20x20 xc:red");
    Make("c.gif", "-size 20x20 xc:blue");
    Make("d.tif", "-size 8x8 xc:lime");
    scratch.Write("steps.txt", "0 0 0 0\n20 key Right\n40 key Left\n60 key End\n80 key q\n");
    ASSERT_EQ(RunViewer(dir,
                        "--script steps.txt --shot 10:1.png --shot 30:2.png --shot 50:3.png "
                        "--shot 70:4.png a.gif d.tif c.gif d.tif"),
              1);
    const uint32_t colours[] = {0xFF0000, 0x0000FF, 0xFF0000, 0x0000FF};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Shot(std::to_string(i + 1) + ".png", 320, 200).At(160, 100), colours[i]) << i;
    }
    const std::string err = Err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << "each d.tif once: " << err;
}

TEST_F(GfxView, MessagesSayWhatToDo) {
    EXPECT_EQ(RunViewer(dir, "--rotate 22.5 x.gif"), 1);
    EXPECT_NE(Err().find("--rotate: expected a whole number of degrees"), std::string::npos)
        << Err();
    Make("x.gif", "-size 8x8 xc:red");
    EXPECT_EQ(RunViewer(dir, "--mode 1000x700x32 x.gif"), 1);
    EXPECT_NE(Err().find("VESA: Mode not found (vesamodes lists the modes)"), std::string::npos)
        << Err();
    EXPECT_EQ(RunViewer(dir, "--help"), 0);
    for (const char* key :
         {"q, Escape", "Page Down", "Backspace", "Home, End", "+, -", "r, R", "left drag", "p  ",
          "--slideshow", "--recursive", "--shot N is the N-th picture shown"}) {
        EXPECT_NE(Out().find(key), std::string::npos) << key;
    }
}

}  // namespace

namespace {

// A script: the pointer at the top-left corner first, then each line as it is given.
std::string Script(std::initializer_list<const char*> lines) {
    std::string text = "0 0 0 0\n";
    for (const char* line : lines) text += std::string(line) + "\n";
    return text;
}

}  // namespace

// Each zoom step shows: from a fitted 32 % the first + goes to 50 % (at 33 % the red corner at
// the bottom left would still be on the screen), and - comes back to a third, where it is. At
// 50 % the arrows pan along the sides that do not fit, up to the picture's edges.
TEST_F(GfxView, ZoomStepsShowAndTheArrowsPanAZoomedPicture) {
    Make("big.gif",
         "-size 1000x625 xc:'#808080' -fill red -draw 'rectangle 0,525 99,624' -fill blue "
         "-draw 'rectangle 900,0 999,99'");
    scratch.Write("keys.txt", Script({"20 key +", "40 key -", "60 key +", "80 key Left",
                                      "90 key Left", "100 key Left", "110 key Left", "120 key Down",
                                      "130 key Down", "150 key Right", "200 key q"}));
    ASSERT_EQ(RunViewer(dir,
                        "--mode 320x200x32 --script keys.txt --shot 10:fit.png --shot 30:in.png "
                        "--shot 50:out.png --shot 70:half.png --shot 140:panned.png "
                        "--shot 160:right.png big.gif"),
              0)
        << Err();
    constexpr uint32_t kRed = 0xFF0000, kGrey = 0x808080;
    struct Expect {
        const char* shot;
        int x, y;
        uint32_t colour;
    };
    const Expect expected[] = {
        {"fit.png", 4, 196, kRed},    // the whole picture at 32 %
        {"in.png", 4, 196, kGrey},    // 50 %: the corner is off the screen
        {"out.png", 4, 196, kRed},    // a third
        {"half.png", 4, 196, kGrey},  // 50 % again
        // Panned to the left edge (picture column 2x + 1 at screen column x) and down.
        {"panned.png", 0, 199, kRed},
        {"panned.png", 49, 199, kRed},
        {"panned.png", 50, 199, kGrey},
        // One step right: 40 screen pixels.
        {"right.png", 9, 199, kRed},
        {"right.png", 10, 199, kGrey},
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(Shot(e.shot, 320, 200).At(e.x, e.y), e.colour)
            << e.shot << " " << e.x << "," << e.y;
    }
}

// A left drag pans a picture larger than the screen and follows the pointer up to the edges; a
// press and release without moving is a click, which shows the next file.
TEST_F(GfxView, ALeftDragPansAndAClickShowsTheNextFile) {
    Make("big.gif", "-size 1000x625 xc:'#808080' -fill blue -draw 'rectangle 0,0 99,99'");
    Make("next.gif", "-size 20x20 xc:lime");
    scratch.Write("drag.txt",
                  Script({"10 160 100 1", "12 161 101 1", "14 200 130 1", "16 260 160 1",
                          "20 260 160 0", "40 260 160 1", "42 261 160 0", "60 key q"}));
    ASSERT_EQ(RunViewer(dir,
                        "--mode 320x200x32 --zoom 0.5 --script drag.txt --shot 8:before.png "
                        "--shot 30:dragged.png --shot 50:next.png big.gif next.gif"),
              0)
        << Err();
    // Centred at 50 %, screen (10, 10) shows picture (201, 135); dragged by (100, 60), which
    // the edges cut to (90, 57), the picture's corner is at the screen's.
    EXPECT_EQ(Shot("before.png", 320, 200).At(10, 10), 0x808080u);
    const Screen dragged = Shot("dragged.png", 320, 200);
    EXPECT_EQ(dragged.At(0, 0), 0x0000FFu);
    EXPECT_EQ(dragged.At(49, 49), 0x0000FFu);
    EXPECT_EQ(dragged.At(50, 50), 0x808080u);
    EXPECT_EQ(Shot("next.png", 320, 200).At(160, 100), 0x00FF00u) << "the click";
}

// --slideshow shows the next file after its time (70 display-start changes a second while the
// viewer waits); without it the file stays until a key.
TEST_F(GfxView, ASlideshowGoesOnByItself) {
    Make("a.gif", "-size 20x20 xc:red");
    Make("b.gif", "-size 20x20 xc:lime");
    scratch.Write("wait.txt", Script({"150 key q"}));
    struct Case {
        const char* options;
        uint32_t at60, at80;
    };
    const Case cases[] = {{"--slideshow 1", 0xFF0000, 0x00FF00}, {"", 0xFF0000, 0xFF0000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(RunViewer(dir, std::string(c.options) +
                                     " --script wait.txt --shot 60:60.png --shot 80:80.png "
                                     "a.gif b.gif"),
                  0)
            << Err();
        EXPECT_EQ(Shot("60.png", 320, 200).At(160, 100), c.at60);
        EXPECT_EQ(Shot("80.png", 320, 200).At(160, 100), c.at80);
    }
}

// p holds an animation and goes on with it; . shows the next frame and holds it there.
TEST_F(GfxView, PPausesAndDotStepsAnAnimation) {
    ASSERT_TRUE(
        Convert("-size 40x30 xc:red xc:lime xc:blue -set delay 100 -loop 0 " + Path("slow.gif")));
    scratch.Write("keys.txt", Script({"10 key p", "100 key .", "200 key p", "320 key q"}));
    struct Expect {
        int change;
        uint32_t colour;
    };
    // Playing, lime would come at change 72 and blue at 143.
    const Expect expected[] = {{90, 0xFF0000}, {110, 0x00FF00}, {190, 0x00FF00}, {300, 0x0000FF}};
    std::string shots;
    for (const Expect& e : expected) {
        shots += " --shot " + std::to_string(e.change) + ":" + std::to_string(e.change) + ".png";
    }
    ASSERT_EQ(RunViewer(dir, "--script keys.txt" + shots + " slow.gif"), 0) << Err();
    for (const Expect& e : expected) {
        EXPECT_EQ(Shot(std::to_string(e.change) + ".png", 320, 200).At(160, 100), e.colour)
            << "change " << e.change;
    }
}

// Headless, shot N is the N-th picture shown, each frame of an animation counting: an
// animation of three frames before a still file makes the still shot 4.
TEST_F(GfxView, EachFrameShownCountsAsAPictureForShots) {
    ASSERT_TRUE(Convert("-size 20x20 xc:red xc:lime xc:blue -set delay 10 " + Path("anim.gif")));
    Make("still.gif", "-size 20x20 xc:yellow");
    ASSERT_EQ(RunViewer(dir,
                        "--shot 1:1.png --shot 2:2.png --shot 3:3.png --shot 4:4.png anim.gif "
                        "still.gif"),
              0)
        << Err();
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Shot(std::to_string(i + 1) + ".png", 320, 200).At(160, 100), colours[i]) << i;
    }
}

// Boundary cases of the placement and the mode: a picture one column wider than the screen at
// 100 % loses its columns evenly (the left two of three), and a 320 x 200 picture takes the
// 320 x 200 mode.
TEST_F(GfxView, PicturesAtTheScreensSizeArePlacedExactly) {
    Make("wide.gif", "-size 323x50 -seed 8 plasma:fractal -colors 100");
    Make("screen.gif", "-size 320x200 -seed 9 plasma:fractal -colors 100");
    ASSERT_EQ(RunViewer(dir, "--mode 320x200x32 --zoom 1 --shot 1:wide.png wide.gif"), 0) << Err();
    ExpectPlaced(Shot("wide.png", 320, 200), Decode("wide.gif", 323, 50), 323, 50, -2, 75,
                 "screen column 0 shows picture column 2");
    ASSERT_EQ(RunViewer(dir, "--shot 1:screen.png screen.gif"), 0) << Err();
    ExpectCentred(Shot("screen.png", 320, 200), Decode("screen.gif", 320, 200), 320, 200,
                  "the 320 x 200 mode");
}

// Frame delays under 2 hundredths are shown as 10, as browsers do: 7 display-start changes of a
// waiting viewer; 3 hundredths are 2 changes.
TEST_F(GfxView, ShortFrameDelaysAreShownAsBrowsersShowThem) {
    scratch.Write("watch.txt", Script({"40 key q"}));
    struct Case {
        int delay;
        uint32_t at5;  // the colour at the 5th change: red still, or lime already
    };
    const Case cases[] = {{0, 0xFF0000}, {1, 0xFF0000}, {3, 0x00FF00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        ASSERT_TRUE(Convert("-size 20x20 xc:red xc:lime -set delay " + std::to_string(c.delay) +
                            " -loop 0 " + Path("fast.gif")));
        ASSERT_EQ(RunViewer(dir, "--script watch.txt --shot 5:5.png --shot 12:12.png fast.gif"), 0)
            << Err();
        EXPECT_EQ(Shot("5.png", 320, 200).At(160, 100), c.at5);
        EXPECT_EQ(Shot("12.png", 320, 200).At(160, 100), 0x00FF00u);
    }
}

// Files cut off inside their pixels are shown as far as they go and named on standard error
// with where they end; the run ends with 1. --info says it too, after the file's line.
TEST_F(GfxView, CutOffFilesAreShownAndNamed) {
    Make("whole.gif", "-size 200x150 -seed 3 plasma:fractal -colors 200");
    Make("whole.bmp", "-size 60x40 -seed 4 plasma:fractal -type TrueColor");
    Make("whole.pcx", "-size 60x40 -seed 5 plasma:fractal -colors 64");
    const auto cut = [&](const std::string& from, const std::string& to, size_t drop) {
        std::vector<uint8_t> bytes = testing_support::ReadBytes(Path(from));
        ASSERT_GT(bytes.size(), drop);
        bytes.resize(bytes.size() - drop);
        scratch.Write(to, bytes);
    };
    cut("whole.gif", "a.gif", testing_support::ReadBytes(Path("whole.gif")).size() - 3000);
    cut("whole.bmp", "b.bmp", 500);
    cut("whole.pcx", "c.pcx", 769);  // the palette and its marker byte
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"a.gif", "gfxview: a.gif: the file ends inside the image data\n"},
        {"b.bmp", "gfxview: b.bmp: the file ends inside the pixel data\n"},
        {"c.pcx", "gfxview: c.pcx: the file ends without its 256-colour palette\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::remove(Path("shot.png").c_str());
        EXPECT_EQ(RunViewer(dir, std::string("--shot 1:shot.png ") + c.file), 1);
        EXPECT_EQ(Err(), c.message);
        EXPECT_TRUE(std::filesystem::exists(Path("shot.png"))) << "shown as far as it goes";
        EXPECT_EQ(RunViewer(dir, std::string("--info ") + c.file), 1);
        EXPECT_EQ(Out().rfind(std::string(c.file) + " ", 0), 0u) << Out();
        EXPECT_EQ(Err(), c.message);
    }
    EXPECT_EQ(RunViewer(dir, "--info whole.gif whole.bmp whole.pcx"), 0) << Err();
    EXPECT_EQ(Err(), "");
}

namespace {

// A script whose last line is a key: the run goes on until the viewer has acted on it and shown
// the result, so that a shot after the key shows the picture turned or zoomed.
TEST_F(GfxView, AScriptsLastKeyIsActedOnBeforeTheRunEnds) {
    Make("pic.bmp", "-size 64x32 gradient:red-blue");
    struct Case {
        const char* script;
        int keyFlip;
    };
    for (const Case& c :
         {Case{"1 key r\n", 1}, Case{"1 key +\n", 1}, Case{"2 0 0 0\n3 key r\n", 3}}) {
        SCOPED_TRACE(c.script);
        scratch.Write("s.txt", c.script);
        std::string shots = " --shot " + std::to_string(c.keyFlip) + ":before.ppm";
        for (int n = 1; n <= 4; ++n) {
            shots +=
                " --shot " + std::to_string(c.keyFlip + n) + ":after" + std::to_string(n) + ".ppm";
        }
        ASSERT_EQ(RunViewer(dir, "--script s.txt" + shots + " pic.bmp"), 0) << Err();
        std::string last;
        for (int n = 1; n <= 4; ++n) {
            const std::string file = Path("after" + std::to_string(n) + ".ppm");
            if (std::filesystem::exists(file)) last = file;
            std::filesystem::remove(file);
        }
        ASSERT_NE(last, "") << "the run ended before a shot after the key: " << Err();
        EXPECT_NE(testing_support::ReadBytes(last), testing_support::ReadBytes(Path("before.ppm")))
            << "the last frame does not show the key acted on";
    }
}

// A session recorded without --dir carries the folder it ran in: its replay from another folder
// finds the pictures.
TEST_F(GfxView, ARecordingReplaysFromAnotherFolder) {
    Make("pic.bmp", "-size 40x30 xc:orange");
    ASSERT_EQ(RunViewer(dir, "--record rec.txt --shot 1:live.ppm pic.bmp"), 0) << Err();
    const std::string elsewhere = Path("elsewhere");
    std::filesystem::create_directory(elsewhere);
    EXPECT_EQ(RunViewer(elsewhere, "--script ../rec.txt --shot 1:replay.ppm"), 0)
        << testing_support::ReadText(elsewhere + "/err.txt");
    EXPECT_EQ(testing_support::ReadText(elsewhere + "/err.txt"), "");
    EXPECT_EQ(testing_support::ReadBytes(elsewhere + "/replay.ppm"),
              testing_support::ReadBytes(Path("live.ppm")));
}

}  // namespace
// Transparency shows as a checkerboard of 8-pixel squares fixed to the screen (light where the
// square's column and row add up to an even number), not as the file's background colour:
// in a still picture, and where an animation's frame was restored to the background.
TEST_F(GfxView, TransparencyShowsTheCheckerboard) {
    Make("half.gif", "-size 40x30 xc:none -fill blue -draw 'rectangle 0,0 19,29' -background red");
    ASSERT_TRUE(
        Convert("-dispose Background -size 40x30 xc:blue -dispose None \\( -size 10x10 "
                "xc:lime -repage +0+0 \\) -loop 0 " +
                Path("disposed.gif")));
    ASSERT_EQ(RunViewer(dir,
                        "--shot 1:half.png --shot 2:one.png --shot 3:two.png half.gif "
                        "disposed.gif"),
              0)
        << Err();
    constexpr uint32_t kLight = 0x9C9C9C, kDark = 0x646464;
    // The pictures lie at (140, 85) to (179, 114).
    struct Expect {
        const char* shot;
        int x, y;
        uint32_t colour;
    };
    const Expect expected[] = {
        {"half.png", 150, 90, 0x0000FF}, {"half.png", 170, 90, kLight},
        {"half.png", 178, 90, kDark},    {"half.png", 178, 98, kLight},
        {"one.png", 170, 90, 0x0000FF},  {"two.png", 145, 90, 0x00FF00},
        {"two.png", 170, 90, kLight},    {"two.png", 178, 90, kDark},
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(Shot(e.shot, 320, 200).At(e.x, e.y), e.colour)
            << e.shot << " " << e.x << "," << e.y;
    }
    EXPECT_EQ(Shot("half.png", 320, 200).At(100, 100), kBackground) << "outside the picture";
    // Shrunk, the transparent half averages to the checkerboard; turned by another angle it
    // shows the grey background.
    struct View {
        const char* options;
        int x, y;
        uint32_t colour;
    };
    const View views[] = {{"--zoom 0.5", 165, 95, kDark},
                          {"--zoom 0.5", 155, 95, 0x0000FF},
                          {"--zoom 2 --rotate 10", 185, 100, kBackground},
                          {"--zoom 2 --rotate 10", 140, 100, 0x0000FF}};
    for (const View& v : views) {
        ASSERT_EQ(RunViewer(dir, std::string(v.options) + " --shot 1:view.png half.gif"), 0)
            << Err();
        EXPECT_EQ(Shot("view.png", 320, 200).At(v.x, v.y), v.colour)
            << v.options << " " << v.x << "," << v.y;
    }
}

// An icon's masked corner and a PNG's clear and half-clear places show the same checkerboard as
// a GIF's transparency (its squares counted from the picture's corner), not the viewer's grey;
// the opaque places keep the file's colours.
TEST_F(GfxView, MaskedAndClearPlacesShowTheCheckerboard) {
    const std::string corner =
        "-size 32x32 xc:blue -fill yellow -draw 'rectangle 16,16 31,31' -alpha set -region "
        "16x16+0+0 -alpha transparent +region";
    Make("corner.ico", corner + " -colors 3");  // 4 bits with an AND mask
    Make("corner.png", corner +
                           " -region 16x16+16+0 -alpha set -channel A -evaluate set 50% "
                           "+channel +region");
    ASSERT_EQ(RunViewer(dir, "--shot 1:ico.png --shot 2:png.png corner.ico corner.png"), 0)
        << Err();
    constexpr uint32_t kLight = 0x9C9C9C, kDark = 0x646464;
    constexpr int kLeft = 144, kTop = 84;  // the 32 x 32 pictures' corner in 320 x 200
    struct Expect {
        const char* shot;
        int x, y;  // in the picture
        uint32_t colour;
    };
    const Expect expected[] = {
        {"ico.png", 2, 2, kLight},     {"ico.png", 10, 2, kDark},    {"ico.png", 2, 10, kDark},
        {"ico.png", 10, 10, kLight},   {"ico.png", 2, 20, 0x0000FF}, {"ico.png", 20, 20, 0xFFFF00},
        {"png.png", 2, 2, kLight},     {"png.png", 10, 2, kDark},    {"png.png", 2, 20, 0x0000FF},
        {"png.png", 20, 20, 0xFFFF00},
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(Shot(e.shot, 320, 200).At(kLeft + e.x, kTop + e.y), e.colour)
            << e.shot << " " << e.x << "," << e.y;
    }
    // The half-clear blue corner is blended over the checkerboard: bluer than either square,
    // and lighter over the light one.
    const Screen png = Shot("png.png", 320, 200);
    const uint32_t overLight = png.At(kLeft + 18, kTop + 2),
                   overDark = png.At(kLeft + 26, kTop + 2);
    for (const uint32_t c : {overLight, overDark}) {
        EXPECT_GT(c & 0xFF, (c >> 16) & 0xFF) << std::hex << c;
        EXPECT_EQ((c >> 16) & 0xFF, (c >> 8) & 0xFF) << std::hex << c;
    }
    EXPECT_GT((overLight >> 16) & 0xFF, (overDark >> 16) & 0xFF)
        << std::hex << overLight << " " << overDark;
}

// Scaled down to fit, each screen pixel is the average of the picture pixels it covers, as
// ImageMagick's -scale averages them (to within rounding); 100 % stays exact.
TEST_F(GfxView, FittingScalesDownSmoothly) {
    Make("big.gif", "-size 640x400 -seed 11 plasma:fractal -colors 200");
    Make("half.png", Path("big.gif") + " -scale 50%");  // PNG: no new palette
    const std::vector<uint32_t> half = Decode("half.png", 320, 200);
    ASSERT_EQ(RunViewer(dir, "--mode 320x200x32 --shot 1:fit.png big.gif"), 0) << Err();
    const Screen fit = Shot("fit.png", 320, 200);
    int wrong = 0;
    for (size_t i = 0; i < half.size(); ++i) {
        const uint32_t a = fit.pixels[i], b = half[i];
        bool close = true;
        for (int shift : {0, 8, 16}) {
            const int d =
                static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            close = close && d >= -1 && d <= 1;
        }
        if (!close && ++wrong <= 3) {
            ADD_FAILURE() << "pixel " << i % 320 << "," << i / 320 << ": " << std::hex << a
                          << " not " << b;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// --indexed: a GIF whose images bring colour tables of their own is shown in 32-bit colour, and
// said so: in one DAC the second image's table would turn the first image's red to lime. A GIF
// with one table stays in the 8-bit mode.
TEST_F(GfxView, IndexedShowsLocalTablesInDirectColour) {
    ASSERT_TRUE(
        Convert("-size 20x20 xc:red -dispose None \\( -size 10x10 xc:lime -repage +0+0 "
                "\\) -loop 0 " +
                Path("local.gif")));
    Make("one.gif", "-size 20x20 xc:blue");
    ASSERT_EQ(RunViewer(dir,
                        "--indexed --shot 1:1.png --shot 2:2.png --shot 3:3.png local.gif "
                        "one.gif"),
              0)
        << Err();
    EXPECT_EQ(Err(),
              "gfxview: local.gif: its images bring colour tables of their own: shown in 32-bit "
              "colour\n");
    const Screen first = Shot("1.png", 320, 200), second = Shot("2.png", 320, 200);
    EXPECT_EQ(first.At(165, 95), 0xFF0000u);
    EXPECT_EQ(second.At(155, 95), 0x00FF00u) << "the second image";
    EXPECT_EQ(second.At(165, 105), 0xFF0000u) << "the first image's red, kept";
    EXPECT_EQ(Shot("3.png", 320, 200).At(160, 100), 0x0000FFu);
    ASSERT_EQ(RunViewer(dir, "--indexed --mode 320x200x8 --shot 2:2.png local.gif"), 0) << Err();
    EXPECT_EQ(Shot("2.png", 320, 200).At(165, 105), 0xFF0000u) << "--mode at 8 bits";
}

// The mouse wheel (a key of its own from the host): over the picture it zooms about the
// pointer, so that the point under it stays; beside a picture that fits it shows the next
// (towards the user) or the previous file.
TEST_F(GfxView, TheWheelZoomsAboutThePointerAndStepsBesideThePicture) {
    Make("big.gif", "-size 1000x625 xc:'#808080' -fill red -draw 'rectangle 0,525 99,624'");
    scratch.Write("corner.txt", Script({"5 0 199 0", "20 key WheelUp", "60 key q"}));
    ASSERT_EQ(RunViewer(dir, "--mode 320x200x32 --script corner.txt --shot 30:corner.png big.gif"),
              0)
        << Err();
    EXPECT_EQ(Shot("corner.png", 320, 200).At(4, 196), 0xFF0000u)
        << "at 50 % about the bottom-left corner, the corner stays on the screen";

    Make("red.gif", "-size 20x20 xc:red");
    Make("lime.gif", "-size 20x20 xc:lime");
    scratch.Write("wheel.txt", Script({"5 10 10 0", "20 key WheelDown", "40 key WheelUp",
                                       "60 160 100 0", "70 key WheelUp", "100 key q"}));
    ASSERT_EQ(RunViewer(dir,
                        "--script wheel.txt --shot 30:next.png --shot 50:back.png "
                        "--shot 65:before.png --shot 80:zoomed.png red.gif lime.gif"),
              0)
        << Err();
    EXPECT_EQ(Shot("next.png", 320, 200).At(160, 100), 0x00FF00u);
    EXPECT_EQ(Shot("back.png", 320, 200).At(160, 100), 0xFF0000u);
    EXPECT_EQ(Shot("before.png", 320, 200).At(147, 100), kBackground);
    EXPECT_EQ(Shot("zoomed.png", 320, 200).At(147, 100), 0xFF0000u) << "150 %, 30 pixels wide";
}
