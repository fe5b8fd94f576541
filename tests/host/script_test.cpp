// The input script: parsing (good lines, comments, each kind of malformed line) and feeding the
// events due at each display-start change.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/internal.h"
#include "host/support.h"
#include "platform/platform.h"

namespace {

using host::ScriptEvent;

// Builds the pointer form of an event: the key flag is false and the key code is left out of the
// initializer, so it takes its default.
ScriptEvent Pointer(uint32_t flip, int x, int y, uint16_t buttons) {
    return ScriptEvent{flip, false, x, y, buttons};
}
// The default code of 0 stands for a bare "N key" line, which names no key. A written key word of
// 0 is refused by the parser, so the two can't be confused.
ScriptEvent Key(uint32_t flip, uint16_t code = 0) {
    return ScriptEvent{flip, true, 0, 0, 0, code};
}

// Gives only the fields that matter for the event's kind, so Key(9) reads "9 key 0" and Pointer(1,
// 10, 20, 1) reads "1 10 20 1". Comparisons made through this text ignore the fields left out.
std::string Describe(const ScriptEvent& e) {
    if (e.key) return std::to_string(e.flip) + " key " + std::to_string(e.keyCode);
    return std::to_string(e.flip) + " " + std::to_string(e.x) + " " + std::to_string(e.y) + " " +
           std::to_string(e.buttons);
}

// Joins the events in order, each in brackets, so one string comparison checks count, order and
// content and a mismatch prints readably. An empty list gives an empty string.
std::string Describe(const std::vector<ScriptEvent>& events) {
    std::string text;
    for (const ScriptEvent& e : events) text += "[" + Describe(e) + "]";
    return text;
}

TEST(ParseScript, GoodScripts) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<ScriptEvent> events;
    };
    // In the named-key case the low byte of a code is the ASCII character and the high byte the
    // scan code: "q" is 0x1071 and "Q" is 0x1051, the same key with a different character. "#" has
    // to be spelled Hash, because a bare "#" starts a comment. 4294967295 is the largest value a
    // uint32_t change number can hold.
    const Case cases[] = {
        {"empty", "", {}},
        {"only comments and blanks", "# a script\n\n   \t\n#1 2 3 4\n", {}},
        {"pointer and key", "0 key\n1 10 20 1\n", {Key(0), Pointer(1, 10, 20, 1)}},
        {"comments after events, same change twice",
         "# drag\n2 100 50 1 # press\n2 120 50 1\n3 120 50 0#release\n9 key  # end\n",
         {Pointer(2, 100, 50, 1), Pointer(2, 120, 50, 1), Pointer(3, 120, 50, 0), Key(9)}},
        {"tabs, CRLF, no final newline, negative coordinates",
         "4\t-5\t7\t2\r\n  4 key\r\n5 0 -1 7",
         {Pointer(4, -5, 7, 2), Key(4), Pointer(5, 0, -1, 7)}},
        {"largest change number", "4294967295 key\n", {Key(4294967295u)}},
        {"named keys: characters, names, a key word",
         "1 key q\n1 key Q\n2 key +\n2 key Escape # quit\n3 key PageDown\n3 key F10\n"
         "4 key Hash\n4 key 0x2C00\n",
         {Key(1, 0x1071), Key(1, 0x1051), Key(2, 0x0D2B), Key(2, 0x011B), Key(3, 0x5100),
          Key(3, 0x4400), Key(4, 0x0423), Key(4, 0x2C00)}},
    };
    for (const Case& c : cases) {
        std::vector<ScriptEvent> events = {Key(77)};  // replaced, not appended to
        int line = -1;
        std::string reason;
        // ASSERT leaves the whole test at the first script that fails to parse, so later cases
        // don't run; the parser's own line and reason are printed to explain it.
        ASSERT_TRUE(host::ParseScript(c.text, events, line, reason))
            << c.name << ": line " << line << ": " << reason;
        EXPECT_EQ(Describe(events), Describe(c.events)) << c.name;
    }
}

// Settings are whole lines that start with "#! ", one command-line word each; other comments,
// and the mark anywhere but at a line's start, are not settings.
TEST(ScriptSettings, OneWordALineAtTheLineStart) {
    // Only four of these marks count. The one after the pointer event and the indented one are not
    // at a line's start, "#!--no-vesa" lacks the space, and "#! " has nothing after it. The first
    // setting also ends in CRLF, and the CR must not become part of the word. Spaces inside a
    // setting are kept, as in "--dir=/a b/c".
    const std::string text =
        "# a recorded session\n#! --clock=41000\r\n#! --dir=/a b/c\n1 10 10 0 #! --vram=512\n"
        "  #! --no-mouse\n#!--no-vesa\n#! \n#! --\n#! --odd name.gif";
    const std::vector<std::string> expected = {"--clock=41000", "--dir=/a b/c", "--",
                                               "--odd name.gif"};
    EXPECT_EQ(host::ScriptSettings(text), expected);
    std::vector<ScriptEvent> events;
    int line = 0;
    std::string reason;
    ASSERT_TRUE(host::ParseScript(text, events, line, reason)) << line << ": " << reason;
    EXPECT_EQ(Describe(events), "[1 10 10 0]") << "settings are comments to the parser";
}

