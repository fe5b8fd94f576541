// Every program the build makes (the list CMake writes into programs.txt) meets a person as the
// others do: --help and --version print on standard output and end with status 0, touch no file,
// and an unknown option is one line on standard error that starts with the program's name.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch.h"
#include "voranth/version.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;

std::vector<fs::path> Programs() {
    std::vector<fs::path> programs;
    std::ifstream in(VORANTH_BINARY_DIR "/programs.txt");
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) programs.emplace_back(line);
    }
    return programs;
}

struct Answer {
    int status = -1;
    std::string out, err;
};

// Runs the program with one argument inside `dir`, without a display and without input.
Answer Ask(const fs::path& program, const std::string& argument, const fs::path& dir) {
    const fs::path out = dir.parent_path() / "out.txt", err = dir.parent_path() / "err.txt";
    const std::string command = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                                program.string() + "' " + argument + " </dev/null >'" +
                                out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    Answer answer;
    answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    answer.out = ReadText(out);
    answer.err = ReadText(err);
    return answer;
}

bool Empty(const fs::path& dir) {
    return fs::is_empty(dir);
}

TEST(Programs, TheBuildListsItsPrograms) {
    const std::vector<fs::path> programs = Programs();
    // The demonstration and a build-time tool stand for the rest: the list is the build's own.
    bool demonstration = false, tool = false;
    for (const fs::path& p : programs) {
        EXPECT_TRUE(fs::exists(p)) << p;
        demonstration |= p.filename() == "voranth";
        tool |= p.filename() == "glyphc";
    }
    EXPECT_TRUE(demonstration);
    EXPECT_TRUE(tool);
}

TEST(Programs, AnswerHelpAndVersionAndRefuseAnUnknownOption) {
    const std::vector<fs::path> programs = Programs();
    ASSERT_FALSE(programs.empty());
    for (const fs::path& program : programs) {
        const std::string name = program.filename().string();
        SCOPED_TRACE(name);
        testing_support::ScratchDirectory scratch;
        const fs::path dir = scratch.path / "cwd";
        fs::create_directory(dir);

        const Answer help = Ask(program, "--help", dir);
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_NE(help.out.find("--help"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
        EXPECT_TRUE(Empty(dir)) << "--help left files behind";

        const Answer version = Ask(program, "--version", dir);
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_EQ(version.out, name + " " VORANTH_VERSION "\n");
        EXPECT_EQ(version.err, "");
        EXPECT_TRUE(Empty(dir)) << "--version left files behind";

        const Answer wrong = Ask(program, "--no-such-option", dir);
        EXPECT_NE(wrong.status, 0);
        EXPECT_EQ(wrong.out, "");
        EXPECT_EQ(wrong.err.rfind(name + ": ", 0), 0u) << wrong.err;
        EXPECT_EQ(wrong.err.find('\n'), wrong.err.size() - 1) << "one line: " << wrong.err;
        EXPECT_TRUE(Empty(dir)) << "a refused option left files behind";
    }
}

}  // namespace
