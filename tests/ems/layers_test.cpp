// Layers: the target a layer makes, the handle and slot ranges, drawing that never leaves the
// handle's pages, the copies onto the target (clipping, page ends, wide rows, frames, the
// translucency and the key), the captures (corner order, maxima, frames, a layer as the target)
// and every drawing operation of the core giving the same pixels in a layer as on a page.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ems/support.h"

namespace ems::test {
namespace {

using gfx::PixelFormat;
using gfx::state;

using Layers = EmsModuleTest;

// The packed pixel at (x, y) of a layer with rows of `width` pixels, from its bytes.
uint32_t PixelOf(const std::vector<uint8_t>& bytes, int32_t width, int32_t x, int32_t y,
                 size_t size, size_t first = 0) {
    const size_t at = first + (static_cast<size_t>(y) * width + x) * size;
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return v;
}

// A page pixel as the layer copy leaves it: 32-bit pixels are compared without their top byte.
uint32_t Shown(uint32_t pixel) {
    return state.bytesPerPixel == 4 ? pixel & 0xFFFFFF : pixel;
}

uint16_t PagesFor(int32_t maxX, int32_t maxY, int32_t frames = 1) {
    const int64_t bytes = int64_t{maxX + 1} * (maxY + 1) * frames * state.bytesPerPixel;
    return static_cast<uint16_t>(bytes / 16384 + 1);
}

TEST_F(Layers, DefiningALayerMakesItTheTargetOfTheRowsItsBlockHolds) {
    struct Case {
        PixelFormat format;
        int16_t maxX, maxY;
        uint16_t pages;
        bool becomesTarget;
        uint16_t width, height, pitch;
    } cases[] = {
        {PixelFormat::Rgb16, 320, 200, 8, true, 321, 201, 642},
        {PixelFormat::Rgb16, 320, 200, 1, true, 321, 25, 642},  // 16,384 / 642 rows
        {PixelFormat::Rgb24, 320, 200, 12, true, 321, 201, 963},
        {PixelFormat::Rgb32, 99, 99, 2, true, 100, 81, 400},
        {PixelFormat::Indexed8, 0, 0, 1, true, 1, 1, 1},
        {PixelFormat::Rgb32, 16382, 0, 4, true, 16383, 1, 65532},
        {PixelFormat::Rgb32, 16383, 0, 4, false, 0, 0, 0},     // a row past 64 KB
        {PixelFormat::Indexed8, 32767, 0, 4, false, 0, 0, 0},  // wider than a clip holds
        {PixelFormat::Rgb16, -2, 5, 1, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "format " << static_cast<int>(c.format) << ", maxima " << c.maxX << " x "
                     << c.maxY << ", " << c.pages << " pages");
        Fresh();
        UseScreen(c.format);
        gfx::SetClip(3, 4, 100, 100);
        const uint16_t h = ForeignHandle(c.pages);
        DefineLayer(static_cast<int16_t>(h), c.maxX, c.maxY, 5);
        EXPECT_EQ(LayerWidth(static_cast<int16_t>(h)), c.maxX);
        EXPECT_EQ(LayerHeight(static_cast<int16_t>(h)), c.maxY);
        if (!c.becomesTarget) {
            EXPECT_EQ(state.targetSegment, platform::kVesaSegment);
            EXPECT_EQ(state.targetWidth, 320);
            continue;
        }
        EXPECT_EQ(state.targetSegment, 0xE000);
        EXPECT_EQ(state.targetHandle, h);
        EXPECT_EQ(state.targetWidth, c.width);
        EXPECT_EQ(state.targetHeight, c.height);
        EXPECT_EQ(state.targetBytesPerLine, c.pitch);
        EXPECT_EQ(state.originY, 0);
        EXPECT_EQ(state.clip.left, 3);
        EXPECT_EQ(state.clip.top, 4);
        EXPECT_EQ(state.clip.right, c.width);
        EXPECT_EQ(state.clip.bottom, c.height);

        gfx::SelectPage(0);
        SelectLayer(5);
        EXPECT_EQ(state.targetHandle, h) << "the slot names the layer";
        EXPECT_EQ(state.targetHeight, c.height);
    }
}

TEST_F(Layers, EveryHandleTheManagerGivesHasARecordAndOtherNumbersAreIgnored) {
    UseScreen(PixelFormat::Rgb16);
    for (int i = 0; i < 254; ++i) ForeignHandle(1);
    DefineLayer(254, 7, 3, 254);
    EXPECT_EQ(LayerWidth(254), 7);
    EXPECT_EQ(LayerHeight(254), 3);
    EXPECT_EQ(state.targetHandle, 254);

    gfx::SelectPage(0);
    const int16_t outside[] = {255, 300, -1, -32768};
    for (const int16_t n : outside) {
        SCOPED_TRACE(n);
        DefineLayer(n, 9, 9, 0);
        EXPECT_EQ(LayerWidth(n), 0);
        EXPECT_EQ(state.targetSegment, platform::kVesaSegment) << "a handle outside 0-254";
        SelectLayer(n);
        EXPECT_EQ(state.targetSegment, platform::kVesaSegment) << "a slot outside 0-254";
        DefineLayer(20, 5, 5, n);  // defined, but the slot is not recorded
        EXPECT_EQ(state.targetHandle, 20);
        gfx::SelectPage(0);
    }
    DefineLayer(254, 7, 3, 0);
    gfx::SelectPage(0);
    SelectLayer(0);
    EXPECT_EQ(state.targetHandle, 254) << "slot 0 kept its handle";
}

TEST_F(Layers, DrawingIntoALayerLargerThanItsBlockStaysInItsPages) {
    UseScreen(PixelFormat::Rgb16);
    const uint16_t h = ForeignHandle(1);
    const uint16_t other = ForeignHandle(3);
    const std::vector<uint8_t> pattern = Pattern(3 * 16384, 5);
    WriteHandle(h, 0, std::vector<uint8_t>(pattern.begin(), pattern.begin() + 16384));
    WriteHandle(other, 0, pattern);
    // The frame's other pages show the other handle, as a failed mapping would leave them.
    for (uint8_t p = 1; p < 4; ++p) platform::EmsMapPage(p, p - 1, other);

    DefineLayer(static_cast<int16_t>(h), 320, 200, 0);
    gfx::Clear(0xFFFF);
    gfx::FillBox(0, 0, 320, 200, 0x1234);
    gfx::DrawLine(0, 0, 320, 200, 0x4321, 0xFFFF);
    gfx::FillCircle(160, 100, 150, 0x5555);
    gfx::PutPixel(10, 150, 0x7777);
    ForgetEmsMapping();
    for (uint8_t p = 1; p < 4; ++p) platform::EmsMapPage(p, 0xFFFF, other);

    EXPECT_EQ(ReadHandle(other, 0, 3 * 16384), pattern);
    // 25 whole rows of 642 bytes are the layer's; the bytes after them stay as they were.
    const std::vector<uint8_t> after = ReadHandle(h, 25 * 642, 16384 - 25 * 642);
    EXPECT_EQ(after, std::vector<uint8_t>(pattern.begin() + 25 * 642, pattern.begin() + 16384));
    EXPECT_EQ(PixelOf(ReadHandle(h, 0, 642), 321, 0, 0, 2), gfx::PackColor(0x4321));
}

TEST_F(Layers, DrawingAfterAPageIsMappedByHandStillReachesTheLayer) {
    UseScreen(PixelFormat::Rgb16);
    const uint16_t layer = ForeignHandle(1), other = ForeignHandle(1);
    DefineLayer(static_cast<int16_t>(layer), 9, 9, 0);
    gfx::PutPixel(1, 0, 0x0101);
    // The frame's page 0 now shows the other handle; the next pixel must still go to the layer.
    MapEmsPage(static_cast<int16_t>(other), 0, 0);
    gfx::PutPixel(2, 0, 0x0202);
    gfx::SelectPage(0);
    EXPECT_EQ(ReadHandle(other, 0, 8), std::vector<uint8_t>(8, 0));
    const std::vector<uint8_t> bytes = ReadHandle(layer, 0, 6);
    EXPECT_EQ(PixelOf(bytes, 10, 1, 0, 2), gfx::PackColor(0x0101));
    EXPECT_EQ(PixelOf(bytes, 10, 2, 0, 2), gfx::PackColor(0x0202));
}

// A layer target never writes another handle's pages: a layer without one whole row in its
// pages is refused as the target, and drawing into a layer whose pages the manager refuses (its
// handle released) writes nothing and reads nothing of the pages the frame showed before.
TEST_F(Layers, NoWholeRowOrARefusedMapWritesNothingOfAnotherHandle) {
    UseScreen(PixelFormat::Rgb32);
    const uint16_t other = ForeignHandle(4);
    const std::vector<uint8_t> pattern = Pattern(4 * 16384, 9);
    WriteHandle(other, 0, pattern);
    const auto drawEverywhere = [] {
        gfx::FillBox(0, -1, 16, -1, 0x123456);
        gfx::FillBox(0, 0, 16, 3, 0x123456);
        gfx::PutPixel(0, 0, 0x654321);
        gfx::DrawLine(0, 0, 16, 3, 0x111111, 0xFFFF);
    };
    const auto showOther = [other] {
        // The frame shows the other handle, as another layer's drawing leaves it.
        for (int p = 0; p < 4; ++p) MapEmsPage(static_cast<int16_t>(other), p, p);
    };

    // Rows of 20,000 bytes: not one fits the single page.
    const uint16_t narrow = ForeignHandle(1);
    showOther();
    SetEmsTarget(static_cast<int16_t>(narrow), 5000, 4);
    EXPECT_EQ(state.targetSegment, platform::kVesaSegment) << "refused as the target";
    drawEverywhere();

    // A layer whose handle is released before the drawing.
    const uint16_t gone = ForeignHandle(1);
    DefineLayer(static_cast<int16_t>(gone), 15, 3, 0);
    ASSERT_EQ(state.targetHandle, gone);
    gfx::Clear(0x00FF00);
    ASSERT_EQ(platform::EmsRelease(gone), platform::kEmsOk);
    showOther();
    EXPECT_EQ(gfx::ReadPixel(0, 0), 0u) << "the refused page reads as zeros";
    drawEverywhere();
    gfx::SelectPage(0);
    EXPECT_EQ(ReadHandle(other, 0, 4 * 16384), pattern);
}

// A block of which the handle has only its first page: that page takes its rows, the refused
// pages after it take nothing.
TEST_F(Layers, ARowInTheLastPageOfAPartlyOwnedBlockIsDrawn) {
    UseScreen(PixelFormat::Rgb16);
    const uint16_t h = ForeignHandle(5), other = ForeignHandle(4);
    const std::vector<uint8_t> pattern = Pattern(4 * 16384, 3);
    WriteHandle(other, 0, pattern);
    for (int p = 0; p < 4; ++p) MapEmsPage(static_cast<int16_t>(other), p, p);
    // Rows of 642 bytes: 127 fit the five pages; row 126 starts at 80,892, in page 4 (block 1).
    DefineLayer(static_cast<int16_t>(h), 320, 200, 0);
    ASSERT_EQ(state.targetHeight, 127);
    gfx::DrawLine(0, 126, 320, 126, 0x1234, 0xFFFF);
    gfx::SelectPage(0);
    const std::vector<uint8_t> row = ReadHandle(h, 126 * 642, 642);
    EXPECT_EQ(PixelOf(row, 321, 0, 0, 2), gfx::PackColor(0x1234));
    EXPECT_EQ(PixelOf(row, 321, 320, 0, 2), gfx::PackColor(0x1234));
    EXPECT_EQ(ReadHandle(other, 0, 4 * 16384), pattern);
}

// ---------------------------------------------------------------------------------------------
// Layer to target

TEST_F(Layers, DrawLayerCopiesEveryPixelThatLandsOnTheTarget) {
    struct Case {
        PixelFormat format;
        int16_t maxX, maxY;
        int16_t x, y;
        uint16_t screenWidth, screenHeight;
    } cases[] = {
        // 321 x 201 onto 320 x 200: the last column and row are clipped; rows cross page ends.
        {PixelFormat::Rgb16, 320, 200, 0, 0, 320, 200},
        // At 3 bytes a pixel straddles page ends.
        {PixelFormat::Rgb24, 320, 200, 0, 0, 320, 200},
        {PixelFormat::Rgb32, 320, 200, -5, -7, 320, 200},
        {PixelFormat::Indexed8, 320, 200, 100, 50, 320, 200},
        {PixelFormat::Rgb15, 100, 60, 300, 180, 320, 200},
        {PixelFormat::Rgb24, 0, 0, 17, 9, 320, 200},      // one pixel
        {PixelFormat::Rgb24, 99, 99, -100, 0, 320, 200},  // left of the target: nothing
        // Rows longer than a page, at 4 and 3 bytes a pixel.
        {PixelFormat::Rgb32, 5999, 2, 0, 0, 6000, 3},
        {PixelFormat::Rgb24, 5999, 2, -1, 0, 6000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "format " << static_cast<int>(c.format) << ", maxima " << c.maxX << " x "
                     << c.maxY << " at " << c.x << ", " << c.y);
        Fresh();
        UseScreen(c.format, c.screenWidth, c.screenHeight, 1);
        const size_t size = state.bytesPerPixel;
        const uint16_t pages = PagesFor(c.maxX, c.maxY);
        const uint16_t h = ForeignHandle(pages);
        const std::vector<uint8_t> layer = Pattern(pages * 16384u, 11);
        WriteHandle(h, 0, layer);
        DefineLayer(static_cast<int16_t>(h), c.maxX, c.maxY, 0);
        gfx::SelectPage(0);
        DrawLayer(c.x, c.y, static_cast<int16_t>(h));

        const int32_t width = c.maxX + 1;
        int wrong = 0;
        for (int py = 0; py < c.screenHeight && wrong < 5; ++py) {
            for (int px = 0; px < c.screenWidth && wrong < 5; ++px) {
                const int lx = px - c.x, ly = py - c.y;
                const bool inside = lx >= 0 && lx <= c.maxX && ly >= 0 && ly <= c.maxY;
                const uint32_t expected = inside ? Shown(PixelOf(layer, width, lx, ly, size)) : 0;
                const uint32_t got = Shown(gfx::test::VramPixel(px, py));
                if (got != expected) {
                    ++wrong;
                    ADD_FAILURE() << "pixel " << px << ", " << py << ": " << std::hex << got
                                  << " instead of " << expected;
                }
            }
        }
        // Nothing below page 0.
        const auto vram = gfx::test::Vram();
        const size_t page = size_t{c.screenWidth} * c.screenHeight * size;
        EXPECT_TRUE(std::all_of(vram.begin() + page, vram.begin() + 2 * page,
                                [](uint8_t b) { return b == 0; }));
    }
}

// A plain copy onto the screen reads the layer's pages where the manager shows them, without a
// move or a map: a page mapped into the frame by hand and written there shows the frame's
// bytes, the frame keeps showing it, and the rows land whole.
TEST_F(Layers, DrawLayerReadsThePagesWhereTheManagerShowsThem) {
    struct Case {
        PixelFormat format;
        int16_t maxX, maxY;
        int16_t sx1, sy1, sx2, sy2;  // the rectangle drawn
        uint16_t mapped;             // the page mapped into frame page 2 and written there
    } cases[] = {
        {PixelFormat::Rgb16, 320, 200, 0, 0, 320, 200, 3},  // the demonstration's layer
        {PixelFormat::Rgb32, 319, 199, 0, 0, 319, 199, 0},
        {PixelFormat::Rgb24, 320, 200, 10, 20, 200, 150, 5},  // pixels straddle page ends
        {PixelFormat::Indexed8, 639, 99, 600, 0, 639, 99, 1},
        {PixelFormat::Rgb32, 1023, 30, 0, 0, 1023, 30, 1},  // rows of 4 KB across page ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << static_cast<int>(c.format) << ", maxima "
                                          << c.maxX << " x " << c.maxY);
        Fresh();
        UseScreen(c.format, 1024, 480, 1);
        const size_t size = state.bytesPerPixel;
        const uint16_t pages = PagesFor(c.maxX, c.maxY);
        const uint16_t h = ForeignHandle(pages);
        std::vector<uint8_t> layer = Pattern(pages * 16384u, 5);
        WriteHandle(h, 0, layer);
        DefineLayer(static_cast<int16_t>(h), c.maxX, c.maxY, 0);
        gfx::SelectPage(0);
        ASSERT_EQ(platform::EmsMapPage(2, c.mapped, h), platform::kEmsOk);
        uint8_t* frame = platform::SegmentWindow(0xE000) + 2 * 16384;
        const std::vector<uint8_t> fresh = Pattern(16384, 77);
        std::copy(fresh.begin(), fresh.end(), frame);
        std::copy(fresh.begin(), fresh.end(), layer.begin() + c.mapped * 16384);

        platform::ClearCallLog();
        DrawLayerRect(0, 0, static_cast<int16_t>(h), c.sx1, c.sy1, c.sx2, c.sy2);
        size_t movesAndMaps = 0;
        for (const auto& call : platform::CallLog()) {
            const bool map = call.function >= 0x4400 && call.function <= 0x4403;
            movesAndMaps += call.vector == 0x67 && (map || call.function == 0x5700) ? 1 : 0;
        }
        EXPECT_EQ(movesAndMaps, 0u);
        const int32_t width = c.maxX + 1;
        for (int32_t r = c.sy1; r <= c.sy2; ++r) {
            for (int32_t l = c.sx1; l <= c.sx2; ++l) {
                ASSERT_EQ(Shown(gfx::test::VramPixel(l - c.sx1, r - c.sy1)),
                          Shown(PixelOf(layer, width, l, r, size)))
                    << "layer pixel " << l << ", " << r;
            }
        }
        EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), frame)) << "the frame page is kept";
        EXPECT_EQ(ReadHandle(h, c.mapped * 16384u, 16384), fresh);
    }
}

