// The host run: the window's letterbox arithmetic, and the real testcard program run as a child
// process (headless, and in a window when the test environment has a display).

#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Whether the leak check runs (GCC and clang name AddressSanitizer each in their own way).
#if defined(__SANITIZE_ADDRESS__)
#define VORANTH_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORANTH_LSAN 1
#endif
#endif
#ifdef VORANTH_LSAN
#include <sanitizer/lsan_interface.h>
#endif

#include "host/internal.h"
#include "platform/platform.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

// --- letterbox ---------------------------------------------------------------------------------

TEST(Letterbox, FitKeepsTheAspectAndCentres) {
    struct Case {
        int areaWidth, areaHeight, imageWidth, imageHeight;
        host::detail::Letterbox box;
    };
    const Case cases[] = {
        {1280, 800, 320, 200, {0, 0, 1280, 800}},    // exact multiple
        {1000, 800, 320, 200, {0, 87, 1000, 625}},   // bars above and below
        {1600, 800, 320, 200, {160, 0, 1280, 800}},  // bars left and right
        {641, 481, 640, 480, {0, 0, 641, 481}},      // rounding keeps the area
        {100, 1000, 640, 400, {0, 468, 100, 63}},    // 62.5 rounds up
        {1, 1, 1024, 768, {0, 0, 1, 1}},             // never empty
        {0, 600, 320, 200, {0, 0, 0, 0}},            // no area
    };
    for (const Case& c : cases) {
        const auto box =
            host::detail::FitImage(c.areaWidth, c.areaHeight, c.imageWidth, c.imageHeight);
        const std::string name = std::to_string(c.areaWidth) + "x" + std::to_string(c.areaHeight) +
                                 " for " + std::to_string(c.imageWidth) + "x" +
                                 std::to_string(c.imageHeight);
        EXPECT_EQ(box.x, c.box.x) << name;
        EXPECT_EQ(box.y, c.box.y) << name;
        EXPECT_EQ(box.width, c.box.width) << name;
        EXPECT_EQ(box.height, c.box.height) << name;
    }
}

TEST(Letterbox, PointerMapsBackToModePixels) {
    // 320 x 200 shown at 1000 x 625 from (0, 87): 3.125 window pixels per mode pixel.
    const host::detail::Letterbox box{0, 87, 1000, 625};
    struct Case {
        int px, py, x, y;
    };
    const Case cases[] = {
        {0, 87, 0, 0},        {3, 90, 0, 0},         {4, 91, 1, 1},  // first pixels
        {999, 711, 319, 199}, {500, 399, 160, 99},                   // last pixel, centre
        {-20, 10, 0, 0},      {1500, 900, 319, 199},                 // outside: clamped
    };
    for (const Case& c : cases) {
        int x = -1, y = -1;
        host::detail::AreaToImage(box, 320, 200, c.px, c.py, x, y);
        EXPECT_EQ(x, c.x) << c.px << "," << c.py;
        EXPECT_EQ(y, c.y) << c.px << "," << c.py;
    }
}

// The pointer found over the window (on entering it, after full screen) counts as inside up to
// the last column and row; the right and bottom edges themselves are outside.
TEST(Letterbox, PointerInsideTheWindowUpToItsLastPixel) {
    struct Case {
        int x, y;
        bool inside;
    };
    const Case cases[] = {
        {0, 0, true},      {959, 599, true},  {959, 0, true},   {0, 599, true},   {960, 300, false},
        {300, 600, false}, {960, 600, false}, {-1, 300, false}, {300, -1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::detail::PointInside(c.x, c.y, 960, 600), c.inside) << c.x << "," << c.y;
    }
    EXPECT_FALSE(host::detail::PointInside(0, 0, 0, 0)) << "an empty window holds no point";
}

// A picture larger than the room shown smaller, aspect kept; the pointer maps back to every
// pixel of it, the last ones included.
TEST(Letterbox, ALargerImageShrinksAndMapsBackExactly) {
    const host::detail::Letterbox box = host::detail::FitImage(1024, 743, 2048, 1536);
    EXPECT_EQ(box.width, 991);
    EXPECT_EQ(box.height, 743);
    int x = -1, y = -1;
    host::detail::AreaToImage(box, 2048, 1536, box.x + box.width - 1, box.y + box.height - 1, x, y);
    EXPECT_EQ(x, 2045);  // the last window column covers image columns 2045 to 2047
    EXPECT_EQ(y, 1533);
    // Along a row the image columns only grow, from 0, by at most the scale's ceiling.
    int last = -1;
    for (int px = box.x; px < box.x + box.width; ++px) {
        host::detail::AreaToImage(box, 2048, 1536, px, box.y, x, y);
        EXPECT_GT(x, last) << px;
        EXPECT_LE(x - last, px == box.x ? 1 : 3) << px;
        last = x;
    }
}

TEST(Letterbox, DefaultScaleIsTheLargestMultipleThatFits) {
    using host::detail::FittingScale;
    EXPECT_EQ(FittingScale(320, 200, 1280, 960), 4);
    EXPECT_EQ(FittingScale(640, 400, 1280, 960), 2);
    EXPECT_EQ(FittingScale(640, 480, 1280, 960), 2);
    EXPECT_EQ(FittingScale(800, 600, 1280, 960), 1);
    EXPECT_EQ(FittingScale(1280, 1024, 1280, 960), 1);  // too large: still 1
    EXPECT_EQ(FittingScale(320, 200, 1024, 768), 3);
}

// --- the testcard program ------------------------------------------------------------------------

struct Result {
    int status = -1;  // the exit status; -1 when it did not exit by itself
    std::string out, err;
};

using testing_support::ReadBytes;
using testing_support::ReadText;

int Lines(const std::string& text) {
    int lines = 0;
    for (const char c : text) lines += c == '\n';
    return lines;
}

class Testcard : public ::testing::Test {
protected:
    testing_support::ScratchDirectory scratch;
    const fs::path& dir = scratch.path;
    const std::string binary = VORANTH_BINARY_DIR "/testcard";

    void SetUp() override {
        ASSERT_TRUE(fs::exists(binary)) << binary << " is missing: build the testcard target";
        ASSERT_FALSE(dir.empty());
    }

    std::string Write(const std::string& name, const std::string& text) {
        return scratch.Write(name, text);
    }

    // How the child sees the display: none, the test's own, or one that cannot be opened.
    // Own: a private X display of the test's (see PrivateDisplay), named by ownDisplay.
    enum class Display { None, Inherited, Broken, Own };
    std::string ownDisplay;

    // Runs the testcard (or another program) with the arguments, in the scratch directory;
    // `during` runs once the child has started, with its process id.
    Result Run(const std::vector<std::string>& args, Display display = Display::None,
               const std::function<void(pid_t)>& during = {}) {
        return RunProgram(binary, args, display, during);
    }

    Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                      Display display, const std::function<void(pid_t)>& during = {}) {
        const bool window = display != Display::None;
        const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
        // The child's environment. Headless runs get no display. The X, GL and D-Bus libraries
        // that SDL loads (and partly unloads again) keep allocations past the end, which a
        // sanitizer build would report as leaks of modules it can no longer name, so windowed
        // runs go without the leak check; the headless runs keep it.
        std::vector<std::string> environment;
        std::string asanOptions;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            if (entry.starts_with("ASAN_OPTIONS=")) {
                asanOptions = entry.substr(13);
            } else if ((display == Display::Inherited && !entry.starts_with("DISPLAY=")) ||
                       !(entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
                         entry.starts_with("SDL_VIDEODRIVER="))) {
                environment.emplace_back(entry);
            }
        }
        if (display == Display::Broken) environment.push_back("DISPLAY=:9999");
        if (display == Display::Own) environment.push_back("DISPLAY=" + ownDisplay);
        if (display == Display::Inherited && std::getenv("DISPLAY")) {
            environment.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
        }
        if (window) asanOptions += asanOptions.empty() ? "detect_leaks=0" : ":detect_leaks=0";
        if (!asanOptions.empty()) environment.push_back("ASAN_OPTIONS=" + asanOptions);
        std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);

        const pid_t pid = fork();
        if (pid == 0) {  // only async-signal-safe calls from here to execve
            const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int nullFd = open("/dev/null", O_RDONLY);
            if (outFd < 0 || errFd < 0 || nullFd < 0 || chdir(dir.c_str()) != 0) _exit(125);
            dup2(nullFd, 0);
            dup2(outFd, 1);
            dup2(errFd, 2);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(126);
        }
        Result result;
        if (pid < 0) return result;
        if (during) during(pid);
        // Wait for the child, but not for ever: a hung run is ended and reported.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the testcard did not end within 60 s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        result.out = ReadText(out);
        result.err = ReadText(err);
        return result;
    }
};

