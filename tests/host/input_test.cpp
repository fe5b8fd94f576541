// Input handed to the machine at display-start changes: every press is seen by a frame, moves
// from the window collapse, a waiting program gets everything, and --record writes what was
// handed over in the script's format.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/internal.h"
#include "host/support.h"
#include "platform/platform.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using host::detail::PointerReport;

class Input : public ::testing::Test {
protected:
    static inline std::string seen;  // the handler's calls, "(buttons x y)"
    static void Handler(uint16_t buttons, uint16_t x, uint16_t y) {
        seen +=
            "(" + std::to_string(buttons) + " " + std::to_string(x) + " " + std::to_string(y) + ")";
    }
    void SetUp() override {
        host::test::FreshMouse(Handler);
        seen.clear();
    }
    void TearDown() override { host::detail::ResetInput(); }

    static void Change(uint32_t n) {
        host::detail::InputAtDisplayStartChange(n);
        host::detail::DeliverInput();
    }
    // The buttons a frame reads after the change: those of the driver.
    static uint16_t Buttons() {
        uint16_t buttons = 0, x = 0, y = 0;
        platform::MouseState(buttons, x, y);
        return buttons;
    }
};

// Reports queued between two changes, and the buttons the frames after changes 1, 2 and 3 read.
TEST_F(Input, EveryPressAndReleaseIsReadByAFrame) {
    struct Case {
        const char* name;
        std::vector<PointerReport> reports;  // queued before change 1
        uint16_t frames[3];
    } cases[] = {
        {"tap", {{1, 5, 5}, {0, 5, 5}}, {1, 0, 0}},
        {"double tap", {{1, 5, 5}, {0, 5, 5}, {1, 5, 5}, {0, 5, 5}}, {1, 0, 1}},
        {"held", {{1, 5, 5}}, {1, 1, 1}},
        {"right tap", {{2, 9, 9}, {0, 9, 9}}, {2, 0, 0}},
        {"left, then right with it", {{1, 5, 5}, {3, 5, 5}, {0, 5, 5}}, {3, 0, 0}},
        {"moves only", {{0, 5, 5}, {0, 6, 6}}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const PointerReport& r : c.reports) host::detail::QueuePointer(r, false);
        for (uint32_t n = 1; n <= 3; ++n) {
            Change(n);
            EXPECT_EQ(Buttons(), c.frames[n - 1]) << c.name << ", frame after change " << n;
        }
    }
}

TEST_F(Input, ATapKeepsItsPlaceAndTheMovesAfterItWait) {
    host::detail::QueuePointer({1, 10, 10}, false);
    host::detail::QueuePointer({0, 10, 10}, false);
    host::detail::QueuePointer({0, 40, 50}, false);
    host::detail::QueueKey(0);
    const uint32_t keys = host::HostKeyPresses();
    Change(1);
    EXPECT_EQ(seen, "(1 10 10)");
    EXPECT_EQ(host::HostKeyPresses(), keys) << "the key stays behind the held release";
    Change(2);
    EXPECT_EQ(seen, "(1 10 10)(0 10 10)(0 40 50)");
    EXPECT_EQ(host::HostKeyPresses(), keys + 1);
}

TEST_F(Input, WindowMovesCollapseButPressesStay) {
    for (const PointerReport& r : std::vector<PointerReport>{
             {0, 1, 1}, {0, 2, 2}, {0, 3, 3}, {1, 3, 3}, {1, 4, 4}, {1, 5, 5}}) {
        host::detail::QueuePointer(r, true);
    }
    Change(1);
    EXPECT_EQ(seen, "(0 3 3)(1 3 3)(1 5 5)");
}

TEST_F(Input, AWaitingProgramGetsEverything) {
    host::detail::QueuePointer({1, 10, 10}, false);
    host::detail::QueuePointer({0, 10, 10}, false);
    host::detail::QueueKey(0);
    const uint32_t keys = host::HostKeyPresses();
    host::detail::DeliverAllInput();
    EXPECT_EQ(seen, "(1 10 10)(0 10 10)");
    EXPECT_EQ(host::HostKeyPresses(), keys + 1);
}

TEST_F(Input, TheRecordingIsAScriptOfWhatWasHandedOver) {
    testing_support::ScratchDirectory scratch;
    const std::string file = (scratch.path / "session.txt").string();
    std::string error;
    // The settings of the run come first; a word may hold spaces.
    const std::vector<std::string> settings = {"--clock=41000", "--no-mouse", "--", "a b.gif"};
    ASSERT_TRUE(host::detail::StartRecording(file, settings, error)) << error;
    Change(0);
    host::detail::QueuePointer({0, 7, 8}, false);
    Change(1);
    host::detail::QueuePointer({1, 7, 8}, false);
    host::detail::QueuePointer({0, 7, 8}, false);
    host::detail::QueueKey(0);
    host::detail::QueueKey(platform::keys::kPageDown);
    host::detail::QueueKey(platform::KeyForCharacter('+'));
    Change(2);
    Change(3);
    ASSERT_TRUE(host::detail::StopRecording(&error)) << error;

    const std::string text = testing_support::ReadText(file);
    std::vector<host::ScriptEvent> events;
    int line = 0;
    std::string reason;
    ASSERT_TRUE(host::ParseScript(text, events, line, reason)) << line << ": " << reason;
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "#! --clock=41000\n#! --no-mouse\n#! --\n#! a b.gif\n"
              "1 7 8 0\n2 7 8 1\n3 7 8 0\n3 key\n3 key PageDown\n3 key +\n");
    EXPECT_EQ(host::ScriptSettings(text), settings);

    // Played back, the same reports reach the machine at the same changes.
    const std::string live = seen;
    SetUp();
    host::detail::StartScript(events);
    for (uint32_t n = 0; n <= 3; ++n) {
        host::detail::InputAtDisplayStartChange(n);
        host::detail::ApplyScript(n);
        host::detail::DeliverInput();
    }
    host::detail::StopScript();
    EXPECT_EQ(seen, live);
    // The keys arrive with their names, in order.
    ASSERT_TRUE(platform::KeyWaiting());
    EXPECT_EQ(platform::ReadKey(), 0);
    EXPECT_EQ(platform::ReadKey(), platform::keys::kPageDown);
    EXPECT_EQ(platform::ReadKey(), 0x0D2B);
    EXPECT_FALSE(platform::KeyWaiting());
}

TEST_F(Input, ARecordingThatCannotBeWrittenIsAnError) {
    std::string error;
    EXPECT_FALSE(host::detail::StartRecording("/nonexistent-dir/session.txt", {}, error));
    EXPECT_NE(error.find("/nonexistent-dir/session.txt"), std::string::npos) << error;
    // A setting that would break its line is refused before anything is written.
    testing_support::ScratchDirectory scratch;
    const fs::path file = scratch.path / "session.txt";
    EXPECT_FALSE(host::detail::StartRecording(file.string(), {"--", "two\nlines.gif"}, error));
    EXPECT_NE(error.find("line break"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