// A layer defined larger than its handle, which ends in the middle of a 3-byte pixel: the rows
// inside the handle are drawn, the last one up to its last whole pixel, and every screen byte
// after that keeps what it held, for rows copied in one piece (3,000 bytes) and short ones.
TEST_F(Layers, DrawLayerStopsAtTheLastWholePixelOfTheHandle) {
    for (const int16_t width : {1000, 100}) {
        SCOPED_TRACE(::testing::Message() << "rows of " << width << " pixels");
        Fresh();
        UseScreen(PixelFormat::Rgb24, 1024, 600, 1);
        gfx::Clear(0xABABAB);
        const uint16_t h = ForeignHandle(1);  // 16,384 bytes: 5,461 pixels and one byte
        const std::vector<uint8_t> layer = Pattern(16384, 11);
        WriteHandle(h, 0, layer);
        DefineLayer(static_cast<int16_t>(h), static_cast<int16_t>(width - 1), 299, 0);
        gfx::SelectPage(0);
        DrawLayer(0, 0, static_cast<int16_t>(h));

        const size_t rowBytes = size_t{3} * static_cast<size_t>(width), pitch = 3 * 1024;
        const size_t lastRow = 16384 / rowBytes;
        const size_t wholeBytes = (16384 - lastRow * rowBytes) / 3 * 3;
        const auto vram = gfx::test::Vram();
        for (size_t r = 0; r <= lastRow + 1; ++r) {
            for (size_t b = 0; b < rowBytes; ++b) {
                const size_t at = r * rowBytes + b;
                const bool drawn = r < lastRow || (r == lastRow && b < wholeBytes);
                ASSERT_EQ(vram[r * pitch + b], drawn ? layer[at] : 0xAB)
                    << "row " << r << ", byte " << b;
            }
        }
    }
}