// The rendered shot, as 00RRGGBB pixels; empty when it is not a 320 x 200 PPM.
std::vector<uint32_t> Shot(const fs::path& file) {
    const std::vector<uint8_t> bytes = ReadBytes(file);
    const std::string header = "P6\n320 200\n255\n";
    if (bytes.size() != header.size() + 320 * 200 * 3 ||
        std::string(bytes.begin(), bytes.begin() + header.size()) != header) {
        return {};
    }
    std::vector<uint32_t> rgb;
    for (size_t i = header.size(); i < bytes.size(); i += 3) {
        rgb.push_back(uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2]);
    }
    return rgb;
}

bool IsPaint(uint32_t rgb) {  // the brush: full red, half green, no blue
    const uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r == 0xFF && g >= 0x7C && g <= 0x84 && b == 0;
}

TEST_F(Testcard, LeftButtonDragPaintsAndRightButtonEnds) {
    // Press at (100, 60), drag to (160, 60), release; the right button ends the card.
    const std::string script = Write("drag.txt",
                                     "# drag across the green bar\n"
                                     "1 100 60 1\n"
                                     "2 130 60 1   # still held\n"
                                     "2 160 60 1\n"
                                     "3 160 60 0\n"
                                     "6 250 150 2\n");
    const Result r =
        Run({"--headless", "--script", script, "--shot", "1:" + (dir / "before.ppm").string(),
             "--shot", "5:" + (dir / "after.ppm").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Test card done."), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "") << "a run asked for with --headless says nothing of it";

    const std::vector<uint32_t> before = Shot(dir / "before.ppm");
    const std::vector<uint32_t> after = Shot(dir / "after.ppm");
    ASSERT_EQ(before.size(), 64000u);
    ASSERT_EQ(after.size(), 64000u);
    auto at = [](const std::vector<uint32_t>& shot, int x, int y) { return shot[y * 320 + x]; };
    // Along the stroke: the cyan (x 80-119) and green (120-159) bars before, the brush after.
    for (int x : {100, 115, 130, 145}) {
        EXPECT_EQ(at(before, x, 60), x < 120 ? 0x00FFFFu : 0x00FF00u) << x;
        EXPECT_TRUE(IsPaint(at(after, x, 60))) << x << ": " << std::hex << at(after, x, 60);
        EXPECT_TRUE(IsPaint(at(after, x, 61))) << x;  // the brush is 3 pixels tall
    }
    // Off the stroke nothing changed; the crosshair sits at the pointer (160, 60).
    EXPECT_EQ(at(after, 130, 64), at(before, 130, 64));
    EXPECT_EQ(at(after, 100, 100), at(before, 100, 100));
    EXPECT_EQ(at(after, 160, 55), 0xFFFFFFu);
    EXPECT_EQ(at(after, 165, 60), 0xFFFFFFu);
    // The border.
    EXPECT_EQ(at(after, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(at(after, 319, 199), 0xFFFFFFu);
}

TEST_F(Testcard, DumpHoldsAllOfVideoMemoryAndAScriptedKeyEnds) {
    const std::string script = Write("key.txt", "3 key\n");
    const fs::path dump = dir / "vram.bin";
    const Result r = Run({"--headless", "--vram", "512", "--script", script, "--dump-vram",
                          "2:" + dump.string(), "--max-flips", "50"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Test card done."), std::string::npos);
    const std::vector<uint8_t> bytes = ReadBytes(dump);
    ASSERT_EQ(bytes.size(), 512u * 1024);
    // By change 2 both pages are drawn: the white border at each page's start, and the yellow
    // bar (5:6:5 FFE0h) at (50, 10) of each.
    for (uint32_t page : {0u, 1u}) {
        const uint32_t start = page * 200 * 640;
        EXPECT_EQ(bytes[start], 0xFF) << page;
        EXPECT_EQ(bytes[start + 1], 0xFF) << page;
        EXPECT_EQ(bytes[start + 10 * 640 + 50 * 2], 0xE0) << page;
        EXPECT_EQ(bytes[start + 10 * 640 + 50 * 2 + 1], 0xFF) << page;
    }
    EXPECT_EQ(bytes[2 * 200 * 640 + 100], 0) << "past the two pages";
}

TEST_F(Testcard, MaxFlipsStopsWithStatusTwo) {
    const fs::path last = dir / "5.ppm", past = dir / "6.ppm";
    const Result r = Run({"--headless", "--max-flips", "5", "--shot", "5:" + last.string(),
                          "--shot", "6:" + past.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "testcard: stopped after 5 display-start changes (--max-flips)\n"
              "testcard: warning: shot " +
                  past.string() +
                  " not written: the run ended after 5 display-start changes, before change 6\n");
    EXPECT_EQ(r.out.find("Test card done."), std::string::npos);
    EXPECT_TRUE(fs::exists(last)) << "the shot of the last change is still written";
    EXPECT_FALSE(fs::exists(past));
}

TEST_F(Testcard, ZeroMaxFlipsStopsBeforeTheProgramStarts) {
    const fs::path start = dir / "start.ppm", first = dir / "first.ppm";
    const Result r = Run({"--headless", "--max-flips", "0", "--shot", "0:" + start.string(),
                          "--shot", "1:" + first.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    // The shot of change 0 is the text screen before the program starts: 640 x 400.
    EXPECT_EQ(ReadText(start).substr(0, 15), "P6\n640 400\n255\n");
    EXPECT_FALSE(fs::exists(first));
}

TEST_F(Testcard, BadArgumentsGiveOneClearLine) {
    struct Case {
        std::vector<std::string> args;
        const char* message;  // a part of the one line
    };
    const std::string script = Write("ok.txt", "1 key\n");
    const std::string unreadable = (dir / "missing.txt").string();
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"extra"}, "unexpected argument extra"},
        {{"--script", script, "--script", script}, "--script may be given only once"},
        {{"--script", dir.string()}, "it is a directory"},
        {{"--shot", "3:picture.bmp"}, "must end in .png or .ppm"},
        {{"--shot", "3:picture"}, "must end in .png or .ppm"},
        {{"--record", (dir / "no" / "session.txt").string()}, "cannot write the recording"},
        {{"--scale", "0"}, "--scale"},
        {{"--scale", "two"}, "--scale"},
        {{"--clock", "86400"}, "--clock"},
        {{"--clock", "-1"}, "--clock"},
        {{"--vram", "300"}, "multiple of 64"},
        {{"--vram", "192"}, "multiple of 64"},
        {{"--vram", "288"}, "multiple of 64"},  // of 32 only
        {{"--vram", "160"}, "multiple of 64"},
        // Octal to the options' own conversion: 0512 would be 330 KB after passing as 512.
        {{"--vram", "0512"}, "multiple of 64"},
        {{"--win-granularity", "04"}, "1, 2, 4, 8, 16, 32 or 64"},
        {{"--clock", "010"}, "--clock"},
        {{"--win-granularity", "3"}, "1, 2, 4, 8, 16, 32 or 64"},
        {{"--ems-pages", "32769"}, "--ems-pages"},
        {{"--dir", (dir / "nowhere").string()}, "not a readable directory"},
        {{"--dir", script}, "not a readable directory"},
        {{"--shot", "picture.png"}, "expected N:FILE"},
        {{"--shot", "x:picture.png"}, "expected N:FILE"},
        {{"--dump-vram", "3:"}, "expected N:FILE"},
        {{"--max-flips", "many"}, "--max-flips"},
        {{"--script", unreadable}, unreadable.c_str()},
        {{"--script"}, "--script"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        const Result r = Run(args);
        EXPECT_EQ(r.status, 1) << shown << r.err;
        EXPECT_EQ(Lines(r.err), 1) << shown << r.err;
        EXPECT_EQ(r.err.rfind("testcard: ", 0), 0u) << shown << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << r.err;
        EXPECT_TRUE(r.out.empty()) << shown << r.out;
    }
    // Mistakes in the command line point to the help.
    for (const char* wrong : {"--bogus", "extra", "--scale"}) {
        const Result r = Run({"--headless", wrong});
        EXPECT_NE(r.err.find("testcard --help lists the options"), std::string::npos) << r.err;
    }
}

TEST_F(Testcard, MalformedScriptStopsBeforeTheProgram) {
    const std::string script = Write("bad.txt", "# fine\n1 10 10 1\n2 10 10 9\n3 key\n");
    const fs::path shot = dir / "start.ppm";
    const Result r = Run({"--headless", "--script", script, "--shot", "0:" + shot.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "testcard: " + script + ":3: bad button mask '9' (0 to 7)\n");
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(fs::exists(shot));
}

TEST_F(Testcard, UnwritableShotEndsWithStatusOne) {
    const std::string shot = (dir / "no" / "shot.png").string();
    const Result r = Run({"--headless", "--shot", "2:" + shot});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err), 1) << r.err;  // the failure alone
    EXPECT_NE(r.err.find("testcard: cannot write " + shot), std::string::npos) << r.err;
}

TEST_F(Testcard, MachineOptionsReachTheMachine) {
    // Without the VESA extension the card cannot set its mode.
    Result r = Run({"--headless", "--no-vesa"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not available"), std::string::npos) << r.out;
    // 4 KB granularity and the smallest memory still draw the card right (bank = 16 per 64 KB).
    const std::string script = Write("end.txt", "2 1 1 2\n");
    const fs::path dump = dir / "vram.bin";
    r = Run({"--headless", "--win-granularity", "4", "--vram", "256", "--ems-pages", "0",
             "--no-mouse", "--clock", "3600", "--dir", dir.string(), "--max-flips", "3",
             "--dump-vram", "2:" + dump.string(), "--script", script});
    EXPECT_EQ(r.status, 2) << r.err;  // no mouse: the right button never arrives
    const std::vector<uint8_t> bytes = ReadBytes(dump);
    ASSERT_EQ(bytes.size(), 256u * 1024);
    const uint32_t page1Yellow = 200 * 640 + 10 * 640 + 50 * 2;  // (50, 10) of page 1
    EXPECT_EQ(bytes[page1Yellow], 0xE0);
    EXPECT_EQ(bytes[page1Yellow + 1], 0xFF);
}

// A headless run whose script is used up ends once its last shot or dump is written, a change
// after the script's last event (the program has read it); without outputs it runs on.
TEST_F(Testcard, AScriptedHeadlessRunEndsWhenNothingMoreCanComeOfIt) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::string> outputs;  // --shot / --dump-vram pairs
        int status;
        bool warned;  // a shot not written
    };
    const std::string shot = (dir / "shot.ppm").string(), dump = (dir / "vram.bin").string();
    const Case cases[] = {
        {"shot after the script", "3 10 10 0\n", {"--shot", "10:" + shot}, 0, false},
        {"shot before the script's end", "8 10 10 0\n", {"--shot", "2:" + shot}, 0, false},
        {"shot and dump",
         "4 10 10 0\n",
         {"--shot", "2:" + shot, "--dump-vram", "6:" + dump},
         0,
         false},
        {"no outputs: on to --max-flips", "3 10 10 0\n", {}, 2, false},
        {"--max-flips still caps", "3 10 10 0\n", {"--shot", "40:" + shot}, 2, true},
        {"script events still due", "35 10 10 0\n", {"--shot", "2:" + shot}, 2, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless", "--max-flips", "30", "--script",
                                         Write("end.txt", c.script)};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        const Result r = Run(args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("not written") != std::string::npos, c.warned) << c.name << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.err, "") << c.name;
        }
        fs::remove(shot);
        fs::remove(dump);
    }
}

// The README's example works as written from the project's folder (./run adds --dir): the
// shipped session raises a window, and the run ends with its shot.
TEST_F(Testcard, TheReadmeExampleRunsAndEnds) {
    const std::string demo = VORANTH_BINARY_DIR "/voranth";
    const std::string session = VORANTH_SOURCE_DIR "/scripts/raise-session.txt";
    const std::string readme = ReadText(VORANTH_SOURCE_DIR "/README.md");
    ASSERT_NE(readme.find("./run --headless --clock 0 --script scripts/raise-session.txt "
                          "--shot 12:frame.png"),
              std::string::npos);
    const fs::path frame = dir / "frame.png", before = dir / "before.png";
    const std::vector<std::string> common = {"--headless", "--clock", "0", "--dir",
                                             VORANTH_BINARY_DIR "/demo"};
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--script", session, "--shot", "12:" + frame.string()});
    const Result r = RunProgram(demo, args, Display::None);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(fs::exists(frame));
    // Without the session the twelfth frame looks otherwise.
    args = common;
    args.insert(args.end(), {"--max-flips", "12", "--shot", "12:" + before.string()});
    EXPECT_EQ(RunProgram(demo, args, Display::None).status, 2);
    EXPECT_NE(ReadBytes(frame), ReadBytes(before));
}

// A recording starts with the settings of its run; --script of it applies them, and options
// given on the command line win, each with a note.
TEST_F(Testcard, ARecordingCarriesTheSettingsOfItsRun) {
    const std::string script = Write("drag.txt", "1 100 60 1\n2 160 60 1\n3 160 60 0\n");
    const std::string session = (dir / "session.txt").string();
    const fs::path live = dir / "live.bin", replay = dir / "replay.bin";
    Result r = Run({"--headless", "--script", script, "--record", session, "--vram", "512",
                    "--win-granularity", "4", "--ems-pages", "16", "--clock", "3600", "--dir",
                    dir.string() + "/.", "--scale", "2", "--dump-vram", "4:" + live.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> expected = {"--clock=3600", "--dir=" + dir.string() + "/",
                                               "--vram=512", "--win-granularity=4",
                                               "--ems-pages=16"};
    EXPECT_EQ(host::ScriptSettings(ReadText(session)), expected) << ReadText(session);

    r = Run({"--headless", "--script", session, "--dump-vram", "4:" + replay.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(ReadBytes(live).size(), 512u * 1024);
    EXPECT_TRUE(ReadBytes(live) == ReadBytes(replay)) << "the replay drew another picture";

    r = Run({"--headless", "--vram=1024", "--clock", "7", "--script", session, "--dump-vram",
             "4:" + replay.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(replay).size(), 1024u * 1024);
    EXPECT_EQ(r.err, "testcard: --clock 7 of the command line, not --clock=3600 of " + session +
                         "\ntestcard: --vram 1024 of the command line, not --vram=512 of " +
                         session + "\n");

    // Flags travel too: without the VESA extension the replay fails as the run did.
    r = Run({"--headless", "--no-vesa", "--no-mouse", "--script", script, "--record", session});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> recorded = host::ScriptSettings(ReadText(session));
    ASSERT_EQ(recorded.size(), 4u) << ReadText(session);
    EXPECT_EQ(recorded[0].rfind("--clock=", 0), 0u) << "a recorded run's clock is kept";
    EXPECT_EQ(recorded[1], "--dir=" + dir.string() + "/") << "and the folder it ran in";
    EXPECT_EQ(recorded[2], "--no-vesa");
    EXPECT_EQ(recorded[3], "--no-mouse");
    r = Run({"--headless", "--script", session});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("not available"), std::string::npos) << r.out;
}

TEST_F(Testcard, ScriptSettingsThatCannotApplyStopTheRun) {
    struct Case {
        const char* settings;
        const char* message;
    };
    const Case cases[] = {
        {"#! --bogus=1\n", "the setting '--bogus=1' is not an option testcard takes"},
        {"#! --shot=1:a.png\n", "the setting '--shot=1:a.png' is not an option"},
        {"#! --script=other.txt\n", "is not an option"},
        {"#! vram=512\n", "the setting 'vram=512' is not an option"},
        {"#! --\n#! picture.gif\n", "testcard takes no files, but the script names picture.gif"},
        {"#! --vram=300\n", "multiple of 64"},
    };
    for (const Case& c : cases) {
        const std::string script = Write("settings.txt", std::string(c.settings) + "2 1 1 2\n");
        const Result r = Run({"--headless", "--script", script});
        EXPECT_EQ(r.status, 1) << c.settings << r.err;
        EXPECT_EQ(Lines(r.err), 1) << c.settings << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.settings << r.err;
        EXPECT_TRUE(r.out.empty()) << c.settings << r.out;
    }
}

// gfxview's own options and its files travel in the recording as well.
TEST_F(Testcard, ARecordingCarriesTheProgramsOwnOptionsAndFiles) {
    const std::string viewer = VORANTH_BINARY_DIR "/gfxview";
    const std::string session = (dir / "session.txt").string();
    const fs::path live = dir / "live.ppm", replay = dir / "replay.ppm";
    Result r = RunProgram(viewer,
                          {"--headless", "--dir", VORANTH_BINARY_DIR "/demo", "--mode",
                           "640x480x16", "--script", Write("next.txt", "3 key\n"), "--record",
                           session, "--shot", "1:" + live.string(), "blue.bmp"},
                          Display::None);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> recorded = host::ScriptSettings(ReadText(session));
    ASSERT_EQ(recorded.size(), 5u) << ReadText(session);
    EXPECT_EQ(recorded[2], "--mode=640x480x16");
    EXPECT_EQ(recorded[3], "--");
    EXPECT_EQ(recorded[4], "blue.bmp");

    r = RunProgram(viewer, {"--headless", "--script", session, "--shot", "1:" + replay.string()},
                   Display::None);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadText(replay).substr(0, 15), "P6\n640 480\n255\n");
    EXPECT_TRUE(ReadBytes(live) == ReadBytes(replay));

    // Files on the command line win over the recording's.
    r = RunProgram(viewer, {"--headless", "--script", session, "missing.bmp"}, Display::None);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the files of the command line (missing.bmp), not those of " + session +
                         " (blue.bmp)"),
              std::string::npos)
        << r.err;
}

TEST_F(Testcard, HelpListsTheOptions) {
    const Result r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--headless",
                               "--scale",
                               "--fullscreen",
                               "--script",
                               "--shot",
                               "--dump-vram",
                               "--max-flips",
                               "--clock",
                               "--dir",
                               "--vram",
                               "--win-granularity",
                               "--ems-pages",
                               "--no-vesa",
                               "--no-mouse",
                               "--help",
                               "--record",
                               "F12",
                               "F11",
                               "Alt+Enter",
                               "Ctrl+F10",
                               "Pause"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(Testcard, WindowThatCannotOpenFallsBackToHeadless) {
    const Result r = Run({"--script", Write("end.txt", "2 1 1 2\n")}, Display::Broken);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("testcard: no display (cannot open a window: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("): running headless, no window\n"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.out.find("Test card done."), std::string::npos);
}

// In a real window (./test runs the tests under Xvfb): scripted input still drives the run.
TEST_F(Testcard, WindowedRunEndsAsScripted) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY in the test environment";
    const std::string script = Write("window.txt", "1 100 60 1\n2 160 60 1\n3 160 60 0\n5 key\n");
    const fs::path shot = dir / "window.ppm";
    Result r = Run({"--script", script, "--max-flips", "100", "--shot", "4:" + shot.string()},
                   Display::Inherited);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("headless"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Test card done."), std::string::npos);
    const std::vector<uint32_t> pixels = Shot(shot);
    ASSERT_EQ(pixels.size(), 64000u);
    EXPECT_TRUE(IsPaint(pixels[60 * 320 + 130]));

    r = Run({"--max-flips", "10", "--scale", "1"}, Display::Inherited);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("stopped after 10 display-start changes"), std::string::npos) << r.err;
}

TEST_F(Testcard, WithoutADisplayTheRunSaysSo) {
    const Result r = Run({"--script", Write("end.txt", "2 1 1 2\n")}, Display::None);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "testcard: no display (DISPLAY and WAYLAND_DISPLAY are not set): running headless, "
              "no window\n");
}

// Ctrl+C (SIGINT) and SIGTERM end a run with status 130, headless or in a window.
TEST_F(Testcard, InterruptEndsWithStatus130) {
    const char* display = std::getenv("DISPLAY");
    const bool window = display && *display;
    for (const Display how : {Display::None, window ? Display::Inherited : Display::None}) {
        for (const int signal : {SIGINT, SIGTERM}) {
            const Result r = Run({"--max-flips", "100000000"}, how, [signal](pid_t pid) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                kill(pid, signal);
            });
            const char* name = how == Display::None ? "headless" : "window";
            EXPECT_EQ(r.status, 130) << name << " signal " << signal << ": " << r.err;
            EXPECT_NE(r.err.find("testcard: interrupted\n"), std::string::npos) << name << r.err;
        }
    }
}

// Only the program's own mode counts: the text screen shown before it is wider than 320 x 200,
// and a scale that fits the mode is not capped because of it.
TEST_F(Testcard, AScaleLargerThanTheDesktopIsCapped) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY in the test environment";
    struct Case {
        const char* scale;
        bool capped;
    };
    for (const Case c : {Case{"16", true}, Case{"2", false}}) {
        const Result r = Run({"--scale", c.scale, "--max-flips", "3"}, Display::Inherited);
        EXPECT_EQ(r.status, 2) << r.err;
        const std::string note =
            std::string("testcard: --scale ") + c.scale + " makes a window larger than the desktop";
        EXPECT_EQ(r.err.find(note) != std::string::npos, c.capped) << c.scale << ": " << r.err;
    }
}

// Paused, the machine's clocks stand still: a program reading the time of day across a pause
// of about three seconds on the host clock (which the program's side measures) sees it move by
// less than that. The time of day counts whole seconds, so a held clock moves by at most the one
// second boundary the two reads may lie across.
TEST_F(Testcard, APauseHoldsTheTimeOfDay) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY in the test environment";
    const std::string probe = VORANTH_BINARY_DIR "/clock_probe";
    ASSERT_TRUE(fs::exists(probe));
    const Result r = RunProgram(probe, {"--scale", "1"}, Display::Inherited);
    ASSERT_EQ(r.status, 0) << r.err;
    unsigned moved = 0;
    double held = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "moved %u in %lf", &moved, &held), 2) << r.out;
    EXPECT_GE(held, 2.0);
    EXPECT_LT(moved + 1.0, held) << r.out;
}

