// The mode search, the mode list, the resolution entry points, the fatal paths and the return
// to the text screen.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "svga/svga.h"
#include "toolkit_support.h"

namespace svga {
namespace {

using gfx::state;
using platform::VbeModeSpec;
using toolkit::test::FreshMachine;
using toolkit::test::NoVesa;

// Tests the svga module against emulated machines, many of them with a mode table built by Mode
// and WithModes. A typical test resets the machine, makes its call inside RunToEnd, which turns a
// program end into a status and captured text, and then compares the shared drawing state with
// what the emulated BIOS reports. Where the order of interrupts matters, Calls picks them out of
// the platform's call log. WrappersTest starts from a 320 x 200 x 16 screen instead and compares
// sprites and text with the pixels in video memory.
VbeModeSpec Mode(uint16_t number, uint16_t w, uint16_t h, uint8_t bits, uint8_t memoryModel,
                 uint8_t red = 0, uint8_t green = 0, uint8_t blue = 0) {
    VbeModeSpec m;
    m.number = number;
    m.width = w;
    m.height = h;
    m.bitsPerPixel = bits;
    m.memoryModel = memoryModel;
    m.redSize = red;
    m.greenSize = green;
    m.blueSize = blue;
    return m;
}

// Takes the table by value and moves it into the configuration, so a test can pass the same table
// to several machines. The other settings keep their defaults.
platform::MachineConfig WithModes(std::vector<VbeModeSpec> modes) {
    platform::MachineConfig config;
    config.vbeModes = std::move(modes);
    return config;
}

// Asks the emulated BIOS rather than the toolkit's state, so a test sees the mode that was really
// set.
uint16_t CurrentVbeMode() {
    uint16_t mode = 0;
    platform::VbeCurrentMode(mode);
    return mode;
}

// The low byte of a cell is its character; the mask drops the rest. Trailing blanks are cut, so a
// blank row gives an empty string, while leading blanks stay. The row is not checked and must lie
// on the screen.
std::string TextRow(int row) {
    const platform::TextScreen& t = platform::Text();
    std::string s;
    for (int c = 0; c < t.columns; ++c) s += static_cast<char>(t.cells[row * t.columns + c] & 0xFF);
    const size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

// Counts the key waits through the host hook; the hooks outlive a machine reset, so the
// fixture puts them back.
int keyWaits = 0;

class ModesTest : public ::testing::Test {
protected:
    // The counter is shared by the tests of this file, so it starts again at 0 for each one in
    // this fixture. The hook only counts and returns, which lets a path that waits for a key run
    // on without one.
    void SetUp() override {
        keyWaits = 0;
        platform::HostHooks hooks;
        hooks.waitKey = [] { ++keyWaits; };
        platform::SetHostHooks(hooks);
    }
    void TearDown() override { platform::SetHostHooks({}); }
};

// How a call ended: the status of a program end (none if it returned), and what it printed.
struct Outcome {
    // An empty optional does not equal 1, so comparing the status with 1 also fails when the call
    // simply returned.
    std::optional<int> status;
    std::string output;  // standard output
    std::string error;   // standard error, where a fatal line goes
};

// Emulated program ends arrive here as a ProgramEnd exception. Both captures are collected after
// the catch, so text printed before the end is kept as well. GoogleTest allows one capture per
// stream at a time, so calls must not be nested.
template <typename F>
Outcome RunToEnd(F f) {
    Outcome result;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        f();
    } catch (const platform::ProgramEnd& end) {
        result.status = end.status;
    }
    result.output = testing::internal::GetCapturedStdout();
    result.error = testing::internal::GetCapturedStderr();
    return result;
}

// Copies the matching entries in the order they were logged, so the result stays usable after
// ClearCallLog.
std::vector<platform::ServiceCall> Calls(uint8_t vector) {
    std::vector<platform::ServiceCall> calls;
    for (const auto& c : platform::CallLog()) {
        if (c.vector == vector) calls.push_back(c);
    }
    return calls;
}

TEST_F(ModesTest, SearchMatchesResolutionDepthAndChannels) {
    // Near misses stand at lower numbers than the mode wanted, so a search that dropped one of its
    // checks would stop too early: for 320 x 200 x 16, mode 110h with 5:5:5 masks comes before the
    // right one, 111h with 5:6:5.
    const std::vector<VbeModeSpec> table = {
        Mode(0x104, 320, 200, 8, 3),            // planar-model 8-bit mode: passed over
        Mode(0x105, 320, 200, 8, 4),            // packed pixel
        Mode(0x110, 320, 200, 16, 6, 5, 5, 5),  // reports 16 bits with 5:5:5 masks
        Mode(0x111, 320, 200, 16, 6, 5, 6, 5),
        Mode(0x112, 320, 200, 15, 6, 5, 6, 5),  // 15 bits with wrong masks
        Mode(0x113, 320, 200, 15, 6, 5, 5, 5),
        Mode(0x120, 640, 480, 24, 6, 8, 8, 8),
        Mode(0x121, 640, 480, 24, 6, 8, 8, 8),  // a second match: the first one wins
        Mode(0x122, 640, 400, 32, 6, 8, 8, 8),  // only the height differs
        Mode(0x123, 640, 480, 32, 6, 8, 8, 8),
        Mode(0x124, 800, 600, 8, 6),              // direct colour counts as "packed or above"
        Mode(0x400, 1024, 768, 16, 6, 5, 6, 5),   // the last mode searched
        Mode(0x401, 1280, 1024, 16, 6, 5, 6, 5),  // beyond the search
    };
    // The format index follows the requested depth even when the search fails: 1280 x 1024 x 16
    // ends the program, yet the index is 2.
    struct Case {
        int16_t width, height, bits;
        uint16_t mode;  // 0: not found
        uint16_t formatIndex;
    } cases[] = {
        {320, 200, 8, 0x105, 0},   {320, 200, 16, 0x111, 2}, {320, 200, 15, 0x113, 1},
        {640, 480, 24, 0x120, 4},  {640, 480, 32, 0x123, 3}, {800, 600, 8, 0x124, 0},
        {1024, 768, 16, 0x400, 2}, {1280, 1024, 16, 0, 2},   {640, 480, 16, 0, 2},
        {640, 480, 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        FreshMachine(WithModes(table));
        // Writable copies, so that the check below can tell whether the call altered the depth.
        int16_t w = c.width, h = c.height, bits = c.bits;
        const Outcome end = RunToEnd([&] { FindAndSetMode(w, h, bits); });
        EXPECT_EQ(GetPixelFormatIndex(), c.formatIndex);
        EXPECT_EQ(bits, c.bits);
        // A missing mode ends the program at once; the wait for a key belongs to the path without
        // VESA.
        EXPECT_EQ(keyWaits, 0);
        if (c.mode == 0) {
            EXPECT_EQ(end.status, 1);
            EXPECT_EQ(end.error, "VESA: Mode not found\n");
            EXPECT_EQ(end.output, "");
            EXPECT_EQ(platform::BiosVideoMode(), 0x03) << "back on the text screen first";
            EXPECT_EQ(TextRow(0), "VESA: Mode not found");
        } else {
            ASSERT_FALSE(end.status.has_value()) << end.output;
            EXPECT_EQ(CurrentVbeMode(), c.mode);
            EXPECT_EQ(state.modeWidth, static_cast<uint16_t>(c.width));
            EXPECT_EQ(state.modeHeight, static_cast<uint16_t>(c.height));
            EXPECT_EQ(state.bitsPerPixel, c.bits);
            EXPECT_EQ(state.glyphHeight, 16) << "FindAndSetMode ends with the 8 x 16 ROM font";
        }
    }
}

TEST_F(ModesTest, SearchQueriesEveryModeFrom100hTo400h) {
    // The only mode offered is 640 x 480, which does not fit the 800 x 600 asked for below, so no
    // match cuts the search short.
    FreshMachine(WithModes({Mode(0x150, 640, 480, 16, 6, 5, 6, 5)}));
    int16_t w = 800, h = 600, bits = 16;
    RunToEnd([&] { FindAndSetMode(w, h, bits); });
    std::vector<uint32_t> queried;
    for (const auto& c : Calls(0x10)) {
        // For function 4F01h, args[1] is the mode number, which the call takes in CX.
        if (c.function == 0x4F01) queried.push_back(c.args[1]);
    }
    // Both ends are searched: 400h - 100h + 1 = 301h, or 769 queries.
    ASSERT_EQ(queried.size(), 0x301u);
    EXPECT_EQ(queried.front(), 0x100u);
    EXPECT_EQ(queried.back(), 0x400u);
}

TEST_F(ModesTest, Mode13hOnlyFor320x200x8) {
    const std::vector<VbeModeSpec> table = {
        Mode(0x104, 320, 200, 8, 3),  // planar: no usable 320 x 200 x 8 mode
        Mode(0x10E, 320, 200, 16, 6, 5, 6, 5),
    };
    // Neither mode passes the search: 104h has the wrong memory model and 10Eh the wrong depth.
    // For this one resolution and depth, BIOS mode 13h then steps in where other requests end the
    // program.
    FreshMachine(WithModes(table));
    int16_t bits = 8;
    const Outcome end = RunToEnd([&] { SetMode320x200(bits); });
    ASSERT_FALSE(end.status.has_value()) << end.output;
    EXPECT_EQ(platform::BiosVideoMode(), 0x13);
    // Mode 13h has one byte per pixel, so a line of 320 pixels takes 320 bytes.
    EXPECT_EQ(state.targetBytesPerLine, 320);
    EXPECT_EQ(state.modeWidth, 320);
    EXPECT_EQ(state.modeHeight, 200);
    EXPECT_EQ(state.bitsPerPixel, 8);
    EXPECT_EQ(state.lastPageIndex, 0) << "one page only";
    EXPECT_EQ(state.bytesPerPixel, 1);
    EXPECT_EQ(state.glyphHeight, 8);

    // The same depth at 320 x 240 has no fallback.
    FreshMachine(WithModes(table));
    const Outcome other = RunToEnd([&] { SetMode320x240(bits); });
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.error, "VESA: Mode not found\n");
    EXPECT_EQ(other.output, "");
}

TEST_F(ModesTest, UnsupportedDepthEndsTheProgram) {
    // The depth 4 is refused here although the standard table does contain 4-bit planar modes,
    // which DescribeVesaMode lists.
    for (const int16_t depth : {12, 0, 4, -1}) {
        FreshMachine();
        int16_t sixteen = 16;
        // Moves the format index to 2 beforehand. With the index still at its reset value 0, the
        // last check could not tell an untouched format from one that had been reset.
        SetColorDepth(sixteen);
        int16_t bits = depth;
        const Outcome end = RunToEnd([&] { SetMode640x480(bits); });
        // The mode call writes -1 into the caller's variable to mark a refused depth;
        // SetColorDepth, by contrast, does not write the depth back.
        EXPECT_EQ(bits, -1) << depth;
        EXPECT_EQ(end.status, 1) << depth;
        EXPECT_EQ(end.error, "VESA: Mode not found\n");
        EXPECT_EQ(end.output, "") << depth;
        EXPECT_EQ(GetPixelFormatIndex(), 2) << "the depth changed nothing";
    }
}

TEST_F(ModesTest, NoVesaWaitsForAKeyAndEnds) {
    FreshMachine(NoVesa());
    int16_t bits = 16;
    const Outcome end = RunToEnd([&] { SetMode320x200(bits); });
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.error, "VESA not supported\n");
    EXPECT_EQ(end.output, "");
    // Without VESA the program waits for one key before it ends, unlike the path for a missing
    // mode.
    EXPECT_EQ(keyWaits, 1);
    EXPECT_EQ(platform::BiosVideoMode(), 0x03);
    EXPECT_EQ(platform::Text().columns, 80);
    EXPECT_EQ(TextRow(0), "VESA not supported");

