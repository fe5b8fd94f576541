// The demonstration program run as it is shipped: headless, with an input script, its video
// memory dumped and its screen saved at given page flips.

#include <gtest/gtest.h>

#include <cmath>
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
using test::Inside;
using test::ReadFile;

constexpr int kWidth = 320, kHeight = 200;
constexpr uint32_t kVideoMemoryKB = 512;  // four pages of 320 x 200 x 16: the ID map on page 3
constexpr size_t kPageBytes = 640 * 200;

// The ID map for a window table and a stacking order: each pixel the number of the topmost
// window covering it, 0 elsewhere.
std::vector<uint16_t> ExpectedIdMap(const std::array<WindowRec, 4>& windows,
                                    const std::array<int16_t, 4>& order) {
    std::vector<uint16_t> map(kWidth * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (const int16_t n : order) {
                if (Inside(windows[static_cast<size_t>(n - 1)], x, y))
                    map[y * kWidth + x] = static_cast<uint16_t>(n);
            }
        }
    }
    return map;
}

// Compares page 3 of a video-memory dump with an ID map.
void ExpectIdMapPage(const std::vector<uint8_t>& dump, const std::vector<uint16_t>& expected,
                     const char* when) {
    ASSERT_EQ(dump.size(), kVideoMemoryKB * 1024) << when;
    const size_t base = 3 * kPageBytes;
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const size_t at = base + static_cast<size_t>(y) * 640 + static_cast<size_t>(x) * 2;
            const uint16_t value = static_cast<uint16_t>(dump[at] | (dump[at + 1] << 8));
            if (value != expected[y * kWidth + x] && ++wrong <= 5) {
                ADD_FAILURE() << when << ": ID map at " << x << "," << y << " holds " << value
                              << ", expected " << expected[y * kWidth + x];
            }
        }
    }
    EXPECT_EQ(wrong, 0) << when;
}

// A press over a lower window raises it, and the right click ends the program normally.
TEST(ProgramRun, APressRaisesALowerWindowAndTheRightClickEnds) {
    ASSERT_TRUE(fs::exists(test::kProgram)) << test::kProgram << ": build the voranth target";
    ASSERT_TRUE(fs::exists(test::kDemoDirectory / "hylas.fnt")) << "build the demo_files target";

    // The placement the program makes at clock 0, and a point whose topmost window is a lower
    // one, preferably the bottom window.
    const std::array<WindowRec, 4> start = test::PlacementAt(0);
    const std::array<int16_t, 4> startOrder = {1, 2, 3, 4};
    const std::vector<uint16_t> startMap = ExpectedIdMap(start, startOrder);
    int px = -1, py = -1, picked = 0;
    for (int want = 1; want <= 3 && picked == 0; ++want) {
        for (int i = 0; i < kWidth * kHeight && picked == 0; ++i) {
            if (startMap[i] == want) picked = want, px = i % kWidth, py = i / kWidth;
        }
    }
    ASSERT_GT(picked, 0) << "window 4 covers every other window at clock 0";

    test::ScratchDirectory scratch;
    const fs::path script = scratch.path / "session.txt";
    {
        std::ofstream out(script);
        out << "1 " << px << " " << py << " 0\n"   // frame 2: at rest over the point
            << "2 " << px << " " << py << " 1\n"   // frame 3: the press
            << "3 " << px << " " << py << " 0\n"   // frame 4: released
            << "4 " << px << " " << py << " 2\n";  // frame 5: the right click, the last frame
    }
    const fs::path before = scratch.path / "before.vram", after = scratch.path / "after.vram";
    const fs::path shot = scratch.path / "last.ppm", never = scratch.path / "never.ppm";
    const fs::path first = scratch.path / "first.ppm";
    const fs::path errors = scratch.path / "stderr.txt";
    std::ostringstream options;
    options << "--clock 0 --vram " << kVideoMemoryKB << " --script " << script
            << " --dump-vram 2:" << before << " --dump-vram 4:" << after << " --shot 1:" << first
            << " --shot 5:" << shot << " --shot 6:" << never << " 2>" << errors;
    const int status = test::RunShippedProgram(options.str());
    const std::vector<uint8_t> report = ReadFile(errors);
    const std::string reportText(report.begin(), report.end());
    EXPECT_EQ(status, 0) << options.str() << "\n" << reportText;
    EXPECT_EQ(reportText.find("error"), std::string::npos) << reportText;

    // Before the press: the order at start.
    ExpectIdMapPage(ReadFile(before), startMap, "before the press");

    // After it: the picked window has changed places with window 4 and is centred on the point.
    std::array<WindowRec, 4> raised = start;
    WindowRec& top = raised[static_cast<size_t>(picked - 1)];
    top.x = static_cast<int16_t>(std::nearbyint(px - top.width / 2.0));
    top.y = static_cast<int16_t>(std::nearbyint(py - top.height / 2.0));
    std::array<int16_t, 4> raisedOrder = startOrder;
    raisedOrder[static_cast<size_t>(picked - 1)] = 4;
    raisedOrder[3] = static_cast<int16_t>(picked);
    const std::vector<uint16_t> raisedMap = ExpectedIdMap(raised, raisedOrder);
    ExpectIdMapPage(ReadFile(after), raisedMap, "after the press");
    EXPECT_EQ(raisedMap[py * kWidth + px], picked);

    // The last frame was saved, and nothing after it: the program ended after that frame.
    const std::vector<uint8_t> image = ReadFile(shot);
    const std::string header = "P6\n320 200\n255\n";
    ASSERT_GE(image.size(), header.size() + 3u * kWidth * kHeight);
    ASSERT_EQ(std::string(image.begin(), image.begin() + header.size()), header);
    EXPECT_FALSE(fs::exists(never)) << "a page flip after the right click";
    // A point no window covers, in the first frame and the last (away from the cursor at the
    // pointer), shows the background layer: the same pixel in both frames.
    const std::vector<uint8_t> firstImage = ReadFile(first);
    ASSERT_EQ(firstImage.size(), image.size());
    int free = -1;
    for (int i = 0; i < kWidth * kHeight && free < 0; ++i) {
        const int x = i % kWidth, y = i / kWidth;
        const bool cursor = x >= px && x < px + 16 && y >= py && y < py + 16;
        if (raisedMap[i] == 0 && startMap[i] == 0 && !cursor) free = i;
    }
    ASSERT_GE(free, 0);
    const size_t at = header.size() + 3 * static_cast<size_t>(free);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(image[at + i], firstImage[at + i])
            << "at " << free % kWidth << "," << free / kWidth << ", channel " << i;
    }
}

// Without a VESA BIOS the program says so on the text screen, instead of looking for a mode.
TEST(ProgramRun, WithoutVesaSaysSo) {
    test::ScratchDirectory scratch;
    const fs::path output = scratch.path / "stdout.txt", errors = scratch.path / "stderr.txt";
    std::ostringstream options;
    options << "--no-vesa --max-flips 5 >" << output << " 2>" << errors;
    const int status = test::RunShippedProgram(options.str());
    EXPECT_EQ(status, 1);
    const std::vector<uint8_t> out = ReadFile(output), err = ReadFile(errors);
    EXPECT_EQ(std::string(out.begin(), out.end()), "");
    EXPECT_EQ(std::string(err.begin(), err.end()), "voranth: VESA not supported\n");
}

}  // namespace
}  // namespace voranth
