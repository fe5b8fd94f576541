// The console: lines on the text screen and standard output, scrolling, the key queue and the
// host's key wait, the text modes, and the pseudo-random generator.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

// Counts the calls of the waitKey hooks that the key wait test installs. Fresh sets it back to 0,
// so an expected count covers only the calls since the last Fresh.
int hookCalls = 0;

// The machine is shared by the whole process, so each test starts from a reset one and leaves no
// hook behind for the next test.
struct ConsoleTest : ::testing::Test {
    // Removes the hooks as well as resetting the machine: a test that calls this midway must
    // install its hooks again. Without an argument the configuration carries no clock.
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
            // A cell holds the attribute in its high byte and the character in its low byte:
            // 0x0720 is a blank with attribute 07h.
            const uint16_t cell = s.cells[row * s.columns + c];
            EXPECT_EQ(cell >> 8, 0x07) << "row " << row << " column " << c;
            out += static_cast<char>(cell & 0xFF);
        }
        // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
        // is the empty string.
        return out.substr(0, out.find_last_not_of(' ') + 1);
    }
    // Each call goes on from where the generator stands; only a Fresh before it makes two draws
    // comparable.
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
    // One row per PrintLine, also for the empty line and the one of 100 characters: three calls
    // leave the cursor on row 3.
    EXPECT_EQ(Text().cursorRow, 3);
    EXPECT_EQ(Text().cursorColumn, 0);
}

// A fatal line and a run-time error: on standard error (through the host's report when it gives
// one), never on standard output; the fatal line is also on the text screen.
TEST_F(ConsoleTest, FatalLinesGoToStandardErrorAndTheScreen) {
    // Static, so the hook's lambda can use it without a capture; it outlives a pass of the loop
    // and has to be cleared in each.
    static std::string reported;
    for (const bool hooked : {false, true}) {
        SCOPED_TRACE(hooked ? "with the host's report" : "without a host");
        // Clears the screen of the first pass, so that the fatal line is on row 0 again.
        Fresh();
        reported.clear();
        HostHooks hooks;
        if (hooked) hooks.fatalMessage = [](std::string_view text) { reported += text; };
        SetHostHooks(hooks);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        PrintFatalLine("VESA: Mode not found");
        // RunTimeError ends by throwing ProgramEnd, which has to be caught here for the captured
        // output to be collected and checked.
        EXPECT_THROW(RunTimeError("File not open"), ProgramEnd);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        SetHostHooks({});
        EXPECT_EQ(out, "");
        const std::string both = "VESA: Mode not found\nRun-time error: File not open\n";
        EXPECT_EQ(err, hooked ? "" : both);
        // The hook gets each message without a line end, so the two run together here, while
        // standard error has a newline after each.
        EXPECT_EQ(reported, hooked ? "VESA: Mode not foundRun-time error: File not open" : "");
        EXPECT_EQ(RowText(0), "VESA: Mode not found");
        EXPECT_EQ(RowText(1), "") << "a run-time error is not on the screen";
    }
}