// A session played at the window (events posted by a second thread at its own pace, whatever
// frame the program is in) is recorded, then replayed headless: every frame's video memory is
// the same, taps included.
TEST_F(Testcard, ARecordedWindowSessionReplaysHeadlessFrameForFrame) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY in the test environment";
    const std::string probe = VORANTH_BINARY_DIR "/input_probe";
    const std::string demo = VORANTH_BINARY_DIR "/voranth";
    const std::string demoDir = VORANTH_BINARY_DIR "/demo";
    ASSERT_TRUE(fs::exists(probe) && fs::exists(demo));
    const fs::path live = dir / "live", replay = dir / "replay";
    fs::create_directories(live);
    fs::create_directories(replay);
    const std::string session = (dir / "session.txt").string();

    // Two video pages (256 KB) at 320 x 200 x 16: every frame flips. The live run keeps the time
    // of day it starts at; the replay takes it, the memory and the folder from the recording.
    auto options = [&](const fs::path& folder) {
        std::vector<std::string> args;
        for (int flip = 1; flip <= 1500; flip += 2) {
            args.push_back("--dump-vram");
            args.push_back(std::to_string(flip) + ":" + (folder / std::to_string(flip)).string());
        }
        return args;
    };
    std::vector<std::string> liveArgs = options(live);
    liveArgs.insert(liveArgs.end(),
                    {"--dir", demoDir, "--vram", "256", "--scale", "1", "--record", session});
    const Result played = RunProgram(probe, liveArgs, Display::Inherited);
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_NE(played.err.find("voranth: screenshot voranth-0001.png"), std::string::npos)
        << played.err;
    EXPECT_TRUE(fs::exists(dir / "voranth-0001.png")) << "F12 writes into the current directory";

    // The recording: presses and releases each at a change of their own, no key (F12 is the
    // host's), and the right button at the end.
    std::vector<host::ScriptEvent> events;
    int line = 0;
    std::string reason;
    ASSERT_TRUE(host::ParseScript(ReadText(session), events, line, reason)) << line << reason;
    const std::vector<std::string> settings = host::ScriptSettings(ReadText(session));
    ASSERT_EQ(settings.size(), 3u) << ReadText(session);
    EXPECT_EQ(settings[0].rfind("--clock=", 0), 0u);
    EXPECT_EQ(settings[1], "--dir=" + demoDir);
    EXPECT_EQ(settings[2], "--vram=256");
    int presses = 0;
    uint16_t buttons = 0;
    uint32_t changedAt = 0;
    for (const host::ScriptEvent& e : events) {
        EXPECT_FALSE(e.key) << "flip " << e.flip;
        if (e.buttons != buttons) {
            if (presses > 0) {
                EXPECT_GT(e.flip, changedAt) << "two button changes at one flip: " << e.flip;
            }
            presses += (e.buttons & ~buttons) != 0;
            buttons = e.buttons;
            changedAt = e.flip;
        }
    }
    EXPECT_GE(presses, 4) << ReadText(session);
    ASSERT_FALSE(events.empty());
    // The virtual display's pointer rests at its centre, where the window opens centred: the
    // emulated pointer follows it there (in the mode's pixels) before the first move.
    bool followed = false;
    for (const host::ScriptEvent& e : events) {
        if (e.x == 30 && e.y == 30) break;  // the first move of the stand-in person
        followed = followed || (std::abs(e.x - 160) <= 2 && std::abs(e.y - 100) <= 2);
    }
    EXPECT_TRUE(followed) << ReadText(session);

    std::vector<std::string> replayArgs = options(replay);
    replayArgs.insert(replayArgs.end(), {"--headless", "--script", session});
    const Result replayed = RunProgram(demo, replayArgs, Display::None);
    ASSERT_EQ(replayed.status, 0) << replayed.err;

    int frames = 0;
    std::vector<uint8_t> first, last;
    for (int flip = 1; flip <= 1500; flip += 2) {
        const fs::path a = live / std::to_string(flip), b = replay / std::to_string(flip);
        ASSERT_EQ(fs::exists(a), fs::exists(b)) << "flip " << flip;
        if (!fs::exists(a)) continue;
        const std::vector<uint8_t> bytes = ReadBytes(a);
        ASSERT_TRUE(bytes == ReadBytes(b)) << "video memory differs after flip " << flip;
        if (first.empty()) first = bytes;
        last = bytes;
        ++frames;
    }
    EXPECT_GT(frames, 10);
    EXPECT_NE(first, last) << "the session changed the picture";
}

