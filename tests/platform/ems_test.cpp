// The expanded-memory manager: allocation and release, the page frame showing mapped pages,
// the move-region function in every direction, the handle and mappable-page tables, and
// detection through the interrupt vector.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/video.h"

namespace platform {
namespace {

// One end of a 5700h move: conventional memory at segment:offset, or the bytes of a handle from
// a linear offset (split into logical page and offset in the page).
struct MoveEnd {
    uint8_t type;
    uint16_t handle;
    uint16_t offset;
    uint16_t segmentOrPage;
};

MoveEnd Conventional(uint16_t segment) {
    return {0, 0, 0, segment};
}

MoveEnd Expanded(uint16_t handle, uint32_t offset) {
    return {1, handle, static_cast<uint16_t>(offset % kEmsPageSize),
            static_cast<uint16_t>(offset / kEmsPageSize)};
}

MoveRegionRecord Move(uint32_t length, const MoveEnd& from, const MoveEnd& to) {
    MoveRegionRecord r{};
    r.length = length;
    r.sourceType = from.type;
    r.sourceHandle = from.handle;
    r.sourceOffset = from.offset;
    r.sourceSegmentOrPage = from.segmentOrPage;
    r.destType = to.type;
    r.destHandle = to.handle;
    r.destOffset = to.offset;
    r.destSegmentOrPage = to.segmentOrPage;
    return r;
}

struct EmsTest : ::testing::Test {
    void Fresh(uint32_t pages = 64) {
        MachineConfig config;
        config.emsPages = pages;
        config.recordCalls = true;
        SetHostHooks({});
        ResetMachine(config);
        frame = SegmentWindow(0xE000);
    }
    void SetUp() override { Fresh(); }

    uint16_t Allocate(uint16_t pages) {
        uint16_t handle = 0xFFFF;
        EXPECT_EQ(EmsAllocate(pages, handle), kEmsOk);
        return handle;
    }
    uint16_t FreePages() {
        uint16_t free = 0, total = 0;
        EXPECT_EQ(EmsPageCounts(free, total), kEmsOk);
        return free;
    }
    // Reads the bytes of a handle through 5700h into a conventional buffer.
    std::vector<uint8_t> ReadHandle(uint16_t handle, uint32_t offset, uint32_t length) {
        std::vector<uint8_t> out(length, 0xEE);
        const uint16_t segment = MapConventional(out.data(), length);
        EXPECT_EQ(EmsMoveRegion(Move(length, Expanded(handle, offset), Conventional(segment))),
                  kEmsOk);
        UnmapConventional(segment);
        return out;
    }

    uint8_t* frame = nullptr;
};

std::vector<uint8_t> Pattern(size_t size, uint8_t salt) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251 + salt);
    return bytes;
}

TEST_F(EmsTest, AllocationStatusesAndPageCounts) {
    struct Case {
        uint16_t pages;
        uint8_t status;
        uint16_t freeAfter;
    } cases[] = {
        {0, kEmsZeroPages, 64},    {65, kEmsMoreThanTotal, 64},
        {40, kEmsOk, 24},          {25, kEmsMoreThanFree, 24},
        {24, kEmsOk, 0},           {1, kEmsMoreThanFree, 0},
        {64, kEmsMoreThanFree, 0}, {65, kEmsMoreThanTotal, 0},
    };
    uint16_t last = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pages << " pages");
        uint16_t handle = 0xABCD;
        EXPECT_EQ(EmsAllocate(c.pages, handle), c.status);
        if (c.status == kEmsOk) {
            EXPECT_GT(handle, last) << "a new handle";
            last = handle;
        } else {
            EXPECT_EQ(handle, 0xABCD) << "no handle on failure";
        }
        EXPECT_EQ(FreePages(), c.freeAfter);
    }
    uint16_t free = 0, total = 0;
    EmsPageCounts(free, total);
    EXPECT_EQ(total, 64);
}

