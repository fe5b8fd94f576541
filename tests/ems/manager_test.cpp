// The expanded-memory manager interface: allocation page counts and refusals, detection,
// release of exactly this program's handles, the queries and their critical errors, the moves,
// and the transfers between files and a block across page ends and block ends.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ems/support.h"

namespace ems::test {
namespace {

using Manager = EmsModuleTest;

// Counts the recorded INT 67h calls with function 43h, the one that allocates pages, so a test can
// tell a request refused before the manager was asked from one the manager turned down.
size_t AllocationCalls() {
    return gfx::test::CallsOf(0x67, 0x4300).size();
}

// The page count is bytes / 16384 + 1, so an exact multiple still gets an extra page: 16384 bytes
// give 1 + 1 = 2 pages, and 128004 give 7 + 1 = 8. The last case is the largest size that still
// needs only 1023 pages.
TEST_F(Manager, AllocationTakesOnePageMoreThanTheWholePages) {
    UseScreen(gfx::PixelFormat::Rgb16);
    struct Case {
        int32_t bytes;
        uint16_t pages;
    } cases[] = {
        {0, 1}, {1, 1}, {16383, 1}, {16384, 2}, {16385, 2}, {128004, 8}, {1023 * 16384 - 1, 1023},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bytes << " bytes");
        Fresh();
        UseScreen(gfx::PixelFormat::Rgb16);
        const int16_t handle = AllocateEms(c.bytes);
        // Zero is the refusal value, so the test stops here rather than look up pages under the
        // system's handle.
        ASSERT_GT(handle, 0);
        EXPECT_EQ(PagesOf(static_cast<uint16_t>(handle)), c.pages);
        EXPECT_EQ(GetFreeEmsPages(), 1024 - c.pages);
        // Recorded as a 2 x 2 layer, which is what ReleaseAllEms looks for.
        EXPECT_EQ(LayerWidth(handle), 1);
        // The recorded extents are one less than the size in pixels, so two columns and two rows
        // read back as 1 and 1.
        EXPECT_EQ(LayerHeight(handle), 1);
    }
}

// The sizes are picked so that a count cut to 16 bits would look harmless. 65535 * 16384 bytes
// need 65536 pages, which would become 0, and 0x7FFFFFFF needs 131072, which also becomes 0. With
// truncating division -1 would ask for one page and -16384 for none, so the sign has to be checked
// apart from the count.
TEST_F(Manager, PageCountsBeyondSixteenBitsAndNegativeSizesAreRefusedNotWrapped) {
    // 65,536 pages would reach the manager as 0, 65,537 as 1, and so on.
    const int32_t cases[] = {65535 * 16384, 65536 * 16384, 65536 * 16384 + 16384, 0x7FFFFFFF, -1,
                             -16384};
    for (const int32_t bytes : cases) {
        SCOPED_TRACE(::testing::Message() << bytes << " bytes");
        Fresh();
        Ending ending;
        // Starts at a value no case expects, so the 0 checked below must come from AllocateEms
        // itself.
        int16_t handle = -1;
        ending = EndingOf([&] { handle = AllocateEms(bytes); });
        // A status of -1 means the callable came back normally; a program that ended gives its
        // exit code instead, which is 1 for the errors in these tests.
        EXPECT_EQ(ending.status, -1) << "returns";
        EXPECT_EQ(handle, 0);
        EXPECT_EQ(AllocationCalls(), 0u) << "nothing asked of the manager";
        EXPECT_EQ(GetFreeEmsPages(), 1024);
        EXPECT_EQ(ending.out, "");
    }
}

// The request is measured against the total, not against what is free. Only a request that could
// never be met ends the program; one that fails because others hold the pages returns 0, and the
// caller has to check for it.
TEST_F(Manager, MoreThanTheTotalEndsTheProgramAnyOtherRefusalReturnsZero) {
    Fresh(64);
    Ending ending = EndingOf([] { AllocateEms(64 * 16384); });  // 65 pages of 64
    EXPECT_EQ(ending.status, 1);
    EXPECT_EQ(ending.err, "Error:Out of expanded memory\n");
    EXPECT_EQ(ending.out, "");

    Fresh(64);
    // Takes 60 of the 64 pages, so the next request for 6 is within the total but above the 4
    // left.
    ForeignHandle(60);
    int16_t handle = -1;
    ending = EndingOf([&] { handle = AllocateEms(5 * 16384); });  // 6 pages, 4 free
    EXPECT_EQ(ending.status, -1);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(ending.out, "");
    EXPECT_EQ(LayerWidth(0), 0) << "nothing recorded for the system's handle";

    // One page is more than a total of zero, yet this must return 0 and not end the program, so a
    // missing manager has to be told apart from a small one.
    Fresh(0);  // no manager
    ending = EndingOf([&] { handle = AllocateEms(100); });
    EXPECT_EQ(ending.status, -1);
    EXPECT_EQ(handle, 0);
}

// At 16 bits a pixel the 2 x 2 square is 8 bytes, stored row by row with the low byte first:
// 0x1234 becomes 34 12. The pixel at (2, 0) lies just outside and must not show up in the block.
TEST_F(Manager, AllocationCopiesTheTwoByTwoPixelsAtTheTargetsOrigin) {
    UseScreen(gfx::PixelFormat::Rgb16);
    gfx::test::StoreAt(0, 0, 0x1234);
    gfx::test::StoreAt(1, 0, 0x5678);
    gfx::test::StoreAt(0, 1, 0x9ABC);
    gfx::test::StoreAt(1, 1, 0xDEF0);
    gfx::test::StoreAt(2, 0, 0x1111);
    const int16_t handle = AllocateEms(100);
    // Reads two bytes more than the square holds; their zeros show that the copy stopped after the
    // fourth pixel.
    EXPECT_EQ(ReadHandle(static_cast<uint16_t>(handle), 0, 10),
              (std::vector<uint8_t>{0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE, 0, 0}));
}

// Detection depends on a page being obtainable: with all 16 pages taken the result is 0, the same
// as with no manager, and -1 is the answer for success. Whatever it opens on the way must be
// closed again.
TEST_F(Manager, DetectionLeavesNoHandleBehind) {
    struct Case {
        uint32_t emsPages;
        uint16_t takenByOthers;
        int16_t result;
    } cases[] = {{1024, 0, -1}, {0, 0, 0}, {16, 16, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.emsPages << " pages, " << c.takenByOthers << " taken");
        Fresh(c.emsPages);
        if (c.takenByOthers) ForeignHandle(c.takenByOthers);
        EXPECT_EQ(DetectEms(), c.result);
        // Without a manager the free-page query is a critical error that ends the program, so it
        // is asked only when there is one.
        if (c.emsPages) {
            EXPECT_EQ(GetFreeEmsPages(), c.emsPages - c.takenByOthers);
            // Handles are numbered from 1 upwards, so the number to look for is 1, or 2 when the
            // other program already holds 1.
            EXPECT_FALSE(HandleOpen(c.takenByOthers ? 2 : 1));
        }
    }
}

// Ownership follows the layer records, not who opened the handle. AllocateEms, DefineLayer and
// CaptureRect each leave a record, so the handles passed to the last two are released as well,
// while the one opened by ForeignHandle and never recorded stays open.
TEST_F(Manager, ReleaseAllReleasesExactlyThisProgramsHandles) {
    UseScreen(gfx::PixelFormat::Rgb16);
    const auto allocated = static_cast<uint16_t>(AllocateEms(20000));  // never a layer
    const uint16_t foreign = ForeignHandle(2);
    const uint16_t defined = ForeignHandle(3);
    DefineLayer(static_cast<int16_t>(defined), 9, 9, 1);
    const uint16_t captured = ForeignHandle(1);
    CaptureRect(0, 0, 3, 3, static_cast<int16_t>(captured));
    // A handle of ours given back and then handed to another program is not ours any more.
    const auto returned = static_cast<uint16_t>(AllocateEms(1));
    // ReleaseEms must also drop the layer record. If it stayed, ReleaseAllEms would later close
    // the same number in the hands of its new owner.
    ReleaseEms(static_cast<int16_t>(returned));
    // The check on this handle further down means something only if the manager really hands out
    // the same number again.
    EXPECT_EQ(ForeignHandle(1), returned);

    ReleaseAllEms();
    EXPECT_FALSE(HandleOpen(allocated));
    EXPECT_FALSE(HandleOpen(defined));
    EXPECT_FALSE(HandleOpen(captured));
    EXPECT_TRUE(HandleOpen(foreign));
    EXPECT_TRUE(HandleOpen(returned));
    EXPECT_TRUE(HandleOpen(0));
}

TEST_F(Manager, QueriesAnswerFromTheManager) {
    ForeignHandle(24);
    EXPECT_FLOAT_EQ(GetEmsVersion(), 4.0f);
    EXPECT_EQ(GetTotalEmsPages(), 1024);
    EXPECT_EQ(GetFreeEmsPages(), 1000);
    EXPECT_EQ(GetPageFrameSegment(), 0xE000);
    EXPECT_EQ(GetMappablePageCount(), 4);
    // Room for four entries of two words each, the segment and then the physical page number. The
    // pages are 16 KB, or 0x400 paragraphs, apart, so the segments run E000, E400, E800, EC00. The
    // 0xEE fill would show up any byte left unwritten.
    std::vector<uint8_t> entries(16, 0xEE);
    const uint16_t segment = platform::MapConventional(entries.data(), 16);
    // The offset comes first and the segment second, the reverse of the usual segment:offset
    // notation.
    GetMappablePageArray(0, segment);
    platform::UnmapConventional(segment);
    EXPECT_EQ(entries, (std::vector<uint8_t>{0x00, 0xE0, 0, 0, 0x00, 0xE4, 1, 0, 0x00, 0xE8, 2, 0,
                                             0x00, 0xEC, 3, 0}));
}

// A table that would run past the end of its memory, or into the ROM or the driver header, is
// refused whole: the ROM's font and the device name stay, so the manager is still found.
TEST_F(Manager, MappablePageArrayThatWouldOverrunIsACriticalErrorAndWritesNothing) {
    const platform::FontInfo font = platform::BiosFontInfo(3);
    uint16_t driver = 0, entry = 0;
    // The vector's segment is that of the driver, whose header holds the device name at offset
    // 0x0A; the last case aims the table there.
    platform::DosGetVector(0x67, driver, entry);
    const std::vector<uint8_t> rom(font.table, font.table + 8 * 256);
    // The table takes 16 bytes. At offset 0xFFF8 only 8 are left before the segment ends, and the
    // font case starts at the last character's 8 bytes, 2040 of 2048.
    struct Case {
        const char* what;
        uint16_t segment, offset;
    } cases[] = {
        {"E000:FFF8", 0xE000, 0xFFF8},
        {"A000:FFF8", platform::kVesaSegment, 0xFFF8},
        {"the 8x8 font", font.segment, static_cast<uint16_t>(font.offset + 8 * 255)},
        {"the device name", driver, 0x0A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ending ending = EndingOf([&] { GetMappablePageArray(c.offset, c.segment); });
        EXPECT_EQ(ending.status, 1);
        EXPECT_EQ(ending.err, "EMM:Critical Error\n");
        EXPECT_EQ(ending.out, "");
        EXPECT_EQ(std::vector<uint8_t>(font.table, font.table + 8 * 256), rom);
        // Detection still succeeds after each refusal, which it could not do if the device name
        // had been overwritten.
        EXPECT_EQ(DetectEms(), -1);
    }
}

TEST_F(Manager, FailedManagerCallsAreCriticalErrors) {
    std::vector<uint8_t> entries(16);
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"GetEmsVersion", [] { GetEmsVersion(); }},
        {"GetTotalEmsPages", [] { GetTotalEmsPages(); }},
        {"GetFreeEmsPages", [] { GetFreeEmsPages(); }},
        {"GetPageFrameSegment", [] { GetPageFrameSegment(); }},
        {"GetMappablePageCount", [] { GetMappablePageCount(); }},
        {"GetMappablePageArray",
         [&entries] {
             const uint16_t segment = platform::MapConventional(entries.data(), 16);
             GetMappablePageArray(0, segment);
         }},
        {"ReleaseEms", [] { ReleaseEms(7); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // ReleaseEms gets a working manager and fails because handle 7 was never opened; the other
        // calls fail because there is no manager at all.
        Fresh(std::string(name) == "ReleaseEms" ? 64 : 0);
        const Ending ending = EndingOf(call);
        EXPECT_EQ(ending.status, 1);
        EXPECT_EQ(ending.err, "EMM:Critical Error\n");
        EXPECT_EQ(ending.out, "");
    }
}

// A move that does not fit is dropped whole and silently: no part of it is copied and the program
// goes on.
TEST_F(Manager, MovesCopyTheBlockStartAndNothingThatDoesNotFit) {
    const uint16_t a = ForeignHandle(2), b = ForeignHandle(2), small = ForeignHandle(1);
    WriteHandle(a, 0, Pattern(32768, 1));
    CopyEmsToEms(static_cast<int16_t>(a), static_cast<int16_t>(b), 20000);
    EXPECT_EQ(ReadHandle(b, 0, 20000), ReadHandle(a, 0, 20000));
    EXPECT_EQ(ReadHandle(b, 20000, 12768), std::vector<uint8_t>(12768, 0));

    // 20000 bytes do not fit the single page of 16384, and even the part that would fit must not
    // arrive.
    CopyEmsToEms(static_cast<int16_t>(a), static_cast<int16_t>(small), 20000);
    EXPECT_EQ(ReadHandle(small, 0, 16384), std::vector<uint8_t>(16384, 0));

    std::vector<uint8_t> memory(300, 0xEE);
    const uint16_t segment = platform::MapConventional(memory.data(), 300);
    // 200 bytes from offset 100 end exactly at the buffer's 300, so this is the only one of the
    // three moves that writes.
    CopyEmsToMemory(static_cast<int16_t>(a), segment, 100, 200);
    CopyEmsToMemory(static_cast<int16_t>(a), segment, 0, 400);  // longer than the buffer
    CopyEmsToMemory(static_cast<int16_t>(a), segment, 0, -5);
    platform::UnmapConventional(segment);
    std::vector<uint8_t> expected(100, 0xEE);
    const std::vector<uint8_t> head = ReadHandle(a, 0, 200);
    expected.insert(expected.end(), head.begin(), head.end());
    EXPECT_EQ(memory, expected);
}

// ---------------------------------------------------------------------------------------------
// Transfers between files and a block

class Transfers : public EmsModuleTest {
protected:
    std::filesystem::path File(const std::string& name) const { return scratch.path / name; }
};

TEST_F(Transfers, SaveWritesTheRangeAcrossPageEndsAndCutsTheFile) {
    struct Case {
        int32_t position, offset, count;
        size_t oldSize;  // bytes of 0xAA in the file before
    } cases[] = {
        {0, 16000, 1000, 0},         // 384 bytes from page 0, 616 from page 1
        {0, 0, 16384, 0},            // one whole page
        {0, 48000, 17152, 0},        // from inside the last page of 4 to exactly its end
        {10, 100, 40000, 5000},      // three pages, after existing bytes; the rest cut
        {20, 16384 * 2, 0, 100},     // nothing: the file is cut at the position
        {0, 1000, 80000, 0},         // past the block: only the block's bytes
        {0, 65535 * 16384, 100, 0},  // page FFFFh, which no handle has: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "position " << c.position << ", offset " << c.offset
                                          << ", count " << c.count);
        Fresh();
        const uint16_t h = ForeignHandle(4);
        const std::vector<uint8_t> block = Pattern(4 * 16384, 3);
        WriteHandle(h, 0, block);
        scratch.Write("OUT.BIN", std::vector<uint8_t>(c.oldSize, 0xAA));
        // The position counts in the file and the offset in the block. The lower-case name must
        // reach the OUT.BIN written just before.
        SaveEmsToFile("out.bin", static_cast<int16_t>(h), c.position, c.offset, c.count);

        // The offset is clamped first so that the subtraction below cannot go under zero. For
        // offset 1000 and count 80000, 65536 - 1000 leaves 64536 bytes to write; for page FFFFh
        // the offset becomes 65536 and nothing is left.
        const size_t offset = std::min<size_t>(c.offset, block.size());
        const size_t written = std::min<size_t>(c.count, block.size() - offset);
        // Old bytes survive only in front of the position: with position 20, count 0 and 100 old
        // bytes, the file ends up 20 bytes long.
        std::vector<uint8_t> expected(std::min<size_t>(c.oldSize, c.position), 0xAA);
        expected.resize(c.position, 0);
        expected.insert(expected.end(), block.begin() + static_cast<ptrdiff_t>(offset),
                        block.begin() + static_cast<ptrdiff_t>(offset + written));
        EXPECT_EQ(testing_support::ReadBytes(File("OUT.BIN")), expected);
        // Saving uses the page frame, so the record of which block is mapped there has to be
        // reset, or later code could take the frame for a block it no longer shows.
        EXPECT_EQ(gfx::state.mappedBlock, 0xFFFF) << "the frame's contents are forgotten";
    }
}

// Whichever ends first, the count, the file or the block, ends the transfer, without an error.
// From offset 5 the block of 32768 bytes takes 32763 of the 40000 asked for, and the file of 1200
// bytes fills offsets 100 to 1299.
TEST_F(Transfers, LoadFillsTheRangeAndLeavesTheRestUnchanged) {
    struct Case {
        int32_t position, offset, count;
        size_t fileSize;
    } cases[] = {
        {0, 16000, 1000, 1000},    // across the first page end
        {100, 5, 40000, 50000},    // three pages, from inside the file
        {0, 100, 5000, 1200},      // a short file fills what it holds
        {0, 0, 3 * 16384, 70000},  // a count reaching past the block of 2 pages: 2 pages
        {2000, 0, 500, 1000},      // positioned past the end: nothing
        {0, 32767, 1, 1},          // the last byte of the block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "position " << c.position << ", offset " << c.offset
                                          << ", count " << c.count);
        Fresh();
        const uint16_t h = ForeignHandle(2);
        // Allocated right after the target, so that a transfer running on past its last page would
        // have somewhere to show.
        const uint16_t next = ForeignHandle(2);  // its pages must stay untouched
        const std::vector<uint8_t> before = Pattern(2 * 16384, 9);
        WriteHandle(h, 0, before);
        WriteHandle(next, 0, before);
        const std::vector<uint8_t> file = Pattern(c.fileSize, 77);
        scratch.Write("IN.BIN", file);
        LoadFileToEms("in.bin", static_cast<int16_t>(h), c.position, c.offset, c.count);

        std::vector<uint8_t> expected = before;
        // Works out the result byte by byte, with no notion of pages, so it cannot share a
        // page-end mistake with the code under test. Position 2000 in a file of 1000 stops at the
        // first step and leaves the block as it was.
        for (int32_t i = 0; i < c.count; ++i) {
            const size_t from = static_cast<size_t>(c.position + i);
            const size_t to = static_cast<size_t>(c.offset + i);
            if (from >= file.size() || to >= expected.size()) break;
            expected[to] = file[from];
        }
        EXPECT_EQ(ReadHandle(h, 0, 2 * 16384), expected);
        EXPECT_EQ(ReadHandle(next, 0, 2 * 16384), before);
    }
}

