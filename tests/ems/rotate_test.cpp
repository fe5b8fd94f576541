// Rotated and scaled layer drawing: the layer's texels land where the turn and the scale put
// them, in every pixel size, onto a page or into another layer, inside the clip only.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ems/ems.h"
#include "gfx/gfx.h"
#include "gfx/support.h"
#include "platform/platform.h"

namespace ems {
namespace {

using gfx::FormatInfo;
using gfx::kPixelFormats;
using gfx::PixelFormat;
using gfx::test::VramPixel;

constexpr uint32_t kUntouched = 0x00ABCDEF;

// Texel (u, v) of the test layers in Rgb32: u in the green byte, v in the blue one, red 0x40.
uint32_t Texel(int u, int v) {
    return 0x400000u | static_cast<uint32_t>(u & 0xFF) << 8 | static_cast<uint32_t>(v & 0xFF);
}
bool IsTexel(uint32_t pixel) {
    return (pixel & 0xFF0000) == 0x400000;
}
int TexelU(uint32_t pixel) {
    return static_cast<int>(pixel >> 8 & 0xFF);
}
int TexelV(uint32_t pixel) {
    return static_cast<int>(pixel & 0xFF);
}

class RotateTest : public ::testing::Test {
protected:
    void SetUp() override { UseFormat(PixelFormat::Rgb32); }

    void UseFormat(PixelFormat format) {
        platform::MachineConfig config;
        config.videoMemoryKB = 1024;
        gfx::test::FreshMachine(config);
        ResetEms();
        UseScreen(format);
        gfx::FillBox(0, 0, 319, 199, format == PixelFormat::Indexed8 ? 0xEE : kUntouched);
    }

    static void UseScreen(PixelFormat format) { gfx::test::UseScreen(format, 320, 200, 0); }