TEST_F(EmsTest, HandlesRunOutAfter254AndReleaseReturnsPages) {
    Fresh(1024);
    std::vector<uint16_t> handles;
    for (int i = 0; i < 254; ++i) handles.push_back(Allocate(1));
    EXPECT_EQ(handles.front(), 1);
    EXPECT_EQ(handles.back(), 254);
    uint16_t handle = 0;
    EXPECT_EQ(EmsAllocate(1, handle), kEmsNoFreeHandles);
    EXPECT_EQ(FreePages(), 1024 - 254);

    EXPECT_EQ(EmsRelease(100), kEmsOk);
    EXPECT_EQ(EmsRelease(100), kEmsBadHandle) << "already released";
    EXPECT_EQ(EmsRelease(255), kEmsBadHandle);
    EXPECT_EQ(FreePages(), 1024 - 253);
    EXPECT_EQ(Allocate(3), 100) << "the freed handle is used again";
    EXPECT_EQ(FreePages(), 1024 - 256);
}

TEST_F(EmsTest, FrameShowsMappedPagesAndKeepsWrites) {
    const uint16_t h = Allocate(6);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame, detail::EmsFrame());
    // Write a different byte pattern into each logical page through physical page 1.
    for (uint16_t l = 0; l < 6; ++l) {
        ASSERT_EQ(EmsMapPage(1, l, h), kEmsOk);
        const std::vector<uint8_t> zero(kEmsPageSize, 0);
        EXPECT_EQ(std::memcmp(frame + kEmsPageSize, zero.data(), kEmsPageSize), 0)
            << "fresh page " << l;
        const std::vector<uint8_t> p = Pattern(kEmsPageSize, static_cast<uint8_t>(l));
        std::memcpy(frame + kEmsPageSize, p.data(), kEmsPageSize);
    }
    // Now map them back in other places and read each through the frame.
    struct Case {
        uint8_t physical;
        uint16_t logical;
    } cases[] = {{0, 3}, {3, 0}, {2, 5}, {1, 1}, {0, 4}, {1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "logical " << c.logical << " in " << int(c.physical));
        ASSERT_EQ(EmsMapPage(c.physical, c.logical, h), kEmsOk);
        const std::vector<uint8_t> p = Pattern(kEmsPageSize, static_cast<uint8_t>(c.logical));
        EXPECT_EQ(std::memcmp(frame + c.physical * kEmsPageSize, p.data(), kEmsPageSize), 0);
    }
    // The frame is the same memory through RealPointer at E400h.
    EXPECT_EQ(RealPointer(0xE400, 0x10), frame + kEmsPageSize + 0x10);
}

TEST_F(EmsTest, MapErrorsChangeNothing) {
    const uint16_t h = Allocate(2);
    ASSERT_EQ(EmsMapPage(0, 1, h), kEmsOk);
    frame[5] = 0x5A;
    struct Case {
        uint8_t physical;
        uint16_t logical;
        uint16_t handle;
        uint8_t status;
    } cases[] = {
        {4, 0, h, kEmsBadPhysicalPage}, {0, 0, 9, kEmsBadHandle},      {0, 0, 255, kEmsBadHandle},
        {0, 2, h, kEmsBadLogicalPage},  {0, 0, 0, kEmsBadLogicalPage},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EmsMapPage(c.physical, c.logical, c.handle), c.status)
            << int(c.physical) << " " << c.logical << " " << c.handle;
    }
    EXPECT_EQ(frame[5], 0x5A);
    EXPECT_EQ(ReadHandle(h, kEmsPageSize + 5, 1)[0], 0x5A) << "page 1 still mapped and current";
}

TEST_F(EmsTest, UnmapAndDoubleMappingWriteBack) {
    const uint16_t h = Allocate(2);
    ASSERT_EQ(EmsMapPage(0, 0, h), kEmsOk);
    frame[100] = 0x11;
    ASSERT_EQ(EmsMapPage(0, 0xFFFF, h), kEmsOk);
    frame[100] = 0x99;  // the frame page shows nothing now: this must not reach page 0
    EXPECT_EQ(ReadHandle(h, 100, 1)[0], 0x11);

    // The same page mapped into a second frame page moves there with its current bytes.
    ASSERT_EQ(EmsMapPage(2, 1, h), kEmsOk);
    frame[2 * kEmsPageSize + 7] = 0x22;
    ASSERT_EQ(EmsMapPage(3, 1, h), kEmsOk);
    EXPECT_EQ(frame[3 * kEmsPageSize + 7], 0x22);
    frame[3 * kEmsPageSize + 7] = 0x33;
    ASSERT_EQ(EmsMapPage(3, 0xFFFF, h), kEmsOk);
    ASSERT_EQ(EmsMapPage(2, 0, h), kEmsOk) << "remapping the old place must not write it back";
    EXPECT_EQ(ReadHandle(h, kEmsPageSize + 7, 1)[0], 0x33);
}