// The file has to be opened for loading without being created. Both spellings are looked for,
// since the tests above find a lower-case name's file on disk in capitals.
TEST_F(Transfers, LoadingAMissingFileIsAnErrorAndCreatesNothing) {
    const uint16_t h = ForeignHandle(1);
    const Ending ending =
        EndingOf([h] { LoadFileToEms("absent.bin", static_cast<int16_t>(h), 0, 0, 10); });
    EXPECT_EQ(ending.status, 1);
    EXPECT_NE(ending.err.find("File not found: absent.bin"), std::string::npos) << ending.err;
    EXPECT_FALSE(std::filesystem::exists(File("absent.bin")));
    EXPECT_FALSE(std::filesystem::exists(File("ABSENT.BIN")));
}

TEST_F(Transfers, AShortWriteIsAnError) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "the build for node has no file size limit to fill the disk with";
#endif
    // A file size limit makes the disk full after 10,000 bytes.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ kills the process when a write passes the limit; once ignored, the write
    // fails with an error that the program can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be put
    // back without privileges.
    small.rlim_cur = 10000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const uint16_t h = ForeignHandle(2);
    const Ending ending =
        EndingOf([h] { SaveEmsToFile("full.bin", static_cast<int16_t>(h), 0, 0, 20000); });
    // The limit and the signal handler are process-wide, so both are restored before the checks
    // and do not reach the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(ending.status, 1);
    EXPECT_NE(ending.err.find("Disk full: full.bin"), std::string::npos) << ending.err;
}

}  // namespace
}  // namespace ems::test