    // A width x height layer of the texels above (Rgb32), or of `pixel(u, v)` in the current
    // format; the screen is the target again afterwards.
    template <typename Pixel>
    int16_t MakeLayer(int16_t width, int16_t height, Pixel pixel) {
        const int16_t handle = AllocateEms(int32_t{width} * height * gfx::state.bytesPerPixel);
        EXPECT_NE(handle, 0);
        const PixelFormat format = gfx::CurrentFormat();
        DefineLayer(handle, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1),
                    static_cast<int16_t>(handle));
        for (int v = 0; v < height; ++v) {
            for (int u = 0; u < width; ++u) {
                gfx::PutPixel(static_cast<int16_t>(u), static_cast<int16_t>(v),
                              gfx::UnpackPixel(pixel(u, v)));
            }
        }
        UseScreen(format);
        return handle;
    }
    int16_t MakeLayer(int16_t width, int16_t height) {
        return MakeLayer(width, height, [](int u, int v) { return Texel(u, v); });
    }
};

// Angle 0, scale 1: a straight copy from (cx - w/2, cy - h/2), without the last column and row.
TEST_F(RotateTest, AngleZeroCopiesTheLayerWithoutItsLastColumnAndRow) {
    struct Case {
        int16_t width, height, cx, cy;
        int left, top;  // where texel (0, 0) lands
    };
    const Case cases[] = {
        {64, 64, 100, 100, 68, 68},  // a power of two each way
        {50, 30, 100, 100, 75, 85},  // neither: read with the real row length
        {256, 4, 160, 2, 32, 0},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        const int16_t handle = MakeLayer(c.width, c.height);
        DrawLayerRotated(c.cx, c.cy, 0, 1.0f, handle);
        int wrong = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const int u = x - c.left, v = y - c.top;
                const bool shown = u >= 0 && v >= 0 && u < c.width - 1 && v < c.height - 1;
                const uint32_t want = shown ? Texel(u, v) : kUntouched;
                if (VramPixel(x, y) != want && ++wrong <= 4) {
                    ADD_FAILURE() << c.width << "x" << c.height << " at " << x << "," << y << ": "
                                  << std::hex << VramPixel(x, y) << " not " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << c.width << "x" << c.height;
        ReleaseEms(handle);
    }
}

// Positive angles turn counter-clockwise on the screen: at 90 degrees the right edge is on top.
TEST_F(RotateTest, TurnsCounterClockwise) {
    struct Case {
        int16_t angle;
        int du_dx, du_dy, dv_dx, dv_dy;  // texel steps per screen step
    };
    const Case cases[] = {
        {90, 0, -1, 1, 0},
        {-90, 0, 1, -1, 0},
        {180, -1, 0, 0, -1},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        const int16_t handle = MakeLayer(64, 64);
        DrawLayerRotated(100, 100, c.angle, 1.0f, handle);
        int checked = 0;
        for (int y = 75; y <= 125; ++y) {
            for (int x = 75; x <= 125; ++x) {
                const uint32_t p = VramPixel(x, y);
                ASSERT_TRUE(IsTexel(p)) << "angle " << c.angle << " at " << x << "," << y;
                const int u = 32 + c.du_dx * (x - 100) + c.du_dy * (y - 100);
                const int v = 32 + c.dv_dx * (x - 100) + c.dv_dy * (y - 100);
                EXPECT_LE(std::abs(TexelU(p) - u), 1)
                    << "angle " << c.angle << " at " << x << "," << y;
                EXPECT_LE(std::abs(TexelV(p) - v), 1)
                    << "angle " << c.angle << " at " << x << "," << y;
                ++checked;
            }
        }
        EXPECT_EQ(checked, 51 * 51);
        // Nothing beyond the turned square.
        EXPECT_EQ(VramPixel(100, 66), kUntouched) << c.angle;
        EXPECT_EQ(VramPixel(100, 134), kUntouched) << c.angle;
        EXPECT_EQ(VramPixel(66, 100), kUntouched) << c.angle;
        ReleaseEms(handle);
    }
}

TEST_F(RotateTest, ScaleAndThirtyDegrees) {
    const int16_t handle = MakeLayer(64, 64);
    DrawLayerRotated(160, 100, 30, 2.0f, handle);
    // Texel (u, v) sits at centre + 2 * R(30) (u - 32, v - 32), R turning counter-clockwise.
    const double a = 30 * 3.14159265358979 / 180;
    int checked = 0;
    for (int u = 4; u < 60; u += 5) {
        for (int v = 4; v < 60; v += 5) {
            const double du = u + 0.5 - 32, dv = v + 0.5 - 32;
            const int x =
                static_cast<int>(std::floor(160 + 2 * (du * std::cos(a) + dv * std::sin(a))));
            const int y =
                static_cast<int>(std::floor(100 + 2 * (-du * std::sin(a) + dv * std::cos(a))));
            const uint32_t p = VramPixel(x, y);
            ASSERT_TRUE(IsTexel(p)) << u << "," << v;
            EXPECT_LE(std::abs(TexelU(p) - u), 1) << u << "," << v;
            EXPECT_LE(std::abs(TexelV(p) - v), 1) << u << "," << v;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

TEST_F(RotateTest, InPlaceKeepsTheRectangle) {
    struct Case {
        float scale;
        bool drawn;
    };
    const Case cases[] = {
        {0.01f, false}, {0.005f, false}, {-1.0f, false}, {1.0f, true}, {2.0f, true}};
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        const int16_t handle = MakeLayer(64, 64);
        DrawLayerRotatedInPlace(50, 40, 0, c.scale, handle);
        int shown = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const uint32_t p = VramPixel(x, y);
                const bool inside = x >= 50 && x <= 113 && y >= 40 && y <= 103;
                if (!inside) {
                    ASSERT_EQ(p, kUntouched) << c.scale << " at " << x << "," << y;
                    continue;
                }
                if (!IsTexel(p)) continue;
                ++shown;
                // Scale s shows texel 31.5 + (screen offset - 31.5) / s.
                const double u = 31.5 + (x - 50 - 31.5) / c.scale,
                             v = 31.5 + (y - 40 - 31.5) / c.scale;
                // Each row interpolates between whole texels at its ends: within 2 of exact.
                EXPECT_LE(std::abs(TexelU(p) - u), 2.0) << c.scale << " at " << x << "," << y;
                EXPECT_LE(std::abs(TexelV(p) - v), 2.0) << c.scale << " at " << x << "," << y;
            }
        }
        if (c.drawn) {
            EXPECT_GT(shown, 60 * 60) << c.scale;
        } else {
            EXPECT_EQ(shown, 0) << c.scale;
        }
        ReleaseEms(handle);
    }
    // At scale 2 the middle half of the layer fills the rectangle: its corners show texels
    // near (16, 16) and (47, 47).
    UseFormat(PixelFormat::Rgb32);
    const int16_t handle = MakeLayer(64, 64);
    DrawLayerRotatedInPlace(50, 40, 0, 2.0f, handle);
    EXPECT_LE(std::abs(TexelU(VramPixel(51, 41)) - 16), 1);
    EXPECT_LE(std::abs(TexelV(VramPixel(51, 41)) - 16), 1);
    EXPECT_LE(std::abs(TexelU(VramPixel(112, 102)) - 47), 1);
    EXPECT_LE(std::abs(TexelV(VramPixel(112, 102)) - 47), 1);
}

TEST_F(RotateTest, TriangleOnOneRowDrawsBetweenItsFirstTwoCorners) {
    const int16_t handle = MakeLayer(64, 64);
    DrawLayerTriangle(5, 10, 20, 10, 100, 10, 0, 3, 15, 3, 60, 3, handle);
    for (int y = 8; y <= 12; ++y) {
        for (int x = 0; x < 120; ++x) {
            const bool drawn = y == 10 && x >= 5 && x <= 20;
            const uint32_t p = VramPixel(x, y);
            if (!drawn) {
                EXPECT_EQ(p, kUntouched) << x << "," << y;
            } else {
                EXPECT_EQ(p, Texel(x - 5, 3)) << x << "," << y;
            }
        }
    }
}

// A clipped drawing draws, inside the clip, exactly the pixels the unclipped one draws there,
// and nothing outside: also where the clip cuts off the first rows of a triangle or ends
// inside its upper half.
TEST_F(RotateTest, OnlyInsideTheClip) {
    const int16_t handle = MakeLayer(64, 64);
    struct Clip {
        int16_t left, top, right, bottom;
    } clips[] = {{90, 95, 110, 105}, {0, 0, 320, 80}, {0, 120, 320, 200}, {60, 30, 140, 170}};
    for (const int16_t angle : {20, 135, 250}) {
        gfx::SetClip(0, 0, 320, 200);
        gfx::FillBox(0, 0, 319, 199, kUntouched);
        DrawLayerRotated(100, 100, angle, 3.0f, handle);
        std::vector<uint32_t> whole;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) whole.push_back(VramPixel(x, y));
        }
        for (const Clip& c : clips) {
            SCOPED_TRACE(::testing::Message() << angle << " degrees, clip " << c.left << ","
                                              << c.top << "-" << c.right << "," << c.bottom);
            gfx::SetClip(0, 0, 320, 200);
            gfx::FillBox(0, 0, 319, 199, kUntouched);
            gfx::SetClip(c.left, c.top, c.right, c.bottom);
            DrawLayerRotated(100, 100, angle, 3.0f, handle);
            int differ = 0;
            for (int y = 0; y < 200; ++y) {
                for (int x = 0; x < 320; ++x) {
                    const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                    const uint32_t want =
                        inside ? whole[static_cast<size_t>(y * 320 + x)] : kUntouched;
                    differ += VramPixel(x, y) != want;
                }
            }
            EXPECT_EQ(differ, 0);
        }
    }
}