// The page view follows a page into the frame and back out, logs nothing, maps nothing, and is
// null wherever a move would be refused.
TEST_F(EmsTest, PageViewShowsWhereAPagesCurrentBytesAre) {
    const uint16_t h = Allocate(3);
    std::vector<uint8_t> bytes = Pattern(3 * kEmsPageSize, 4);
    const uint16_t segment = MapConventional(bytes.data(), 3 * kEmsPageSize);
    ASSERT_EQ(EmsMoveRegion(Move(3 * kEmsPageSize, Conventional(segment), Expanded(h, 0))), kEmsOk);
    UnmapConventional(segment);
    ClearCallLog();
    for (uint16_t page = 0; page < 3; ++page) {
        const uint8_t* view = EmsPageView(h, page);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(std::equal(view, view + kEmsPageSize, bytes.begin() + page * kEmsPageSize));
    }
    EXPECT_TRUE(CallLog().empty());

    ASSERT_EQ(EmsMapPage(1, 2, h), kEmsOk);
    EXPECT_EQ(EmsPageView(h, 2), frame + kEmsPageSize);
    frame[kEmsPageSize + 5] = 0x5C;
    ASSERT_EQ(EmsMapPage(1, kEmsUnmapPage, h), kEmsOk);
    ASSERT_NE(EmsPageView(h, 2), frame + kEmsPageSize);
    EXPECT_EQ(EmsPageView(h, 2)[5], 0x5C) << "the bytes written in the frame went back";

    EXPECT_EQ(EmsPageView(h, 3), nullptr);       // a page the handle lacks
    EXPECT_EQ(EmsPageView(h, 0xFFFF), nullptr);  // the unmap page
    EXPECT_EQ(EmsPageView(200, 0), nullptr);     // a handle that is not open
    ASSERT_EQ(EmsRelease(h), kEmsOk);
    EXPECT_EQ(EmsPageView(h, 0), nullptr);
    Fresh(0);
    EXPECT_EQ(EmsPageView(0, 0), nullptr);
}

TEST_F(EmsTest, ReleaseUnmapsItsPages) {
    const uint16_t a = Allocate(1);
    ASSERT_EQ(EmsMapPage(0, 0, a), kEmsOk);
    std::memset(frame, 0x77, kEmsPageSize);
    ASSERT_EQ(EmsRelease(a), kEmsOk);
    EXPECT_EQ(EmsMapPage(0, 0, a), kEmsBadHandle);
    // A new owner of the same number gets clean pages, and remapping physical page 0 writes
    // nothing into them.
    const uint16_t b = Allocate(2);
    EXPECT_EQ(b, a);
    ASSERT_EQ(EmsMapPage(0, 1, b), kEmsOk);
    EXPECT_EQ(ReadHandle(b, 0, 1)[0], 0);
    EXPECT_EQ(frame[0], 0);

    // The system's handle survives its release with no pages.
    EXPECT_EQ(EmsRelease(0), kEmsOk);
    std::vector<uint8_t> table(1024);
    uint16_t count = 0;
    ASSERT_EQ(EmsHandlePages(table.data(), count), kEmsOk);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(table[0] | table[1] << 8, 0);
    EXPECT_EQ(table[2] | table[3] << 8, 0);
}

TEST_F(EmsTest, MoveConventionalToExpandedAcrossPagesAndBack) {
    const uint16_t h = Allocate(4);
    // Logical page 1 is on show in physical page 2 while the move runs through it.
    ASSERT_EQ(EmsMapPage(2, 1, h), kEmsOk);
    std::vector<uint8_t> data = Pattern(40000, 3);
    const uint16_t segment = MapConventional(data.data(), 40000);
    ASSERT_EQ(EmsMoveRegion(Move(40000, Conventional(segment), Expanded(h, 16000))), kEmsOk);
    // The frame shows the part that landed in page 1 (data 384 onwards).
    EXPECT_EQ(std::memcmp(frame + 2 * kEmsPageSize, data.data() + 384, kEmsPageSize), 0);

    // Back into a second buffer, starting from page 0 offset 16000 and from offset 20000.
    EXPECT_EQ(ReadHandle(h, 16000, 40000), data);
    const std::vector<uint8_t> tail = ReadHandle(h, 20000, 36000);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), data.begin() + 4000));
    const std::vector<uint8_t> before = ReadHandle(h, 0, 16000);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](uint8_t b) { return b == 0; }));

    // Writes through the frame are what a move reads.
    frame[2 * kEmsPageSize + 1] = 0xC3;
    EXPECT_EQ(ReadHandle(h, kEmsPageSize + 1, 1)[0], 0xC3);
}

