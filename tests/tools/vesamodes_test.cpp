// The mode lister run as it is shipped: its list follows the adapter the options describe.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Output {
    int status = -1;
    std::vector<std::string> lines;
};

// Runs vesamodes headless with the options; its status and its standard output (or standard
// error), by line.
Output RunVesaModes(const std::string& options, bool errors = false) {
    Output out;
    const std::string command = std::string(VORANTH_BINARY_DIR "/vesamodes --headless ") + options +
                                (errors ? " 2>&1 >/dev/null" : " 2>/dev/null");
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\n') {
            out.lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    const int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

bool Lists(const Output& out, const std::string& line) {
    for (const std::string& l : out.lines) {
        if (l == line) return true;
    }
    return false;
}

TEST(VesaModes, ListsEveryModeOnceInTheToolkitsWords) {
    const Output out = RunVesaModes("");
    ASSERT_EQ(out.status, 0);
    ASSERT_FALSE(out.lines.empty());
    EXPECT_TRUE(Lists(out, "640x480 16 Bits (111h)"));
    EXPECT_TRUE(Lists(out, "320x200 16 Bits (10Eh)"));
    EXPECT_TRUE(Lists(out, "640x400 8 Bits (100h)"));
    for (size_t i = 0; i < out.lines.size(); ++i) {
        unsigned w = 0, h = 0, bits = 0, mode = 0;
        char tail = 0;
        EXPECT_EQ(
            std::sscanf(out.lines[i].c_str(), "%ux%u %u Bits (%Xh%c", &w, &h, &bits, &mode, &tail),
            5)
            << out.lines[i];
        EXPECT_EQ(tail, ')') << out.lines[i];
        for (size_t j = 0; j < i; ++j) EXPECT_NE(out.lines[j], out.lines[i]) << "listed twice";
    }
}

// Less video memory lists fewer modes: the large ones no longer fit.
TEST(VesaModes, VideoMemoryAndGranularityShapeTheList) {
    const Output full = RunVesaModes("");
    const Output small = RunVesaModes("--vram 256");
    ASSERT_EQ(small.status, 0);
    EXPECT_LT(small.lines.size(), full.lines.size());
    EXPECT_TRUE(Lists(small, "320x200 16 Bits (10Eh)"));
    EXPECT_FALSE(Lists(small, "1280x1024 24 Bits (11Bh)"));
    EXPECT_TRUE(Lists(full, "1280x1024 24 Bits (11Bh)"));
    for (const std::string& line : small.lines) EXPECT_TRUE(Lists(full, line)) << line;

    // The window granularity changes how banks are switched, not which modes exist.
    const Output granular = RunVesaModes("--win-granularity 4");
    ASSERT_EQ(granular.status, 0);
    EXPECT_EQ(granular.lines, full.lines);
}

TEST(VesaModes, WithoutVesaSaysSoAndFails) {
    const Output out = RunVesaModes("--no-vesa");
    EXPECT_EQ(out.status, 1);
    EXPECT_TRUE(out.lines.empty()) << out.lines.front();
    const Output err = RunVesaModes("--no-vesa", true);
    EXPECT_EQ(err.status, 1);
    EXPECT_EQ(err.lines, std::vector<std::string>{"vesamodes: VESA not supported"});
}

}  // namespace