TEST_F(RotateTest, KeyAndLevelOne) {
    struct Case {
        PixelFormat format;
        bool keyed;
        uint16_t level;
        uint32_t texel, screen, want;
    };
    const Case cases[] = {
        {PixelFormat::Rgb32, true, 0, 0x112233, 0x445566, 0x445566},     // the key leaves it
        {PixelFormat::Rgb32, false, 1, 0xFF0000, 0x0000FE, 0x7F007F},    // an even mix
        {PixelFormat::Rgb32, false, 1, 0x804020, 0x0000FE, 0x40208F},    // of unsaturated ones
        {PixelFormat::Rgb32, false, 128, 0xFF0000, 0x0000FE, 0xFF0000},  // other levels: opaque
        {PixelFormat::Rgb16, false, 1, 0xF800, 0x001F, 0x780F},
        {PixelFormat::Rgb16, false, 1, 0x8410, 0x0841, 0x4228},  // each channel halved
        {PixelFormat::Rgb15, false, 1, 0x7C00, 0x001F, 0x3C0F},
        {PixelFormat::Rgb24, false, 1, 0xFF0000, 0x0000FE, 0x7F007F},
        {PixelFormat::Rgb24, true, 1, 0x123456, 0x0000FE, 0x0000FE},
        {PixelFormat::Indexed8, false, 1, 0x21, 0x40, 0x21},  // 8 bits never mix
        {PixelFormat::Indexed8, true, 0, 0x21, 0x40, 0x40},
    };
    for (const Case& c : cases) {
        UseFormat(c.format);
        const int16_t handle = MakeLayer(8, 8, [&](int, int) { return c.texel; });
        gfx::FillBox(0, 0, 319, 199, gfx::UnpackPixel(c.screen));
        gfx::DrawingState drawing = gfx::CurrentDrawingState();
        if (c.keyed) drawing.transparentKey = static_cast<int32_t>(c.texel);
        const gfx::ScopedDrawingState keyed(drawing);
        gfx::SetTranslucency(c.level);
        DrawLayerRotated(20, 20, 0, 1.0f, handle);
        // Off the diagonal, which both triangles draw.
        EXPECT_EQ(VramPixel(20, 17), c.want) << "format " << int(c.format) << " level " << c.level;
        EXPECT_EQ(VramPixel(10, 10), c.screen) << "format " << int(c.format);
    }
}