TEST_F(EmsTest, MoveExpandedToExpandedOverlapsLikeMemmove) {
    const uint16_t h = Allocate(3);
    const uint16_t g = Allocate(2);
    std::vector<uint8_t> model = Pattern(3 * kEmsPageSize, 9);
    {
        const uint16_t segment = MapConventional(model.data(), 3 * kEmsPageSize);
        ASSERT_EQ(EmsMoveRegion(Move(3 * kEmsPageSize, Conventional(segment), Expanded(h, 0))),
                  kEmsOk);
        UnmapConventional(segment);
    }
    ASSERT_EQ(EmsMapPage(0, 1, h), kEmsOk);  // the middle page through the frame
    struct Case {
        uint32_t from, to, length;
    } cases[] = {{0, 100, 20000}, {30000, 29000, 15000}, {5, 5, 100}, {1000, 40000, 8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to << " x " << c.length);
        ASSERT_EQ(EmsMoveRegion(Move(c.length, Expanded(h, c.from), Expanded(h, c.to))), kEmsOk);
        std::memmove(model.data() + c.to, model.data() + c.from, c.length);
        EXPECT_EQ(ReadHandle(h, 0, 3 * kEmsPageSize), model);
    }
    // Between two handles, from the first bytes of one to the start of the other.
    ASSERT_EQ(EmsMoveRegion(Move(20000, Expanded(h, 0), Expanded(g, 0))), kEmsOk);
    const std::vector<uint8_t> copied = ReadHandle(g, 0, 20000);
    EXPECT_TRUE(std::equal(copied.begin(), copied.end(), model.begin()));
}

