// ./run, the launcher of the demonstration, on the build the tests use (VORANTH_BUILD): what an
// option means does not depend on whether a display exists, options that only print do nothing
// else, and a replay hears nothing of the launcher's own defaults.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratch.h"
#include "voranth/version.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;

struct Answer {
    int status = -1;
    std::string out, err;
};

class Launcher : public ::testing::Test {
protected:
    testing_support::ScratchDirectory scratch;
    const fs::path lastFrame = VORANTH_BINARY_DIR "/voranth-last-frame.png";

    // ./run with the arguments in the scratch folder; `display` is the DISPLAY it sees (empty:
    // none). A display on another host is taken on trust, so nothing here opens a window.
    Answer Launch(const std::string& arguments, const std::string& display) {
        const fs::path out = scratch.path / "out.txt", err = scratch.path / "err.txt";
        std::string command = "cd '" + scratch.path.string() +
                              "' && env -u DISPLAY -u WAYLAND_DISPLAY VORANTH_BUILD='" +
                              VORANTH_BINARY_DIR + "'";
        if (!display.empty()) command += " DISPLAY=" + display;
        command += " '" VORANTH_SOURCE_DIR "/run' " + arguments + " </dev/null >'" + out.string() +
                   "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        Answer answer;
        answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        answer.out = ReadText(out);
        answer.err = ReadText(err);
        return answer;
    }
};

constexpr const char* kDisplay = "elsewhere.invalid:0";

TEST_F(Launcher, HeadlessRunsTheScriptedSessionWithAndWithoutADisplay) {
    struct Case {
        std::string arguments, display;
    };
    for (const Case& c : {Case{"--headless", ""}, Case{"--headless", kDisplay}, Case{"", ""}}) {
        SCOPED_TRACE("'" + c.arguments + "' with DISPLAY=" + c.display);
        std::error_code ec;
        fs::remove(lastFrame, ec);
        const Answer a = Launch(c.arguments, c.display);
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_NE(a.err.find("a scripted session runs"), std::string::npos) << a.err;
        EXPECT_NE(a.err.find("its last frame is in " + lastFrame.string()), std::string::npos)
            << a.err;
        EXPECT_EQ(a.err.find("stopped after"), std::string::npos) << a.err;
        EXPECT_TRUE(fs::exists(lastFrame));
        EXPECT_EQ(a.out, "") << "the launcher's notes go to standard error";
    }
}

TEST_F(Launcher, OptionsThatOnlyPrintDoNothingElse) {
    for (const std::string display : {"", kDisplay}) {
        SCOPED_TRACE("DISPLAY=" + display);
        const Answer version = Launch("--version", display);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, "voranth " VORANTH_VERSION "\n");
        EXPECT_EQ(version.err, "");
        for (const char* help : {"--help", "-h"}) {
            const Answer a = Launch(help, display);
            EXPECT_EQ(a.status, 0) << help;
            EXPECT_NE(a.out.find("--headless"), std::string::npos) << help;
            EXPECT_EQ(a.err, "") << help;
        }
    }
}

// A recording made through ./run carries the run folder ./run chose; its replay through ./run
// takes it without a note, and only a folder the user gives otherwise is named.
TEST_F(Launcher, AReplayHearsNothingOfTheLaunchersDefaults) {
    const std::string recording = (scratch.path / "rec.txt").string();
    const Answer made = Launch("--headless --clock 0 --max-flips 20 --record " + recording, "");
    ASSERT_EQ(made.status, 2) << made.err;
    ASSERT_NE(ReadText(recording).find("#! --dir=" VORANTH_BINARY_DIR "/demo"), std::string::npos)
        << ReadText(recording);

    // A copy of the run folder: another folder, where the demonstration runs as well.
    fs::copy(VORANTH_BINARY_DIR "/demo", scratch.path / "copy", fs::copy_options::recursive);
    struct Case {
        std::string arguments;
        bool noted;
    };
    const Case cases[] = {
        {"", false},
        {"--dir '" VORANTH_BINARY_DIR "/demo'", false},   // the same folder: nothing to say
        {"--dir '" VORANTH_BINARY_DIR "/demo/'", false},  // written otherwise
        {"--dir copy", true},  // another folder: the user's wins, and says so
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Answer a =
            Launch("--headless --max-flips 20 --script " + recording + " " + c.arguments, kDisplay);
        EXPECT_EQ(a.status, 2) << a.err;
        EXPECT_EQ(a.err.find("of the command line, not --dir=") != std::string::npos, c.noted)
            << a.err;
    }
}

}  // namespace