// A plain copy onto the screen lands on the selected page inside the clip rectangle, wherever
// the rows cross 64 KB block ends and page ends, and nothing else of video memory changes.
TEST_F(Layers, DrawLayerOnAnyPageStaysInsideTheClip) {
    struct Case {
        PixelFormat format;
        int16_t page;
        int16_t clipLeft, clipTop, clipRight, clipBottom;
        int16_t x, y;
        int16_t maxX, maxY;
    } cases[] = {
        {PixelFormat::Rgb16, 1, 0, 0, 320, 200, 0, 0, 320, 200},
        {PixelFormat::Rgb24, 2, 10, 20, 300, 190, -3, 5, 320, 200},
        {PixelFormat::Rgb32, 3, 0, 0, 320, 200, 40, -30, 250, 180},
        {PixelFormat::Indexed8, 5, 100, 0, 101, 200, 0, 0, 320, 200},
        {PixelFormat::Rgb15, 1, 50, 199, 320, 200, -60, 0, 400, 300},
        {PixelFormat::Rgb24, 1, 0, 0, 320, 200, 319, 199, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << static_cast<int>(c.format) << ", page "
                                          << c.page << ", at " << c.x << ", " << c.y);
        Fresh();
        UseScreen(c.format, 320, 200, 5);
        const size_t size = state.bytesPerPixel;
        const uint16_t pages = PagesFor(c.maxX, c.maxY);
        const uint16_t h = ForeignHandle(pages);
        const std::vector<uint8_t> layer = Pattern(pages * 16384u, 23);
        WriteHandle(h, 0, layer);
        DefineLayer(static_cast<int16_t>(h), c.maxX, c.maxY, 0);
        gfx::SelectPage(c.page);
        ASSERT_EQ(state.originY, 200 * c.page);
        gfx::SetClip(c.clipLeft, c.clipTop, c.clipRight, c.clipBottom);
        DrawLayer(c.x, c.y, static_cast<int16_t>(h));

        const auto vram = gfx::test::Vram();
        const size_t line = size_t{320} * size;
        const size_t first = size_t{200} * c.page * line;
        int wrong = 0;
        for (size_t at = 0; at < vram.size() && wrong < 5; at += size) {
            uint32_t expected = 0;
            if (at >= first && at < first + 200 * line) {
                const auto py = static_cast<int>((at - first) / line);
                const auto px = static_cast<int>((at - first) % line / size);
                const int lx = px - c.x, ly = py - c.y;
                if (px >= c.clipLeft && px < c.clipRight && py >= c.clipTop && py < c.clipBottom &&
                    lx >= 0 && lx <= c.maxX && ly >= 0 && ly <= c.maxY) {
                    expected = PixelOf(layer, c.maxX + 1, lx, ly, size);
                }
            }
            uint32_t got = 0;
            for (size_t i = 0; i < size; ++i) got |= static_cast<uint32_t>(vram[at + i]) << (8 * i);
            if (got != expected) {
                ++wrong;
                ADD_FAILURE() << "byte " << at << ": " << std::hex << got << " instead of "
                              << expected;
            }
        }
    }
}