// Moves between a conventional buffer, the frame and two handles whose pages partly show in the
// frame, against a model that knows where every byte lives: runs that share no byte, runs that
// overlap in one place and runs that overlap across page ends (also through the frame, where a
// conventional address and a logical page are the same bytes), in both directions.
TEST_F(EmsTest, MovesMatchMemmoveOfTheBytesTheyName) {
    const uint16_t h = Allocate(5);
    const uint16_t g = Allocate(2);
    std::vector<uint8_t> buffer(40000);
    const uint16_t segment = MapConventional(buffer.data(), 40000);
    // Physical 0 shows h:3, physical 1 shows h:1, physical 2 shows g:0, physical 3 nothing.
    ASSERT_EQ(EmsMapPage(0, 3, h), kEmsOk);
    ASSERT_EQ(EmsMapPage(1, 1, h), kEmsOk);
    ASSERT_EQ(EmsMapPage(2, 0, g), kEmsOk);

    // The model: each byte a move can name, by place.
    std::vector<uint8_t> hBytes = Pattern(5 * kEmsPageSize, 1);
    std::vector<uint8_t> gBytes = Pattern(2 * kEmsPageSize, 2);
    std::vector<uint8_t> spare = Pattern(kEmsPageSize, 3);  // physical page 3
    std::vector<uint8_t> bufferBytes = Pattern(40000, 4);
    std::copy(bufferBytes.begin(), bufferBytes.end(), buffer.begin());
    {
        std::vector<uint8_t> copy = hBytes;
        const uint16_t s = MapConventional(copy.data(), static_cast<uint32_t>(copy.size()));
        ASSERT_EQ(EmsMoveRegion(Move(5 * kEmsPageSize, Conventional(s), Expanded(h, 0))), kEmsOk);
        UnmapConventional(s);
        copy = gBytes;
        const uint16_t t = MapConventional(copy.data(), static_cast<uint32_t>(copy.size()));
        ASSERT_EQ(EmsMoveRegion(Move(2 * kEmsPageSize, Conventional(t), Expanded(g, 0))), kEmsOk);
        UnmapConventional(t);
    }
    std::memcpy(frame + 3 * kEmsPageSize, spare.data(), kEmsPageSize);
    auto place = [&](const MoveEnd& end, uint32_t i) -> uint8_t& {
        if (end.type == 1) {
            std::vector<uint8_t>& bytes = end.handle == h ? hBytes : gBytes;
            return bytes[end.segmentOrPage * kEmsPageSize + end.offset + i];
        }
        if (end.segmentOrPage == segment) return bufferBytes[end.offset + i];
        const uint32_t at = end.offset + i;  // in the frame
        const uint32_t in = at % kEmsPageSize;
        switch (at / kEmsPageSize) {
            case 0:
                return hBytes[3 * kEmsPageSize + in];
            case 1:
                return hBytes[1 * kEmsPageSize + in];
            case 2:
                return gBytes[in];
            default:
                return spare[in];
        }
    };
    auto inFrame = [](uint32_t offset) {
        return MoveEnd{0, 0, static_cast<uint16_t>(offset), 0xE000};
    };
    auto inBuffer = [segment](uint32_t offset) {
        return MoveEnd{0, 0, static_cast<uint16_t>(offset), segment};
    };
    struct Case {
        const char* what;
        MoveEnd from, to;
        uint32_t length;
    } cases[] = {
        {"buffer to h over three page ends", inBuffer(100), Expanded(h, 10000), 39000},
        {"h to the buffer", Expanded(h, 20000), inBuffer(7), 33000},
        {"h up into h, apart", Expanded(h, 100), Expanded(h, 50000), 20000},
        {"h down into h, apart", Expanded(h, 60000), Expanded(h, 5), 17000},
        {"h up into h, overlapping over pages", Expanded(h, 1000), Expanded(h, 1500), 40000},
        {"h down into h, overlapping over pages", Expanded(h, 30000), Expanded(h, 29999), 45000},
        {"within one page, overlapping", Expanded(h, 16500), Expanded(h, 16400), 3000},
        {"h to g, g shown in the frame", Expanded(h, 50000), Expanded(g, 3000), 25000},
        {"frame to the page it shows, overlapping", inFrame(0x3F00),
         Expanded(h, 3 * kEmsPageSize + 0x3F80), 300},
        {"page to the frame that shows it, overlapping", Expanded(h, kEmsPageSize + 40),
         inFrame(0x4000), 20000},
        {"frame over all four pages to h", inFrame(100), Expanded(h, 8), 50000},
        {"h to the frame, apart", Expanded(h, 0), inFrame(2 * kEmsPageSize + 5), 30000},
        // A few bytes above the source modulo 4 KB, the copy goes in pieces.
        {"buffer to itself, apart", inBuffer(30), inBuffer(30 + 4096 + 16), 4090},
        {"buffer to itself, overlapping", inBuffer(8000), inBuffer(8020), 5000},
        {"nothing", Expanded(h, 5), Expanded(h, 9), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(EmsMoveRegion(Move(c.length, c.from, c.to)), kEmsOk);
        std::vector<uint8_t> moved(c.length);
        for (uint32_t i = 0; i < c.length; ++i) moved[i] = place(c.from, i);
        for (uint32_t i = 0; i < c.length; ++i) place(c.to, i) = moved[i];
        EXPECT_EQ(ReadHandle(h, 0, 5 * kEmsPageSize), hBytes);
        EXPECT_EQ(ReadHandle(g, 0, 2 * kEmsPageSize), gBytes);
        EXPECT_EQ(buffer, bufferBytes);
        EXPECT_TRUE(std::equal(spare.begin(), spare.end(), frame + 3 * kEmsPageSize));
    }
    UnmapConventional(segment);
}

TEST_F(EmsTest, MoveErrorsChangeNothing) {
    const uint16_t h = Allocate(2);
    std::vector<uint8_t> buffer(1000, 0x42);
    const uint16_t segment = MapConventional(buffer.data(), 1000);
    MoveRegionRecord good = Move(1000, Conventional(segment), Expanded(h, kEmsPageSize + 10));
    struct Case {
        const char* what;
        void (*change)(MoveRegionRecord&);
        uint8_t status;
    } cases[] = {
        {"source type 2", [](MoveRegionRecord& r) { r.sourceType = 2; }, kEmsBadMemoryType},
        {"dest type 7", [](MoveRegionRecord& r) { r.destType = 7; }, kEmsBadMemoryType},
        {"dest handle not open", [](MoveRegionRecord& r) { r.destHandle = 40; }, kEmsBadHandle},
        {"dest offset 16384", [](MoveRegionRecord& r) { r.destOffset = 16384; },
         kEmsOffsetTooLarge},
        {"length over 1 MB", [](MoveRegionRecord& r) { r.length = (1u << 20) + 1; },
         kEmsRegionTooLong},
        {"past the handle's end",
         [](MoveRegionRecord& r) { r.destOffset = static_cast<uint16_t>(kEmsPageSize - 999); },
         kEmsRegionBeyondHandle},
        {"page beyond the handle", [](MoveRegionRecord& r) { r.destSegmentOrPage = 2; },
         kEmsRegionBeyondHandle},
        {"handle 0 has no pages", [](MoveRegionRecord& r) { r.destHandle = 0; },
         kEmsRegionBeyondHandle},
        {"unknown segment", [](MoveRegionRecord& r) { r.sourceSegmentOrPage = 0x9000; },
         kEmsBadMemoryType},
        {"run past the buffer", [](MoveRegionRecord& r) { r.sourceOffset = 1; }, kEmsBadMemoryType},
    };
    for (const Case& c : cases) {
        MoveRegionRecord r = good;
        c.change(r);
        EXPECT_EQ(EmsMoveRegion(r), c.status) << c.what;
    }
    const std::vector<uint8_t> page1 = ReadHandle(h, kEmsPageSize, kEmsPageSize);
    EXPECT_TRUE(std::all_of(page1.begin(), page1.end(), [](uint8_t b) { return b == 0; }));
    // The unchanged record ends exactly at the end of the handle and moves.
    good.destOffset = static_cast<uint16_t>(kEmsPageSize - 1000);
    EXPECT_EQ(EmsMoveRegion(good), kEmsOk);
    EXPECT_EQ(ReadHandle(h, 2 * kEmsPageSize - 1000, 1000), buffer);
}

// Two buffers that sit side by side in host memory, with a gap between them that no one mapped:
// a run from the first into the second is refused, whichever way it moves, and the gap is never
// read or written.
TEST_F(EmsTest, MoveRunMustLieInsideOneBuffer) {
    const uint16_t h = Allocate(1);
    std::vector<uint8_t> heap(3000, 0x11);
    std::fill(heap.begin() + 1000, heap.begin() + 1008, 0xAB);  // the gap
    // 1000 bytes take 63 paragraphs (1008 bytes): the second buffer's segment is 1008 bytes on,
    // exactly as far as its host address.
    const uint16_t first = MapConventional(heap.data(), 1000);
    const uint16_t second = MapConventional(heap.data() + 1008, 1000);
    ASSERT_EQ(second, first + 63);
    struct Case {
        const char* what;
        MoveRegionRecord record;
    } cases[] = {
        {"read across both", Move(2008, Conventional(first), Expanded(h, 0))},
        {"write across both", Move(2008, Expanded(h, 0), Conventional(first))},
        {"one byte past the first", Move(1001, Conventional(first), Expanded(h, 0))},
        {"into the second from its gap", Move(16, {0, 0, 1000, first}, Expanded(h, 0))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EmsMoveRegion(c.record), kEmsBadMemoryType) << c.what;
    }
    EXPECT_TRUE(
        std::all_of(heap.begin() + 1000, heap.begin() + 1008, [](uint8_t b) { return b == 0xAB; }));
    const std::vector<uint8_t> page = ReadHandle(h, 0, kEmsPageSize);
    EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0; }));
    // Each buffer on its own, to its last byte, moves.
    EXPECT_EQ(EmsMoveRegion(Move(1000, Conventional(second), Expanded(h, 0))), kEmsOk);
    EXPECT_EQ(EmsMoveRegion(Move(1000, Expanded(h, 0), Conventional(first))), kEmsOk);
}