    FreshMachine(NoVesa());
    int16_t index = 0;
    // Even a mere listing is fatal without VESA: the call ends the program and returns no empty
    // string.
    const Outcome list = RunToEnd([&] { DescribeVesaMode(index); });
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.error, "VESA not supported\n");
    EXPECT_EQ(list.output, "");
    // The count runs on from the first half of the test, since only SetUp clears it: one wait
    // there and one here.
    EXPECT_EQ(keyWaits, 2);
}

TEST_F(ModesTest, SetColorDepthChoosesTheFormat) {
    // The index does not follow the order of the depths: 32 bits has index 3 and 24 bits index 4.
    // A 15-bit pixel takes two bytes, as a 16-bit one does.
    struct Case {
        int16_t bits;
        uint16_t index, bytesPerPixel;
    } cases[] = {{8, 0, 1}, {15, 1, 2}, {16, 2, 2}, {32, 3, 4}, {24, 4, 3}};
    for (const Case& c : cases) {
        FreshMachine();
        int16_t bits = c.bits;
        SetColorDepth(bits);
        EXPECT_EQ(GetPixelFormatIndex(), c.index) << c.bits;
        EXPECT_EQ(state.bytesPerPixel, c.bytesPerPixel) << c.bits;
        EXPECT_EQ(bits, c.bits) << "the depth is not written back";
        int16_t odd = 12;
        SetColorDepth(odd);
        EXPECT_EQ(GetPixelFormatIndex(), c.index) << "12 changes nothing";
        EXPECT_EQ(state.bytesPerPixel, c.bytesPerPixel);
        // The 8-bit case has index 0 already, so it is the other four that show the reset at work.
        ResetSvga();
        EXPECT_EQ(GetPixelFormatIndex(), 0) << "the module reset, from " << c.bits;
    }
}