TEST_F(Layers, DrawLayerRectPlacesTheRectanglesTopLeftCutToTheLayerAndTheTarget) {
    struct Case {
        int16_t x, y, sx1, sy1, sx2, sy2;
        bool drawn;
        int left, top, right, bottom;  // destination, inclusive
        int fromX, fromY;              // layer pixel at (left, top)
    } cases[] = {
        {50, 20, -10, 0, 30, 9, true, 60, 20, 90, 29, 0, 0},           // column 0 lands at x + 10
        {0, 0, 30, 9, 5, 2, true, 0, 0, 25, 7, 5, 2},                  // corners in either order
        {10, 10, 315, 195, 400, 300, true, 10, 10, 15, 15, 315, 195},  // cut to the maxima
        {-20, -3, 0, 0, 40, 10, true, 0, 0, 20, 7, 20, 3},             // cut at the target's edges
        {300, 190, 0, 0, 320, 200, true, 300, 190, 319, 199, 0, 0},
        {0, 0, 330, 0, 340, 5, false, 0, 0, 0, 0, 0, 0},      // right of the layer
        {0, 0, -50, -50, -10, -10, false, 0, 0, 0, 0, 0, 0},  // above and left of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "at " << c.x << ", " << c.y << " rectangle " << c.sx1
                                          << ", " << c.sy1 << " - " << c.sx2 << ", " << c.sy2);
        Fresh();
        UseScreen(PixelFormat::Rgb16);
        const uint16_t h = ForeignHandle(8);
        const std::vector<uint8_t> layer = Pattern(8 * 16384, 21);
        WriteHandle(h, 0, layer);
        DefineLayer(static_cast<int16_t>(h), 320, 200, 0);
        gfx::SelectPage(0);
        DrawLayerRect(c.x, c.y, static_cast<int16_t>(h), c.sx1, c.sy1, c.sx2, c.sy2);
        int wrong = 0;
        for (int py = 0; py < 200 && wrong < 5; ++py) {
            for (int px = 0; px < 320 && wrong < 5; ++px) {
                const bool inside =
                    c.drawn && px >= c.left && px <= c.right && py >= c.top && py <= c.bottom;
                const uint32_t expected =
                    inside ? PixelOf(layer, 321, c.fromX + px - c.left, c.fromY + py - c.top, 2)
                           : 0;
                if (gfx::test::VramPixel(px, py) != expected) {
                    ++wrong;
                    ADD_FAILURE() << "pixel " << px << ", " << py;
                }
            }
        }
    }
}