// The video ROM and the driver header are read-only to moves: a move may read them, never write.
TEST_F(EmsTest, RomAndDriverHeaderAreReadOnlyToMoves) {
    const uint16_t h = Allocate(1);
    std::vector<uint8_t> junk(64, 0x5A);
    const uint16_t segment = MapConventional(junk.data(), 64);
    ASSERT_EQ(EmsMoveRegion(Move(64, Conventional(segment), Expanded(h, 0))), kEmsOk);

    const FontInfo font = BiosFontInfo(3);
    uint16_t driver = 0, entry = 0;
    DosGetVector(0x67, driver, entry);
    struct Case {
        const char* what;
        uint16_t segment, offset;
    } cases[] = {
        {"8x8 font glyph 'A'", font.segment, static_cast<uint16_t>(font.offset + 'A' * 8)},
        {"device name", driver, 0x0A},
    };
    for (const Case& c : cases) {
        const uint8_t* bytes = RealPointer(c.segment, c.offset);
        ASSERT_NE(bytes, nullptr) << c.what;
        const std::vector<uint8_t> before(bytes, bytes + 8);
        EXPECT_EQ(EmsMoveRegion(Move(8, Expanded(h, 0), {0, 0, c.offset, c.segment})),
                  kEmsBadMemoryType)
            << c.what;
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), before) << c.what;
        EXPECT_EQ(EmsMoveRegion(Move(8, {0, 0, c.offset, c.segment}, Expanded(h, 100))), kEmsOk)
            << c.what;
        EXPECT_EQ(ReadHandle(h, 100, 8), before) << c.what;
    }
    EXPECT_EQ(std::memcmp(RealPointer(driver, 0x0A), "EMMXXXX0", 8), 0);
}

