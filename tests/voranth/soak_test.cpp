// The soak: the shipped program run headless with the pointer dragging windows for many frames
// holds its memory flat. The test-sized run is 10,000 frames; VORANTH_SOAK_FRAMES asks for more
// (fuzz/run --soak runs 1,000,000).

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo_support.h"

namespace voranth {
namespace {

namespace fs = std::filesystem;

// Runs the shipped program with these options and returns its peak resident memory in KB, or
// -1 when it did not stop with `status`.
long PeakKilobytes(const std::vector<std::string>& options, int status) {
    std::vector<std::string> words = {test::kProgram.string(), "--headless", "--dir",
                                      test::kDemoDirectory.string()};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &wstatus, 0, &usage) != child) return -1;
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != status) return -1;
    return usage.ru_maxrss;
}

TEST(Soak, DraggingWindowsForManyFramesHoldsMemoryFlat) {
    ASSERT_TRUE(fs::exists(test::kProgram)) << test::kProgram << ": build the voranth target";
    long frames = 10000;
    if (const char* asked = std::getenv("VORANTH_SOAK_FRAMES")) frames = std::atol(asked);
    ASSERT_GE(frames, 1000);

    // Press on the first window, drag it round a loop, let go and take hold again every 400
    // frames, with a pointer report every other frame.
    const WindowRec held = test::PlacementAt(0)[0];
    test::ScratchDirectory scratch;
    const fs::path script = scratch.path / "soak.txt";
    {
        std::ofstream out(script);
        const double cx = held.x + held.width / 2.0, cy = held.y + held.height / 2.0;
        for (long f = 1; f <= frames; f += 2) {
            const double t = f / 150.0;
            const int x = static_cast<int>(std::lround(cx + 90 * std::sin(t)));
            const int y = static_cast<int>(std::lround(cy + 60 * std::sin(2 * t)));
            out << f << ' ' << x << ' ' << y << ' ' << (f % 400 < 2 ? 0 : 1) << '\n';
        }
    }
    // The same script for both runs, so that only the frames differ.
    const std::vector<std::string> common = {"--clock", "0", "--script", script.string()};
    auto run = [&common](long flips, std::vector<std::string> more) {
        std::vector<std::string> options = common;
        options.push_back("--max-flips");
        options.push_back(std::to_string(flips));
        options.insert(options.end(), more.begin(), more.end());
        return PeakKilobytes(options, 2);  // stopped by --max-flips
    };
    const fs::path first = scratch.path / "first.ppm", last = scratch.path / "last.ppm";
    const long shortRun = run(frames / 10, {});
    const long longRun = run(frames, {"--shot", "1:" + first.string(), "--shot",
                                      std::to_string(frames) + ":" + last.string()});
    ASSERT_GT(shortRun, 0) << "the short run failed";
    ASSERT_GT(longRun, 0) << "the long run failed";
    // The session ran its course: the last frame is not the first (pointer and window moved).
    const std::vector<uint8_t> firstImage = test::ReadFile(first), lastImage = test::ReadFile(last);
    ASSERT_FALSE(firstImage.empty());
    EXPECT_EQ(firstImage.size(), lastImage.size());
    EXPECT_NE(firstImage, lastImage) << "the last frame is the first";
    RecordProperty("peak_kb_short", std::to_string(shortRun));
    RecordProperty("peak_kb_long", std::to_string(longRun));
    std::printf("peak resident memory: %ld KB after %ld frames, %ld KB after %ld\n", shortRun,
                frames / 10, longRun, frames);
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the shadow memory and the quarantine of freed blocks dwarf the
    // program's own; the runs above still ended normally, and with no leak reported.
    return;
#endif
    EXPECT_LT(longRun, 96 * 1024) << "the program needs about 30 MB";
    EXPECT_LT(longRun - shortRun, 4 * 1024) << "memory grows with the frames";
}

}  // namespace
}  // namespace voranth