TEST_F(Layers, FramesFollowEachOtherAndEndWithTheBlock) {
    UseScreen(PixelFormat::Rgb32);
    const uint16_t h = ForeignHandle(1);
    const std::vector<uint8_t> layer = Pattern(16384, 33);
    WriteHandle(h, 0, layer);
    // Frames of 10 x 10 pixels, 400 bytes: frame 40 starts at byte 16,000 and only 96 of its
    // pixels are in the block.
    DefineLayer(static_cast<int16_t>(h), 9, 9, 0);
    struct Case {
        int16_t n;
        int pixels;  // of the frame drawn, in order
    } cases[] = {{0, 100}, {2, 100}, {39, 100}, {40, 96}, {41, 0}, {-1, 0}, {32767, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "frame " << c.n);
        gfx::SelectPage(0);
        gfx::Clear(0);
        DrawLayerFrame(20, 30, static_cast<int16_t>(h), c.n);
        for (int i = 0; i < 100; ++i) {
            const uint32_t expected =
                i < c.pixels ? PixelOf(layer, 10, i % 10, i / 10, 4, c.n * 400u) & 0xFFFFFF : 0;
            EXPECT_EQ(gfx::test::VramPixel(20 + i % 10, 30 + i / 10) & 0xFFFFFF, expected)
                << "pixel " << i;
        }
    }
}

