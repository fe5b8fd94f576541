// GIF animation: animations written byte by byte (every disposal, transparency, local tables,
// interlace, loop counts) and one written by ImageMagick, each composed frame compared with
// ImageMagick's -coalesce of the same file, flattened on the file's background colour.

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
constexpr uint8_t kBackground = 6;

GifImage Frame(uint16_t left, uint16_t top, uint16_t width, uint16_t height, int salt,
               int colors = 8) {
    GifImage image;
    image.left = left;
    image.top = top;
    image.width = width;
    image.height = height;
    image.minimumSize = 3;
    Bytes indices;
    for (int i = 0; i < width * height; ++i)
        indices.push_back(static_cast<uint8_t>((i * 5 + salt * 3 + i / 3) % colors));
    image.data = EncodeLzw(indices, 3);
    return image;
}

// One frame of an animation being written: its control extension (none when disposal < 0).
struct FrameSpec {
    int disposal;
    uint16_t delay;
    bool transparent;
    uint8_t index;
    GifImage image;
};

Bytes Animation(const std::vector<FrameSpec>& frames, int loop = -1) {
    Bytes file = GifHeader(kWidth, kHeight, TestColors(8), kBackground);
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
    // ImageMagick's composed frames of `file` (in the test directory) flattened on its
    // background colour, width x height 00RRGGBBh pixels each.
    std::vector<std::vector<uint32_t>> Coalesced(const std::string& file, int width, int height) {
        const Bytes bytes = testing_support::ReadBytes(directory / file);
        uint32_t background = 0;
        if (bytes.size() > 13 && (bytes[10] & 0x80) && bytes[11] < (2 << (bytes[10] & 7))) {
            const uint8_t* rgb = bytes.data() + 13 + 3 * bytes[11];
            background = uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
        }
        char color[16];
        std::snprintf(color, sizeof color, "#%06X", background);
        const std::string base = (directory / "coalesced").string();
        EXPECT_TRUE(test::Convert((directory / file).string() + " -coalesce -background '" + color +
                                  "' -alpha remove +adjoin -depth 8 rgb:" + base + "-%d.rgb"));
        std::vector<std::vector<uint32_t>> frames;
        for (int n = 0;; ++n) {
            const std::filesystem::path name = base + "-" + std::to_string(n) + ".rgb";
            if (!std::filesystem::exists(name)) break;
            const Bytes raw = testing_support::ReadBytes(name);
            std::filesystem::remove(name);
            EXPECT_EQ(raw.size(), size_t(width) * height * 3) << file << " frame " << n;
            std::vector<uint32_t> pixels(raw.size() / 3);
            for (size_t i = 0; i < pixels.size(); ++i) {
                pixels[i] =
                    uint32_t{raw[3 * i]} << 16 | uint32_t{raw[3 * i + 1]} << 8 | raw[3 * i + 2];
            }
            frames.push_back(pixels);
        }
        return frames;
    }

    // Draws the composed frame at the screen's top-left corner and names the first pixels that
    // differ from `expected`.
    static void ExpectShown(const GifAnimation& a, const std::vector<uint32_t>& expected,
                            const std::string& what) {
        ems::DrawLayer(0, 0, a.canvas);
        int wrong = 0;
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) {
                const uint32_t want = expected[static_cast<size_t>(y * a.width + x)];
                if (VramPixel(x, y) != want && ++wrong <= 3) {
                    ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex
                                  << VramPixel(x, y) << ", expected " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << what;
    }

    // Plays the file to its end, frame by frame against ImageMagick's composition.
    void ExpectPlaysAsCoalesced(const std::string& what, const std::string& file, int width,
                                int height) {
        const auto frames = Coalesced(file, width, height);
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
        ASSERT_NO_FATAL_FAILURE(ExpectPlaysAsCoalesced(c.what, "anim.gif", kWidth, kHeight));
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
                // A new pass: the second image's area is the background again.
                ems::DrawLayer(0, 0, a.canvas);
                EXPECT_EQ(VramPixel(8, 6), gfx::PackColor(gfx::MakeColor(43, 249, 18)))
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
        EXPECT_EQ(a.frameCount, 3);
        // Everything was drawn into the layer, nothing on the screen.
        EXPECT_TRUE(gfx::test::VramCopy() == screen) << "format " << int(format);
        CloseGifAnimation(a);
    }
}

// A layer as the caller's target is the target again after every frame, its pixels untouched.
TEST_F(GifAnimationTest, CallersLayerTargetIsKept) {
    const int16_t layer = ems::AllocateEms(40 * 30 * 4);
    ASSERT_NE(layer, 0);
    ems::DefineLayer(layer, 39, 29, -1);
    gfx::FillBox(0, 0, 39, 29, gfx::MakeColor(1, 2, 3));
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

}  // namespace
}  // namespace import
