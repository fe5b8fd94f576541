// The title font file the build writes for the demonstration, checked byte by byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace fonts {
namespace {

class HylasFontFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(VORANTH_BINARY_DIR "/demo/hylas.fnt", std::ios::binary);
        ASSERT_TRUE(in) << "hylas.fnt not built (target demo_files)";
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes.size(), 4u);
        width = bytes[0] | bytes[1] << 8;
        height = bytes[2] | bytes[3] << 8;
    }

    const uint8_t* Glyph(int code) const { return bytes.data() + 4 + code * height; }

    bool Blank(int code) const {
        for (int r = 0; r < height; ++r) {
            if (Glyph(code)[r] != 0) return false;
        }
        return true;
    }

    std::vector<uint8_t> bytes;
    int width = 0;
    int height = 0;
};

TEST_F(HylasFontFile, HeaderMatchesTheGlyphTable) {
    EXPECT_EQ(width, 8);
    EXPECT_GE(height, 1);
    EXPECT_LE(height, 16);  // 256 glyphs must fit the 4100-byte font buffer
    EXPECT_EQ(bytes.size(), 4u + 256u * height);
}

TEST_F(HylasFontFile, PrintableAsciiIsDrawnAndDistinct) {
    ASSERT_EQ(bytes.size(), 4u + 256u * height);
    EXPECT_TRUE(Blank(' '));
    for (int c = 33; c <= 126; ++c) {
        EXPECT_FALSE(Blank(c)) << "'" << char(c) << "' has no pixels";
        for (int other = 33; other < c; ++other) {
            EXPECT_NE(std::memcmp(Glyph(c), Glyph(other), height), 0)
                << "'" << char(c) << "' looks like '" << char(other) << "'";
        }
        // Titles run glyph against glyph: the last column stays clear as letter spacing.
        for (int r = 0; r < height; ++r) {
            EXPECT_EQ(Glyph(c)[r] & 0x01, 0) << "'" << char(c) << "' touches column 7";
        }
    }
}

}  // namespace
}  // namespace fonts
