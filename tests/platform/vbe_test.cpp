// The VESA BIOS extension: mode table, information blocks, mode set, window and display start.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "video_support.h"

namespace platform {
namespace {

using test::Dword;
using test::FarByte;
using test::FreshMachine;
using test::ModeNumber;
using test::PokeVideo;
using test::VideoTest;
using test::Word;

// Calls the VBE services one by one and checks their status words, the bytes they leave in the
// caller's blocks and the effect on video memory. StandardVbeModes gives the mode table for a
// memory size, and the information blocks, the mode list in ROM and the mode set are all held
// against it. A status of 004Fh means success and 014Fh a refusal; without the extension the
// function number itself comes back. Blocks are often filled with CCh beforehand, to show which
// bytes a call wrote. Most state lives in the emulated machine, so a scenario starts with
// FreshMachine, whose configuration sets memory size and window granularity.
std::string RomString(uint32_t far) {
    const uint8_t* p = FarByte(far);
    if (p == nullptr) return "<unmapped>";
    return std::string(reinterpret_cast<const char*>(p));
}

TEST(VbeModeTable, EveryResolutionAndDepthWithItsNumber) {
    // 16 MB hold even the largest mode, 2048 x 1536 at 32 bits with 12 MB, so no entry is left out
    // for lack of memory.
    const std::vector<VbeModeSpec> modes = StandardVbeModes(16u << 20);
    constexpr uint16_t kResolutions[][2] = {
        {320, 200},   {320, 240},   {320, 400},   {320, 480},   {400, 300},   {512, 384},
        {640, 350},   {640, 400},   {640, 480},   {720, 480},   {720, 576},   {800, 600},
        {1024, 768},  {1152, 864},  {1280, 960},  {1280, 1024}, {1600, 1200}, {1920, 1080},
        {1920, 1200}, {1920, 1440}, {2048, 1536},
    };
    // 21 resolutions in five depths plus the three 4-bit planar modes 102h, 104h and 106h make
    // 108.
    ASSERT_EQ(modes.size(), 21u * 5 + 3);
    std::set<uint16_t> numbers;
    for (const VbeModeSpec& m : modes) {
        // The insertion reports false when the number is already in the set, which exposes a
        // duplicate.
        EXPECT_TRUE(numbers.insert(m.number).second) << std::hex << m.number << " twice";
        EXPECT_GE(m.number, 0x100);
        EXPECT_LE(m.number, 0x400);
    }
    for (const auto& r : kResolutions) {
        for (uint8_t bits : {8, 15, 16, 24, 32}) {
            int found = 0;
            for (const VbeModeSpec& m : modes) {
                // The comparison adds 1 for each match, so a missing mode and a doubled one both
                // fail the check for exactly 1.
                found += m.width == r[0] && m.height == r[1] && m.bitsPerPixel == bits;
            }
            EXPECT_EQ(found, 1) << r[0] << "x" << r[1] << "x" << int(bits);
        }
    }

    // The memory model goes with the depth: 3 for the 4-bit planar modes, 4 for 8 bits and 6 for
    // 15 bits and more.
    struct Case {
        uint16_t number, width, height;
        uint8_t bits, model;
    } cases[] = {
        {0x100, 640, 400, 8, 4},  {0x101, 640, 480, 8, 4},   {0x103, 800, 600, 8, 4},
        {0x105, 1024, 768, 8, 4}, {0x107, 1280, 1024, 8, 4}, {0x10D, 320, 200, 15, 6},
        {0x10E, 320, 200, 16, 6}, {0x10F, 320, 200, 24, 6},  {0x111, 640, 480, 16, 6},
        {0x115, 800, 600, 24, 6}, {0x116, 1024, 768, 15, 6}, {0x11B, 1280, 1024, 24, 6},
        {0x102, 800, 600, 4, 3},  {0x104, 1024, 768, 4, 3},  {0x106, 1280, 1024, 4, 3},
        {0x120, 320, 200, 8, 4},  {0x121, 320, 200, 32, 6},  {0x122, 320, 240, 8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::hex << c.number);
        const VbeModeSpec* m = nullptr;
        for (const VbeModeSpec& x : modes) {
            if (x.number == c.number) m = &x;
        }
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->width, c.width);
        EXPECT_EQ(m->height, c.height);
        EXPECT_EQ(m->bitsPerPixel, c.bits);
        EXPECT_EQ(m->memoryModel, c.model);
    }
}

TEST(VbeModeTable, SmallMemoryDropsModesButKeepsNumbers) {
    const std::vector<VbeModeSpec> all = StandardVbeModes(16u << 20);
    const std::vector<VbeModeSpec> small = StandardVbeModes(1u << 20);
    EXPECT_LT(small.size(), all.size());
    for (const VbeModeSpec& m : all) {
        // A planar mode keeps four planes of width / 8 bytes a row.
        const bool planar = m.memoryModel == 3;
        // Depths are rounded up to whole bytes, so 15 bits take (15 + 7) / 8 = 2 bytes a pixel. A
        // planar row is counted for one plane here, and the four planes come in with the next
        // line.
        const uint32_t pitch = planar ? m.width / 8u : m.width * ((m.bitsPerPixel + 7) / 8u);
        const bool fits = pitch * m.height * (planar ? 4 : 1) <= (1u << 20);
        bool listed = false;
        // Searching by number shows that dropping modes does not renumber the rest: a mode that
        // still fits has the same number in both tables.
        for (const VbeModeSpec& s : small) listed |= s.number == m.number;
        EXPECT_EQ(listed, fits) << std::hex << m.number << std::dec << " " << m.width << "x"
                                << m.height << "x" << int(m.bitsPerPixel);
    }

    // The machine answers from its own table: a mode that does not fit is unknown.
    FreshMachine(test::Machine(1024));
    std::array<uint8_t, 256> block;
    EXPECT_EQ(VbeModeInfo(0x111, block.data()), 0x004F);  // 640 x 480 x 16: 600 KB
    // The fill comes after the successful call, so the CCh found below shows that the refused call
    // did not write to the first byte.
    block.fill(0xCC);
    EXPECT_EQ(VbeModeInfo(0x117, block.data()), 0x014F);  // 1024 x 768 x 16: 1.5 MB
    EXPECT_EQ(block[0], 0xCC);
    EXPECT_EQ(VbeSetMode(0x117), 0x014F);
}

// Repeats the checks for three memory sizes, because both the memory field and the mode list
// depend on the size.
TEST(VbeControllerInfo, BlockLayoutAndRomPointers) {
    struct Case {
        uint32_t memoryKB;
        uint16_t totalMemory;
    } cases[] = {{16384, 256}, {1024, 16}, {4096, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.memoryKB << " KB");
        FreshMachine(test::Machine(c.memoryKB));
        std::array<uint8_t, 512> block;
        block.fill(0xCC);
        ASSERT_EQ(VbeControllerInfo(block.data()), 0x004F);
        EXPECT_EQ(std::memcmp(block.data(), "VESA", 4), 0);
        EXPECT_EQ(Word(block.data(), 4), 0x0200);
        EXPECT_EQ(Dword(block.data(), 10), 0u);  // capabilities
        // Total memory is counted in units of 64 KB: 16384 KB / 64 = 256.
        EXPECT_EQ(Word(block.data(), 18), c.totalMemory);
        EXPECT_FALSE(RomString(Dword(block.data(), 6)).empty());   // OEM string
        EXPECT_FALSE(RomString(Dword(block.data(), 22)).empty());  // vendor
        EXPECT_FALSE(RomString(Dword(block.data(), 26)).empty());  // product
        EXPECT_FALSE(RomString(Dword(block.data(), 30)).empty());  // revision
        // ASSERT ends the test at the first wrong byte instead of reporting up to 478 of them.
        for (int i = 34; i < 512; ++i) ASSERT_EQ(block[i], 0) << "reserved byte " << i;

        // The mode list in the ROM is the machine's table, ending with FFFFh.
        const std::vector<VbeModeSpec> modes = StandardVbeModes(c.memoryKB * 1024);
        const uint32_t list = Dword(block.data(), 14);
        // A far pointer keeps its segment in the upper 16 bits, so the list has to lie in segment
        // C000h.
        ASSERT_EQ(list >> 16, 0xC000u);
        const uint8_t* entry = FarByte(list);
        ASSERT_NE(entry, nullptr);
        // Walks the list in step with the table, so the order has to agree as well as the numbers.
        // Afterwards entry points at the terminator.
        for (const VbeModeSpec& m : modes) {
            EXPECT_EQ(Word(entry, 0), m.number);
            entry += 2;
        }
        EXPECT_EQ(Word(entry, 0), 0xFFFF);
        // list + 2 * n + 1 is the second byte of the FFFFh terminator. That it translates to entry
        // + 1 shows that the address runs on without a break from the first number to the end.
        EXPECT_EQ(FarByte(list + 2 * modes.size() + 1), entry + 1);  // all in one mapped region
    }
}

TEST(VbeModeInfo, BlockLayout) {
    struct Case {
        uint16_t granularityKB;
        uint16_t mode;
        // The pitch is in bytes: 640 pixels at 15 bits take 1280, while the planar mode 104h takes
        // 1024 / 8 = 128 for each of its four planes.
        uint16_t pitch, width, height;
        uint8_t bits, model, planes;
        // Sizes and positions in bits. At 15 bits the three colours end at bit 14, which leaves
        // one reserved bit at position 15; at 32 bits the reserved byte starts at 24. The modes
        // without direct colour have zeros throughout.
        std::array<uint8_t, 8> masks;  // red, green, blue, reserved: size and position
    } cases[] = {
        {64, 0x10E, 640, 320, 200, 16, 6, 1, {5, 11, 6, 5, 5, 0, 0, 0}},
        {64, 0x111, 1280, 640, 480, 16, 6, 1, {5, 11, 6, 5, 5, 0, 0, 0}},
        {4, 0x111, 1280, 640, 480, 16, 6, 1, {5, 11, 6, 5, 5, 0, 0, 0}},
        {64, 0x110, 1280, 640, 480, 15, 6, 1, {5, 10, 5, 5, 5, 0, 1, 15}},
        {64, 0x112, 1920, 640, 480, 24, 6, 1, {8, 16, 8, 8, 8, 0, 0, 0}},
        {64, ModeNumber(640, 480, 32), 2560, 640, 480, 32, 6, 1, {8, 16, 8, 8, 8, 0, 8, 24}},
        {64, 0x101, 640, 640, 480, 8, 4, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {64, 0x104, 128, 1024, 768, 4, 3, 4, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::hex << c.mode << std::dec
                                          << " granularity " << c.granularityKB);
        FreshMachine(test::Machine(16384, c.granularityKB));
        std::array<uint8_t, 256> block;
        block.fill(0xCC);
        ASSERT_EQ(VbeModeInfo(c.mode, block.data()), 0x004F);
        const uint8_t* b = block.data();
        EXPECT_EQ(Word(b, 0), 0x001B);
        EXPECT_EQ(b[2], 0x07);
        EXPECT_EQ(b[3], 0x07);
        // Granularity is the step between banks and follows the configuration, while the window
        // size in the next field stays at 64 KB: with 4 KB steps, neighbouring banks overlap.
        EXPECT_EQ(Word(b, 4), c.granularityKB);
        EXPECT_EQ(Word(b, 6), 64);
        EXPECT_EQ(Word(b, 8), 0xA000);
        EXPECT_EQ(Word(b, 10), 0xA000);
        EXPECT_EQ(Word(b, 16), c.pitch);
        EXPECT_EQ(Word(b, 18), c.width);
        EXPECT_EQ(Word(b, 20), c.height);
        EXPECT_EQ(b[22], 8);
        EXPECT_EQ(b[23], 16);
        EXPECT_EQ(b[24], c.planes);
        EXPECT_EQ(b[25], c.bits);
        EXPECT_EQ(b[26], 1);
        EXPECT_EQ(b[27], c.model);
        EXPECT_EQ(b[30], 1);
        // Bytes 31 to 38 hold the four pairs of size and position in the order of the table.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(b[31 + i], c.masks[i]) << "mask byte " << 31 + i;
        for (int i = 39; i < 256; ++i) ASSERT_EQ(b[i], 0) << "byte " << i;
    }
}

// A mode is listed when one page fits: exactly filling video memory is enough, one byte short
// is not. The 4-bit planar modes need all four of their planes.
TEST(VbeModeTable, AModeIsListedWhenItsPageFits) {
    struct Case {
        uint16_t width, height;
        uint8_t bits;
        uint32_t pageBytes;  // the least video memory that lists the mode
    } cases[] = {
        {1024, 768, 8, 768u << 10},  {1024, 768, 4, 384u << 10}, {1280, 1024, 4, 640u << 10},
        {800, 600, 4, 240000},       {640, 480, 16, 614400},     {320, 200, 32, 256000},
        {2048, 1536, 32, 12u << 20},
    };
    for (const Case& c : cases) {
        // Tries the exact size, one byte less and one byte more. 800 x 600 planar needs 100 * 600
        // * 4 = 240,000 bytes, so 239,999 must not list it.
        for (const uint32_t memory : {c.pageBytes, c.pageBytes - 1, c.pageBytes + 1}) {
            bool listed = false;
            for (const VbeModeSpec& m : StandardVbeModes(memory)) {
                listed |= m.width == c.width && m.height == c.height && m.bitsPerPixel == c.bits;
            }
            EXPECT_EQ(listed, memory >= c.pageBytes)
                << c.width << "x" << c.height << "x" << int(c.bits) << " in " << memory << " bytes";
        }
    }
    // The controller's 256 KB: no 1024 x 768 or 1280 x 1024 planar mode, 800 x 600 planar is
    // there.
    FreshMachine(test::Machine(256));
    // 256 KB are 262,144 bytes: enough for the 240,000 of mode 102h but not for the 393,216 of
    // mode 104h.
    std::array<uint8_t, 256> block{};
    EXPECT_EQ(VbeModeInfo(0x102, block.data()), 0x004F);
    EXPECT_EQ(VbeModeInfo(0x104, block.data()), 0x014F);
    EXPECT_EQ(VbeModeInfo(0x106, block.data()), 0x014F);
    // 640 KB are exactly the 160 * 1024 * 4 bytes of mode 106h, so the mode set gains it with
    // nothing to spare.
    FreshMachine(test::Machine(640));
    EXPECT_EQ(VbeModeInfo(0x104, block.data()), 0x004F);
    EXPECT_EQ(VbeModeInfo(0x106, block.data()), 0x004F);
}

// The field holds the number of pages minus one, and three limits apply: the memory, 256 pages,
// and fewer than 65,536 rows over all pages. For 320 x 400 x 8 in 64 MB the rows decide: 163 * 400
// = 65,200 is within the limit and 164 * 400 = 65,600 is not, so the field is 162.
TEST(VbeModeInfo, ImagePages) {
    struct Case {
        uint32_t memoryKB;
        uint16_t width, height;
        uint8_t bits;
        uint8_t pages;  // NumberOfImagePages
    } cases[] = {
        {16384, 320, 200, 16, 130},                              // 16 MB / 128,000 bytes
        {16384, 320, 200, 8, 255},                               // 262 would fit: at most 256 pages
        {16384, 640, 480, 32, 12},  {16384, 2048, 1536, 32, 0},  // one page only
        {65536, 320, 400, 8, 162},  // 524 would fit: 163 x 400 rows stay below 65,536
        {65536, 320, 480, 8, 135},  // 136 x 480 = 65,280 rows
        {1024, 640, 480, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << int(c.bits)
                                          << " in " << c.memoryKB << " KB");
        FreshMachine(test::Machine(c.memoryKB));
        std::array<uint8_t, 256> block{};
        // The mode is looked up by its size and depth, so the rows above need no mode numbers.
        ASSERT_EQ(VbeModeInfo(ModeNumber(c.width, c.height, c.bits), block.data()), 0x004F);
        EXPECT_EQ(block[29], c.pages);
    }
}

TEST(VbeModeInfo, UnknownModeLeavesBlock) {
    FreshMachine();
    // Besides numbers outside the table, this includes 0013h, which VbeSetMode accepts as a
    // standard mode but for which there is no information block.
    for (uint16_t mode : {0x0013, 0x00FF, 0x0108, 0x01FF, 0x0400, 0x7FFF}) {
        std::array<uint8_t, 256> block;
        block.fill(0xCC);
        EXPECT_EQ(VbeModeInfo(mode, block.data()), 0x014F) << std::hex << mode;
        // The whole block is compared, so even a partly written answer fails.
        for (uint8_t b : block) ASSERT_EQ(b, 0xCC) << std::hex << mode;
    }
}

TEST(VbeModeInfo, ConfiguredTableReplacesTheStandardOne) {
    VbeModeSpec only;
    only.number = 0x155;
    only.width = 100;
    only.height = 50;
    only.bitsPerPixel = 16;
    only.memoryModel = 6;
    // Red at 10, green at 5 and blue at the bottom describe 5-5-5 pixels although the mode says 16
    // bits. The block has to report the masks as given and not derive them from the depth.
    only.redSize = 5, only.redPosition = 10, only.greenSize = 5, only.greenPosition = 5;
    only.blueSize = 5;
    MachineConfig config;
    config.vbeModes = {only};
    FreshMachine(config);
    std::array<uint8_t, 256> block{};
    // Mode 111h is in the standard table but is unknown here, so the configured list replaces that
    // table instead of adding to it.
    EXPECT_EQ(VbeModeInfo(0x111, block.data()), 0x014F);
    ASSERT_EQ(VbeModeInfo(0x155, block.data()), 0x004F);
    // 100 pixels of two bytes each.
    EXPECT_EQ(Word(block.data(), 16), 200);
    EXPECT_EQ(block[25], 16);
    // Byte 33 is the size of the green mask, which would be 6 for the usual 5-6-5 layout.
    EXPECT_EQ(block[33], 5);  // a 16-bit mode reporting 5-5-5, as configured
    // A page is only 10,000 bytes, and the count stops at 256 pages, reported as 255.
    EXPECT_EQ(block[29], 255);

    std::array<uint8_t, 512> info{};
    ASSERT_EQ(VbeControllerInfo(info.data()), 0x004F);
    const uint8_t* list = FarByte(Dword(info.data(), 14));
    // The list in ROM follows the configured table too: one number, then the terminator.
    EXPECT_EQ(Word(list, 0), 0x155);
    EXPECT_EQ(Word(list, 2), 0xFFFF);
}

TEST(VbeSetMode, SetAndCurrentMode) {
    struct Case {
        uint16_t request;
        uint16_t status;
        uint16_t current;  // 4F03h afterwards
        // FFh stands for any mode from the VBE table, and a standard mode gives its own number.
        uint8_t biosMode;  // BiosVideoMode afterwards
    } cases[] = {
        {0x0111, 0x004F, 0x0111, 0xFF}, {0x8111, 0x004F, 0x0111, 0xFF},  // bit 15 only keeps memory
        {0x0120, 0x004F, 0x0120, 0xFF}, {0x0013, 0x004F, 0x0013, 0x13},
        {0x0012, 0x004F, 0x0012, 0x12}, {0x0003, 0x004F, 0x0003, 0x03},
        {0x01FF, 0x014F, 0x0003, 0x03},  // unknown: nothing changes
        {0x4111, 0x014F, 0x0003, 0x03},  // no linear frame buffer
        {0x0007, 0x014F, 0x0003, 0x03},  // no such standard mode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::hex << c.request);
        // Each row starts in mode 3, which is why the refused requests expect 0003h and 03h
        // afterwards.
        FreshMachine();
        EXPECT_EQ(VbeSetMode(c.request), c.status);
        // A value that no row expects, so a call that reports success without storing the mode is
        // noticed.
        uint16_t current = 0xBEEF;
        EXPECT_EQ(VbeCurrentMode(current), 0x004F);
        EXPECT_EQ(current, c.current);
        EXPECT_EQ(BiosVideoMode(), c.biosMode);
    }
}

TEST(VbeSetMode, ClearsMemoryUnlessBit15AndResetsWindowAndStart) {
    struct Case {
        uint16_t mode;
        bool kept;
    } cases[] = {{0x0111, false}, {0x8111, true}, {0x0013, false}, {0x8013, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << std::hex << c.mode);
        FreshMachine();
        PokeVideo(0x00000, {0x11});
        // 30005h lies in the fourth 64 KB of video memory, so clearing only what the window shows
        // would not be enough.
        PokeVideo(0x30005, {0x22});
        VbeSetDisplayStart(8, 100);
        ASSERT_EQ(VbeSetMode(c.mode), 0x004F);
        EXPECT_EQ(VideoMemory()[0x00000], c.kept ? 0x11 : 0);
        EXPECT_EQ(VideoMemory()[0x30005], c.kept ? 0x22 : 0);
        // Window A is back at bank 0.
        SegmentWindow(kVesaSegment)[7] = 0x33;
        // Offset 7 of the window is byte 7 of video memory only in bank 0; in bank 1 the write
        // would have landed at 10007h.
        EXPECT_EQ(VideoMemory()[7], 0x33);
    }
}

TEST(VbeWindow, WriteLandsAtBankTimesGranularity) {
    struct Case {
        uint16_t granularityKB;
        uint16_t bank;
        uint16_t offset;
    } cases[] = {
        {64, 0, 0},      {64, 1, 0x1234},   {64, 255, 0xFFFF}, {4, 3, 0x0010},
        {4, 48, 0xFFFF}, {4, 4095, 0x0FFF}, {16, 5, 0x8000},   {1, 1000, 0x0100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "granularity " << c.granularityKB << " bank " << c.bank
                                          << " offset " << c.offset);
        FreshMachine(test::Machine(16384, c.granularityKB));
        ASSERT_EQ(VbeSetMode(0x111), 0x004F);
        ASSERT_EQ(VbeWindowControl(0, c.bank), 0x004F);
        // The pointer is fetched after the bank has been chosen, so it belongs to the view that is
        // being tested.
        uint8_t* window = SegmentWindow(kVesaSegment);
        ASSERT_NE(window, nullptr);
        window[c.offset] = 0x5A;
        // Bank 3 at 4 KB and offset 10h give 3 * 4096 + 16 = 12,304. Both 255 at 64 KB with offset
        // FFFFh and 4095 at 4 KB with offset 0FFFh reach 16,777,215, the last byte of the 16 MB.
        const uint32_t at = c.bank * c.granularityKB * 1024u + c.offset;
        EXPECT_EQ(VideoMemory()[at], 0x5A);
        // Translating segment and offset has to lead to the same byte as indexing the window.
        EXPECT_EQ(RealPointer(kVesaSegment, c.offset), window + c.offset);
        // Window B moves independently and does not move what A shows.
        ASSERT_EQ(VbeWindowControl(1, static_cast<uint16_t>(c.bank + 1)), 0x004F);
        // Window A keeps its address while B moves. For bank 255 at 64 KB, B goes to 256, one bank
        // past the end of memory, and that is accepted as well.
        EXPECT_EQ(SegmentWindow(kVesaSegment), window);
    }
}

TEST(VbeWindow, EdgesOfVideoMemory) {
    // 1024 KB in steps of 4 KB make 256 banks, 0 to 255.
    FreshMachine(test::Machine(1024, 4));
    // The last bank: its 64 KB reach past the end into the guard, which is addressable.
    ASSERT_EQ(VbeWindowControl(0, 255), 0x004F);
    uint8_t* window = SegmentWindow(kVesaSegment);
    // 255 * 4096 + 0FFFh = 1,048,575 is the last byte of video memory. Offset FFFFh, written next,
    // is 60 KB further on.
    window[0x0FFF] = 0x77;
    window[0xFFFF] = 0x66;
    // The guard is not part of the size that video memory reports, so back() is the byte written
    // at offset 0FFFh.
    EXPECT_EQ(VideoMemory().size(), 1024u * 1024);
    EXPECT_EQ(VideoMemory().back(), 0x77);
    // A bank beyond video memory shows a scratch area that video memory never sees.
    ASSERT_EQ(VbeWindowControl(0, 256), 0x004F);
    // Fetched again because the bank has changed since the pointer was taken.
    window = SegmentWindow(kVesaSegment);
    std::memset(window, 0x99, 0x10000);
    // If bank 256 wrapped round to bank 0, the fill would show up in these first 4 KB. The check
    // of the last byte covers the other end.
    for (uint8_t b : VideoMemory().subspan(0, 0x1000)) ASSERT_EQ(b, 0);
    EXPECT_EQ(VideoMemory().back(), 0x77);
    // Only windows A and B exist.
    EXPECT_EQ(VbeWindowControl(2, 0), 0x014F);
}

TEST_F(VideoTest, DisplayStartIsCountedAndReported) {
    // Static so that the hook can reach it without a capture, and cleared because it would keep
    // its contents when the test is repeated.
    static std::vector<uint32_t> reported;
    reported.clear();
    FreshMachine();
    HostHooks hooks;
    hooks.displayStartChanged = [](uint32_t count) { reported.push_back(count); };
    SetHostHooks(hooks);
    EXPECT_EQ(DisplayStartChanges(), 0u);
    EXPECT_EQ(VbeSetDisplayStart(0, 200), 0x004F);
    EXPECT_EQ(VbeSetDisplayStart(0, 0), 0x004F);
    EXPECT_EQ(VbeSetDisplayStart(0, 0), 0x004F);  // the same place counts too
    EXPECT_EQ(DisplayStartChanges(), 3u);
    // The hook receives the running total, including the new change, and is called for each one in
    // order.
    EXPECT_EQ(reported, (std::vector<uint32_t>{1, 2, 3}));
    ASSERT_EQ(VbeSetMode(0x10E), 0x004F);
    EXPECT_EQ(DisplayStartChanges(), 3u);  // a mode set is no display-start change
    // Resetting the machine starts the count again, whereas the mode set above left it alone.
    ResetMachine();
    EXPECT_EQ(DisplayStartChanges(), 0u);
}

TEST(VbeAbsent, EveryFunctionAnswersNothing) {
    // The third argument turns the extension off. Each service then returns its own function
    // number, so the low byte is not 4Fh, which is how a program recognises that VBE is missing.
    FreshMachine(test::Machine(16384, 64, false));
    std::array<uint8_t, 512> block;
    block.fill(0xCC);
    EXPECT_EQ(VbeControllerInfo(block.data()), 0x4F00);
    EXPECT_EQ(VbeModeInfo(0x111, block.data()), 0x4F01);
    // Covers both calls above, as neither may write to the block.
    for (uint8_t b : block) ASSERT_EQ(b, 0xCC);
    EXPECT_EQ(VbeSetMode(0x111), 0x4F02);
    uint16_t mode = 0xBEEF;
    EXPECT_EQ(VbeCurrentMode(mode), 0x4F03);
    EXPECT_EQ(mode, 0xBEEF);
    // Asks for bank 3 and is turned down, so the last check of this test can still expect the
    // window at bank 0.
    EXPECT_EQ(VbeWindowControl(0, 3), 0x4F05);
    EXPECT_EQ(VbeSetDisplayStart(0, 200), 0x4F07);
    EXPECT_EQ(DisplayStartChanges(), 0u);
    // The refused mode set also leaves the video BIOS in mode 3.
    EXPECT_EQ(BiosVideoMode(), 0x03);
    SegmentWindow(kVesaSegment)[0] = 0x12;  // the window still shows bank 0
    EXPECT_EQ(VideoMemory()[0], 0x12);
}

TEST_F(VideoTest, EveryCallIsRecordedOnceAndPolls) {
    static int polls;
    FreshMachine(test::Machine(16384, 64, true, true));
    HostHooks hooks;
    hooks.poll = [] { ++polls; };
    SetHostHooks(hooks);
    std::array<uint8_t, 512> block{};
    uint16_t mode = 0;
    struct Case {
        const char* name;
        // The lambdas capture nothing so that they convert to plain function pointers. The block
        // and the mode variable are therefore passed in.
        void (*call)(uint8_t* block, uint16_t& mode);
        // args[0], args[1] and args[2] correspond to BX, CX and DX of the interrupt call: 4F01h
        // has its mode in CX, 4F02h in BX, and 4F05h the window in BX and the bank in DX. The mode
        // is logged as requested, with bit 15 still set in 810Eh.
        ServiceCall expected;
    } cases[] = {
        {"4F00h",
         [](uint8_t* b, uint16_t&) { VbeControllerInfo(b); },
         {0x10, 0x4F00, {0, 0, 0, 0}}},
        {"4F01h",
         [](uint8_t* b, uint16_t&) { VbeModeInfo(0x111, b); },
         {0x10, 0x4F01, {0, 0x111, 0, 0}}},
        {"4F02h",
         [](uint8_t*, uint16_t&) { VbeSetMode(0x810E); },
         {0x10, 0x4F02, {0x810E, 0, 0, 0}}},
        // A standard mode through 4F02h is one call, not a second one of the video BIOS.
        {"4F02h 12h",
         [](uint8_t*, uint16_t&) { VbeSetMode(0x12); },
         {0x10, 0x4F02, {0x12, 0, 0, 0}}},
        {"4F03h", [](uint8_t*, uint16_t& m) { VbeCurrentMode(m); }, {0x10, 0x4F03, {0, 0, 0, 0}}},
        {"4F05h",
         [](uint8_t*, uint16_t&) { VbeWindowControl(1, 5); },
         {0x10, 0x4F05, {1, 0, 5, 0}}},
        {"4F07h",
         [](uint8_t*, uint16_t&) { VbeSetDisplayStart(4, 200); },
         {0x10, 0x4F07, {0, 4, 200, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the counter are both emptied directly before the call, so each row sees its
        // own effect only.
        ClearCallLog();
        polls = 0;
        c.call(block.data(), mode);
        EXPECT_EQ(polls, 1);
        // Exactly one entry is required before the first one is read. This also catches a service
        // that is built on another logged service.
        ASSERT_EQ(CallLog().size(), 1u);
        const ServiceCall& got = CallLog()[0];
        EXPECT_EQ(got.vector, c.expected.vector);
        EXPECT_EQ(got.function, c.expected.function);
        EXPECT_EQ(got.args, c.expected.args);
    }
    // The windows themselves are no service calls.
    ClearCallLog();
    polls = 0;
    // A write through the window is plain memory access, so it neither polls the host nor adds an
    // entry.
    SegmentWindow(kVesaSegment)[0] = 1;
    EXPECT_TRUE(CallLog().empty());
    EXPECT_EQ(polls, 0);
}

}  // namespace
}  // namespace platform
