// The glyph compiler, run as the build runs it: a font file from text art, and one clear line
// for each kind of bad input.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

// Each test writes text art into a scratch directory, runs the built glyphc on it through the
// shell, and checks the exit status together with the font file or the text on stderr. SetUp ends
// a test before its body runs when programs cannot be started, the binary is absent or no
// directory could be made. Write returns the full name that goes both on the command line and into
// the expected messages.
class Glyphc : public ::testing::Test {
protected:
    testing_support::ScratchDirectory scratch;
    const fs::path& dir = scratch.path;
    const std::string binary = VORANTH_TOOLS_DIR "/glyphc";

    void SetUp() override {
        if (!testing_support::kRunsPrograms) GTEST_SKIP() << "this build starts no programs";
        ASSERT_TRUE(fs::exists(binary)) << binary << " is missing: build the glyphc target";
        // ScratchDirectory leaves its path empty when mkdtemp fails; names joined to an empty path
        // would be relative and land in the working directory.
        ASSERT_FALSE(dir.empty());
    }

    std::string Write(const std::string& name, const std::string& text) {
        return scratch.Write(name, text);
    }
    static std::string Read(const fs::path& file) { return testing_support::ReadText(file); }
    // Runs glyphc with the arguments; returns its exit status and leaves stderr in `err`.
    int Run(const std::string& args, std::string& err) {
        const fs::path errFile = dir / "stderr.txt";
        // The shell splits this line at blanks and nothing is quoted, so the binary's path and the
        // file names in args must hold no blanks or shell characters. The redirection truncates
        // stderr.txt, so err holds the text of this run alone.
        const int status =
            std::system((binary + " " + args + " >/dev/null 2>" + errFile.string()).c_str());
        err = Read(errFile);
        // std::system returns a wait status, from which the exit code must be unpacked. An
        // abnormal end gives -1, which matches neither the 0 nor the 1 the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(Glyphc, FontFileHoldsSizeAndGlyphRows) {
    const std::string art = Write("font.txt",
                                  "; a 3 x 2 font\n"
                                  "size 3x2\n"
                                  "char 'A'\n"
                                  "#.#\n"
                                  ".#.\n"
                                  "char 066\n"  // decimal: a leading 0 is no octal prefix
                                  "###\n"
                                  "..#\n"
                                  "char 0xFF\n"
                                  "#..\n"
                                  "...\n");
    const fs::path out = dir / "font.fnt";
    std::string err;
    ASSERT_EQ(Run("--fnt " + out.string() + " " + art, err), 0) << err;
    const std::string bytes = Read(out);
    ASSERT_EQ(bytes.size(), 4u + 256 * 2);
    std::vector<uint8_t> expected(4 + 256 * 2, 0);
    expected[0] = 3;  // width, then height, 16-bit little-endian each
    expected[2] = 2;
    // The leftmost pixel goes into bit 7: "#.#" is 1010 0000, or 0xA0, and ".#." is 0x40.
    const struct {
        int code;
        uint8_t rows[2];
    } glyphs[] = {{65, {0xA0, 0x40}}, {66, {0xE0, 0x20}}, {255, {0x80, 0x00}}};
    for (const auto& g : glyphs) {
        expected[4 + g.code * 2] = g.rows[0];
        expected[4 + g.code * 2 + 1] = g.rows[1];
    }
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
}

TEST_F(Glyphc, BadInputGivesOneLineWithItsPlace) {
    const struct Case {
        const char* art;
        const char* message;  // follows "glyphc: FILE:"
    } cases[] = {
        {"size 8x\n", "1: size wants WxH"},
        {"size eight\n", "1: size wants WxH"},
        {"size 9x8\n", "1: glyphs are 1 to 8 wide and 1 to 16 high"},
        {"size 8x8\nsize 8x8\n", "2: size given twice"},
        {"char 1\n", "1: size must come first"},
        {"size 2x1\nchar zz\n", "2: bad character code 'zz'"},
        {"size 2x1\nchar\n", "2: bad character code ''"},
        {"size 2x1\nchar 99999999999\n", "2: bad character code '99999999999'"},
        {"size 2x1\nchar 256\n", "2: character code out of range"},
        {"size 2x1\nchar 1\n#.\nchar 1\n", "4: character drawn twice"},
        {"size 2x1\n##\n", "2: glyph row before any 'char' line"},
        {"size 2x1\nchar 1\n#x\n", "3: rows hold only '#' and '.'"},
        {"size 2x1\nchar 1\n###\n", "3: row is not as wide as the font"},
        {"size 2x2\nchar 1\n##\n", "3: last glyph has too few rows"},
        {"; nothing\n", "1: no size line"},
    };
    for (const Case& c : cases) {
        const std::string art = Write("bad.txt", c.art);
        std::string err;
        EXPECT_EQ(Run("--fnt " + (dir / "bad.fnt").string() + " " + art, err), 1) << c.art;
        // The whole of stderr is compared, so a second message would fail the case too.
        EXPECT_EQ(err, "glyphc: " + art + ":" + c.message + "\n") << c.art;
    }
    std::string err;
    // A file that cannot be opened has no line to point at, so its message carries the name alone.
    EXPECT_EQ(Run("--fnt " + (dir / "x.fnt").string() + " " + (dir / "none.txt").string(), err), 1);
    EXPECT_EQ(err, "glyphc: cannot open " + (dir / "none.txt").string() + "\n");
    EXPECT_EQ(Run("--rom " + (dir / "x.cpp").string() + " " + Write("one.txt", "size 8x8\n"), err),
              1);
    EXPECT_EQ(err, "glyphc: --rom takes the 8x8 and 8x16 art\n");
}

}  // namespace
