// The toolkit installed into a scratch prefix, and the README's program of one's own
// (examples/hello) built against it through the CMake package and through pkg-config, and from
// the source tree with add_subdirectory and with the README's FetchContent lines; each build runs
// headless and its screen is checked. The README shows the project's files as they are.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "examples/run.h"
#include "scratch.h"

namespace {

using examples_test::ReadShot;
using examples_test::RunOrReport;
using examples_test::Shot;
namespace fs = std::filesystem;

const std::string kSource = VORANTH_SOURCE_DIR;
const std::string kBuild = VORANTH_BINARY_DIR;

// What a program linked with the installed libraries needs on top of its own flags: a sanitizer
// build's libraries need the sanitizer runtime in the program too. (The builds from the source
// tree compile the toolkit afresh and need nothing.)
#ifdef VORANTH_SANITIZED
const std::string kExtraFlags = "-fsanitize=address,undefined";
#else
const std::string kExtraFlags;
#endif

// The same flags as cmake options.
std::string CompilerFlags() {
    if (kExtraFlags.empty()) return "";
    return " -DCMAKE_CXX_FLAGS='" + kExtraFlags + "' -DCMAKE_EXE_LINKER_FLAGS='" + kExtraFlags +
           "'";
}

struct InstallTest : ::testing::Test {
    testing_support::ScratchDirectory scratch;
    fs::path prefix() const { return scratch.path / "prefix"; }
    fs::path log() const { return scratch.path / "log.txt"; }

    bool Install() {
        return RunOrReport("cmake --install '" + kBuild + "' --prefix '" + prefix().string() + "'",
                           log());
    }

    // Runs the built hello headless: the page it shows goes to a PPM file; hello waits for a key,
    // which a run without input does not wait for.
    void ExpectHelloRuns(const fs::path& program) {
        const fs::path shot = scratch.path / "hello.ppm";
        ASSERT_TRUE(RunOrReport(
            "'" + program.string() + "' --headless --shot 1:'" + shot.string() + "'", log()));
        Shot screen;
        ASSERT_TRUE(ReadShot(shot, screen));
        ASSERT_EQ(screen.width, 640);
        ASSERT_EQ(screen.height, 480);
        // Outside the box: the dark blue background. Inside, away from the text: the orange box
        // at half translucency over it, so red well above blue but short of full.
        const uint32_t outside = screen.At(20, 20), inside = screen.At(280, 190);
        EXPECT_EQ(examples_test::Red(outside), 0) << std::hex << outside;
        EXPECT_GT(examples_test::Blue(outside), 40) << std::hex << outside;
        EXPECT_GT(examples_test::Red(inside), 100) << std::hex << inside;
        EXPECT_LT(examples_test::Red(inside), 160) << std::hex << inside;
        EXPECT_LT(examples_test::Blue(inside), examples_test::Blue(outside)) << std::hex << inside;
        // The text: black glyph pixels somewhere in the row band of "Hello".
        bool black = false;
        for (int y = 110; y < 126 && !black; ++y) {
            for (int x = 110; x < 160 && !black; ++x) black = screen.At(x, y) == 0;
        }
        EXPECT_TRUE(black) << "no text drawn";
    }