// --- the window on a display of the test's own ------------------------------------------------

// A private X display of 1024 x 768 (Xvfb), with or without a window manager (openbox), so that
// no other test's window takes the focus or the pointer. Empty name when it cannot be had.
struct PrivateDisplay {
    std::string name;
    pid_t server = -1, manager = -1;

    explicit PrivateDisplay(bool withManager) {
        if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1 "
                        "&& command -v xwininfo >/dev/null 2>&1") != 0 ||
            (withManager && std::system("command -v openbox >/dev/null 2>&1") != 0)) {
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) return;
        server = fork();
        if (server == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it is ready for clients.
        std::string number;
        char c = 0;
        while (server > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        name = ":" + number;
        if (!withManager) return;
        manager = fork();
        if (manager == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("DISPLAY", name.c_str(), 1);
            execlp("openbox", "openbox", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once it announces itself on the root window (a bounded wait).
        if (!WaitFor([this] {
                return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                       std::string::npos;
            })) {
            name.clear();
        }
    }
    ~PrivateDisplay() {
        for (const pid_t pid : {manager, server}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // A command's standard output, run against this display.
    std::string Shell(const std::string& command) const {
        const std::string full = "DISPLAY=" + name + " " + command + " 2>/dev/null";
        std::string out;
        if (FILE* pipe = popen(full.c_str(), "r")) {
            char buffer[4096];
            size_t n = 0;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
            pclose(pipe);
        }
        return out;
    }

    // Polls `done` until it holds, for at most 30 s (a loaded machine is slow, not stuck).
    static bool WaitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The visible window of process `pid`, or "" when none appears within 60 s or the process
    // ends first. A search that meets a window as it is destroyed (the last run's, or a window
    // manager's frame) ends at once with BadWindow and an empty answer, so it is tried again.
    std::string VisibleWindowOf(pid_t pid) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Whether the process has ended, left to be reaped by whoever started it.
        auto ended = [pid] {
            siginfo_t info{};
            return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == pid;
        };
        while (std::chrono::steady_clock::now() < deadline && !ended()) {
            std::string found = Shell("timeout 10 xdotool search --sync --onlyvisible --pid " +
                                      std::to_string(pid));
            while (!found.empty() && (found.back() == '\n' || found.back() == ' ')) {
                found.pop_back();
            }
            if (!found.empty()) return found.substr(found.rfind('\n') + 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // The client window's place on the screen, from xwininfo.
    Geometry WindowGeometry(const std::string& window) const {
        const std::string info = Shell("xwininfo -id " + window);
        auto field = [&info](const std::string& label) {
            const size_t at = info.find(label);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
        };
        return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                field("Height:")};
    }
    // The window's place once it holds still (two looks 200 ms apart agree: a window manager
    // may frame and move it in steps) and is as wanted; false after the bounded wait.
    bool Settled(const std::string& window, Geometry& g,
                 const std::function<bool(const Geometry&)>& wanted) const {
        return WaitFor([&] {
            const Geometry before = WindowGeometry(window);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            g = WindowGeometry(window);
            return before.x == g.x && before.y == g.y && before.width == g.width &&
                   before.height == g.height && wanted(g);
        });
    }
    void Pointer(int& x, int& y) const {
        const std::string location = Shell("xdotool getmouselocation");
        x = y = -1;
        std::sscanf(location.c_str(), "x:%d y:%d", &x, &y);
    }
};

// The last pointer report of a recording, "" when there is none.
std::string LastReport(const fs::path& recording) {
    std::istringstream lines(ReadText(recording));
    std::string line, last;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        if (w.size() == 4 && w[0][0] != '#') last = w[1] + " " + w[2] + " " + w[3];
    }
    return last;
}

// The flip of the recording's last line, -1 when there is none.
long LastFlip(const fs::path& recording) {
    std::istringstream lines(ReadText(recording));
    std::string line;
    long last = -1;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '#') last = std::atol(line.c_str());
    }
    return last;
}

// What the program should see for the host pointer over a window showing a w x h image.
std::string Expected(const PrivateDisplay& display, const PrivateDisplay::Geometry& g, int imageW,
                     int imageH) {
    int px = 0, py = 0;
    display.Pointer(px, py);
    int x = 0, y = 0;
    host::detail::AreaToImage(host::detail::FitImage(g.width, g.height, imageW, imageH), imageW,
                              imageH, px - g.x, py - g.y, x, y);
    return std::to_string(x) + " " + std::to_string(y) + " 0";
}

// The screen as ImageMagick captures it, 00RRGGBB pixels of 1024 x 768.
std::vector<uint32_t> Screen(const PrivateDisplay& display, const fs::path& file) {
    display.Shell("import -window root -depth 8 " + file.string());
    const std::vector<uint8_t> bytes = ReadBytes(file);
    const std::string header = "P6\n1024 768\n255\n";
    if (bytes.size() != header.size() + 1024 * 768 * 3) return {};
    std::vector<uint32_t> rgb;
    for (size_t i = header.size(); i + 2 < bytes.size(); i += 3) {
        rgb.push_back(uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2]);
    }
    return rgb;
}

class HostWindow : public Testcard {
protected:
    // Runs the test card on a display of its own; `during` gets the display and the window id.
    Result RunCard(PrivateDisplay& display, std::vector<std::string> args,
                   const std::function<void(const std::string& window)>& during,
                   const std::string& program = VORANTH_BINARY_DIR "/testcard") {
        ownDisplay = display.name;
        const std::string name = fs::path(program).filename().string();
        return RunProgram(program, args, Display::Own, [&](pid_t pid) {
            // Mapped and visible: --sync waits for the map, bounded by timeout. The program's
            // only window on this display (its title may be its own).
            const std::string window = display.VisibleWindowOf(pid);
            ASSERT_FALSE(window.empty()) << "no window of " << name << " appeared";
            during(window);
            display.Shell("xdotool click 3");  // the right button ends the card
        });
    }
};

// The window presents a picture again only when what it shows changed: not for a program that
// waits at the retrace with a still picture, nor for a flip to a page with the same picture or
// a write to a page out of sight; yes for a write to the page on display and for a new colour.
TEST(WindowPresents, OnlyWhatChanged) {
    PrivateDisplay display(false);
    if (display.name.empty()) GTEST_SKIP() << "no Xvfb, xdotool or xwininfo";
#ifdef VORANTH_LSAN
    // The window is opened in this process: the X and D-Bus libraries keep what they allocate
    // for the life of the process, which the leak check would report at exit (the programs the
    // other window tests start run without it for the same reason).
    __lsan::ScopedDisabler keepXAllocations;
#endif
    const char* inherited = std::getenv("DISPLAY");
    const std::string previous = inherited ? inherited : "";
    setenv("DISPLAY", display.name.c_str(), 1);
    platform::ResetMachine(platform::MachineConfig{});
    ASSERT_EQ(platform::VbeSetMode(0x100), 0x004F);  // 640 x 400 x 8: a page is 256,000 bytes
    std::string error;
    ASSERT_TRUE(host::detail::OpenWindow({"presents", 1, false, true}, error)) << error;
    // A present may come at most every 8.3 ms: each step starts once that much has passed, so
    // that a change it makes is presented by the retrace right after it.
    auto retraceAfter = [](const std::function<void()>& step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        step();
        host::detail::WindowRetrace();
        return host::detail::WindowPresents();
    };
    // The window's first events (mapped, exposed) may still draw it again: wait for them to end.
    uint64_t presents = host::detail::WindowPresents();
    ASSERT_TRUE(PrivateDisplay::WaitFor([&] {
        const uint64_t before = presents;
        presents = retraceAfter([] {});
        return presents == before && retraceAfter([] {}) == before;
    }));
    auto palette = [](uint8_t index, uint8_t red) {
        platform::OutPort(0x3C8, index);
        for (const uint8_t c : {red, uint8_t{0}, uint8_t{0}}) platform::OutPort(0x3C9, c);
    };
    struct Step {
        const char* what;
        std::function<void()> step;
        bool presented;
    };
    const Step steps[] = {
        {"a still picture", [] {}, false},
        {"a flip to a page with the same picture", [] { platform::VbeSetDisplayStart(0, 400); },
         false},
        {"a flip back", [] { platform::VbeSetDisplayStart(0, 0); }, false},
        {"a write out of sight",
         [] {
             platform::VbeWindowControl(0, 3);  // 192 KB on: page 1 starts 59,392 bytes in
             platform::SegmentWindow(0xA000)[59392 + 10] = 7;
         },
         false},
        {"a write to the page on display",
         [] {
             platform::VbeWindowControl(0, 0);
             platform::SegmentWindow(0xA000)[640 * 5 + 10] = 7;
         },
         true},
        {"a new colour", [&] { palette(0, 40); }, true},
        {"the same colour again", [&] { palette(0, 40); }, false},
        {"the mode set again", [] { platform::VbeSetMode(0x101); }, true},
    };
    for (const Step& s : steps) {
        const uint64_t after = retraceAfter(s.step);
        EXPECT_EQ(after - presents, s.presented ? 1u : 0u) << s.what;
        presents = after;
    }
    host::detail::CloseWindow();
    if (previous.empty()) {
        unsetenv("DISPLAY");
    } else {
        setenv("DISPLAY", previous.c_str(), 1);
    }
}

// F11 and Alt+Enter switch full screen on and off with and without a window manager: the
// picture fills the screen letterboxed and comes back into the window; the program's pointer
// stays on the picture pixel it was on, and the host pointer is over that pixel after each
// switch (a window manager may move it).
TEST_F(HostWindow, FullScreenKeepsPictureAndPointerWhereTheyBelong) {
    for (const bool manager : {false, true}) {
        PrivateDisplay display(manager);
        if (display.name.empty()) GTEST_SKIP() << "no Xvfb, xdotool or openbox";
        for (const char* key : {"F11", "alt+Return"}) {
            SCOPED_TRACE(std::string(manager ? "openbox, " : "no window manager, ") + key);
            const fs::path recording = dir / "rec.txt", screen = dir / "screen.ppm";
            const Result r =
                RunCard(display, {"--record", recording.string()}, [&](const std::string& w) {
                    PrivateDisplay::Geometry windowed;  // the card's mode, not the text screen
                    ASSERT_TRUE(display.Settled(
                        w, windowed,
                        [](const auto& g) { return g.width == 960 && g.height == 600; }))
                        << windowed.width << "x" << windowed.height;
                    display.Shell("xdotool mousemove " + std::to_string(windowed.x + 70) + " " +
                                  std::to_string(windowed.y + 120));
                    EXPECT_TRUE(PrivateDisplay::WaitFor([&] {
                        return LastReport(recording) == Expected(display, windowed, 320, 200);
                    })) << LastReport(recording);
                    const std::string pixel = LastReport(recording);

                    display.Shell(std::string("xdotool key ") + key);
                    PrivateDisplay::Geometry full;
                    ASSERT_TRUE(display.Settled(w, full,
                                                [](const auto& g) {
                                                    return g.x == 0 && g.y == 0 &&
                                                           g.width == 1024 && g.height == 768;
                                                }))
                        << full.x << "," << full.y << " " << full.width << "x" << full.height;
                    EXPECT_TRUE(PrivateDisplay::WaitFor([&] {
                        return LastReport(recording) == Expected(display, full, 320, 200);
                    })) << LastReport(recording)
                        << " for " << Expected(display, full, 320, 200);
                    EXPECT_EQ(LastReport(recording), pixel);
                    // 320 x 200 letterboxed at 1024 x 640 from y 64: the card's white border there.
                    std::vector<uint32_t> shown;
                    EXPECT_TRUE(PrivateDisplay::WaitFor([&] {
                        shown = Screen(display, screen);
                        return !shown.empty() && shown[64 * 1024 + 512] == 0xFFFFFF &&
                               shown[703 * 1024 + 512] == 0xFFFFFF;
                    }));
                    ASSERT_EQ(shown.size(), 1024u * 768);
                    EXPECT_EQ(shown[63 * 1024 + 512], 0u);
                    EXPECT_EQ(shown[704 * 1024 + 512], 0u);
                    EXPECT_EQ(shown[400 * 1024], 0xFFFFFFu);
                    EXPECT_EQ(shown[400 * 1024 + 1023], 0xFFFFFFu);

                    display.Shell(std::string("xdotool key ") + key);
                    PrivateDisplay::Geometry back;
                    ASSERT_TRUE(display.Settled(w, back,
                                                [&](const auto& g) {
                                                    return g.x == windowed.x && g.y == windowed.y &&
                                                           g.width == windowed.width &&
                                                           g.height == windowed.height;
                                                }))
                        << back.x << "," << back.y << " " << back.width << "x" << back.height;
                    EXPECT_TRUE(PrivateDisplay::WaitFor([&] {
                        return LastReport(recording) == Expected(display, back, 320, 200);
                    })) << LastReport(recording);
                    EXPECT_EQ(LastReport(recording), pixel);
                    // The picture fills the window again: the border at its corners.
                    EXPECT_TRUE(PrivateDisplay::WaitFor([&] {
                        shown = Screen(display, screen);
                        return !shown.empty() && shown[back.y * 1024 + back.x] == 0xFFFFFF &&
                               shown[(back.y + back.height - 1) * 1024 + back.x + back.width - 1] ==
                                   0xFFFFFF;
                    }));
                });
            EXPECT_EQ(r.status, 0) << r.err;
        }
    }
}

// The window destroyed from outside (a window manager's close, xdotool windowclose) or the
// program's connection dropped (windowkill) ends the run like closing the window: status 0, no X
// error report, with and without a window manager, for the test card (its pages flipping) and
// gfxview (a still picture, waiting at the retrace).
TEST_F(HostWindow, AWindowDestroyedFromOutsideEndsTheRunQuietly) {
    for (const bool manager : {false, true}) {
        PrivateDisplay display(manager);
        if (display.name.empty()) GTEST_SKIP() << "no Xvfb, xdotool or openbox";
        for (const char* program : {"testcard", "gfxview"}) {
            for (const char* action : {"windowclose", "windowkill"}) {
                SCOPED_TRACE(std::string(manager ? "openbox, " : "no window manager, ") + program +
                             ", " + action);
                const std::vector<std::string> args =
                    std::string(program) == "gfxview"
                        ? std::vector<std::string>{"--dir", VORANTH_BINARY_DIR "/demo", "blue.bmp"}
                        : std::vector<std::string>{};
                const Result r = RunCard(
                    display, args,
                    [&](const std::string& w) {
                        EXPECT_EQ(std::system(("DISPLAY=" + display.name + " xdotool " + action +
                                               " " + w + " >/dev/null 2>&1")
                                                  .c_str()),
                                  0);
                    },
                    std::string(VORANTH_BINARY_DIR "/") + program);
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
                EXPECT_EQ(r.err.find("XIO"), std::string::npos) << r.err;
            }
        }
    }
}

// SIGINT and SIGTERM end a windowed run with status 130 under a window manager too, also while
// the window is being destroyed from outside.
TEST_F(HostWindow, InterruptsEndAWindowedRun) {
    PrivateDisplay display(true);
    if (display.name.empty()) GTEST_SKIP() << "no Xvfb, xdotool or openbox";
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const bool closing : {false, true}) {
            SCOPED_TRACE("signal " + std::to_string(signal) + (closing ? ", closing" : ""));
            ownDisplay = display.name;
            const Result r = RunProgram(binary, {}, Display::Own, [&](pid_t pid) {
                const std::string window = display.VisibleWindowOf(pid);
                ASSERT_FALSE(window.empty());
                if (closing) display.Shell("xdotool windowclose " + window);
                kill(pid, signal);
            });
            // Closed first, the run may have ended quietly before the signal came.
            if (closing && r.status == 0) continue;
            EXPECT_EQ(r.status, 130) << r.err;
            EXPECT_NE(r.err.find("testcard: interrupted\n"), std::string::npos) << r.err;
        }
    }
}