TEST_F(ModesTest, EveryEntryPointSetsItsResolution) {
    // The glyph height does not follow from the screen height alone: 320 x 400 gets the 8-line
    // font, while 400 x 300 and 640 x 350 get the 16-line one. A change to one entry point must
    // therefore keep its own font choice.
    struct Case {
        void (*entry)(int16_t&);
        uint16_t width, height, glyphHeight;
    } cases[] = {
        {SetMode320x200, 320, 200, 8},      {SetMode320x240, 320, 240, 8},
        {SetMode320x400, 320, 400, 8},      {SetMode320x480, 320, 480, 16},
        {SetMode400x300, 400, 300, 16},     {SetMode512x384, 512, 384, 16},
        {SetMode640x350, 640, 350, 16},     {SetMode640x400, 640, 400, 16},
        {SetMode640x480, 640, 480, 16},     {SetMode720x480, 720, 480, 16},
        {SetMode720x576, 720, 576, 16},     {SetMode800x600, 800, 600, 16},
        {SetMode1024x768, 1024, 768, 16},   {SetMode1152x864, 1152, 864, 16},
        {SetMode1280x960, 1280, 960, 16},   {SetMode1280x1024, 1280, 1024, 16},
        {SetMode1600x1200, 1600, 1200, 16}, {SetMode1920x1080, 1920, 1080, 16},
        {SetMode1920x1200, 1920, 1200, 16}, {SetMode1920x1440, 1920, 1440, 16},
        {SetMode2048x1536, 2048, 1536, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        FreshMachine();
        int16_t bits = 16;
        const Outcome end = RunToEnd([&] { c.entry(bits); });
        ASSERT_FALSE(end.status.has_value()) << end.output;
        EXPECT_EQ(state.modeWidth, c.width);
        EXPECT_EQ(state.modeHeight, c.height);
        // Two bytes per pixel and no padding at the end of a line: 2048 pixels take 4096 bytes.
        EXPECT_EQ(state.modeBytesPerLine, 2 * c.width);
        EXPECT_EQ(state.bitsPerPixel, 16);
        EXPECT_EQ(state.glyphWidth, 8);
        EXPECT_EQ(state.glyphHeight, c.glyphHeight);
    }
}

TEST_F(ModesTest, SetMode320x200At16BitsFromTheStandardTable) {
    FreshMachine();
    int16_t bits = 16;
    SetMode320x200(bits);
    // 256 bytes is the full size of a VBE mode information block, which the query below fills.
    std::array<uint8_t, 256> block{};
    platform::VbeModeInfo(0x10E, block.data());
    EXPECT_EQ(CurrentVbeMode(), 0x10E);
    EXPECT_EQ(state.modeWidth, 320);
    EXPECT_EQ(state.modeHeight, 200);
    EXPECT_EQ(state.modeBytesPerLine, 640);
    EXPECT_EQ(state.targetBytesPerLine, 640);
    // VBE stores the number of images less one in this byte, so it serves directly as the index of
    // the last page.
    EXPECT_EQ(state.lastPageIndex, block[29]) << "NumberOfImagePages from the BIOS";
    // Index 2 means at least three pages of 320 * 200 * 2 = 128,000 bytes each.
    EXPECT_GE(state.lastPageIndex, 2) << "room for two pages and the ID map";
    EXPECT_EQ(GetPixelFormatIndex(), 2);
    EXPECT_EQ(state.bytesPerPixel, 2);
    EXPECT_EQ(state.glyphHeight, 8);
    // Compares addresses, not glyphs: the state must point at the very table the BIOS returns for
    // its 8 x 8 font.
    EXPECT_EQ(state.fontTable, platform::BiosFontInfo(0x03).table);
}

TEST_F(ModesTest, ASecondSearchIsNotMisledByTheFirstAnswer) {
    // Mode 100h is unknown to this BIOS, which then leaves the caller's block as it was: the
    // block of the first match must not make it look like a match the second time.
    FreshMachine(WithModes({Mode(0x111, 640, 480, 16, 6, 5, 6, 5)}));
    // The machine is not reset between the rounds, because what the first search left behind is
    // exactly what the second must not trust. Taking the old block for the answer about 100h would
    // pick 100h instead of 111h.
    for (int round = 0; round < 2; ++round) {
        int16_t w = 640, h = 480, bits = 16;
        const Outcome end = RunToEnd([&] { FindAndSetMode(w, h, bits); });
        ASSERT_FALSE(end.status.has_value()) << end.output;
        EXPECT_EQ(CurrentVbeMode(), 0x111) << "round " << round;
    }
}

TEST_F(ModesTest, DescribeVesaModeListsTheKnownDepths) {
    FreshMachine(WithModes({
        Mode(0x102, 800, 600, 4, 3), Mode(0x105, 1024, 768, 12, 6),  // not a listed depth
        Mode(0x111, 640, 480, 16, 6, 5, 6, 5), Mode(0x1AB, 2048, 1536, 32, 6, 8, 8, 8),
        Mode(0x401, 320, 200, 8, 4),  // beyond the list
    }));
    // The index counts listed modes, not table entries. The 12-bit mode 105h is passed over, so
    // index 1 is already 111h. An index below 0 or past the last listed mode gives an empty
    // string, and repeating index 0 at the end shows that earlier calls do not shift the count.
    struct Case {
        int16_t index;
        const char* text;
    } cases[] = {
        {0, "800x600 4 Bits (102h)"},
        {1, "640x480 16 Bits (111h)"},
        {2, "2048x1536 32 Bits (1ABh)"},
        {3, ""},
        {-1, ""},
        {0, "800x600 4 Bits (102h)"},  // the same again
    };
    for (const Case& c : cases) {
        int16_t index = c.index;
        EXPECT_EQ(DescribeVesaMode(index), c.text) << "index " << c.index;
        EXPECT_EQ(index, c.index);
    }

    // The standard table lists its 4-bit planar modes as well.
    FreshMachine();
    bool planar = false, found111 = false;
    // The loop has no bound of its own: it relies on the empty string that follows the last listed
    // mode.
    for (int16_t i = 0;; ++i) {
        const std::string text = DescribeVesaMode(i);
        if (text.empty()) break;
        // The blank before the 4 matters: without it, "24 Bits (" would match too.
        planar |= text.find(" 4 Bits (") != std::string::npos;
        found111 |= text == "640x480 16 Bits (111h)";
    }
    EXPECT_TRUE(planar);
    EXPECT_TRUE(found111);
}

TEST_F(ModesTest, RestoreTextScreenRemovesTheHandler) {
    FreshMachine();
    int16_t bits = 16;
    SetMode320x200(bits);
    // Proves that a handler is installed at this point; otherwise the checks after the restore
    // would pass without one ever having been there.
    platform::FeedPointer(1, 30, 40);
    ASSERT_EQ(gfx::GetMouseX(), 30);

    // Drops the calls made by the mode set, so the first mouse call found below belongs to
    // RestoreTextScreen.
    platform::ClearCallLog();
    RestoreTextScreen();

    // Handler off first, then 04h, then the text screen.
    const auto mouse = Calls(0x33);
    ASSERT_FALSE(mouse.empty());
    EXPECT_EQ(mouse.front().function, 0x000C);
    // Function 0Ch installs a mouse handler together with a mask of the events that call it; with
    // mask 0 no event does.
    EXPECT_EQ(mouse.front().args[1], 0u) << "event mask 0";
    std::vector<uint16_t> modes;
    for (const auto& c : Calls(0x10)) {
        // A function below 100h has AH = 0, the BIOS call that sets a video mode, and its low byte
        // is the mode. Other INT 10h services are left out of the list.
        if (c.function < 0x100) modes.push_back(c.function);
    }
    EXPECT_EQ(modes, (std::vector<uint16_t>{0x04, 0x03, 0x01, 0x03}))
        << "04h, the text screen, then 40 and 80 columns";
    EXPECT_EQ(platform::BiosVideoMode(), 0x03);
    EXPECT_EQ(platform::Text().columns, 80);
    EXPECT_EQ(platform::Text().rows, 25);

    // Both the buttons and the position differ from the first event, so the old values 30 and 1
    // can only mean that this event was not taken in.
    platform::FeedPointer(2, 90, 10);
    EXPECT_EQ(gfx::GetMouseX(), 30) << "no handler any more";
    EXPECT_EQ(gfx::GetMouseButtons(), 1);

    // The next mode set installs it again.
    SetMode320x200(bits);
    platform::FeedPointer(2, 90, 10);
    EXPECT_EQ(gfx::GetMouseX(), 90);
}

// The sprite and text wrappers on a 320 x 200 x 16 screen.
class WrappersTest : public ::testing::Test {
protected:
    // Leaves an 8 x 8 patch with corners (10, 20) and (17, 27) on the screen, the source for the
    // sprite tests below.
    void SetUp() override {
        FreshMachine();
        int16_t bits = 16;
        SetMode320x200(bits);
        for (int16_t y = 0; y < 8; ++y) {
            for (int16_t x = 0; x < 8; ++x) {
                gfx::PutPixel(static_cast<int16_t>(10 + x), static_cast<int16_t>(20 + y),
                              static_cast<gfx::ColorValue>(0x010000 * x + 0x000100 * y + 3));
            }
        }
    }
};

TEST_F(WrappersTest, GetSpriteMakesRoomAndPutSpriteRedraws) {
    std::vector<int16_t> image;  // too small: the capture makes the array hold the image
    // The bottom right corner is given first, so this also checks that the corners may come in
    // either order.
    GetSprite(17, 27, 10, 20, image);
    // Two header words, then one word per pixel, row by row. The header holds the last column and
    // the last row, so 8 x 8 pixels are stored as 7 and 7, and the pixel at (17, 27) is the last
    // word, 2 + 8 * 7 + 7 = 65.
    ASSERT_EQ(image.size(), 2u + 8 * 8);
    EXPECT_EQ(image[0], 7);
    EXPECT_EQ(image[1], 7);
    EXPECT_EQ(static_cast<uint16_t>(image[2]), toolkit::test::VramPixel(10, 20));
    EXPECT_EQ(static_cast<uint16_t>(image[2 + 8 * 7 + 7]), toolkit::test::VramPixel(17, 27));

    PutSprite(100, 50, image);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(toolkit::test::VramPixel(100 + x, 50 + y),
                      toolkit::test::VramPixel(10 + x, 20 + y))
                << x << "," << y;
        }
    }

    // A larger array is used as it is.
    std::vector<int16_t> roomy(100, 0x5555);
    // A 2 x 2 capture fills words 0 to 5: two of header and four pixels, the last being (11, 21).
    // The array is not shrunk to fit.
    GetSprite(10, 20, 11, 21, roomy);
    EXPECT_EQ(roomy.size(), 100u);
    EXPECT_EQ(roomy[0], 1);
    EXPECT_EQ(static_cast<uint16_t>(roomy[5]), toolkit::test::VramPixel(11, 21));
    EXPECT_EQ(roomy[6], 0x5555) << "past the image: untouched";
}