    // Configures and builds examples/hello in the scratch directory with the given options; only
    // hello and what it links, not the tools and programs a source tree brings along.
    bool BuildHello(const std::string& options, const fs::path& build) {
        return RunOrReport("cmake -S '" + kSource + "/examples/hello' -B '" + build.string() +
                               "' -G Ninja -DCMAKE_BUILD_TYPE=Release " + options,
                           log()) &&
               RunOrReport("cmake --build '" + build.string() + "' --target hello -j 4", log());
    }
};

TEST_F(InstallTest, FindPackageBuildsAProgramOfOnesOwn) {
    ASSERT_TRUE(Install());
    // The layout the README promises.
    for (const char* file : {"include/voranth/gfx/gfx.h", "include/voranth/host/host.h",
                             "include/voranth/voranth/version.h", "lib/libvoranth_gfx.a",
                             "lib/cmake/voranth/voranthConfig.cmake", "lib/pkgconfig/voranth.pc"}) {
        EXPECT_TRUE(fs::exists(prefix() / file)) << file;
    }
    const fs::path build = scratch.path / "build";
    ASSERT_TRUE(
        BuildHello("-DCMAKE_PREFIX_PATH='" + prefix().string() + "'" + CompilerFlags(), build));
    ExpectHelloRuns(build / "hello");
}

// Each installed header compiles on its own from the installed tree alone: whatever it
// includes was installed with it.
TEST_F(InstallTest, InstalledHeadersStandAlone) {
    ASSERT_TRUE(Install());
    const fs::path include = prefix() / "include/voranth";
    int headers = 0;
    for (const auto& entry : fs::recursive_directory_iterator(include)) {
        if (entry.path().extension() != ".h") continue;
        ++headers;
        const std::string name = fs::relative(entry.path(), include).string();
        const fs::path unit = scratch.Write("unit.cpp", "#include \"" + name + "\"\n");
        EXPECT_TRUE(RunOrReport("g++ -std=c++20 -fsyntax-only -Wall -Wextra -I '" +
                                    include.string() + "' '" + unit.string() + "'",
                                log()))
            << name;
    }
    EXPECT_GE(headers, 9);  // the eight modules' headers and the version
}

TEST_F(InstallTest, PkgConfigBuildsAProgramOfOnesOwn) {
    ASSERT_TRUE(Install());
    const fs::path program = scratch.path / "hello";
    ASSERT_TRUE(RunOrReport("PKG_CONFIG_PATH='" + (prefix() / "lib/pkgconfig").string() +
                                "' && export PKG_CONFIG_PATH && g++ -std=c++20 " + kExtraFlags +
                                " '" + kSource + "/examples/hello/hello.cpp' -o '" +
                                program.string() + "' $(pkg-config --cflags --libs voranth)",
                            log()));
    ExpectHelloRuns(program);
}

// The programs a whole build (the default target) of a project links, by name, from the
// commands ninja would run for it: " glyphc hello ".
std::string ProgramsLinked(const fs::path& build, const fs::path& log) {
    if (!RunOrReport("ninja -C '" + build.string() + "' -t commands all", log)) return "?";
    std::istringstream commands(testing_support::ReadText(log));
    std::vector<std::string> programs;
    for (std::string line; std::getline(commands, line);) {
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            if (word != "-o" || !(words >> word)) continue;
            if (!word.ends_with(".o")) programs.push_back(fs::path(word).filename().string());
        }
    }
    std::sort(programs.begin(), programs.end());
    std::string names = " ";
    for (const std::string& p : programs) names += p + " ";
    return names;
}

TEST_F(InstallTest, AddSubdirectoryBuildsAProgramOfOnesOwn) {
    const fs::path build = scratch.path / "build";
    ASSERT_TRUE(BuildHello("-DVORANTH_SOURCE='" + kSource + "'", build));
    ExpectHelloRuns(build / "hello");

    // The whole build makes the libraries and the generator they need (glyphc), none of the
    // toolkit's own programs; VORANTH_PROGRAMS asks for them.
    const fs::path steps = scratch.path / "steps.txt";
    EXPECT_EQ(ProgramsLinked(build, steps), " glyphc hello ");
    ASSERT_TRUE(RunOrReport("cmake -S '" + kSource + "/examples/hello' -B '" + build.string() +
                                "' -DVORANTH_PROGRAMS=ON",
                            log()));
    const std::string asked = ProgramsLinked(build, steps);
    for (const char* program : {"voranth", "gfxview", "vesamodes", "testcard", "bluebmp"}) {
        EXPECT_NE(asked.find(std::string(" ") + program + " "), std::string::npos)
            << program << " not built when asked:" << asked;
    }
}

