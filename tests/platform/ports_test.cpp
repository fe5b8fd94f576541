// The I/O ports: the VGA DAC, the retrace bit of the input status register and timer channel 2.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "video_support.h"

namespace platform {
namespace {

using test::FreshMachine;
using test::VideoTest;

// Exercises the emulated ports through InPort and OutPort and checks the results against
// DacPalette(), the hook counters, the host clock and the call log. Palette entries are three
// consecutive components, so entry n begins at byte n * 3. Several ports carry state from one
// access to the next: the palette ports remember an index and a position within the triple, the
// status port alternates, and the timer port hands out its count in two halves. The order and
// number of accesses therefore matter, and each test starts from a fresh machine.
std::array<uint8_t, 3> Entry(int index) {
    const auto& p = DacPalette();
    return {p[index * 3], p[index * 3 + 1], p[index * 3 + 2]};
}

TEST(Dac, WritesAutoIncrementAndReadBack) {
    struct Case {
        const char* name;
        uint8_t start;
        std::vector<uint8_t> written;  // to 3C9h after 3C8h = start
        // The entries expected afterwards, which are also the ones zeroed beforehand.
        std::vector<std::pair<int, std::array<uint8_t, 3>>> entries;
    } cases[] = {
        {"one entry", 10, {1, 2, 3}, {{10, {1, 2, 3}}, {11, {0, 0, 0}}}},
        {"two entries", 10, {1, 2, 3, 4, 5, 6}, {{10, {1, 2, 3}}, {11, {4, 5, 6}}}},
        {"six bits kept", 7, {0xFF, 0x40, 0x7F}, {{7, {0x3F, 0x00, 0x3F}}}},
        {"wraps past 255", 255, {9, 8, 7, 6, 5, 4}, {{255, {9, 8, 7}}, {0, {6, 5, 4}}}},
        // An entry changes only once all three components came.
        {"incomplete triple", 20, {30, 31}, {{20, {0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshMachine();
        // Clears the entries under test first, because the default palette is not black there:
        // entry 20 lies on the grey ramp, so "incomplete triple" could not expect zeros without
        // this.
        for (const auto& [index, rgb] : c.entries) {
            OutPort(0x3C8, static_cast<uint8_t>(index));
            for (int i = 0; i < 3; ++i) OutPort(0x3C9, 0);
        }
        // Selects the entry and the first component. Each full triple then moves on by one entry,
        // and only the low six bits of a value count: FFh is stored as 3Fh and 40h as 0.
        OutPort(0x3C8, c.start);
        for (uint8_t v : c.written) OutPort(0x3C9, v);
        for (const auto& [index, rgb] : c.entries) {
            EXPECT_EQ(Entry(index), rgb) << "entry " << index;
            // The read side has its own index and steps through the same entries.
            OutPort(0x3C7, static_cast<uint8_t>(index));
            for (int i = 0; i < 3; ++i) EXPECT_EQ(InPort(0x3C9), rgb[i]) << "entry " << index;
        }
    }
}

TEST(Dac, ReadIndexAdvancesAfterEachTriple) {
    FreshMachine();
    OutPort(0x3C8, 254);
    for (uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8, 9}) OutPort(0x3C9, v);  // 254, 255, 0
    OutPort(0x3C7, 254);
    std::vector<uint8_t> read;
    // Nine reads cross the wrap from 255 to 0 without the read index being set again.
    for (int i = 0; i < 9; ++i) read.push_back(InPort(0x3C9));
    EXPECT_EQ(read, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // A new write index restarts the triple.
    OutPort(0x3C8, 40);
    // Leaves one component pending for entry 40. If the new index did not drop it, entry 41 would
    // become 11, 12, 13.
    OutPort(0x3C9, 11);
    OutPort(0x3C8, 41);
    for (uint8_t v : {12, 13, 14}) OutPort(0x3C9, v);
    EXPECT_EQ(Entry(41), (std::array<uint8_t, 3>{12, 13, 14}));
    // Reading 3C8h gives the next entry to be written: 41 is complete, so it is 42.
    EXPECT_EQ(InPort(0x3C8), 42);
}

TEST(Dac, DefaultPalette) {
    FreshMachine();
    struct Case {
        int index;
        std::array<uint8_t, 3> rgb;
    } cases[] = {
        {0, {0, 0, 0}},      {1, {0, 0, 42}},    {6, {42, 21, 0}},   {7, {42, 42, 42}},
        {8, {21, 21, 21}},   {14, {63, 63, 21}}, {15, {63, 63, 63}}, {16, {0, 0, 0}},
        {31, {63, 63, 63}},  {32, {0, 0, 0}},    {37, {0, 0, 63}},   {242, {63, 63, 0}},
        {247, {63, 63, 63}}, {255, {0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(Entry(c.index), c.rgb) << "entry " << c.index;
    // Stops at 30 because each step looks at i + 1. Entry 31 is the white end of the ramp, and
    // entry 32 is black again.
    for (int i = 16; i < 31; ++i) {
        EXPECT_LT(Entry(i)[0], Entry(i + 1)[0]) << "the grey ramp rises at " << i;
        EXPECT_EQ(Entry(i)[0], Entry(i)[1]);
        EXPECT_EQ(Entry(i)[1], Entry(i)[2]);
    }
    for (uint8_t component : DacPalette()) ASSERT_LE(component, 63);
}

TEST_F(VideoTest, RetraceAlternatesHeadless) {
    // Static so that the hooks can count without capturing anything. Statics outlive the test
    // body, hence the explicit zeroing for a repeated run in the same process.
    static int retraces, polls;
    retraces = polls = 0;
    FreshMachine();
    HostHooks hooks;
    hooks.retrace = [] { ++retraces; };
    hooks.poll = [] { ++polls; };
    SetHostHooks(hooks);
    std::vector<uint8_t> seen;
    for (int i = 0; i < 8; ++i) seen.push_back(InPort(0x3DA));
    // The retrace bit (08h) and bit 0 rise and fall together, giving 09h or 0. Eight reads give
    // four rises and so four retrace hooks, while the poll hook runs on every read.
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x09, 0, 0x09, 0, 0x09, 0, 0x09, 0}));
    EXPECT_EQ(retraces, 4);  // one per start of a retrace
    EXPECT_EQ(polls, 8);
}

TEST_F(VideoTest, RetraceFollowsTheClockInRealTime) {
    static int retraces;
    retraces = 0;
    FreshMachine();
    HostHooks hooks;
    hooks.retrace = [] { ++retraces; };
    hooks.realTime = true;
    SetHostHooks(hooks);
    // Taken before the first read, so the measured time covers all 21 reads.
    const auto start = std::chrono::steady_clock::now();
    uint8_t last = InPort(0x3DA);
    for (int i = 0; i < 20; ++i) {
        const uint8_t now = InPort(0x3DA);
        // Two reads in a row never show the same state, so in real time a read has to last until
        // the retrace bit changes.
        EXPECT_NE(now & 0x08, last & 0x08) << "read " << i << " repeated the retrace bit";
        EXPECT_EQ(now & 0x01, (now & 0x08) >> 3);
        last = now;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // 21 reads saw 10 retrace starts at 70 Hz: at least 9 whole periods have passed.
    EXPECT_GE(retraces, 10);
    // Nine periods come to 9,000,000 / 70 = 128,571 microseconds.
    EXPECT_GE(elapsed, std::chrono::microseconds(9 * 1'000'000 / 70));
}

TEST(Timer, CountsDownAtThePitRate) {
    FreshMachine();
    // The low byte comes first and the high byte second. The two reads belong together: a single
    // extra read of the port would swap the halves of later counts.
    auto count = [] {
        const uint8_t low = InPort(0x42);
        const uint8_t high = InPort(0x42);
        return static_cast<uint16_t>(low | (high << 8));
    };
    constexpr double kTicksPerNs = 1'193'182.0 / 1e9;
    // The count wraps every 55 ms: measure an interval well inside that, and try again when the
    // machine was too slow to keep it short.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The four time stamps bracket the two counts: t1 to t2 is shorter than the interval
        // between them, and t0 to t3 is longer.
        const auto t0 = std::chrono::steady_clock::now();
        const uint16_t first = count();
        const auto t1 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto t2 = std::chrono::steady_clock::now();
        const uint16_t second = count();
        const auto t3 = std::chrono::steady_clock::now();
        const double outer = std::chrono::duration<double, std::nano>(t3 - t0).count();
        // 30 ms are about 35,800 ticks, well below the 65,536 at which the difference would become
        // ambiguous.
        if (outer > 30e6) continue;
        const double inner = std::chrono::duration<double, std::nano>(t2 - t1).count();
        // The count runs downwards, and the cast takes the difference modulo 65,536, so one wrap
        // does no harm: from 100 to 65,000 gives 636 ticks.
        const uint16_t fell = static_cast<uint16_t>(first - second);
        // One tick of slack on either side allows for the count being a whole number.
        EXPECT_GE(fell, inner * kTicksPerNs - 1);
        EXPECT_LE(fell, outer * kTicksPerNs + 1);
        return;
    }
    // An overloaded host says nothing about the timer, so this is a skip and not a failure.
    GTEST_SKIP() << "the machine never kept a 30 ms interval";
}

TEST(Ports, UnknownPortsAndTheCallLog) {
    FreshMachine(test::Machine(16384, 64, true, true));
    const std::array<uint8_t, 768> fresh = DacPalette();
    // These ports read as FFh and ignore writes, even 0043h, the neighbour of the timer port, and
    // 03C6h, the neighbour of the palette ports.
    for (uint16_t port : {0x0000, 0x0043, 0x0060, 0x03C6, 0x03D4, 0xFFFF}) {
        EXPECT_EQ(InPort(port), 0xFF) << std::hex << port;
        OutPort(port, 0x12);
    }
    EXPECT_EQ(DacPalette(), fresh);

    ClearCallLog();
    OutPort(0x3C8, 5);
    const uint8_t status = InPort(0x3DA);
    ASSERT_EQ(CallLog().size(), 2u);
    EXPECT_EQ(CallLog()[0].vector, 0);
    EXPECT_EQ(CallLog()[0].function, 0x3C8);
    // A port access is logged with vector 0 and the port as the function. args[0] is 1 for a write
    // and 0 for a read, and args[3] is the value written or returned.
    EXPECT_EQ(CallLog()[0].args, (std::array<uint32_t, 4>{1, 0, 0, 5}));
    EXPECT_EQ(CallLog()[1].function, 0x3DA);
    EXPECT_EQ(CallLog()[1].args, (std::array<uint32_t, 4>{0, 0, 0, status}));
}

}  // namespace
}  // namespace platform