// A rectangle reaching past the target captures only the part on it, in an array sized for that
// part: the whole 16-bit plane is one screen, not gigabytes.
TEST_F(WrappersTest, GetSpriteTakesThePartOnTheTarget) {
    // The second row of fields is the part expected after clipping: its top left corner on the
    // screen, then the header values. For 315,195 to 400,300 the screen ends at 319,199, so the
    // last column and row are both 4 and the array holds 2 + 5 * 5 = 27 words.
    struct Case {
        int16_t x1, y1, x2, y2;
        int16_t left, top, lastColumn, lastRow;
    } cases[] = {
        {-32768, -32768, 32767, 32767, 0, 0, 319, 199},
        {32767, 32767, -32768, -32768, 0, 0, 319, 199},
        {-5, -3, 12, 22, 0, 0, 12, 22},
        {315, 195, 400, 300, 315, 195, 4, 4},
        {10, 20, 10, 20, 10, 20, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        std::vector<int16_t> image;
        GetSprite(c.x1, c.y1, c.x2, c.y2, image);
        const size_t pixels = static_cast<size_t>(c.lastColumn + 1) * (c.lastRow + 1);
        ASSERT_EQ(image.size(), 2 + pixels);
        EXPECT_EQ(image[0], c.lastColumn);
        EXPECT_EQ(image[1], c.lastRow);
        for (int y = 0; y <= c.lastRow; ++y) {
            for (int x = 0; x <= c.lastColumn; ++x) {
                ASSERT_EQ(static_cast<uint16_t>(image[2 + y * (c.lastColumn + 1) + x]),
                          toolkit::test::VramPixel(c.left + x, c.top + y))
                    << x << "," << y;
            }
        }
    }
    // Wholly off the target: nothing to take, the array is left as it was.
    std::vector<int16_t> untouched(3, 0x7777);
    // The rectangles stop just short of the target: column -1, column 320 and row 200 are the
    // nearest ones outside a 320 x 200 screen.
    for (const auto& [x1, y1, x2, y2] :
         {std::array<int16_t, 4>{-20, -20, -1, -1}, std::array<int16_t, 4>{320, 0, 32767, 10},
          std::array<int16_t, 4>{0, 200, 10, 32767}}) {
        GetSprite(x1, y1, x2, y2, untouched);
        EXPECT_EQ(untouched, std::vector<int16_t>(3, 0x7777)) << x1 << "," << y1;
    }
}

TEST_F(WrappersTest, PutSpriteOfAShortArrayDrawsNothing) {
    // The header claims 16 x 16 pixels, the array holds 4: drawing it would read past its end.
    const std::vector<int16_t> image = {15, 15, 1, 2, 3, 4};
    // A header of 15, 15 calls for 2 + 16 * 16 = 258 words, and the array has 6.
    PutSprite(0, 0, image);
    EXPECT_EQ(toolkit::test::VramPixel(0, 0), 0u);
    // One word is less than the header itself, so the size must be checked before the second
    // header word is read.
    const std::vector<int16_t> headerOnly = {0};
    PutSprite(0, 0, headerOnly);
    EXPECT_EQ(toolkit::test::VramPixel(0, 0), 0u);

    // The smallest array that is accepted for this header: 2 + 2 * 1 = 4 words. A size check that
    // was off by one would refuse it.
    const std::vector<int16_t> exact = {1, 0, 0x1234, 0x4321};  // 2 x 1 pixels
    PutSprite(0, 0, exact);
    EXPECT_EQ(toolkit::test::VramPixel(0, 0), 0x1234u);
    EXPECT_EQ(toolkit::test::VramPixel(1, 0), 0x4321u);
}

TEST_F(WrappersTest, PrintTextDrawsLikeDrawText) {
    // Copies the 640 * 200 = 128,000 bytes of the first page, so that a picture can be compared
    // after the screen has been cleared and drawn again.
    const auto snapshot = [] {
        auto vram = toolkit::test::Vram();
        return std::vector<uint8_t>(vram.begin(), vram.begin() + 640 * 200);
    };
    const gfx::ColorValue white = gfx::MakeColor(255, 255, 255);
    gfx::Clear(0);
    PrintText(40, 60, "Hi", white, gfx::kNoColor);
    const auto printed = snapshot();
    int lit = 0;  // the 8 x 8 font: two glyphs in 40..55 x 60..67
    for (int y = 60; y < 68; ++y) {
        for (int x = 40; x < 56; ++x) lit += toolkit::test::VramPixel(x, y) == 0xFFFF;
    }
    // Guards the comparisons below: if neither call drew anything, two blank pictures would be
    // equal as well.
    EXPECT_GT(lit, 8);

    gfx::Clear(0);
    gfx::DrawText(40, 60, "Hi", white, gfx::kNoColor);
    EXPECT_EQ(snapshot(), printed);

    // A zero byte inside the string ends the text.
    gfx::Clear(0);
    // The length 5 has to be given, since a string built from the bare literal would stop at the
    // zero byte and the text would be plain "Hi".
    PrintText(40, 60, std::string("Hi\0Ho", 5), white, gfx::kNoColor);
    EXPECT_EQ(snapshot(), printed);
}

}  // namespace
}  // namespace svga