TEST_F(EmsTest, HandleTableAndFrameQueries) {
    const uint16_t a = Allocate(3), b = Allocate(5), c = Allocate(7);
    ASSERT_EQ(EmsRelease(b), kEmsOk);
    std::vector<uint8_t> table(1024, 0xFF);
    uint16_t count = 0;
    ASSERT_EQ(EmsHandlePages(table.data(), count), kEmsOk);
    ASSERT_EQ(count, 3);
    const uint16_t expected[3][2] = {{0, 0}, {a, 3}, {c, 7}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(table[4 * i] | table[4 * i + 1] << 8, expected[i][0]) << "entry " << i;
        EXPECT_EQ(table[4 * i + 2] | table[4 * i + 3] << 8, expected[i][1]) << "entry " << i;
    }
    EXPECT_EQ(table[12], 0xFF) << "nothing written past the entries";

    uint16_t segment = 0, mappable = 0;
    uint8_t version = 0;
    EXPECT_EQ(EmsPageFrame(segment), kEmsOk);
    EXPECT_EQ(segment, 0xE000);
    EXPECT_EQ(EmsVersion(version), kEmsOk);
    EXPECT_EQ(version, 0x40);
    EXPECT_EQ(EmsMappableCount(mappable), kEmsOk);
    EXPECT_EQ(mappable, 4);
    uint8_t array[16] = {};
    const uint16_t arraySegment = MapConventional(array, sizeof array);
    ASSERT_EQ(EmsMappableArray(arraySegment, 0), kEmsOk);
    const uint16_t words[8] = {0xE000, 0, 0xE400, 1, 0xE800, 2, 0xEC00, 3};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(array[2 * i] | array[2 * i + 1] << 8, words[i]) << i;
}