TEST_F(Layers, DrawLayerHonoursTheTranslucencyAndTheKey) {
    UseScreen(PixelFormat::Rgb16);
    const uint16_t h = ForeignHandle(1);
    DefineLayer(static_cast<int16_t>(h), 3, 0, 0);
    gfx::Clear(gfx::MakeColor(255, 255, 255));
    gfx::PutPixel(3, 0, gfx::MakeColor(0, 0, 255));
    gfx::SelectPage(0);

    gfx::SetTranslucency(128);
    DrawLayer(0, 0, static_cast<int16_t>(h));
    // Half of white over black, channel by channel and rounded down: 15, 31, 15.
    EXPECT_EQ(gfx::test::VramPixel(0, 0), (15u << 11) | (31u << 5) | 15u);

    gfx::SetTranslucency(0);
    gfx::Clear(0);
    gfx::SetTransparentColor(gfx::MakeColor(255, 255, 255));
    DrawLayer(0, 0, static_cast<int16_t>(h));
    EXPECT_EQ(gfx::test::VramPixel(0, 0), 0u) << "the key is skipped";
    EXPECT_EQ(gfx::test::VramPixel(3, 0), 0x001Fu);
}

// ---------------------------------------------------------------------------------------------
// Target to layer

TEST_F(Layers, CaptureRectStartsAtTheFirstCornerAndRecordsTheSizes) {
    struct Case {
        int16_t x1, y1, x2, y2;
        int16_t maxX, maxY;
        int fromX, fromY;  // screen pixel of layer pixel (0, 0)
    } cases[] = {
        {100, 50, 90, 40, 10, 10, 100, 50},
        {90, 40, 100, 50, 10, 10, 90, 40},
        {5, 5, 5, 5, 0, 0, 5, 5},
        {315, 195, 0, 190, 315, 5, 315, 195},  // reaches past the target's right and bottom
        {-3, 0, 4, 2, 7, 2, -3, 0},            // starts left of the target
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << ", " << c.y1 << " - " << c.x2 << ", " << c.y2);
        Fresh();
        UseScreen(PixelFormat::Rgb24);
        const std::vector<uint8_t> screen = Pattern(320 * 200 * 3, 41);
        gfx::test::WriteVideoMemory(screen);
        const uint16_t h = ForeignHandle(8);
        const std::vector<uint8_t> before = Pattern(8 * 16384, 43);
        WriteHandle(h, 0, before);
        CaptureRect(c.x1, c.y1, c.x2, c.y2, static_cast<int16_t>(h));
        EXPECT_EQ(LayerWidth(static_cast<int16_t>(h)), c.maxX);
        EXPECT_EQ(LayerHeight(static_cast<int16_t>(h)), c.maxY);
        const std::vector<uint8_t> layer = ReadHandle(h, 0, 8 * 16384);
        for (int ly = 0; ly <= c.maxY; ++ly) {
            for (int lx = 0; lx <= c.maxX; ++lx) {
                const int sx = c.fromX + lx, sy = c.fromY + ly;
                const bool read = sx >= 0 && sx < 320 && sy >= 0 && sy < 200;
                const uint32_t expected =
                    read ? PixelOf(screen, 320, sx, sy, 3) : PixelOf(before, c.maxX + 1, lx, ly, 3);
                ASSERT_EQ(PixelOf(layer, c.maxX + 1, lx, ly, 3), expected)
                    << "layer pixel " << lx << ", " << ly;
            }
        }
    }
}

TEST_F(Layers, CaptureRectAtAndCaptureLayerFrameWriteWhereTheySay) {
    UseScreen(PixelFormat::Rgb16);
    const std::vector<uint8_t> screen = Pattern(320 * 200 * 2, 51);
    gfx::test::WriteVideoMemory(screen);
    const uint16_t h = ForeignHandle(1);
    const std::vector<uint8_t> before = Pattern(16384, 53);

    // Into the layer at (4, 2): the maxima become the far corner, the rows 4 + 3 + 1 long.
    WriteHandle(h, 0, before);
    CaptureRectAt(4, 2, static_cast<int16_t>(h), 10, 20, 13, 21);
    EXPECT_EQ(LayerWidth(static_cast<int16_t>(h)), 7);
    EXPECT_EQ(LayerHeight(static_cast<int16_t>(h)), 3);
    std::vector<uint8_t> layer = ReadHandle(h, 0, 16384);
    for (int ly = 0; ly <= 3; ++ly) {
        for (int lx = 0; lx <= 7; ++lx) {
            const bool written = lx >= 4 && ly >= 2;
            const uint32_t expected = written ? PixelOf(screen, 320, 10 + lx - 4, 20 + ly - 2, 2)
                                              : PixelOf(before, 8, lx, ly, 2);
            EXPECT_EQ(PixelOf(layer, 8, lx, ly, 2), expected) << lx << ", " << ly;
        }
    }

    // Frame 2 of a 16 x 16 layer is pixels 512 to 767, bytes 1,024 to 1,535.
    WriteHandle(h, 0, before);
    DefineLayer(static_cast<int16_t>(h), 15, 15, 0);
    gfx::SelectPage(0);
    CaptureLayerFrame(30, 40, static_cast<int16_t>(h), 2);
    EXPECT_EQ(LayerWidth(static_cast<int16_t>(h)), 15);
    layer = ReadHandle(h, 0, 16384);
    for (int i = 0; i < 8192; ++i) {
        const bool written = i >= 512 && i < 768;
        const int p = i - 512;
        const uint32_t expected = written ? PixelOf(screen, 320, 30 + p % 16, 40 + p / 16, 2)
                                          : PixelOf(before, 16, i % 16, i / 16, 2);
        ASSERT_EQ(PixelOf(layer, 16, i % 16, i / 16, 2), expected) << "pixel " << i;
    }

    // CaptureLayer takes the sizes' maxima from the origin, whatever their sign.
    CaptureLayer(-2, 4, static_cast<int16_t>(h));
    EXPECT_EQ(LayerWidth(static_cast<int16_t>(h)), 3);
    EXPECT_EQ(LayerHeight(static_cast<int16_t>(h)), 3);
    EXPECT_EQ(PixelOf(ReadHandle(h, 0, 32), 4, 3, 3, 2), PixelOf(screen, 320, 3, 3, 2));
}