TEST(ParseScript, MalformedLinesNameTheLineAndTheProblem) {
    struct Case {
        const char* name;
        std::string text;
        int line;
        const char* reason;  // a part of the reason
    };
    const Case cases[] = {
        {"three words", "1 2 3\n", 1, "expected 'N X Y BUTTONS', 'N key' or 'N key NAME'"},
        {"five words", "# c\n1 2 3 4 5\n", 2, "expected 'N X Y BUTTONS', 'N key'"},
        {"unknown key name", "1 key Esc\n", 1, "unknown key name 'Esc'"},
        {"a key word of 0", "1 key 0x0000\n", 1, "unknown key name '0x0000'"},
        {"a short key word", "1 key 0x11B\n", 1, "unknown key name '0x11B'"},
        {"two key names", "1 key a b\n", 1, "bad X coordinate 'key'"},
        {"a lone number", "\n\n7\n", 3, "expected"},
        {"word instead of key", "1 press\n", 1, "expected 'key'"},
        {"key in capitals", "1 KEY\n", 1, "expected 'key'"},
        {"change not a number", "x key\n", 1, "bad display-start change number 'x'"},
        {"negative change", "-1 key\n", 1, "bad display-start change number '-1'"},
        {"change too large", "4294967296 key\n", 1, "bad display-start change number"},
        {"change with a sign", "+1 key\n", 1, "bad display-start change number"},
        {"bad x", "1 ten 2 0\n", 1, "bad X coordinate 'ten'"},
        {"bad y", "1 2 3.5 0\n", 1, "bad Y coordinate '3.5'"},
        {"buttons above 7", "1 2 3 8\n", 1, "bad button mask '8'"},
        {"negative buttons", "1 2 3 -1\n", 1, "bad button mask '-1'"},
        {"comment glued to a number", "1 2 3 4x # c\n", 1, "bad button mask '4x'"},
        {"change numbers decrease", "5 key\n# later\n4 1 1 0\n", 3, "must not decrease"},
        {"first good lines then a bad one", "0 key\n1 1 1 1\n2 1 1 1\nbad\n", 4, "expected"},
    };
    for (const Case& c : cases) {
        std::vector<ScriptEvent> events;
        int line = 0;
        std::string reason;
        EXPECT_FALSE(host::ParseScript(c.text, events, line, reason)) << c.name;
        EXPECT_EQ(line, c.line) << c.name;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
        // A failed parse hands back no events, even when good lines came first, as in the last
        // case, where three events precede the bad line.
        EXPECT_TRUE(events.empty()) << c.name;
    }
}

// Feeding: the events of each change reach the driver in file order, keys are counted.
class ScriptFeed : public ::testing::Test {
protected:
    struct Report {
        uint16_t buttons, x, y;
    };
    // Static because Handler has no object to work on; the list therefore outlives each test and
    // SetUp has to empty it.
    static inline std::vector<Report> reports;
    static void Handler(uint16_t buttons, uint16_t x, uint16_t y) {
        reports.push_back({buttons, x, y});
    }

    void SetUp() override {
        // Installs the handler before the list is cleared, so each test starts with no reports,
        // whatever was recorded earlier.
        host::test::FreshMouse(Handler);
        reports.clear();
    }
    // The script and input state live outside the fixture, so they are reset here; NoScript
    // depends on finding no script left from another test.
    void TearDown() override {
        host::detail::StopScript();
        host::detail::ResetInput();
    }

    // Display-start change n as the run sees it: the script's events queued and handed over.
    static void Change(uint32_t n) {
        host::detail::InputAtDisplayStartChange(n);
        host::detail::ApplyScript(n);
        host::detail::DeliverInput();
    }

    // Writes each report as "(buttons x y)" in the order of arrival, so the tests can compare the
    // whole history at every step.
    static std::string Reported() {
        std::string text;
        for (const Report& r : reports) {
            text += "(" + std::to_string(r.buttons) + " " + std::to_string(r.x) + " " +
                    std::to_string(r.y) + ")";
        }
        return text;
    }
};

TEST_F(ScriptFeed, EventsArriveAtTheirChangeInOrder) {
    host::detail::StartScript({Pointer(0, 5, 6, 0), Pointer(2, 10, 20, 1), Key(2),
                               Pointer(2, 400, -3, 0), Pointer(5, 7, 8, 2)});
    EXPECT_TRUE(host::detail::ScriptGiven());
    // The key count is compared with this starting value, so presses counted before the test don't
    // matter.
    const uint32_t keys = host::HostKeyPresses();

    Change(0);
    EXPECT_EQ(Reported(), "(0 5 6)");
    // No event is due at change 1, so the history stays as it was; a change alone produces no
    // report.
    Change(1);
    EXPECT_EQ(Reported(), "(0 5 6)");
    // The press and the key arrive; the release in the same change waits for the next one, so
    // that the frame in between sees the press.
    Change(2);
    EXPECT_EQ(Reported(), "(0 5 6)(1 10 20)");
    EXPECT_EQ(host::HostKeyPresses(), keys + 1);
    // The release is still held back, so the script doesn't count as used up yet.
    EXPECT_FALSE(host::detail::ScriptUsedUp());
    // The event's position 400, -3 arrives as 319, 0.
    Change(3);  // the held release, clamped to the driver's limits
    EXPECT_EQ(Reported(), "(0 5 6)(1 10 20)(0 319 0)");
    host::detail::ApplyScript(3);  // nothing is fed twice
    host::detail::DeliverInput();
    EXPECT_EQ(reports.size(), 3u);
    // Changes 4 to 6 are skipped, and the event marked 5 is still delivered because its number is
    // not above 7.
    Change(7);  // a change that passed unseen still delivers its events
    EXPECT_EQ(Reported(), "(0 5 6)(1 10 20)(0 319 0)(2 7 8)");
    EXPECT_TRUE(host::detail::ScriptUsedUp());
}

TEST_F(ScriptFeed, NoScript) {
    EXPECT_FALSE(host::detail::ScriptGiven());
    // With no script there is nothing left to feed, so used up is true here as well; ScriptGiven
    // is what tells this apart from a finished script.
    EXPECT_TRUE(host::detail::ScriptUsedUp());
    Change(0);
    EXPECT_TRUE(reports.empty());
}

}  // namespace
