// The block walker's boundary cases, checked on its results directly: the drawing routines that
// use it draw the same pixels along a slower path when it errs, so only these tests see it.

#include "gfx/blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

namespace gfx {
namespace {

struct StraddleCase {
    uint64_t linear;
    uint32_t size;
    uint32_t blockBytes;
    bool straddles;
};

TEST(BlocksTest, StraddlesBlockOnlyWhenTheLastByteIsInTheNextBlock) {
    const StraddleCase cases[] = {
        {0xFFFD, 3, kBlockBytes, false},   // ends exactly at the block end
        {0xFFFE, 3, kBlockBytes, true},    // one byte in the next block
        {0xFFFF, 3, kBlockBytes, true},    // two bytes in the next block
        {0x10000, 3, kBlockBytes, false},  // starts the next block
        {0x1FFFC, 4, kBlockBytes, false},  // a 4-byte pixel filling the block's last word
        {0x3FFF, 1, 0x4000, false},        // the last byte of a 16 KB page
        {0x3FFE, 3, 0x4000, true},
        {0, kBlockBytes, kBlockBytes, false},  // a row filling the block exactly
        {1, kBlockBytes, kBlockBytes, true},
        {0x2FFFF, 0, kBlockBytes, false},  // nothing to lie across
    };
    for (const StraddleCase& c : cases) {
        EXPECT_EQ(StraddlesBlock(c.linear, c.size, c.blockBytes), c.straddles)
            << "at " << std::hex << c.linear << ", " << std::dec << c.size << " bytes";
    }
}

struct RowsCase {
    uint32_t offset, rowBytes, pitch, rows, blockBytes;
    uint32_t inBlock;
};

TEST(BlocksTest, RowsInBlockCountsTheRowsThatLieWhole) {
    const RowsCase cases[] = {
        // Rows exactly filling the block: 256 rows of 256 bytes.
        {0, 256, 256, 300, kBlockBytes, 256},
        {0, 256, 256, 256, kBlockBytes, 256},
        {0, 256, 256, 100, kBlockBytes, 100},  // fewer rows asked for than fit
        // The last row ends exactly at the block end, with a gap between rows.
        {536, 1000, 1000, 100, kBlockBytes, 65},  // row 64 ends exactly at the block end
        {537, 1000, 1000, 100, kBlockBytes, 64},
        {0xFFFF - 99, 100, 1000, 5, kBlockBytes, 1},  // first row ends exactly at the end
        {0xFFFF - 98, 100, 1000, 5, kBlockBytes, 0},  // the first row crosses the end
        {0xFF00, 0x100, 0x100, 3, kBlockBytes, 1},
        {0xFF01, 0x100, 0x100, 3, kBlockBytes, 0},
        // Pitch 0: every row in place, all of them inside when the first is.
        {0x8000, 16, 0, 40, kBlockBytes, 40},
        {0xFFF8, 16, 0, 40, kBlockBytes, 0},
        {0, 0, 0, 7, kBlockBytes, 7},
        // No rows.
        {0, 16, 16, 0, kBlockBytes, 0},
        // A 16 KB page: 0x4000 / 0x1000 rows.
        {0, 0x1000, 0x1000, 9, 0x4000, 4},
        {0x0FFF, 0x1000, 0x1000, 9, 0x4000, 3},
    };
    for (const RowsCase& c : cases) {
        EXPECT_EQ(RowsInBlock(c.offset, c.rowBytes, c.pitch, c.rows, c.blockBytes), c.inBlock)
            << "offset " << c.offset << ", " << c.rowBytes << " bytes a row, pitch " << c.pitch
            << ", " << c.rows << " rows";
    }
}

TEST(BlocksTest, PiecesEndAtEachBlockEnd) {
    using Piece = std::tuple<uint64_t, uint64_t, uint64_t>;  // linear, bytes before, length
    struct Case {
        uint64_t linear, bytes;
        uint32_t blockBytes;
        std::vector<Piece> pieces;
    };
    const Case cases[] = {
        {0xFFF0, 0x10, kBlockBytes, {{0xFFF0, 0, 0x10}}},  // ends exactly at the block end
        {0xFFF0, 0x11, kBlockBytes, {{0xFFF0, 0, 0x10}, {0x10000, 0x10, 1}}},
        {0x3FFF,
         0x8002,
         0x4000,
         {{0x3FFF, 0, 1}, {0x4000, 1, 0x4000}, {0x8000, 0x4001, 0x4000}, {0xC000, 0x8001, 1}}},
        {0x12345, 0, kBlockBytes, {}},
    };
    for (const Case& c : cases) {
        std::vector<Piece> seen;
        EXPECT_TRUE(ForEachPiece(
            c.linear, c.bytes, c.blockBytes,
            [&](uint64_t at, uint64_t done, uint64_t n) { seen.emplace_back(at, done, n); }));
        EXPECT_EQ(seen, c.pieces) << "from " << std::hex << c.linear;
    }
}

TEST(BlocksTest, PixelRunsSetApartThePixelAcrossABlockEnd) {
    // (linear, first, n) for a run; (linear, index, 0) for a pixel across the end.
    using Step = std::tuple<uint64_t, uint32_t, uint32_t>;
    struct Case {
        uint64_t linear;
        uint32_t count, size;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {0xFFF4, 4, 3, {{0xFFF4, 0, 4}}},                   // the last pixel ends at FFFFh
        {0xFFF4, 5, 3, {{0xFFF4, 0, 4}, {0x10000, 4, 1}}},  // the next starts the next block
        {0xFFF5, 5, 3, {{0xFFF5, 0, 3}, {0xFFFE, 3, 0}, {0x10001, 4, 1}}},
        {0xFFFF, 2, 3, {{0xFFFF, 0, 0}, {0x10002, 1, 1}}},
        {0xFFF8, 4, 4, {{0xFFF8, 0, 2}, {0x10000, 2, 2}}},  // 4-byte pixels never straddle
    };
    for (const Case& c : cases) {
        std::vector<Step> seen;
        EXPECT_TRUE(ForEachPixelRun(
            c.linear, c.count, c.size, kBlockBytes,
            [&](uint64_t at, uint32_t first, uint32_t n) { seen.emplace_back(at, first, n); },
            [&](uint64_t at, uint32_t index) { seen.emplace_back(at, index, 0); }));
        EXPECT_EQ(seen, c.steps) << "from " << std::hex << c.linear;
    }
}

TEST(BlocksTest, RowBandsKeepWholeRowsInOneBlock) {
    // (linear, index, rows) for a band; (linear, index, 0) for a row across a block end.
    using Step = std::tuple<uint64_t, uint32_t, uint32_t>;
    struct Case {
        uint64_t linear;
        uint32_t rowBytes, pitch, rows;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // Rows of 0x100 bytes 0x100 apart fill the block exactly and go on in the next.
        {0, 0x100, 0x100, 0x102, {{0, 0, 0x100}, {0x10000, 0x100, 2}}},
        // Row 1 crosses the end: a band of one, the crossing row, then the next block's rows.
        {0xFF00, 0x80, 0xC0, 4, {{0xFF00, 0, 1}, {0xFFC0, 1, 0}, {0x10080, 2, 2}}},
        // The first row crosses the end.
        {0xFFFF, 2, 0x10, 2, {{0xFFFF, 0, 0}, {0x1000F, 1, 1}}},
        // Pitch 0: all rows one band, or every row a crossing of its own.
        {0x100, 8, 0, 3, {{0x100, 0, 3}}},
        {0xFFFC, 8, 0, 2, {{0xFFFC, 0, 0}, {0xFFFC, 1, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<Step> seen;
        EXPECT_TRUE(ForEachRowBand(
            c.linear, c.rowBytes, c.pitch, c.rows, kBlockBytes,
            [&](uint64_t at, uint32_t index, uint32_t n) { seen.emplace_back(at, index, n); },
            [&](uint64_t at, uint32_t index) { seen.emplace_back(at, index, 0); }));
        EXPECT_EQ(seen, c.steps) << "from " << std::hex << c.linear;
    }
}

TEST(BlocksTest, ACallbackReturningFalseEndsTheWalk) {
    int pieces = 0;
    EXPECT_FALSE(ForEachPiece(0, 3 * kBlockBytes, kBlockBytes,
                              [&](uint64_t, uint64_t, uint64_t) { return ++pieces < 2; }));
    EXPECT_EQ(pieces, 2);

    int bands = 0, crossings = 0;
    EXPECT_FALSE(ForEachRowBand(
        0xFF00, 0x80, 0xC0, 4, kBlockBytes, [&](uint64_t, uint32_t, uint32_t) { ++bands; },
        [&](uint64_t, uint32_t) {
            ++crossings;
            return false;
        }));
    EXPECT_EQ(bands, 1);
    EXPECT_EQ(crossings, 1);
}

TEST(BlocksTest, ABlockWindowMapsOnlyWhenTheBlockChanges) {
    // Blocks of 16 bytes, shown alternately in one of two frames.
    constexpr uint32_t kBytes = 16;
    std::vector<uint32_t> mapped;
    uint8_t frames[2][kBytes] = {};
    const auto map = [&](uint32_t block) {
        mapped.push_back(block);
        return frames[mapped.size() % 2];
    };
    BlockWindow<uint8_t> window;
    EXPECT_EQ(window.At(0x25, map, kBytes), frames[1] + 5);
    EXPECT_EQ(window.At(0x2F, map, kBytes), frames[1] + 15);  // the same block: no map
    EXPECT_EQ(window.At(0x30, map, kBytes), frames[0]);
    window.Forget();
    EXPECT_EQ(window.At(0x31, map, kBytes), frames[1] + 1);  // forgotten: mapped again
    EXPECT_EQ(mapped, (std::vector<uint32_t>{2, 3, 3}));
}

}  // namespace
}  // namespace gfx
