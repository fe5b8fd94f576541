#pragma once
// ImageMagick at test time: it writes the test pictures in formats of its own choosing and
// decodes them, as a reference the readers' pixels are compared with.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/support.h"
#include "scratch.h"

namespace import::test {

inline bool HaveConvert() {
    static const bool found =
        testing_support::kRunsPrograms && std::system("convert -version >/dev/null 2>&1") == 0;
    return found;
}

// Runs `convert` with the arguments (a shell word list); true when it succeeded.
inline bool Convert(const std::string& arguments) {
    const int status = std::system(("convert " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ImageMagick's decode of a picture as 00RRGGBBh pixels, row by row; false unless it holds
// exactly width x height pixels. `options` come after the file's name (-auto-orient: the rows
// turned as the file's origin says, which ImageMagick otherwise only records).
inline bool DecodeRgb(const std::string& file, int width, int height, std::vector<uint32_t>& pixels,
                      const std::string& options = "") {
    const std::string raw = file + ".rgb";
    if (!Convert(file + "[0] " + options + " +repage -depth 8 rgb:" + raw)) return false;
    const std::vector<uint8_t> bytes = testing_support::ReadBytes(raw);
    std::filesystem::remove(raw);
    if (bytes.size() != static_cast<size_t>(width) * height * 3) return false;
    pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] =
            uint32_t{bytes[3 * i]} << 16 | uint32_t{bytes[3 * i + 1]} << 8 | bytes[3 * i + 2];
    }
    return true;
}

// Has ImageMagick write `file` as `options` say, runs `import` and expects the top-left width x
// height pixels of the screen to be ImageMagick's own decode of the file (the first three wrong
// pixels named); `what` names the case in every failure.
template <typename Import>
void ExpectImportedAsImageMagickDecodes(const char* what, const std::string& options,
                                        const std::string& file, int width, int height,
                                        Import import, const std::string& decodeOptions = "") {
    ASSERT_TRUE(Convert(options + " " + file)) << what;
    std::vector<uint32_t> expected;
    ASSERT_TRUE(DecodeRgb(file, width, height, expected, decodeOptions)) << what;
    import();
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (gfx::test::VramPixel(x, y) != expected[static_cast<size_t>(y * width + x)] &&
                ++wrong <= 3) {
                ADD_FAILURE() << what << " at " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

}  // namespace import::test
