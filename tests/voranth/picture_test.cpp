// The background picture: the shipped program, run headless, shows "blue.bmp" wherever no window
// covers it; a missing or broken picture ends the program with one clear message and status 1,
// without waiting for a key that a headless run never gets.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo_support.h"
#include "voranth/voranth.h"

namespace voranth {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

constexpr int kWidth = 320, kHeight = 200;

// An 8-bit component after the trip through a 5- or 6-bit field of the 16-bit mode and back.
int Through(int c, int bits) {
    const int v = c >> (8 - bits);
    return (v << (8 - bits)) | (v >> (2 * bits - 8));
}

// Runs the shipped program headless in `directory`, standard output and error into files; its
// exit status, or -1 when it did not end normally (a hang is cut off after 60 seconds).
int RunIn(const fs::path& directory, const std::string& options, const fs::path& out,
          const fs::path& err) {
    std::ostringstream command;
    command << "timeout 60 " << test::kProgram << " --headless --dir " << directory << " "
            << options << " >" << out << " 2>" << err;
    const int status = std::system(command.str().c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const fs::path& file) {
    return testing_support::ReadText(file);
}

TEST(ProgramPicture, ShowsTheBackgroundPictureWhereNoWindowCoversIt) {
    ASSERT_TRUE(fs::exists(test::kProgram)) << test::kProgram << ": build the voranth target";
    const std::vector<uint8_t> bmp = ReadFile(test::kDemoDirectory / "blue.bmp");
    ASSERT_EQ(bmp.size(), 54u + 3u * kWidth * kHeight) << "build the demo_files target";

    // The pointer rests in the top-left corner; the cursor's box there is not compared.
    const std::array<WindowRec, 4> windows = test::PlacementAt(0);
    test::ScratchDirectory scratch;
    const fs::path script = scratch.path / "session.txt", shot = scratch.path / "screen.ppm";
    std::ofstream(script) << "1 0 0 0\n6 0 0 2\n";
    std::ostringstream options;
    options << "--clock 0 --script " << script << " --shot 3:" << shot;
    ASSERT_EQ(
        RunIn(test::kDemoDirectory, options.str(), scratch.path / "out", scratch.path / "err"), 0)
        << ReadText(scratch.path / "err");

    const std::vector<uint8_t> image = ReadFile(shot);
    const std::string header = "P6\n320 200\n255\n";
    ASSERT_EQ(image.size(), header.size() + 3u * kWidth * kHeight);
    int compared = 0, wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            bool covered = x < 24 && y < 24;  // the cursor
            for (const WindowRec& w : windows) covered = covered || test::Inside(w, x, y);
            if (covered) continue;
            // The file's rows run bottom to top, blue, green, red.
            const uint8_t* p = &bmp[54 + 3 * (static_cast<size_t>(kHeight - 1 - y) * kWidth + x)];
            const uint8_t* s = &image[header.size() + 3 * (static_cast<size_t>(y) * kWidth + x)];
            const bool same =
                s[0] == Through(p[2], 5) && s[1] == Through(p[1], 6) && s[2] == Through(p[0], 5);
            ++compared;
            if (!same && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << " shows " << int(s[0]) << ","
                              << int(s[1]) << "," << int(s[2]) << ", the picture " << int(p[2])
                              << "," << int(p[1]) << "," << int(p[0]);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(compared, 5000) << "too little background left uncovered to compare";
}

TEST(ProgramPicture, MissingOrBrokenPictureEndsWithOneMessage) {
    ASSERT_TRUE(fs::exists(test::kProgram)) << test::kProgram << ": build the voranth target";
    struct Case {
        const char* what;
        std::vector<uint8_t> picture;  // empty: no file
        const char* message;           // on standard error, with the program's name
    } cases[] = {
        {"missing", {}, "voranth: Run-time error: File not found: blue.bmp\n"},
        {"not a BMP", {'h', 'e', 'l', 'l', 'o'}, "voranth: Unknown type.\n"},
        {"empty", {0}, "voranth: Unknown type.\n"},
    };
    for (const Case& c : cases) {
        test::ScratchDirectory scratch;
        fs::copy_file(test::kDemoDirectory / "hylas.fnt", scratch.path / "hylas.fnt");
        if (!c.picture.empty()) {
            std::vector<uint8_t> bytes = c.picture;
            if (bytes.size() == 1) bytes.clear();  // the empty file
            scratch.Write("blue.bmp", bytes);
        }
        // Outside the DOS directory, so that the check that nothing is created sees only it.
        test::ScratchDirectory logs;
        const fs::path logOut = logs.path / "out.txt", logErr = logs.path / "err.txt";
        EXPECT_EQ(RunIn(scratch.path, "--clock 0", logOut, logErr), 1) << c.what;
        EXPECT_EQ(ReadText(logErr), c.message) << c.what;
        EXPECT_EQ(ReadText(logOut), "") << c.what << ": standard output is the program's own";
        EXPECT_EQ(fs::exists(scratch.path / "blue.bmp"), !c.picture.empty())
            << c.what << ": reading created a file";
    }
}

}  // namespace
}  // namespace voranth