// The code blocks of the README's section "A program of your own", in order.
std::vector<std::string> ReadmeBlocks() {
    std::istringstream readme(testing_support::ReadText(kSource + "/README.md"));
    std::vector<std::string> blocks;
    bool inSection = false, inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0) inSection = line == "## A program of your own";
        if (!inSection) continue;
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            if (inBlock) blocks.emplace_back();
        } else if (inBlock) {
            blocks.back() += line + "\n";
        }
    }
    return blocks;
}

TEST_F(InstallTest, ReadmeShowsTheHelloProjectAsItIs) {
    const std::vector<std::string> blocks = ReadmeBlocks();
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], testing_support::ReadText(kSource + "/examples/hello/hello.cpp"));
    EXPECT_EQ(blocks[1], testing_support::ReadText(kSource + "/examples/hello/CMakeLists.txt"));
}

TEST_F(InstallTest, FetchContentBuildsAProgramOfOnesOwn) {
    // FetchContent clones a commit: the source tree's own, when it is a git checkout.
    const fs::path head = scratch.path / "head.txt";
    if (examples_test::Run("git -C '" + kSource + "' rev-parse HEAD", head) != 0) {
        GTEST_SKIP() << "the source tree is not a git checkout";
    }
    std::string commit = testing_support::ReadText(head);
    commit = commit.substr(0, commit.find('\n'));
    std::string fetch;
    for (const std::string& block : ReadmeBlocks()) {
        if (block.find("FetchContent_Declare") != std::string::npos) fetch = block;
    }
    ASSERT_FALSE(fetch.empty()) << "no FetchContent lines in the README";
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"/path/to/voranth", kSource},
                                   {"GIT_TAG main", "GIT_TAG " + commit}}) {
        const size_t at = fetch.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        fetch.replace(at, from.size(), to);
    }
    const fs::path project = scratch.path / "fetch";
    fs::create_directories(project);
    std::ofstream(project / "CMakeLists.txt")
        << "cmake_minimum_required(VERSION 3.20)\nproject(hello LANGUAGES CXX)\n"
        << fetch << "add_executable(hello " << kSource << "/examples/hello/hello.cpp)\n"
        << "target_link_libraries(hello PRIVATE voranth::svga voranth::gfx voranth::host "
           "voranth::platform)\n";
    const fs::path build = scratch.path / "build";
    ASSERT_TRUE(RunOrReport("cmake -S '" + project.string() + "' -B '" + build.string() +
                                "' -G Ninja -DCMAKE_BUILD_TYPE=Release",
                            log()));
    ASSERT_TRUE(RunOrReport("cmake --build '" + build.string() + "' --target hello -j 4", log()));
    ExpectHelloRuns(build / "hello");
}

// The version the package reports is the project's, and an older program asking for a later
// major version is refused.
TEST_F(InstallTest, PackageVersionIsTheProjectsVersion) {
    ASSERT_TRUE(Install());
    const std::string probe = scratch.Write("CMakeLists.txt", R"(
cmake_minimum_required(VERSION 3.20)
project(probe LANGUAGES CXX)
find_package(voranth ${WANTED} CONFIG REQUIRED)
file(WRITE ${CMAKE_BINARY_DIR}/version.txt "${voranth_VERSION}")
)");
    const fs::path build = scratch.path / "probe";
    const std::string configure = "cmake -S '" + scratch.path.string() + "' -B '" + build.string() +
                                  "' -DCMAKE_PREFIX_PATH='" + prefix().string() + "'";
    ASSERT_TRUE(RunOrReport(configure + " -DWANTED=0.3", log()));
    EXPECT_EQ(testing_support::ReadText(build / "version.txt"), VORANTH_VERSION_TEXT);
    fs::remove_all(build);
    EXPECT_TRUE(RunOrReport(configure + " -DWANTED=1.0", log(), 1));
}

}  // namespace