TEST_F(Layers, CapturesStayInTheBlockAndRoundTripInEveryFormat) {
    InEveryFormat([&] {
        const size_t bytes = 320 * 200 * size_t{state.bytesPerPixel};
        const std::vector<uint8_t> screen = Pattern(bytes, 61);
        gfx::test::WriteVideoMemory(screen);

        // A whole screen into a block of one page fills the page and nothing else.
        const uint16_t small = ForeignHandle(1);
        const uint16_t next = ForeignHandle(1);
        const std::vector<uint8_t> untouched = Pattern(16384, 63);
        WriteHandle(next, 0, untouched);
        CaptureRect(0, 0, 319, 199, static_cast<int16_t>(small));
        EXPECT_EQ(ReadHandle(small, 0, 16384),
                  std::vector<uint8_t>(screen.begin(), screen.begin() + 16384));
        EXPECT_EQ(ReadHandle(next, 0, 16384), untouched);

        // Into a block that holds it, and back onto page 1: rows cross page ends (inside a pixel
        // at 3 bytes) and the screen's 64 KB banks.
        const uint16_t h = ForeignHandle(PagesFor(319, 199));
        CaptureRect(0, 0, 319, 199, static_cast<int16_t>(h));
        EXPECT_EQ(ReadHandle(h, 0, static_cast<uint32_t>(bytes)), screen);
        gfx::SelectPage(1);
        DrawLayer(0, 0, static_cast<int16_t>(h));
        const auto vram = gfx::test::Vram();
        const std::vector<uint8_t> page1(vram.begin() + static_cast<ptrdiff_t>(bytes),
                                         vram.begin() + static_cast<ptrdiff_t>(2 * bytes));
        std::vector<uint8_t> expected = screen;
        if (state.bytesPerPixel == 4) {
            for (size_t i = 3; i < bytes; i += 4) expected[i] = page1[i];  // top bytes aside
        }
        EXPECT_TRUE(page1 == expected);
    });
}

TEST_F(Layers, CapturingWhileALayerIsTheTargetReadsThatLayer) {
    UseScreen(PixelFormat::Rgb24);
    const uint16_t source = ForeignHandle(PagesFor(320, 200));
    const uint16_t copy = ForeignHandle(PagesFor(320, 200));
    DefineLayer(static_cast<int16_t>(source), 320, 200, 0);
    gfx::Clear(0x102030);
    gfx::FillBox(10, 100, 300, 190, 0xA0B0C0);
    gfx::DrawLine(0, 0, 320, 200, 0x405060, 0xFFFF);
    CaptureRect(0, 0, 320, 200, static_cast<int16_t>(copy));
    // The target is still the source layer, and drawing on it still works after the capture.
    gfx::PutPixel(0, 1, 0x778899);
    EXPECT_EQ(gfx::ReadPixel(0, 1), 0x778899u);
    EXPECT_EQ(gfx::ReadPixel(200, 150), 0xA0B0C0u);

    const uint32_t bytes = 321 * 201 * 3;
    std::vector<uint8_t> expected = ReadHandle(source, 0, bytes);
    expected[321 * 3] = 0x30, expected[321 * 3 + 1] = 0x20, expected[321 * 3 + 2] = 0x10;
    EXPECT_TRUE(ReadHandle(copy, 0, bytes) == expected);
}

TEST_F(Layers, ALayerDrawnIntoAnotherLayerLandsInItsPixels) {
    UseScreen(PixelFormat::Rgb24);
    const uint16_t from = ForeignHandle(PagesFor(99, 49)), to = ForeignHandle(PagesFor(320, 200));
    const std::vector<uint8_t> picture = Pattern(PagesFor(99, 49) * 16384u, 81);
    WriteHandle(from, 0, picture);
    DefineLayer(static_cast<int16_t>(from), 99, 49, 1);
    DefineLayer(static_cast<int16_t>(to), 320, 200, 0);
    gfx::Clear(0);
    DrawLayer(250, 180, static_cast<int16_t>(from));  // cut at the target layer's edges
    const std::vector<uint8_t> result = ReadHandle(to, 0, 321 * 201 * 3);
    for (int y = 0; y <= 200; ++y) {
        for (int x = 0; x <= 320; ++x) {
            const int lx = x - 250, ly = y - 180;
            const bool inside = lx >= 0 && lx <= 99 && ly >= 0 && ly <= 49;
            ASSERT_EQ(PixelOf(result, 321, x, y, 3), inside ? PixelOf(picture, 100, lx, ly, 3) : 0)
                << "pixel " << x << ", " << y;
        }
    }
}

