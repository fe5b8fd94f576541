// GIF animation: animations written byte by byte (every disposal, transparency, local tables,
// interlace, loop counts) and one written by ImageMagick, each composed frame compared with
// ImageMagick's -coalesce of the same file, transparent where its frames are.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ems/ems.h"
#include "gfx/gfx.h"
#include "gfx/support.h"
#include "gif_files.h"
#include "import/import.h"
#include "magick.h"
#include "platform/platform.h"
#include "scratch.h"
#include "support.h"

namespace import {
namespace {

using gfx::PixelFormat;
using gfx::test::VramPixel;
using test::AddFrameControl;
using test::AddImage;
using test::AddLoop;
using test::Bytes;
using test::EncodeLzw;
using test::GifHeader;
using test::GifImage;
using test::TestColors;

constexpr uint16_t kWidth = 12, kHeight = 8;
constexpr uint32_t kClear = 0xFF000000u;  // a transparent pixel of ImageMagick's frames
// This index must stay below the 8 entries of the global table that Animation writes.
constexpr uint8_t kBackground = 6;

// The salt shifts the pattern so that overlapping frames differ. The colors argument keeps indices
// inside a smaller local table, while the LZW code size stays at 3 bits.
GifImage Frame(uint16_t left, uint16_t top, uint16_t width, uint16_t height, int salt,
               int colors = 8) {
    GifImage image;
    image.left = left;
    image.top = top;
    image.width = width;
    image.height = height;
    image.minimumSize = 3;
    Bytes indices;
    // With salt 1 and 8 colors the first indices are 3, 0, 5, 3. The i / 3 term keeps the sequence
    // from being a plain step of 5.
    for (int i = 0; i < width * height; ++i)
        indices.push_back(static_cast<uint8_t>((i * 5 + salt * 3 + i / 3) % colors));
    image.data = EncodeLzw(indices, 3);
    return image;
}

// One frame of an animation being written: its control extension (none when disposal < 0).
struct FrameSpec {
    // 0 leaves disposal unspecified, 1 keeps the frame, 2 restores its area to the background and
    // 3 restores what was there before it. When negative, the delay, transparent and index fields
    // are not written at all.
    int disposal;
    uint16_t delay;
    bool transparent;
    // The palette index that is not drawn, which counts only when transparent is set.
    uint8_t index;
    GifImage image;
};

Bytes Animation(const std::vector<FrameSpec>& frames, int loop = -1,
                const Bytes& table = TestColors(8)) {
    Bytes file = GifHeader(kWidth, kHeight, table, kBackground);
    if (loop >= 0) AddLoop(file, static_cast<uint16_t>(loop));
    for (const FrameSpec& f : frames) {
        if (f.disposal >= 0) {
            AddFrameControl(file, static_cast<uint8_t>(f.disposal), f.delay, f.transparent,
                            f.index);
        }
        AddImage(file, f.image);
    }
    file.push_back(0x3B);
    return file;
}

class GifAnimationTest : public test::ReaderTest {
protected:
    // ImageMagick's composed frames of `file` (in the test directory), width x height 00RRGGBBh
    // pixels each, kClear where the frame is transparent.
    std::vector<std::vector<uint32_t>> Coalesced(const std::string& file, int width, int height) {
        const std::string base = (directory / "coalesced").string();
        EXPECT_TRUE(test::Convert((directory / file).string() +
                                  " -coalesce +adjoin -depth 8 rgba:" + base + "-%d.rgba"));
        std::vector<std::vector<uint32_t>> frames;
        for (int n = 0;; ++n) {
            const std::filesystem::path name = base + "-" + std::to_string(n) + ".rgba";
            if (!std::filesystem::exists(name)) break;
            const Bytes raw = testing_support::ReadBytes(name);
            std::filesystem::remove(name);
            EXPECT_EQ(raw.size(), size_t(width) * height * 4) << file << " frame " << n;
            std::vector<uint32_t> pixels(raw.size() / 4);
            for (size_t i = 0; i < pixels.size(); ++i) {
                const uint8_t* p = raw.data() + 4 * i;
                pixels[i] = p[3] == 0 ? kClear : uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            }
            frames.push_back(pixels);
        }
        return frames;
    }