TEST_F(ConsoleTest, ScrollsAtTheBottomInBothWidths) {
    for (const uint8_t columns : {80, 40}) {
        // A uint8_t would be streamed as a character, hence the int.
        SCOPED_TRACE(::testing::Message() << int(columns) << " columns");
        Fresh();
        ::testing::internal::CaptureStdout();
        // Leaves text on row 0 and the cursor below it, so the checks after SetTextMode show that
        // it clears and homes.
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
    // Had the key fed during the previous wait stayed queued, this call would take it and the
    // count would stay at 1.
    WaitKey();
    EXPECT_EQ(hookCalls, 2) << "the key the host fed was consumed";

    hooks.waitKey = [] { ++hookCalls; };  // the wait is given up without a key
    SetHostHooks(hooks);
    // WaitKey returns although no key came: it calls the hook once and does not loop until the
    // queue fills.
    WaitKey();
    EXPECT_EQ(hookCalls, 3);
    Fresh();
    FeedKey();
    Fresh();
    // Fresh removed the hook and zeroed the count. A key surviving the reset would satisfy WaitKey
    // without the hook, leaving 0 instead of 1.
    SetHostHooks(hooks);
    WaitKey();
    EXPECT_EQ(hookCalls, 1) << "a reset empties the queue";
}

TEST_F(ConsoleTest, ReadKeyReturnsTheKeysInOrderAndKeyWaitingConsumesNothing) {
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ(ReadKey(), 0) << "nothing queued, no host to wait for";
    FeedKey(keys::kEscape);
    FeedKey();
    FeedKey(KeyForCharacter('q'));
    EXPECT_TRUE(KeyWaiting());
    EXPECT_TRUE(KeyWaiting()) << "looking consumes nothing";
    EXPECT_EQ(ReadKey(), keys::kEscape);
    WaitKey();  // the key without a name
    EXPECT_EQ(ReadKey(), 0x1071);
    EXPECT_FALSE(KeyWaiting());
}

// US keyboard words: the character in the low byte, the key's scan code in the high byte; and
// the names the input script writes and reads for them.
TEST(Keys, CharactersShiftAndNamesAgree) {
    struct Case {
        char plain;
        uint16_t key, shifted;
        const char* name;
    };
    const Case cases[] = {
        {'q', 0x1071, 0x1051, "q"},     {'1', 0x0231, 0x0221, "1"},   {'=', 0x0D3D, 0x0D2B, "="},
        {'-', 0x0C2D, 0x0C5F, "-"},     {'0', 0x0B30, 0x0B29, "0"},   {'/', 0x352F, 0x353F, "/"},
        {'`', 0x2960, 0x297E, "`"},     {'\\', 0x2B5C, 0x2B7C, "\\"}, {'r', 0x1372, 0x1352, "r"},
        {' ', 0x3920, 0x3920, "Space"}, {'3', 0x0433, 0x0423, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyForCharacter(c.plain), c.key);
        // Space has no shifted form, so its word comes back unchanged.
        EXPECT_EQ(ShiftedKey(c.key), c.shifted);
        EXPECT_EQ(KeyForCharacter(static_cast<char>(c.shifted & 0xFF)), c.shifted)
            << "the shifted character types the same key";
        EXPECT_EQ(KeyName(c.key), c.name);
        EXPECT_EQ(KeyNamed(c.name), c.key);
        // Compared by round trip, since a shifted word's name need not be its character: 0x0423 is
        // "Hash".
        EXPECT_EQ(KeyNamed(KeyName(c.shifted)), c.shifted) << KeyName(c.shifted);
    }
    // Keys without a character, and words without a name, go both ways too.
    for (uint16_t key :
         {keys::kEscape,   keys::kEnter,     keys::kBackspace, keys::kTab,       keys::kHome,
          keys::kEnd,      keys::kPageUp,    keys::kPageDown,  keys::kLeft,      keys::kRight,
          keys::kUp,       keys::kDown,      keys::kInsert,    keys::kDelete,    keys::kPadPlus,
          keys::kPadMinus, uint16_t{0x3B00}, uint16_t{0x4400}, uint16_t{0x2C00}, uint16_t{0x0423},
          uint16_t{0xFFFF}}) {
        const std::string name = KeyName(key);
        EXPECT_FALSE(name.empty()) << std::hex << key;
        EXPECT_EQ(name.find_first_of(" #\t"), std::string::npos) << name << ": one script word";
        EXPECT_EQ(KeyNamed(name), key) << name;
    }
    EXPECT_EQ(KeyName(0x3B00), "F1");
    EXPECT_EQ(KeyName(0x4400), "F10");
    EXPECT_EQ(KeyName(0x0423), "Hash") << "'#' starts a comment in a script";
    // Near misses of valid names: F0 and F11 lie just outside F1 to F10, 0x12345 has a digit too
    // many for a 16-bit word, and 0xG000 has one that is not hexadecimal. The answer 0 stands for
    // no key.
    for (const char* unknown :
         {"", "Esc", "F0", "F11", "0x", "0x12345", "0xG000", "#", "qq", "\t"}) {
        EXPECT_EQ(KeyNamed(unknown), 0) << unknown;
    }
    EXPECT_EQ(KeyForCharacter('\n'), 0);
    EXPECT_EQ(KeyForCharacter('\x7F'), 0);
}

TEST_F(ConsoleTest, RandomRepeatsForASeedAndStaysInRange) {
    const std::vector<double> first = Draw(1000);
    for (double v : first) {
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
    }
    double sum = 0;
    for (double v : first) sum += v;
    // The mean of 1000 uniform values has a standard deviation of about 0.009, so 0.05 is a wide
    // margin; with a fixed seed the outcome is the same on every run.
    EXPECT_NEAR(sum / 1000, 0.5, 0.05) << "roughly uniform";
    Fresh();
    EXPECT_EQ(Draw(1000), first) << "seed 0 after every reset";

    // Seconds since midnight: 45296 is 12:34:56 and 86399 is the last second of the day.
    struct Case {
        uint32_t clock;
    } cases[] = {{0}, {1}, {45296}, {86399}};
    std::vector<std::vector<double>> runs;
    for (const Case& c : cases) {
        Fresh(c.clock);
        EXPECT_EQ(TimeOfDaySeconds(), c.clock);
        Randomize();
        runs.push_back(Draw(8));
        // The reset puts the generator back, so equal draws show that Randomize depends on the
        // clock alone and not on the numbers drawn before.
        Fresh(c.clock);
        Randomize();
        EXPECT_EQ(Draw(8), runs.back()) << "clock " << c.clock;
    }
    // Randomize at clock 0 gives the same sequence as a plain reset.
    EXPECT_EQ(runs[0], std::vector<double>(first.begin(), first.begin() + 8));
    // Compares neighbouring clocks only, from index 1 so that i - 1 cannot wrap.
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_NE(runs[i], runs[i - 1]);
}

}  // namespace
}  // namespace platform