TEST_F(Layers, ReadTargetRowClipsToTheTargetNotTheClip) {
    UseScreen(PixelFormat::Rgb16);
    const std::vector<uint8_t> screen = Pattern(320 * 200 * 2, 71);
    gfx::test::WriteVideoMemory(screen);
    gfx::SetClip(100, 100, 110, 110);
    struct Case {
        int16_t y, x1, x2;
        int firstWritten, lastWritten;  // destination pixels, -1: none
        int fromX;                      // screen x of destination pixel 0
    } cases[] = {
        {5, 10, 14, 0, 4, 10},    {5, 14, 10, 0, 4, 10},   {102, 300, 330, 0, 19, 300},
        {7, -3, 2, 3, 5, -3},     {-1, 0, 5, -1, -1, 0},   {200, 0, 5, -1, -1, 0},
        {9, 320, 330, -1, -1, 0}, {9, -20, -1, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.y << ", " << c.x1 << " - " << c.x2);
        std::vector<uint8_t> row(80, 0xEE);
        ReadTargetRow(c.y, c.x1, c.x2, row.data());
        for (int i = 0; i < 40; ++i) {
            const bool written = i >= c.firstWritten && i <= c.lastWritten;
            const uint32_t expected = written ? PixelOf(screen, 320, c.fromX + i, c.y, 2) : 0xEEEE;
            EXPECT_EQ(PixelOf(row, 40, i, 0, 2), expected) << "pixel " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The drawing core in a layer

void DrawTestScene() {
    gfx::SetTranslucency(0);
    gfx::Clear(gfx::MakeColor(20, 40, 60));
    gfx::FillBox(10, 10, 200, 120, gfx::MakeColor(200, 30, 90));
    gfx::DrawBox(5, 130, 310, 195, gfx::MakeColor(255, 255, 0));
    gfx::DrawLine(0, 199, 319, 0, gfx::MakeColor(0, 255, 0), 0xF0F0);
    gfx::DrawLine(0, 0, 319, 199, gfx::MakeColor(255, 255, 255), 0xFFFF);
    gfx::DrawCircle(250, 60, 45, gfx::MakeColor(0, 200, 255));
    gfx::FillCircle(80, 150, 40, gfx::MakeColor(120, 0, 200));
    gfx::PutPixel(319, 199, gfx::MakeColor(1, 2, 3));
    gfx::SelectRomFont(1);
    gfx::DrawText(20, 60, "Layers 123", gfx::MakeColor(255, 255, 255), gfx::kNoColor);
    gfx::DrawText(150, 170, "ok", gfx::MakeColor(0, 0, 0), gfx::MakeColor(200, 200, 200));
    // A sprite of 12 x 9 pixels with a stripe of one colour kept out by the key.
    std::vector<uint8_t> sprite(4 + 12 * 9 * state.bytesPerPixel);
    sprite[0] = 11, sprite[2] = 8;
    for (size_t i = 4; i < sprite.size(); ++i) sprite[i] = static_cast<uint8_t>(i * 13);
    gfx::PutSprite(290, 100, sprite.data());
    gfx::PutSprite(-4, 80, sprite.data());
    // Translucent drawing reads what is there.
    gfx::SetTranslucency(100);
    gfx::FillBox(50, 50, 280, 160, gfx::MakeColor(250, 250, 10));
    gfx::FillCircle(160, 100, 30, gfx::MakeColor(10, 250, 250));
    gfx::DrawLine(0, 100, 319, 100, gfx::MakeColor(255, 0, 0), 0xFFFF);
    gfx::SetTranslucency(0);
}

TEST_F(Layers, EveryDrawingOperationWorksInALayerAsOnAPage) {
    InEveryFormat([&] {
        gfx::SelectPage(0);
        DrawTestScene();
        const uint16_t h = ForeignHandle(PagesFor(319, 199));
        DefineLayer(static_cast<int16_t>(h), 319, 199, 0);
        DrawTestScene();
        gfx::SelectPage(1);
        DrawLayer(0, 0, static_cast<int16_t>(h));

        const size_t bytes = 320 * 200 * size_t{state.bytesPerPixel};
        const auto vram = gfx::test::Vram();
        int wrong = 0;
        for (int y = 0; y < 200 && wrong < 5; ++y) {
            for (int x = 0; x < 320 && wrong < 5; ++x) {
                const size_t at = (size_t{320} * y + x) * state.bytesPerPixel;
                for (size_t i = 0; i < state.bytesPerPixel; ++i) {
                    if (vram[at + i] != vram[bytes + at + i]) {
                        ++wrong;
                        ADD_FAILURE() << "pixel " << x << ", " << y;
                        break;
                    }
                }
            }
        }
        EXPECT_NE(gfx::test::VramPixel(100, 60), gfx::test::VramPixel(300, 5)) << "a scene";
    });
}

}  // namespace
}  // namespace ems::test