// At start the program's pointer is where the host pointer is: with the host pointer outside
// the window (beyond its bottom right corner), at the picture's nearest pixel, not at the mode's
// centre where the program put it.
TEST_F(HostWindow, AtStartTheProgramsPointerIsNearestTheHostPointer) {
    for (const bool manager : {false, true}) {
        PrivateDisplay display(manager);
        if (display.name.empty()) GTEST_SKIP() << "no Xvfb, xdotool or openbox";
        SCOPED_TRACE(manager ? "openbox" : "no window manager");
        display.Shell("xdotool mousemove 1020 764");
        const fs::path recording = dir / "rec.txt";
        const Result r =
            RunCard(display, {"--record", recording.string()}, [&](const std::string& w) {
                PrivateDisplay::Geometry g;
                ASSERT_TRUE(display.Settled(
                    w, g, [](const auto& geometry) { return geometry.width == 960; }));
                int x = 0, y = 0;
                display.Pointer(x, y);
                ASSERT_FALSE(host::detail::PointInside(x - g.x, y - g.y, g.width, g.height));
                EXPECT_TRUE(PrivateDisplay::WaitFor([&] {
                    return LastReport(recording) == "319 199 0";
                })) << LastReport(recording);
                // Over the window again for the click that ends the card.
                display.Shell("xdotool mousemove " + std::to_string(g.x + 10) + " " +
                              std::to_string(g.y + 10));
            });
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// --fullscreen opens over the whole display (the text screen shown first); F11 then brings a
// window of the program's mode, not of the text screen.
TEST_F(HostWindow, StartedFullScreenTheWindowComesBackAtTheModesSize) {
    for (const bool manager : {false, true}) {
        PrivateDisplay display(manager);
        if (display.name.empty()) GTEST_SKIP() << "no Xvfb, xdotool or openbox";
        SCOPED_TRACE(manager ? "openbox" : "no window manager");
        const Result r = RunCard(display, {"--fullscreen"}, [&](const std::string& w) {
            PrivateDisplay::Geometry g;
            ASSERT_TRUE(display.Settled(w, g,
                                        [](const auto& geometry) {
                                            return geometry.x == 0 && geometry.y == 0 &&
                                                   geometry.width == 1024 && geometry.height == 768;
                                        }))
                << g.x << "," << g.y << " " << g.width << "x" << g.height;
            display.Shell("xdotool key F11");
            EXPECT_TRUE(display.Settled(w, g,
                                        [](const auto& geometry) {
                                            return geometry.width == 960 &&
                                                   geometry.height == 600 && geometry.x >= 0 &&
                                                   geometry.y >= 0 &&
                                                   geometry.y + geometry.height <= 768;
                                        }))
                << g.x << "," << g.y << " " << g.width << "x" << g.height;
        });
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// Ctrl+F10 captures the mouse (the title says so, motion moves the program's pointer by the
// same distance over the picture) and releases it; Pause stops the machine (no frames, the
// title says "paused") until pressed again. The title shows the host keys at first, then the
// program's name alone.
TEST_F(HostWindow, CaptureAndPauseKeys) {
    for (const bool manager : {false, true}) {
        PrivateDisplay display(manager);
        if (display.name.empty()) GTEST_SKIP() << "no Xvfb, xdotool or openbox";
        SCOPED_TRACE(manager ? "openbox" : "no window manager");
        const fs::path recording = dir / "rec.txt";
        auto titled = [&](const std::string& window, const std::string& title) {
            return PrivateDisplay::WaitFor([&] {
                std::string name = display.Shell("xdotool getwindowname " + window);
                if (!name.empty() && name.back() == '\n') name.pop_back();
                return name == title;
            });
        };
        const Result r =
            RunCard(display, {"--record", recording.string()}, [&](const std::string& w) {
                EXPECT_TRUE(titled(w,
                                   "testcard — F11 full screen · F12 screenshot · Ctrl+F10 "
                                   "capture mouse"));
                PrivateDisplay::Geometry g;  // the card's mode, not the text screen
                ASSERT_TRUE(display.Settled(w, g,
                                            [](const auto& geometry) {
                                                return geometry.width == 960 &&
                                                       geometry.height == 600;
                                            }))
                    << g.width << "x" << g.height;
                display.Shell("xdotool mousemove " + std::to_string(g.x + 300) + " " +
                              std::to_string(g.y + 300));
                const std::string start = Expected(display, g, 320, 200);
                ASSERT_TRUE(PrivateDisplay::WaitFor([&] { return LastReport(recording) == start; }))
                    << LastReport(recording) << " for " << start;
                display.Shell("xdotool key ctrl+F10");
                EXPECT_TRUE(titled(w, "testcard — mouse captured (Ctrl+F10 releases)"));
                // 60 window pixels right and 30 up are 60 and 30 times 320 / width mode pixels.
                display.Shell("xdotool mousemove_relative -- 60 -30");
                int x = 0, y = 0;
                std::sscanf(start.c_str(), "%d %d", &x, &y);
                const std::string moved = std::to_string(x + 60 * 320 / g.width) + " " +
                                          std::to_string(y - 30 * 200 / g.height) + " 0";
                EXPECT_TRUE(PrivateDisplay::WaitFor([&] { return LastReport(recording) == moved; }))
                    << LastReport(recording) << " for " << moved;
                display.Shell("xdotool key ctrl+F10");
                EXPECT_TRUE(titled(w, "testcard"));  // the host keys' hint has gone by now

                // Paused: the pointer's move waits, and no frame passes. The card shows at most 70
                // frames a second (one a retrace): the frames from a move before the pause to one
                // after it are at most those of the time not paused.
                using Clock = std::chrono::steady_clock;
                display.Shell("xdotool mousemove " + std::to_string(g.x + 60) + " " +
                              std::to_string(g.y + 60));
                const std::string before = Expected(display, g, 320, 200);
                ASSERT_TRUE(
                    PrivateDisplay::WaitFor([&] { return LastReport(recording) == before; }));
                const Clock::time_point began = Clock::now();
                const long flipBefore = LastFlip(recording);
                display.Shell("xdotool key Pause");
                EXPECT_TRUE(titled(w, "testcard — paused (Pause goes on)"));
                const Clock::time_point pauseSeen = Clock::now();
                display.Shell("xdotool mousemove " + std::to_string(g.x + 30) + " " +
                              std::to_string(g.y + 30));
                std::this_thread::sleep_for(std::chrono::milliseconds(700));  // 49 frames at 70 Hz
                EXPECT_EQ(LastFlip(recording), flipBefore) << "input reached a paused machine";
                const Clock::time_point resume = Clock::now();
                display.Shell("xdotool key Pause");
                const std::string after = Expected(display, g, 320, 200);
                EXPECT_TRUE(
                    PrivateDisplay::WaitFor([&] { return LastReport(recording) == after; }));
                EXPECT_TRUE(titled(w, "testcard"));
                const double running =
                    std::chrono::duration<double>((Clock::now() - began) - (resume - pauseSeen))
                        .count();
                EXPECT_LE(LastFlip(recording) - flipBefore, 70 * running + 3)
                    << ReadText(recording);

                // A window that loses the focus lets the mouse go: a second card's window takes
                // it (the window manager gives a new window the focus).
                if (!manager) return;
                display.Shell("xdotool key ctrl+F10");
                EXPECT_TRUE(titled(w, "testcard — mouse captured (Ctrl+F10 releases)"));
                const std::string other = display.Shell(
                    VORANTH_BINARY_DIR "/testcard --max-flips 300 >/dev/null 2>&1 & echo $!");
                EXPECT_TRUE(titled(w, "testcard"));
                // The second card ends by itself, before the first is clicked to end.
                display.Shell("timeout 60 tail --pid=" + std::to_string(std::atoi(other.c_str())) +
                              " -f /dev/null");
            });
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// A mode larger than the desktop: the window is scaled down to fit the screen with its aspect
// kept, and the pointer maps back to the mode's pixels exactly, edges included.
TEST_F(HostWindow, AModeLargerThanTheDesktopIsShownSmaller) {
    for (const bool manager : {false, true}) {
        PrivateDisplay display(manager);
        if (display.name.empty()) GTEST_SKIP() << "no Xvfb, xdotool or openbox";
        SCOPED_TRACE(manager ? "openbox" : "no window manager");
        const fs::path recording = dir / "rec.txt";
        const Result r = RunCard(
            display,
            {"--dir", VORANTH_BINARY_DIR "/demo", "--mode", "2048x1536x16", "--record",
             recording.string(), "blue.bmp"},
            [&](const std::string& w) {
                PrivateDisplay::Geometry g;
                // The window follows the mode once the program has set it.
                ASSERT_TRUE(display.Settled(w, g,
                                            [](const auto& geometry) {
                                                return std::abs(geometry.width * 3 -
                                                                geometry.height * 4) <= 4 &&
                                                       geometry.width > 640;
                                            }))
                    << g.width << "x" << g.height;
                EXPECT_GE(g.x, 0);
                EXPECT_GE(g.y, 0);
                EXPECT_LE(g.x + g.width, 1024);
                EXPECT_LE(g.y + g.height, 768);
                if (!manager) {
                    EXPECT_EQ(g.width, 1024);
                }
                for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{g.width - 1, g.height - 1},
                                             std::pair{g.width / 3, g.height / 2}}) {
                    display.Shell("xdotool mousemove " + std::to_string(g.x + dx) + " " +
                                  std::to_string(g.y + dy));
                    const std::string expected =
                        std::to_string(int64_t{dx} * 2048 / g.width) + " " +
                        std::to_string(int64_t{dy} * 1536 / g.height) + " 0";
                    EXPECT_TRUE(PrivateDisplay::WaitFor([&] {
                        return LastReport(recording) == expected;
                    })) << LastReport(recording)
                        << " for " << expected;
                }
            },
            VORANTH_BINARY_DIR "/gfxview");
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

}  // namespace