// Each pixel size reads whole texels: 1, 2, 3 and 4 bytes.
TEST_F(RotateTest, EveryPixelSize) {
    for (const FormatInfo& described : kPixelFormats) {
        const PixelFormat format = described.format;
        UseFormat(format);
        const uint32_t mask = gfx::state.bytesPerPixel == 1   ? 0xFF
                              : gfx::state.bitsPerPixel == 15 ? 0x7FFF
                              : gfx::state.bytesPerPixel == 2 ? 0xFFFF
                                                              : 0xFFFFFF;
        const auto pixel = [mask](int u, int v) {
            return static_cast<uint32_t>((u * 37 + v * 101 + 7) * 2654435761u) & mask;
        };
        // 200 x 120 at 3 and 4 bytes is more than one 64 KB block: texels come from two, and
        // at 3 bytes one lies across their boundary.
        const int16_t handle = MakeLayer(200, 120, pixel);
        DrawLayerRotated(160, 100, 0, 1.0f, handle);
        int wrong = 0;
        for (int v = 0; v < 119; ++v) {
            for (int u = 0; u < 199; ++u) {
                if (VramPixel(60 + u, 40 + v) != pixel(u, v) && ++wrong <= 3) {
                    ADD_FAILURE() << "format " << described.name << " texel " << u << "," << v;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "format " << described.name;
    }
}

// A layer of more than 8 MB: its blocks past the first 8 MB are read in the page frame itself
// rather than from copies; both give the same texels.
TEST_F(RotateTest, LargeLayerReadsEveryBlock) {
    const int16_t handle = AllocateEms(2048 * 1100 * 4);
    ASSERT_NE(handle, 0);
    DefineLayer(handle, 2047, 1099, 1);
    for (int v = 990; v < 1100; ++v) {
        for (int u = 1790; u < 2048; ++u) {
            gfx::PutPixel(static_cast<int16_t>(u), static_cast<int16_t>(v), Texel(u, v));
        }
    }
    UseScreen(PixelFormat::Rgb32);
    // Texel (u, v) lands at (u - 1800, v - 1000): rows 0 to 23 from below 8 MB, the rest above.
    DrawLayerRotated(1024 - 1800, 550 - 1000, 0, 1.0f, handle);
    int wrong = 0;
    for (int y = 0; y < 99; ++y) {
        for (int x = 0; x < 247; ++x) {
            if (VramPixel(x, y) != Texel(x + 1800, y + 1000) && ++wrong <= 3) {
                ADD_FAILURE() << "texel " << x + 1800 << "," << y + 1000;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(VramPixel(0, 99), kUntouched);  // row maxY
}

// With a layer as the target the drawing goes into that layer, and video memory is untouched.
TEST_F(RotateTest, IntoAnotherLayer) {
    const int16_t source = MakeLayer(64, 64);
    DrawLayerRotated(100, 100, 30, 1.5f, source);
    std::vector<uint32_t> direct;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) direct.push_back(VramPixel(x, y));
    }

    UseFormat(PixelFormat::Rgb32);
    const int16_t again = MakeLayer(64, 64);
    const int16_t target = AllocateEms(320 * 200 * 4);
    ASSERT_NE(target, 0);
    DefineLayer(target, 319, 199, target);
    gfx::Clear(kUntouched);
    const std::vector<uint8_t> before = gfx::test::VramCopy();
    DrawLayerRotated(100, 100, 30, 1.5f, again);
    EXPECT_TRUE(gfx::test::VramCopy() == before) << "drawing into a layer wrote video memory";

    UseScreen(PixelFormat::Rgb32);
    gfx::FillBox(0, 0, 319, 199, 0);
    DrawLayer(0, 0, target);
    int wrong = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (VramPixel(x, y) != direct[static_cast<size_t>(y * 320 + x)] && ++wrong <= 3) {
                ADD_FAILURE() << "layer pixel " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The pages a layer's maxima describe beyond its handle's own read as zeros, from the copies and
// from the frame (past 8 MB) alike, never as the pages another layer left in the frame.
TEST_F(RotateTest, TexelsBeyondTheHandlesPagesAreZero) {
    struct Case {
        int16_t maxX, maxY;
        int16_t cx, cy;  // texel (u, v) lands at (u - u0, v - v0)
        int u0, v0;
        int firstOutside;  // the first layer row past the handle's single page
    };
    const Case cases[] = {
        {199, 119, 100, 60, 0, 0, 21},                         // read from copies
        {2047, 1099, 1024 - 1800, 550 - 1000, 1800, 1000, 0},  // rows past 8 MB: the frame
        // Row 8191 from column 28672 on lies in logical page FFFFh, which has no number (FFFFh
        // unmaps): it reads as zeros, not as what the frame page showed.
        {32767, 8299, 16384 - 28700, 4150 - 8191, 28700, 8191, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.maxX << " x " << c.maxY);
        UseFormat(PixelFormat::Rgb32);
        uint16_t layer = 0, other = 0;
        ASSERT_EQ(platform::EmsAllocate(1, layer), platform::kEmsOk);
        ASSERT_EQ(platform::EmsAllocate(4, other), platform::kEmsOk);
        DefineLayer(static_cast<int16_t>(other), 255, 255, 2);
        gfx::Clear(0x7F7F7F);  // the other layer's pages fill the frame
        DefineLayer(static_cast<int16_t>(layer), c.maxX, c.maxY, 1);
        UseScreen(PixelFormat::Rgb32);
        DrawLayerRotated(c.cx, c.cy, 0, 1.0f, static_cast<int16_t>(layer));
        int wrong = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const int u = x + c.u0, v = y + c.v0;
                if (u >= c.maxX || v >= c.maxY || v < c.firstOutside) continue;
                if (VramPixel(x, y) != 0 && ++wrong <= 3) {
                    ADD_FAILURE() << "texel " << u << "," << v << ": " << std::hex
                                  << VramPixel(x, y);
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Zero and non-finite scales draw nothing, turned about the centre or in place.
TEST_F(RotateTest, ZeroAndNonFiniteScalesDrawNothing) {
    const float scales[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN};
    for (const float scale : scales) {
        SCOPED_TRACE(scale);
        UseFormat(PixelFormat::Rgb32);
        const std::vector<uint8_t> before = gfx::test::VramCopy();
        const int16_t handle = MakeLayer(64, 64);
        DrawLayerRotated(100, 100, 30, scale, handle);
        DrawLayerRotated(100, 100, 0, scale, handle);
        DrawLayerRotatedInPlace(100, 100, 30, scale, handle);
        EXPECT_TRUE(gfx::test::VramCopy() == before);
    }
}

// A layer 32,768 pixels wide (maxima 32,767, which DefineLayer records) draws its texels.
TEST_F(RotateTest, ALayerOfTheLargestWidthDrawsItsTexels) {
    UseFormat(PixelFormat::Indexed8);
    uint16_t handle = 0;
    ASSERT_EQ(platform::EmsAllocate(6, handle), platform::kEmsOk);
    const auto texel = [](int u, int v) { return static_cast<uint8_t>((u * 7 + v * 3) % 200 + 1); };
    std::vector<uint8_t> bytes(32768 * 3);
    for (int v = 0; v < 3; ++v) {
        for (int u = 0; u < 32768; ++u) bytes[static_cast<size_t>(v * 32768 + u)] = texel(u, v);
    }
    for (uint16_t page = 0; page < 6; ++page) {
        platform::EmsMapPage(0, page, handle);
        std::memcpy(platform::SegmentWindow(0xE000), bytes.data() + page * 16384, 16384);
    }
    platform::EmsMapPage(0, platform::kEmsUnmapPage, handle);
    DefineLayer(static_cast<int16_t>(handle), 32767, 2, 1);
    UseScreen(PixelFormat::Indexed8);
    // Texel (u, 0) lands at (u, 0).
    DrawLayerRotated(16384, 1, 0, 1.0f, static_cast<int16_t>(handle));
    int wrong = 0;
    for (int x = 0; x < 320; ++x) {
        if (VramPixel(x, 0) != texel(x, 0) && ++wrong <= 3) {
            ADD_FAILURE() << "texel " << x << ",0: " << VramPixel(x, 0);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A drawing that the program's end cuts short in its set-up (no manager to give the page frame)
// leaves no drawing under way: the next machine's drawings set up afresh, also after ResetEms.
TEST_F(RotateTest, AnEndInTheSetUpLeavesNoDrawingUnderWay) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "with ResetEms" : "without");
        platform::MachineConfig none;
        none.emsPages = 0;
        gfx::test::FreshMachine(none);
        UseScreen(PixelFormat::Rgb32);
        ::testing::internal::CaptureStdout();
        EXPECT_THROW(DrawLayerRotated(100, 100, 0, 1.0f, 1), platform::ProgramEnd);
        ::testing::internal::GetCapturedStdout();

        platform::MachineConfig config;
        config.videoMemoryKB = 1024;
        gfx::test::FreshMachine(config);
        if (reset) ResetEms();
        UseScreen(PixelFormat::Rgb32);
        gfx::FillBox(0, 0, 319, 199, kUntouched);
        const int16_t handle = MakeLayer(64, 64);
        DrawLayerRotated(100, 100, 0, 1.0f, handle);
        EXPECT_EQ(VramPixel(68, 68), Texel(0, 0));
        EXPECT_EQ(VramPixel(100, 90), Texel(32, 22));
    }
}

}  // namespace
}  // namespace ems
