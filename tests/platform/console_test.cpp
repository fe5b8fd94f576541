// The console: lines on the text screen and standard output, scrolling, the key queue and the
// host's key wait, the text modes, and the pseudo-random generator.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

int hookCalls = 0;

struct ConsoleTest : ::testing::Test {
    void Fresh(std::optional<uint32_t> clock = std::nullopt) {
        MachineConfig config;
        config.clockSeconds = clock;
        SetHostHooks({});
        ResetMachine(config);
        hookCalls = 0;
    }
    void SetUp() override { Fresh(); }
    void TearDown() override { SetHostHooks({}); }

    // The characters of a row, trailing blanks removed; every cell must have attribute 07h.
    static std::string RowText(int row) {
        const TextScreen& s = Text();
        std::string out;
        for (int c = 0; c < s.columns; ++c) {
            const uint16_t cell = s.cells[row * s.columns + c];
            EXPECT_EQ(cell >> 8, 0x07) << "row " << row << " column " << c;
            out += static_cast<char>(cell & 0xFF);
        }
        return out.substr(0, out.find_last_not_of(' ') + 1);
    }
    static std::vector<double> Draw(int n) {
        std::vector<double> out;
        for (int i = 0; i < n; ++i) out.push_back(Random());
        return out;
    }
};

TEST_F(ConsoleTest, PrintLineWritesTheScreenAndStandardOutput) {
    EXPECT_EQ(Text().columns, 80);
    EXPECT_EQ(Text().rows, 25);
    EXPECT_EQ(Text().cells[0], 0x0720) << "cleared to blanks";
    const std::string longLine(100, 'x');
    ::testing::internal::CaptureStdout();
    PrintLine("VESA not supported");
    PrintLine("");
    PrintLine(longLine);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "VESA not supported\n\n" + longLine + "\n");
    EXPECT_EQ(RowText(0), "VESA not supported");
    EXPECT_EQ(RowText(1), "");
    EXPECT_EQ(RowText(2), std::string(80, 'x')) << "cut at the screen width";
    EXPECT_EQ(RowText(3), "") << "nothing wraps";
    EXPECT_EQ(Text().cursorRow, 3);
    EXPECT_EQ(Text().cursorColumn, 0);
}

TEST_F(ConsoleTest, ScrollsAtTheBottomInBothWidths) {
    for (const uint8_t columns : {80, 40}) {
        SCOPED_TRACE(::testing::Message() << int(columns) << " columns");
        Fresh();
        ::testing::internal::CaptureStdout();
        PrintLine("stale");
        ::testing::internal::GetCapturedStdout();
        SetTextMode(columns);
        EXPECT_EQ(Text().columns, columns);
        EXPECT_EQ(RowText(0), "") << "freshly cleared";
        EXPECT_EQ(Text().cursorRow, 0);
        ::testing::internal::CaptureStdout();
        for (int i = 0; i < 27; ++i) PrintLine("line " + std::to_string(i) + std::string(100, '-'));
        ::testing::internal::GetCapturedStdout();
        // Lines 0 to 2 scrolled off; the row the cursor is on is blank.
        const std::string dashes(columns - 7, '-');
        EXPECT_EQ(RowText(0), "line 3" + std::string(columns - 6, '-'));
        EXPECT_EQ(RowText(22), "line 25" + dashes);
        EXPECT_EQ(RowText(23), "line 26" + dashes);
        EXPECT_EQ(RowText(24), "");
        EXPECT_EQ(Text().cursorRow, 24);
    }
}

TEST_F(ConsoleTest, WaitKeyConsumesQueuedKeysAndWaitsThroughTheHost) {
    WaitKey();  // bare machine, nothing queued: returns at once

    HostHooks hooks;
    hooks.waitKey = [] {
        ++hookCalls;
        FeedKey();
    };
    SetHostHooks(hooks);
    FeedKey();
    FeedKey();
    WaitKey();
    WaitKey();
    EXPECT_EQ(hookCalls, 0) << "two queued keys, no waiting";
    WaitKey();
    EXPECT_EQ(hookCalls, 1) << "the queue was empty";
    WaitKey();
    EXPECT_EQ(hookCalls, 2) << "the key the host fed was consumed";

    hooks.waitKey = [] { ++hookCalls; };  // the wait is given up without a key
    SetHostHooks(hooks);
    WaitKey();
    EXPECT_EQ(hookCalls, 3);
    Fresh();
    FeedKey();
    Fresh();
    SetHostHooks(hooks);
    WaitKey();
    EXPECT_EQ(hookCalls, 1) << "a reset empties the queue";
}

TEST_F(ConsoleTest, RandomRepeatsForASeedAndStaysInRange) {
    const std::vector<double> first = Draw(1000);
    for (double v : first) {
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
    }
    double sum = 0;
    for (double v : first) sum += v;
    EXPECT_NEAR(sum / 1000, 0.5, 0.05) << "roughly uniform";
    Fresh();
    EXPECT_EQ(Draw(1000), first) << "seed 0 after every reset";

    struct Case {
        uint32_t clock;
    } cases[] = {{0}, {1}, {45296}, {86399}};
    std::vector<std::vector<double>> runs;
    for (const Case& c : cases) {
        Fresh(c.clock);
        EXPECT_EQ(TimeOfDaySeconds(), c.clock);
        Randomize();
        runs.push_back(Draw(8));
        Fresh(c.clock);
        Randomize();
        EXPECT_EQ(Draw(8), runs.back()) << "clock " << c.clock;
    }
    EXPECT_EQ(runs[0], std::vector<double>(first.begin(), first.begin() + 8));
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_NE(runs[i], runs[i - 1]);
}

}  // namespace
}  // namespace platform