    // Draws the composed frame at the screen's top-left corner and names the first pixels that
    // differ from `expected`: the canvas's clear pixel where the frame is transparent, the
    // colour elsewhere.
    static void ExpectShown(const GifAnimation& a, const std::vector<uint32_t>& expected,
                            const std::string& what) {
        ASSERT_GE(a.clearPixel, 0) << what;
        const uint32_t clear = gfx::PixelToColor(static_cast<uint32_t>(a.clearPixel));
        ems::DrawLayer(0, 0, a.canvas);
        int wrong = 0;
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) {
                uint32_t want = expected[static_cast<size_t>(y * a.width + x)];
                if (want == kClear) want = clear;
                if (VramPixel(x, y) != want && ++wrong <= 3) {
                    ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex
                                  << VramPixel(x, y) << ", expected " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << what;
    }

    // Plays the file to its end, frame by frame against ImageMagick's composition. ImageMagick
    // starts from the background colour where the browsers (and the animation) start from
    // transparency: the pixels no image of `images` has covered yet are expected clear.
    void ExpectPlaysAsCoalesced(const std::string& what, const std::string& file, int width,
                                int height, const std::vector<FrameSpec>& images = {}) {
        auto frames = Coalesced(file, width, height);
        std::vector<bool> covered(static_cast<size_t>(width) * height, images.empty());
        std::vector<bool> coveredBefore = covered;
        for (size_t n = 0; n < frames.size() && n < images.size(); ++n) {
            // Restoring to what was before an image uncovers its area again.
            if (n > 0 && images[n - 1].disposal == 3) covered = coveredBefore;
            coveredBefore = covered;
            const GifImage& g = images[n].image;
            for (int y = g.top; y < g.top + g.height && y < height; ++y) {
                for (int x = g.left; x < g.left + g.width && x < width; ++x) {
                    covered[static_cast<size_t>(y * width + x)] = true;
                }
            }
            for (size_t i = 0; i < covered.size(); ++i) {
                if (!covered[i]) frames[n][i] = kClear;
            }
        }
        ASSERT_FALSE(frames.empty()) << what;
        GifAnimation a;
        ASSERT_TRUE(OpenGifAnimation(file, a)) << what;
        EXPECT_EQ(a.width, width) << what;
        for (size_t n = 0; n < frames.size(); ++n) {
            if (n > 0) {
                ASSERT_TRUE(NextGifFrame(a)) << what << ", frame " << n;
            }
            ExpectShown(a, frames[n], what + ", frame " + std::to_string(n));
        }
        EXPECT_FALSE(NextGifFrame(a)) << what << ": a frame after the last";
        EXPECT_TRUE(a.finished) << what;
        EXPECT_EQ(a.frameCount, static_cast<int32_t>(frames.size())) << what;
        CloseGifAnimation(a);
        EXPECT_EQ(a.canvas, 0);
    }
};

TEST_F(GifAnimationTest, FramesComposeAsImageMagickCoalescesThem) {
    if (!test::HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const uint16_t free = ems::GetFreeEmsPages();
    GifImage local = Frame(5, 3, 4, 4, 7, 4);
    local.localTable = {200, 10, 10, 10, 200, 10, 10, 10, 200, 90, 90, 90};
    GifImage interlaced = Frame(0, 1, 9, 6, 5);
    interlaced.interlaced = true;
    struct Case {
        const char* what;
        std::vector<FrameSpec> frames;
    };
    const Case cases[] = {
        {"keep, with transparency",
         {{-1, 0, false, 0, Frame(0, 0, kWidth, kHeight, 1)},
          {1, 20, true, 3, Frame(3, 2, 6, 4, 2)},
          {0, 5, true, 0, Frame(7, 3, 5, 5, 3)}}},
        {"restore to background",
         {{1, 10, false, 0, Frame(0, 0, kWidth, kHeight, 1)},
          {2, 10, false, 0, Frame(1, 1, 4, 4, 2)},
          {1, 10, true, 2, Frame(6, 4, 3, 3, 3)},
          {2, 10, false, 0, Frame(0, 0, 2, 2, 4)}}},
        {"restore to previous, with a local table and interlace",
         {{1, 10, false, 0, Frame(0, 0, kWidth, kHeight, 1)},
          {3, 10, false, 0, Frame(2, 2, 4, 4, 2)},
          {3, 10, true, 1, local},
          {1, 10, false, 0, interlaced},
          {3, 10, false, 0, Frame(9, 5, 2, 2, 4)},
          {0, 10, false, 0, Frame(10, 0, 2, 3, 5)}}},
        {"the first frame disposed, over the background",
         {{2, 10, false, 0, Frame(1, 1, 6, 4, 1)},
          {3, 10, false, 0, Frame(5, 4, 3, 3, 2)},
          {1, 10, false, 0, Frame(0, 6, 2, 2, 3)}}},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        WriteFile("anim.gif", Animation(c.frames));
        ASSERT_NO_FATAL_FAILURE(
            ExpectPlaysAsCoalesced(c.what, "anim.gif", kWidth, kHeight, c.frames));
        EXPECT_EQ(ems::GetFreeEmsPages(), free) << c.what << ": layers left allocated";
    }

    // Written by ImageMagick: frames with their own offsets, disposals and delays.
    UseFormat(PixelFormat::Rgb32);
    const std::string file = (directory / "magick.gif").string();
    ASSERT_TRUE(
        test::Convert("-dispose none -delay 10 -size 40x30 plasma:red-blue -colors 64 "
                      "-dispose previous -delay 20 -page +5+5 -size 10x10 xc:blue "
                      "-dispose background -page +20+10 -size 8x8 xc:lime "
                      "-dispose none -page +2+2 -size 6x6 xc:yellow -loop 0 " +
                      file));
    // Loop 0 plays for ever: the frames after the last are the first ones again.
    const auto frames = Coalesced("magick.gif", 40, 30);
    ASSERT_EQ(frames.size(), 4u);
    GifAnimation a;
    ASSERT_TRUE(OpenGifAnimation("magick.gif", a));
    EXPECT_EQ(a.gif.loopCount, 0);
    for (int n = 0; n < 10; ++n) {
        if (n > 0) {
            ASSERT_TRUE(NextGifFrame(a)) << "frame " << n;
        }
        ExpectShown(a, frames[static_cast<size_t>(n % 4)],
                    "ImageMagick's, frame " + std::to_string(n));
        EXPECT_EQ(a.frame.delay, n % 4 == 0 ? 10 : 20) << "frame " << n;
    }
    EXPECT_EQ(a.loopsDone, 2);
    CloseGifAnimation(a);
}

// The loop count: none plays once, n plays n more times, and every pass starts from the
// background alone.
TEST_F(GifAnimationTest, LoopCountDecidesHowOftenThePassesPlay) {
    const std::vector<FrameSpec> frames = {
        {1, 10, false, 0, Frame(0, 0, 6, 4, 1)},  // leaves the rest of the screen as it is
        {1, 10, false, 0, Frame(6, 4, 6, 4, 2)},
    };
    struct Case {
        int loop;  // -1: no extension
        int frames;
    };
    for (const Case c : {Case{-1, 2}, Case{1, 4}, Case{3, 8}}) {
        WriteFile("loop.gif", Animation(frames, c.loop));
        GifAnimation a;
        ASSERT_TRUE(OpenGifAnimation("loop.gif", a));
        int shown = 1;
        while (NextGifFrame(a)) {
            ++shown;
            if (shown % 2 == 1) {
                // A new pass: the second image's area is transparent again.
                ems::DrawLayer(0, 0, a.canvas);
                EXPECT_EQ(VramPixel(8, 6), static_cast<uint32_t>(a.clearPixel))
                    << "loop " << c.loop << ", frame " << shown;
            }
            ASSERT_LE(shown, c.frames) << "loop " << c.loop;
        }
        EXPECT_EQ(shown, c.frames) << "loop " << c.loop;
        EXPECT_EQ(a.loopsDone, std::max(c.loop, 0)) << "loop " << c.loop;
        CloseGifAnimation(a);
    }
}

TEST_F(GifAnimationTest, CallersTargetAndDrawingStateAreKept) {
    for (const PixelFormat format : test::kFormats) {
        UseFormat(format);
        gfx::SetClip(3, 4, 100, 90);
        gfx::SetTranslucency(77);
        // The key is a palette index in the 8-bit format and a color in the others.
        gfx::SetTransparentColor(format == PixelFormat::Indexed8 ? 9 : gfx::MakeColor(8, 16, 24));
        const gfx::GraphicsState before = gfx::state;
        WriteFile("anim.gif", Animation({{1, 10, false, 0, Frame(0, 0, kWidth, kHeight, 1)},
                                         {3, 10, true, 2, Frame(2, 2, 5, 5, 2)},
                                         {0, 10, false, 0, Frame(1, 1, 3, 3, 3)}}));
        GifAnimation a;
        const std::vector<uint8_t> screen = gfx::test::VramCopy();
        ASSERT_TRUE(OpenGifAnimation("anim.gif", a)) << "format " << int(format);
        while (NextGifFrame(a)) {
            const gfx::GraphicsState& s = gfx::state;
            EXPECT_EQ(s.targetSegment, before.targetSegment) << "format " << int(format);
            EXPECT_EQ(s.targetWidth, before.targetWidth);
            EXPECT_EQ(s.clip.left, 3);
            EXPECT_EQ(s.clip.bottom, 90);
            EXPECT_EQ(s.translucency, 77);
            EXPECT_EQ(s.transparentKey, before.transparentKey) << "format " << int(format);
        }
        // Shows that the loop above really checked the state after the second and third frames.
        EXPECT_EQ(a.frameCount, 3);
        // Everything was drawn into the layer, nothing on the screen.
        EXPECT_TRUE(gfx::test::VramCopy() == screen) << "format " << int(format);
        CloseGifAnimation(a);
    }
}

// A layer as the caller's target is the target again after every frame, its pixels untouched.
TEST_F(GifAnimationTest, CallersLayerTargetIsKept) {
    // 40 x 30 pixels at up to 4 bytes each.
    const int16_t layer = ems::AllocateEms(40 * 30 * 4);
    ASSERT_NE(layer, 0);
    // The layer is given by its last column and row, so 39, 29 makes it 40 x 30.
    ems::DefineLayer(layer, 39, 29, -1);
    gfx::FillBox(0, 0, 39, 29, gfx::MakeColor(1, 2, 3));
    // Smaller than the layer, so a clip reset to the full target would be noticed.
    gfx::SetClip(2, 3, 30, 20);
    WriteFile("anim.gif", Animation({{1, 10, false, 0, Frame(0, 0, kWidth, kHeight, 1)},
                                     {2, 10, false, 0, Frame(2, 2, 5, 5, 2)}}));
    GifAnimation a;
    ASSERT_TRUE(OpenGifAnimation("anim.gif", a));
    ASSERT_TRUE(NextGifFrame(a));
    const gfx::GraphicsState& s = gfx::state;
    EXPECT_EQ(s.targetHandle, uint16_t(layer));
    EXPECT_EQ(s.targetWidth, 40);
    EXPECT_EQ(s.targetHeight, 30);
    EXPECT_EQ(s.clip.left, 2);
    EXPECT_EQ(s.clip.top, 3);
    EXPECT_EQ(s.clip.right, 30);
    EXPECT_EQ(s.clip.bottom, 20);
    // Two of the points read next, 0,0 and 39,29, lie outside the clip checked above.
    gfx::SetClip(0, 0, 40, 30);
    for (const auto& [x, y] : {std::pair{0, 0}, {5, 5}, {39, 29}}) {
        EXPECT_EQ(gfx::ReadPixel(int16_t(x), int16_t(y)), gfx::MakeColor(1, 2, 3)) << x << "," << y;
    }
    CloseGifAnimation(a);
}

TEST_F(GifAnimationTest, RefusedWithoutRoomForTheLayer) {
    struct Case {
        const char* what;
        uint32_t emsPages;
        uint16_t width, height;
        bool image;
    };
    const Case cases[] = {
        {"no expanded memory", 0, 12, 8, true},
        {"too few pages", 8, 320, 200, true},
        {"rows longer than 64 KB", 1024, 16400, 2, true},
        {"an empty screen and no image", 1024, 0, 0, false},
        {"no image", 1024, 12, 8, false},
    };
    for (const Case& c : cases) {
        platform::MachineConfig config;
        config.dosDirectory = directory.string();
        config.emsPages = c.emsPages;
        gfx::test::FreshMachine(config);
        gfx::test::UseScreen(PixelFormat::Rgb32, 320, 200, 0);
        Bytes file = GifHeader(c.width, c.height, TestColors(8), 0);
        if (c.image) AddImage(file, Frame(0, 0, 4, 2, 1));
        file.push_back(0x3B);
        WriteFile("big.gif", file);
        const uint16_t free = c.emsPages ? ems::GetFreeEmsPages() : 0;
        GifAnimation a;
        EXPECT_FALSE(OpenGifAnimation("big.gif", a)) << c.what;
        EXPECT_EQ(a.canvas, 0) << c.what;
        EXPECT_EQ(a.gif.file, 0) << c.what;
        if (c.emsPages) {
            EXPECT_EQ(ems::GetFreeEmsPages(), free) << c.what;
        }
        EXPECT_FALSE(NextGifFrame(a)) << c.what;
    }
}

// The index of a frame's pixel n, as Frame() writes it.
int FrameIndex(int n, int salt, int colors) {
    return (n * 5 + salt * 3 + n / 3) % colors;
}

// In the animation the transparent index is what is transparent, not its colour: entry 0 has
// the transparent entry 3's colour and stays opaque. An index equal to the table's size is no
// transparent index (its pixels draw as entry 0), and a local entry of the clear pixel's own
// colour is drawn beside it, so that it stays opaque too.
TEST_F(GifAnimationTest, TheTransparentIndexIsWhatIsTransparent) {
    Bytes table = TestColors(8);
    std::copy(table.begin(), table.begin() + 3, table.begin() + 9);  // entry 3 = entry 0
    for (const PixelFormat format : {PixelFormat::Rgb32, PixelFormat::Rgb16, PixelFormat::Rgb24}) {
        SCOPED_TRACE(static_cast<int>(format));
        UseFormat(format);
        const auto packed = [](const uint8_t* rgb) {
            return gfx::RgbToPixel(rgb[0], rgb[1], rgb[2]);
        };
        WriteFile("key.gif", Animation({{1, 10, false, 0, Frame(0, 0, kWidth, kHeight, 1)},
                                        {1, 10, true, 3, Frame(0, 0, kWidth, kHeight, 2)}},
                                       -1, table));
        GifAnimation a;
        ASSERT_TRUE(OpenGifAnimation("key.gif", a));
        ASSERT_TRUE(NextGifFrame(a));
        ems::DrawLayer(0, 0, a.canvas);
        int wrong = 0;
        for (int n = 0; n < kWidth * kHeight; ++n) {
            const int top = FrameIndex(n, 2, 8), under = FrameIndex(n, 1, 8);
            const uint32_t want = packed(table.data() + 3 * (top == 3 ? under : top));
            wrong += VramPixel(n % kWidth, n / kWidth) != want;
        }
        EXPECT_EQ(wrong, 0) << "pixels keyed by colour";
        CloseGifAnimation(a);

        // A 2-entry local table with indices 0 to 2 and transparent index 2; then one whose
        // entry 1 is the clear pixel's colour.
        GifImage small = Frame(0, 0, kWidth, kHeight, 3, 3);
        small.localTable = {10, 20, 30, 40, 50, 60};
        WriteFile("small.gif", Animation({{1, 10, false, 0, Frame(0, 0, kWidth, kHeight, 1)},
                                          {1, 10, true, 2, small}}));
        ASSERT_TRUE(OpenGifAnimation("small.gif", a));
        ASSERT_TRUE(NextGifFrame(a));
        ems::DrawLayer(0, 0, a.canvas);
        wrong = 0;
        for (int n = 0; n < kWidth * kHeight; ++n) {
            const int index = FrameIndex(n, 3, 3);
            wrong += VramPixel(n % kWidth, n / kWidth) !=
                     packed(small.localTable.data() + 3 * (index == 1 ? 1 : 0));
        }
        EXPECT_EQ(wrong, 0) << "transparent index 2 of a 2-entry table";
        CloseGifAnimation(a);

        ASSERT_TRUE(OpenGifAnimation("small.gif", a));
        const auto clear = static_cast<uint32_t>(a.clearPixel);
        CloseGifAnimation(a);
        int16_t red = 0, green = 0, blue = 0;
        gfx::SplitColor(gfx::UnpackPixel(clear), red, green, blue);
        small.localTable = {10,
                            20,
                            30,
                            static_cast<uint8_t>(red),
                            static_cast<uint8_t>(green),
                            static_cast<uint8_t>(blue)};
        WriteFile("clash.gif", Animation({{1, 10, false, 0, Frame(0, 0, kWidth, kHeight, 1)},
                                          {1, 10, false, 0, small}}));
        ASSERT_TRUE(OpenGifAnimation("clash.gif", a));
        EXPECT_EQ(static_cast<uint32_t>(a.clearPixel), clear) << "the same global table";
        ASSERT_TRUE(NextGifFrame(a));
        ems::DrawLayer(0, 0, a.canvas);
        wrong = 0;
        for (int n = 0; n < kWidth * kHeight; ++n) {
            if (FrameIndex(n, 3, 3) == 1) wrong += VramPixel(n % kWidth, n / kWidth) != (clear ^ 1);
        }
        EXPECT_EQ(wrong, 0) << "the clear colour drawn one blue step beside it";
        CloseGifAnimation(a);
    }
}

// Expanded memory at its exact boundaries: a canvas that takes every free page is accepted, and
// restore-to-previous restores when the free pages hold the canvas and its saved copy exactly;
// one page fewer and the image's area is kept instead.
TEST_F(GifAnimationTest, LayersThatExactlyFitTheFreePagesAreTaken) {
    const std::vector<FrameSpec> frames = {{1, 10, false, 0, Frame(0, 0, kWidth, kHeight, 1)},
                                           {3, 10, false, 0, Frame(2, 2, 4, 4, 2)},
                                           {1, 10, false, 0, Frame(8, 0, 2, 2, 3)}};
    WriteFile("previous.gif", Animation(frames));
    const int32_t canvasPages = kWidth * kHeight * 4 / ems::kEmsPageSize + 1;
    struct Case {
        int32_t free;
        bool restored;
    };
    for (const Case c : {Case{canvasPages, false}, Case{2 * canvasPages, true}}) {
        SCOPED_TRACE(c.free);
        UseFormat(PixelFormat::Rgb32);
        const int32_t spare = ems::GetFreeEmsPages() - c.free;
        ASSERT_GT(spare, 0);
        const int16_t filler = ems::AllocateEms((spare - 1) * ems::kEmsPageSize);
        ASSERT_EQ(ems::GetFreeEmsPages(), c.free);
        GifAnimation a;
        ASSERT_TRUE(OpenGifAnimation("previous.gif", a)) << "a canvas that fits exactly";
        ASSERT_TRUE(NextGifFrame(a));
        ASSERT_TRUE(NextGifFrame(a));
        ems::DrawLayer(0, 0, a.canvas);
        // Pixel (3, 3): frame 1's area, restored to frame 0 or kept.
        const int n = 3 * kWidth + 3, inArea = (3 - 2) * 4 + (3 - 2);
        const int index = c.restored ? FrameIndex(n, 1, 8) : FrameIndex(inArea, 2, 8);
        EXPECT_EQ(VramPixel(3, 3), test::TestColor(index)) << (c.restored ? "restored" : "kept");
        CloseGifAnimation(a);
        ems::ReleaseEms(filler);
    }
}

}  // namespace
}  // namespace import