// The 16 bytes of the mappable-page table go where all of them fit in writable memory, or
// nowhere: never past the end of a window or a buffer, never into the ROM or the driver header.
TEST_F(EmsTest, MappableArrayIsWrittenOnlyWhereAllSixteenBytesFit) {
    // The short buffer is mapped one byte short of its 16, so the byte after it can be checked.
    std::vector<uint8_t> exact(16, 0xEE), tooShort(16, 0xEE);
    const uint16_t exactSegment = MapConventional(exact.data(), 16);
    const uint16_t shortSegment = MapConventional(tooShort.data(), 15);
    const FontInfo font = BiosFontInfo(3);
    uint16_t driver = 0, entry = 0;
    DosGetVector(0x67, driver, entry);
    struct Case {
        const char* what;
        uint16_t segment, offset;
        uint8_t status;
    } cases[] = {
        {"end of the page frame", 0xE000, 0xFFF8, kEmsBadMemoryType},
        {"last 16 bytes of the page frame", 0xE000, 0xFFF0, kEmsOk},
        {"end of the VESA window", kVesaSegment, 0xFFF8, kEmsBadMemoryType},
        {"8x8 font in the ROM", font.segment, font.offset, kEmsBadMemoryType},
        {"device name", driver, 0x0A, kEmsBadMemoryType},
        {"buffer of 15 bytes", shortSegment, 0, kEmsBadMemoryType},
        {"buffer of 16 bytes", exactSegment, 0, kEmsOk},
        {"segment no region holds", 0x0500, 0, kEmsBadMemoryType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What the program can see of the 16 bytes, and the 16 after the window's end.
        uint8_t* at = RealPointer(c.segment, c.offset);
        const size_t seen = at == nullptr ? 0 : std::min<size_t>(16, 0x10000 - c.offset);
        const std::vector<uint8_t> before(at, at + seen);
        const std::vector<uint8_t> past(detail::VideoBytes() + 0x10000,
                                        detail::VideoBytes() + 0x10010);
        EXPECT_EQ(EmsMappableArray(c.segment, c.offset), c.status);
        if (c.status == kEmsOk) {
            EXPECT_EQ(at[0] | at[1] << 8, 0xE000);
            EXPECT_EQ(at[14] | at[15] << 8, 3);
        } else {
            EXPECT_EQ(std::vector<uint8_t>(at, at + seen), before);
        }
        EXPECT_EQ(
            std::vector<uint8_t>(detail::VideoBytes() + 0x10000, detail::VideoBytes() + 0x10010),
            past);
    }
    EXPECT_EQ(tooShort, std::vector<uint8_t>(16, 0xEE));
    EXPECT_EQ(std::memcmp(RealPointer(driver, 0x0A), "EMMXXXX0", 8), 0);
}

TEST_F(EmsTest, CallsAreLoggedWithTheirRegisters) {
    const uint16_t h = Allocate(2);
    ClearCallLog();
    EmsMapPage(3, 1, h);
    EmsRelease(h);
    ASSERT_EQ(CallLog().size(), 2u);
    EXPECT_EQ(CallLog()[0].vector, 0x67);
    EXPECT_EQ(CallLog()[0].function, 0x4403);
    EXPECT_EQ(CallLog()[0].args[0], 1u);
    EXPECT_EQ(CallLog()[0].args[2], h);
    EXPECT_EQ(CallLog()[1].function, 0x4500);
    EXPECT_EQ(CallLog()[1].args[2], h);
}

TEST_F(EmsTest, WithoutManagerEveryCallFails) {
    Fresh(0);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(detail::EmsFrameSegment(), 0);
    EXPECT_EQ(RealPointer(0xE000, 0), nullptr);
    uint16_t a = 0x1111, b = 0x2222;
    uint8_t version = 0x33;
    uint8_t table[16];
    std::memset(table, 0x44, sizeof table);
    MoveRegionRecord r{};
    EXPECT_EQ(EmsPageFrame(a), kEmsSoftwareFault);
    EXPECT_EQ(EmsPageCounts(a, b), kEmsSoftwareFault);
    EXPECT_EQ(EmsAllocate(1, a), kEmsSoftwareFault);
    EXPECT_EQ(EmsMapPage(0, 0, 0), kEmsSoftwareFault);
    EXPECT_EQ(EmsRelease(0), kEmsSoftwareFault);
    EXPECT_EQ(EmsVersion(version), kEmsSoftwareFault);
    EXPECT_EQ(EmsHandlePages(table, a), kEmsSoftwareFault);
    EXPECT_EQ(EmsMoveRegion(r), kEmsSoftwareFault);
    EXPECT_EQ(EmsMappableArray(MapConventional(table, sizeof table), 0), kEmsSoftwareFault);
    EXPECT_EQ(EmsMappableCount(b), kEmsSoftwareFault);
    EXPECT_EQ(a, 0x1111);
    EXPECT_EQ(b, 0x2222);
    EXPECT_EQ(version, 0x33);
    EXPECT_TRUE(std::all_of(table, table + 16, [](uint8_t v) { return v == 0x44; }));
}

TEST_F(EmsTest, DetectionNameBehindTheVector) {
    for (const uint32_t pages : {64u, 0u}) {
        SCOPED_TRACE(::testing::Message() << pages << " pages");
        Fresh(pages);
        uint16_t segment = 0, offset = 0;
        DosGetVector(0x67, segment, offset);
        const uint8_t* name = RealPointer(segment, 0x0A);
        ASSERT_NE(name, nullptr) << "the vector points at memory the machine knows";
        ASSERT_EQ(RealPointer(segment, 0x11), name + 7) << "all eight bytes of the name field";
        const bool found = std::memcmp(name, "EMMXXXX0", 8) == 0;
        EXPECT_EQ(found, pages != 0);
    }
}

}  // namespace
}  // namespace platform
