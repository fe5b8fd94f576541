// The font loader: a font file from the DOS current directory becomes the current font.

#include "fonts/fonts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "platform/platform.h"
#include "toolkit_support.h"

namespace fonts {
namespace {

class LoadFontTest : public toolkit::test::DosDirectoryTest {
protected:
    // A font file of the given size whose glyph bytes are `fill`.
    static std::vector<uint8_t> Font(uint8_t width, uint8_t height, uint8_t fill) {
        return toolkit::test::FontFileBytes(width, height,
                                            std::vector<uint8_t>(256u * height, fill));
    }

    // The handle of the last DOS read (function 3Fh) in the call log.
    static uint16_t LastReadHandle() {
        uint16_t handle = 0;
        for (const auto& call : platform::CallLog()) {
            if (call.vector == 0x21 && (call.function >> 8) == 0x3F)
                handle = static_cast<uint16_t>(call.args[0]);
        }
        return handle;
    }
};

TEST_F(LoadFontTest, ReadsTheFileAndClosesIt) {
    std::vector<uint8_t> file = Font(8, 14, 0);
    for (size_t i = 4; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i);
    WriteFile("title.fnt", file);
    LoadFont("title.fnt");
    EXPECT_EQ(gfx::state.glyphWidth, 8);
    EXPECT_EQ(gfx::state.glyphHeight, 14);
    ASSERT_NE(gfx::state.fontTable, nullptr);
    for (size_t i = 4; i < file.size(); ++i) ASSERT_EQ(gfx::state.fontTable[i - 4], file[i]) << i;

    const uint16_t handle = LastReadHandle();
    ASSERT_NE(handle, 0);
    uint8_t byte = 0;
    EXPECT_TRUE(platform::DosRead(handle, &byte, 1).carry) << "the file is closed again";
}

TEST_F(LoadFontTest, AShortFileLeavesTheRestOfTheBufferAsItWas) {
    WriteFile("full.fnt", Font(8, 8, 0xAA));
    WriteFile("short.fnt", {8, 0, 16, 0, 0x11, 0x22});
    LoadFont("full.fnt");
    LoadFont("short.fnt");
    EXPECT_EQ(gfx::state.glyphHeight, 16) << "the words are used as found";
    EXPECT_EQ(gfx::state.fontTable[0], 0x11);
    EXPECT_EQ(gfx::state.fontTable[1], 0x22);
    EXPECT_EQ(gfx::state.fontTable[2], 0xAA);
    EXPECT_EQ(gfx::state.fontTable[2047], 0xAA);
}

// A missing font is the run-time error "File not found", and no empty file is left behind.
TEST_F(LoadFontTest, AMissingFileEndsTheProgram) {
    testing::internal::CaptureStderr();
    try {
        LoadFont("hylas.fnt");
        ADD_FAILURE() << "LoadFont returned";
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, 1);
    }
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("File not found"), std::string::npos) << report;
    EXPECT_FALSE(std::filesystem::exists(directory / "hylas.fnt"));
    EXPECT_TRUE(std::filesystem::is_empty(directory));
}

}  // namespace
}  // namespace fonts
