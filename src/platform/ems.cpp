// The expanded-memory manager (LIM EMS 4.0, INT 67h): a table of handles that own 16 KB logical
// pages, and the 64 KB page frame at E000h whose four physical pages show copies of mapped
// logical pages. A mapped logical page lives in the frame: its bytes are copied in when it is
// mapped and written back when the frame page is mapped elsewhere or unmapped, so every access
// to logical pages goes through PageBytes, which knows where a page's current bytes are.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/machine.h"

namespace platform {
namespace {

constexpr uint16_t kFrameSegment = 0xE000;
constexpr uint8_t kPhysicalPages = 4;
constexpr uint16_t kHandleCount = 255;  // 0-254; handle 0 is the system's
constexpr uint16_t kUnmap = 0xFFFF;
constexpr uint32_t kMaxMoveLength = 1u << 20;

struct EmsHandleRec {
    bool open = false;
    uint16_t pages = 0;
    std::vector<uint8_t> bytes;  // pages x 16 KB; stale for pages mapped in the frame
};

struct FramePageRec {
    bool mapped = false;
    uint16_t handle = 0;
    uint16_t logical = 0;
};

struct EmsState {
    bool installed = false;
    uint16_t totalPages = 0;
    uint32_t allocatedPages = 0;
    std::array<EmsHandleRec, kHandleCount> handles;
    std::array<FramePageRec, kPhysicalPages> frame;
    std::vector<uint8_t> scratch;  // the source of an overlapping move split over pages
};

EmsState ems;
std::array<uint8_t, kPhysicalPages * kEmsPageSize> frameBytes;

uint8_t* FramePage(uint8_t physical) {
    return frameBytes.data() + physical * kEmsPageSize;
}

bool ValidHandle(uint16_t handle) {
    return handle < kHandleCount && ems.handles[handle].open;
}

// The current bytes of a logical page: in the frame while it is mapped, else its own storage.
uint8_t* PageBytes(uint16_t handle, uint16_t logical) {
    for (uint8_t p = 0; p < kPhysicalPages; ++p) {
        const FramePageRec& f = ems.frame[p];
        if (f.mapped && f.handle == handle && f.logical == logical) return FramePage(p);
    }
    return ems.handles[handle].bytes.data() + static_cast<size_t>(logical) * kEmsPageSize;
}

void WriteBack(uint8_t physical) {
    FramePageRec& f = ems.frame[physical];
    if (!f.mapped) return;
    std::memcpy(ems.handles[f.handle].bytes.data() + static_cast<size_t>(f.logical) * kEmsPageSize,
                FramePage(physical), kEmsPageSize);
    f.mapped = false;
}

// One side of a move: a run of bytes that may be split over several places (logical pages).
struct MoveSide {
    uint8_t type = 0;
    uint16_t handle = 0;
    uint32_t start = 0;  // expanded: byte offset within the handle
    uint8_t* conventional = nullptr;
};

uint8_t CheckSide(uint8_t type, uint16_t handle, uint16_t offset, uint16_t segmentOrPage,
                  uint32_t length, bool write, MoveSide& side) {
    side.type = type;
    if (type > 1) return kEmsBadMemoryType;
    if (type == 1) {
        if (!ValidHandle(handle)) return kEmsBadHandle;
        if (offset >= kEmsPageSize) return kEmsOffsetTooLarge;
        if (length > kMaxMoveLength) return kEmsRegionTooLong;
        side.handle = handle;
        side.start = static_cast<uint32_t>(segmentOrPage) * kEmsPageSize + offset;
        const uint64_t end = static_cast<uint64_t>(side.start) + length;
        if (end > static_cast<uint64_t>(ems.handles[handle].pages) * kEmsPageSize) {
            return kEmsRegionBeyondHandle;
        }
        return kEmsOk;
    }
    if (length > kMaxMoveLength) return kEmsRegionTooLong;
    // The whole run must lie inside one region, and a destination must be writable memory.
    side.conventional = detail::RealRun(segmentOrPage, offset, length, write);
    if (side.conventional == nullptr) return kEmsBadMemoryType;
    return kEmsOk;
}

// The C library's block copy, which it takes for copies of somewhat over 2 KB on many
// processors, runs many times slower when the destination lies a few bytes above the source
// modulo 4 KB (a screen row copied from a layer whose rows keep their place in the 4 KB). Such a
// copy goes in pieces of 2 KB, which the library moves with vector stores instead. The two runs
// must not overlap.
void CopyApart(uint8_t* to, const uint8_t* from, size_t count) {
    constexpr size_t kPiece = 2048;
    const uintptr_t distance =
        (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) % 4096;
    if (count <= kPiece + 64 || distance == 0 || distance >= 64) {
        std::memcpy(to, from, count);
        return;
    }
    for (size_t done = 0; done < count; done += kPiece) {
        std::memcpy(to + done, from + done, std::min(kPiece, count - done));
    }
}

// One place of a run: a stretch of bytes inside a single logical page or conventional region.
struct Piece {
    uint8_t* bytes;
    uint32_t count;
};

// A run of at most 1 MB touches at most 65 logical pages.
constexpr size_t kMaxPieces = kMaxMoveLength / kEmsPageSize + 1;

struct Pieces {
    std::array<Piece, kMaxPieces> at;
    size_t count = 0;
};

// The places of the run, in order.
void Locate(const MoveSide& side, uint32_t length, Pieces& pieces) {
    pieces.count = 0;
    if (length == 0) return;
    if (side.type == 0) {
        pieces.at[pieces.count++] = Piece{side.conventional, length};
        return;
    }
    uint32_t at = side.start;
    while (length > 0) {
        const uint32_t inPage = at % kEmsPageSize;
        const uint32_t count = std::min(length, kEmsPageSize - inPage);
        pieces.at[pieces.count++] =
            Piece{PageBytes(side.handle, static_cast<uint16_t>(at / kEmsPageSize)) + inPage, count};
        at += count;
        length -= count;
    }
}

// The run's bytes when they lie in one place (a conventional run, or one within a single logical
// page), else null.
uint8_t* OnePlace(const MoveSide& side, uint32_t length) {
    if (side.type == 0) return side.conventional;
    const uint32_t inPage = side.start % kEmsPageSize;
    if (length == 0 || inPage + length > kEmsPageSize) return nullptr;
    return PageBytes(side.handle, static_cast<uint16_t>(side.start / kEmsPageSize)) + inPage;
}

// True when a byte of one run is also a byte of the other, wherever their pages lie (the frame
// is conventional memory that may show either side's pages).
bool Overlap(const Pieces& a, const Pieces& b) {
    for (size_t i = 0; i < a.count; ++i) {
        const auto aFirst = reinterpret_cast<uintptr_t>(a.at[i].bytes);
        const uintptr_t aEnd = aFirst + a.at[i].count;
        for (size_t j = 0; j < b.count; ++j) {
            const auto bFirst = reinterpret_cast<uintptr_t>(b.at[j].bytes);
            if (aFirst < bFirst + b.at[j].count && bFirst < aEnd) return true;
        }
    }
    return false;
}

void PutWord(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

namespace detail {

void ResetEms(const MachineConfig& config) {
    ems.installed = config.emsPages != 0;
    ems.totalPages = static_cast<uint16_t>(std::min<uint32_t>(config.emsPages, 0xFFFF));
    ems.allocatedPages = 0;
    // Each handle's buffer keeps its storage (emptied): a machine reset many times over, as the
    // tests and fuzz targets do, then allocates its handles again without new memory.
    for (EmsHandleRec& h : ems.handles) {
        h.open = false;
        h.pages = 0;
        h.bytes.clear();
    }
    ems.handles[0].open = true;
    ems.frame.fill(FramePageRec{});
    ems.scratch.clear();
    ems.scratch.shrink_to_fit();
    frameBytes.fill(0);
}

uint16_t EmsFrameSegment() {
    return ems.installed ? kFrameSegment : 0;
}

uint8_t* EmsFrame() {
    return ems.installed ? frameBytes.data() : nullptr;
}

}  // namespace detail

uint8_t EmsPageFrame(uint16_t& segment) {
    detail::Service();
    detail::Record(0x67, 0x4100);
    if (!ems.installed) return kEmsSoftwareFault;
    segment = kFrameSegment;
    return kEmsOk;
}

uint8_t EmsPageCounts(uint16_t& unallocated, uint16_t& total) {
    detail::Service();
    detail::Record(0x67, 0x4200);
    if (!ems.installed) return kEmsSoftwareFault;
    unallocated = static_cast<uint16_t>(ems.totalPages - ems.allocatedPages);
    total = ems.totalPages;
    return kEmsOk;
}

uint8_t EmsAllocate(uint16_t pages, uint16_t& handle) {
    detail::Service();
    detail::Record(0x67, 0x4300, pages);
    if (!ems.installed) return kEmsSoftwareFault;
    if (pages == 0) return kEmsZeroPages;
    if (pages > ems.totalPages) return kEmsMoreThanTotal;
    if (pages > ems.totalPages - ems.allocatedPages) return kEmsMoreThanFree;
    for (uint16_t h = 1; h < kHandleCount; ++h) {
        EmsHandleRec& rec = ems.handles[h];
        if (rec.open) continue;
        rec.open = true;
        rec.pages = pages;
        rec.bytes.assign(static_cast<size_t>(pages) * kEmsPageSize, 0);
        ems.allocatedPages += pages;
        handle = h;
        return kEmsOk;
    }
    return kEmsNoFreeHandles;
}

uint8_t EmsMapPage(uint8_t physical, uint16_t logical, uint16_t handle) {
    detail::Service();
    detail::Record(0x67, static_cast<uint16_t>(0x4400 + physical), logical, 0, handle);
    if (!ems.installed) return kEmsSoftwareFault;
    if (physical >= kPhysicalPages) return kEmsBadPhysicalPage;
    if (!ValidHandle(handle)) return kEmsBadHandle;
    if (logical != kUnmap && logical >= ems.handles[handle].pages) return kEmsBadLogicalPage;
    WriteBack(physical);
    if (logical == kUnmap) return kEmsOk;
    // A page shows in at most one frame page, so that its current bytes have one place: a
    // logical page mapped again elsewhere leaves its old frame page showing nothing.
    for (uint8_t p = 0; p < kPhysicalPages; ++p) {
        const FramePageRec& f = ems.frame[p];
        if (f.mapped && f.handle == handle && f.logical == logical) WriteBack(p);
    }
    std::memcpy(FramePage(physical), PageBytes(handle, logical), kEmsPageSize);
    ems.frame[physical] = FramePageRec{true, handle, logical};
    return kEmsOk;
}

uint8_t EmsRelease(uint16_t handle) {
    detail::Service();
    detail::Record(0x67, 0x4500, 0, 0, handle);
    if (!ems.installed) return kEmsSoftwareFault;
    if (!ValidHandle(handle)) return kEmsBadHandle;
    for (FramePageRec& f : ems.frame) {
        if (f.mapped && f.handle == handle) f.mapped = false;  // its bytes go with the handle
    }
    EmsHandleRec& rec = ems.handles[handle];
    ems.allocatedPages -= rec.pages;
    rec = EmsHandleRec{};
    rec.open = handle == 0;  // the system's handle stays, with no pages
    return kEmsOk;
}

uint8_t EmsVersion(uint8_t& bcd) {
    detail::Service();
    detail::Record(0x67, 0x4600);
    if (!ems.installed) return kEmsSoftwareFault;
    bcd = 0x40;
    return kEmsOk;
}

uint8_t EmsHandlePages(uint8_t* entries, uint16_t& count) {
    detail::Service();
    detail::Record(0x67, 0x4D00);
    if (!ems.installed) return kEmsSoftwareFault;
    uint16_t n = 0;
    for (uint16_t h = 0; h < kHandleCount; ++h) {
        if (!ems.handles[h].open) continue;
        PutWord(entries + 4 * n, h);
        PutWord(entries + 4 * n + 2, ems.handles[h].pages);
        ++n;
    }
    count = n;
    return kEmsOk;
}

uint8_t EmsMoveRegion(const MoveRegionRecord& record) {
    detail::Service();
    detail::Record(0x67, 0x5700);
    if (!ems.installed) return kEmsSoftwareFault;
    MoveSide source, dest;
    if (uint8_t s = CheckSide(record.sourceType, record.sourceHandle, record.sourceOffset,
                              record.sourceSegmentOrPage, record.length, false, source);
        s != kEmsOk) {
        return s;
    }
    if (uint8_t s = CheckSide(record.destType, record.destHandle, record.destOffset,
                              record.destSegmentOrPage, record.length, true, dest);
        s != kEmsOk) {
        return s;
    }
    // The result is that of memmove whatever the overlap. A single place on each side may
    // overlap as memmove allows; runs that share no byte are copied straight from place to
    // place; only overlapping runs split over several pages are gathered into scratch first.
    if (uint8_t* to = OnePlace(dest, record.length); to != nullptr) {
        if (const uint8_t* from = OnePlace(source, record.length); from != nullptr) {
            const auto a = reinterpret_cast<uintptr_t>(to), b = reinterpret_cast<uintptr_t>(from);
            if (a < b + record.length && b < a + record.length) {
                std::memmove(to, from, record.length);
            } else {
                CopyApart(to, from, record.length);
            }
            return kEmsOk;
        }
    }
    Pieces from, to;
    Locate(source, record.length, from);
    Locate(dest, record.length, to);
    if (Overlap(from, to)) {
        ems.scratch.resize(record.length);
        uint8_t* out = ems.scratch.data();
        for (size_t i = 0; i < from.count; ++i) {
            CopyApart(out, from.at[i].bytes, from.at[i].count);
            out += from.at[i].count;
        }
        from.at[0] = Piece{ems.scratch.data(), record.length};
        from.count = 1;
    }
    // Both lists cover the same number of bytes; each step copies up to the nearer place end.
    size_t i = 0, j = 0;
    uint32_t doneFrom = 0, doneTo = 0;
    for (uint32_t left = record.length; left > 0;) {
        const uint32_t n = std::min(from.at[i].count - doneFrom, to.at[j].count - doneTo);
        CopyApart(to.at[j].bytes + doneTo, from.at[i].bytes + doneFrom, n);
        left -= n;
        doneFrom += n;
        doneTo += n;
        if (doneFrom == from.at[i].count) ++i, doneFrom = 0;
        if (doneTo == to.at[j].count) ++j, doneTo = 0;
    }
    return kEmsOk;
}

uint8_t EmsMappableArray(uint16_t segment, uint16_t offset) {
    detail::Service();
    detail::Record(0x67, 0x5800);
    if (!ems.installed) return kEmsSoftwareFault;
    // The whole table goes into one writable region or nothing is written, as for moves.
    uint8_t* entries = detail::RealRun(segment, offset, kPhysicalPages * 4, true);
    if (entries == nullptr) return kEmsBadMemoryType;
    for (uint8_t p = 0; p < kPhysicalPages; ++p) {
        PutWord(entries + 4 * p, static_cast<uint16_t>(kFrameSegment + p * (kEmsPageSize / 16)));
        PutWord(entries + 4 * p + 2, p);
    }
    return kEmsOk;
}

const uint8_t* EmsPageView(uint16_t handle, uint16_t logical) {
    if (!ems.installed || !ValidHandle(handle) || logical >= ems.handles[handle].pages) {
        return nullptr;
    }
    return PageBytes(handle, logical);
}

uint8_t EmsMappableCount(uint16_t& count) {
    detail::Service();
    detail::Record(0x67, 0x5801);
    if (!ems.installed) return kEmsSoftwareFault;
    count = kPhysicalPages;
    return kEmsOk;
}

}  // namespace platform
