// The expanded-memory manager against a small model: handles owning pages of bytes, a frame of
// four pages that shows them, and moves between pages, the frame, the VESA window, two
// conventional buffers that lie side by side on the heap, the ROM and the driver header. Every
// status and every byte must be what the model says, and the ROM and the header never change.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "input.h"
#include "machine.h"
#include "platform/platform.h"

namespace {

using platform::kEmsPageSize;

// 1000 bytes round up to 63 paragraphs of 16, or 1008 bytes, so 8 bytes after each buffer belong
// to no region and a move that ends there must be refused.
constexpr uint16_t kBufferBytes = 1000;  // each buffer; 63 paragraphs apart in segments

// RunInput applies each accepted call to both the manager and this state, then compares the two. A
// mapped frame page must name an open handle and a page inside it, because the lookups below index
// the handle's bytes without checking.
struct Model {
    uint16_t total = 0;
    // The map's ascending order matters too: the handle table is compared entry by entry in this
    // order.
    std::map<uint16_t, std::vector<uint8_t>> handles;  // open handle -> its bytes
    struct Frame {
        bool mapped = false;
        uint16_t handle = 0, logical = 0;
    };
    std::array<Frame, 4> frame{};
    // Page p's 16 KB start at p * kEmsPageSize and count only while frame[p] is unmapped; a mapped
    // page is looked up in its handle's bytes instead.
    std::vector<uint8_t> frameJunk = std::vector<uint8_t>(4 * kEmsPageSize);  // unmapped pages
    std::vector<uint8_t> vesa = std::vector<uint8_t>(65536);
    std::vector<uint8_t> heap = std::vector<uint8_t>(2 * 1008 + 16);  // both buffers, gap
    uint16_t segmentA = 0, segmentB = 0;
    std::vector<uint8_t> rom;
    uint16_t driverSegment = 0;
    std::array<uint8_t, 24> header{};
    std::array<uint8_t, 32> stub{};  // the BIOS's IRET at F000h

    std::vector<std::vector<uint8_t>> spare;  // buffers of closed handles, kept for reuse

    // Ready for the next input as a new model would be; the buffers keep their storage, so that
    // an input costs no large allocation.
    void Reset() {
        // frameJunk is not cleared here, since RunInput copies the whole real frame over it after
        // resetting the machine.
        total = 0;
        for (auto& [h, bytes] : handles) {
            if (bytes.capacity() > 0) spare.push_back(std::move(bytes));
        }
        handles.clear();
        frame = {};
        std::fill(vesa.begin(), vesa.end(), uint8_t{0});
        std::fill(heap.begin(), heap.end(), uint8_t{0});
        segmentA = segmentB = driverSegment = 0;
        rom.clear();
        header = {};
        stub = {};
    }
    // The bytes start at zero even when the storage comes from a closed handle, so the model
    // expects newly allocated pages to read as zero.
    void Open(uint16_t handle, size_t bytes) {
        std::vector<uint8_t>& v = handles[handle];
        if (!spare.empty()) {
            v = std::move(spare.back());
            spare.pop_back();
        }
        v.assign(bytes, 0);
    }
    // The handle must be open, as the iterator is not checked, and no frame page may still be
    // mapped to it: a later lookup through operator[] would quietly create an empty handle.
    void Close(uint16_t handle) {
        const auto it = handles.find(handle);
        if (it->second.capacity() > 0) spare.push_back(std::move(it->second));
        handles.erase(it);
    }

    // Pages in use over all handles: with 3 and 2 pages open the sum is 5, which leaves 3 free of
    // a total of 8.
    uint32_t Allocated() const {
        uint32_t n = 0;
        for (const auto& [h, bytes] : handles)
            n += static_cast<uint32_t>(bytes.size() / kEmsPageSize);
        return n;
    }
};

// A place in conventional memory the model knows: where the byte lives, and whether moves may
// write it.
struct Place {
    uint8_t* byte = nullptr;
    bool writable = false;
};

// The byte of conventional memory at linear address `linear` in the model, or none.
FUZZ_UNTRACED Place ModelConventional(Model& m, uint32_t linear, bool& found) {
    found = true;
    if (linear >= 0xE0000 && linear < 0xF0000) {
        // Linear E5000h gives at = 5000h, so p = 1 and the byte is 1000h into that page.
        const uint32_t at = linear - 0xE0000, p = at / kEmsPageSize;
        const Model::Frame& f = m.frame[p];
        // A mapped page leads straight to the handle's own bytes, so a write through the frame and
        // a move into the handle change the same storage.
        if (f.mapped) {
            return {m.handles[f.handle].data() + f.logical * kEmsPageSize + at % kEmsPageSize,
                    true};
        }
        return {m.frameJunk.data() + at, true};
    }
    if (linear >= 0xA0000 && linear < 0xB0000) return {m.vesa.data() + (linear - 0xA0000), true};
    const uint32_t a = m.segmentA * 16u, b = m.segmentB * 16u;
    // The bound is the 1000 bytes of the buffer, not the 1008 of its slot, which leaves the gap
    // unknown.
    if (linear >= a && linear < a + kBufferBytes) return {m.heap.data() + (linear - a), true};
    if (linear >= b && linear < b + kBufferBytes)
        return {m.heap.data() + 1008 + (linear - b), true};
    if (linear >= 0xC0000 && linear < 0xC0000 + m.rom.size()) {
        return {m.rom.data() + (linear - 0xC0000), false};
    }
    const uint32_t d = m.driverSegment * 16u;
    // Segment 0 means that no driver header has been recorded yet; without this test the lowest
    // addresses would match it.
    if (m.driverSegment && linear >= d && linear < d + m.header.size()) {
        return {m.header.data() + (linear - d), false};
    }
    if (linear >= 0xF0000 && linear < 0xF0000 + m.stub.size()) {
        return {m.stub.data() + (linear - 0xF0000), false};
    }
    found = false;
    return {};
}

// The region (its first linear address) that holds `linear`, for the one-region rule.
FUZZ_UNTRACED uint32_t RegionOf(const Model& m, uint32_t linear) {
    if (linear >= 0xE0000 && linear < 0xF0000) return 0xE0000;
    if (linear >= 0xA0000 && linear < 0xB0000) return 0xA0000;
    const uint32_t a = m.segmentA * 16u, b = m.segmentB * 16u;
    if (linear >= a && linear < a + kBufferBytes) return a;
    if (linear >= b && linear < b + kBufferBytes) return b;
    if (linear >= 0xC0000 && linear < 0xC0000 + m.rom.size()) return 0xC0000;
    if (linear >= 0xF0000) return 0xF0000;
    return m.driverSegment * 16u;
}

// One end of a move. Type 1 is expanded memory, with a handle and a logical page; type 0 is
// conventional memory, where segmentOrPage is a segment and the handle plays no part.
struct Side {
    uint8_t type;
    uint16_t handle, offset, segmentOrPage;
};

// The status the manager must give for one side. The first failed test decides, so the order of
// the tests is part of what is checked: a bad handle wins over a bad offset, and both win over a
// length above 1 MB.
FUZZ_UNTRACED uint8_t ExpectedSide(Model& m, const Side& s, uint32_t length, bool write) {
    if (s.type > 1) return platform::kEmsBadMemoryType;
    if (s.type == 1) {
        if (!m.handles.count(s.handle)) return platform::kEmsBadHandle;
        if (s.offset >= kEmsPageSize) return platform::kEmsOffsetTooLarge;
        if (length > (1u << 20)) return platform::kEmsRegionTooLong;
        // Page 2, offset 100 and length 16384 end at 32768 + 100 + 16384 = 49252, which is too far
        // for a handle of 3 pages (49152 bytes) but fits one of 4.
        const uint64_t end = uint64_t{s.segmentOrPage} * kEmsPageSize + s.offset + length;
        if (end > m.handles[s.handle].size()) return platform::kEmsRegionBeyondHandle;
        return platform::kEmsOk;
    }
    if (length > (1u << 20)) return platform::kEmsRegionTooLong;
    const uint32_t first = s.segmentOrPage * 16u + s.offset;
    // A length of 0 is treated as 1, so that last does not fall before first; an empty move still
    // needs a known address.
    const uint32_t last = first + std::max<uint32_t>(length, 1) - 1;
    bool found = false, foundLast = false;
    const Place p = ModelConventional(m, first, found);
    ModelConventional(m, last, foundLast);
    // The region test comes after both found tests because RegionOf has no answer for an unknown
    // address. It refuses a run from the first buffer into the second, although both ends are
    // known.
    if (!found || !foundLast || RegionOf(m, first) != RegionOf(m, last)) {
        return platform::kEmsBadMemoryType;
    }
    if (write && !p.writable) return platform::kEmsBadMemoryType;
    return platform::kEmsOk;
}

// Call it only for a side that ExpectedSide accepted and for i below the length; otherwise the
// result may be null or point outside the handle.
FUZZ_UNTRACED uint8_t* ModelByte(Model& m, const Side& s, uint32_t i) {
    if (s.type == 1) {
        return m.handles[s.handle].data() + uint32_t{s.segmentOrPage} * kEmsPageSize + s.offset + i;
    }
    bool found = false;
    return ModelConventional(m, s.segmentOrPage * 16u + s.offset + i, found).byte;
}

// How many bytes from byte i of a side on lie side by side in the model: a handle's bytes all
// do; a region of conventional memory does up to the next 16 KB boundary, where a frame page
// may show another handle's page (the moves' one-region rule keeps a run inside its region).
FUZZ_UNTRACED uint32_t ModelRun(const Side& s, uint32_t i, uint32_t length) {
    if (s.type == 1) return length - i;
    // At linear E3FF0h, 16 bytes remain before the next frame page at E4000h, so a longer run is
    // cut to 16.
    const uint32_t linear = s.segmentOrPage * 16u + s.offset + i;
    return std::min(length - i, kEmsPageSize - linear % kEmsPageSize);
}

// The range must lie in known memory, since the looked-up pointer is used unchecked. It goes page
// by page because neighbouring frame pages may be backed by different handles.
FUZZ_UNTRACED void ModelFill(Model& m, uint32_t linear, uint32_t count, uint8_t value) {
    bool found = false;
    for (uint32_t i = 0; i < count;) {
        const uint32_t n = std::min(count - i, kEmsPageSize - (linear + i) % kEmsPageSize);
        std::memset(ModelConventional(m, linear + i, found).byte, value, n);
        i += n;
    }
}

// What a move does in the model: memmove's result, whatever the overlap.
FUZZ_UNTRACED void ModelMove(Model& m, const Side& s, const Side& d, uint32_t length) {
    // The whole source is gathered here before the first byte is written, which is what makes
    // overlapping sides come out right. A length of 0 skips both loops.
    static std::vector<uint8_t> moved;
    moved.resize(length);
    for (uint32_t i = 0, n = 0; i < length; i += n) {
        n = ModelRun(s, i, length);
        std::memcpy(moved.data() + i, ModelByte(m, s, i), n);
    }
    for (uint32_t i = 0, n = 0; i < length; i += n) {
        n = ModelRun(d, i, length);
        std::memcpy(ModelByte(m, d, i), moved.data() + i, n);
    }
}

// Picks mostly plausible sides with some bad ones mixed in. Nothing is checked here: handles 0 to
// 7 may be closed and pages 0 to 9 may lie past the handle's end, and ExpectedSide works out the
// status.
Side PickSide(fuzzing::Input& in, const Model& m) {
    Side s{};
    const uint8_t kind = in.Byte();
    if (kind < 100) {
        s.type = 1;
        s.handle = in.Byte() % 8;
        s.segmentOrPage = in.Byte() % 10;
        s.offset = in.Byte() < 16 ? in.Word() : in.Word() % kEmsPageSize;
        return s;
    }
    // Kinds 240 to 255 give types 0 to 3, so the invalid types 2 and 3 occur, as does type 1 with
    // a segment value as its page.
    s.type = kind < 240 ? 0 : kind % 4;
    static const uint16_t bases[] = {0xE000, 0xE400, 0xA000, 0xC000, 0xF000};
    const uint8_t where = in.Byte() % 8;
    s.segmentOrPage = where < 5    ? bases[where]
                      : where == 5 ? m.segmentA
                      : where == 6 ? m.segmentB
                                   : m.driverSegment;
    // Offsets up to 1099 run a little past a 1000-byte buffer, into the gap and the start of what
    // follows.
    s.offset = in.Byte() < 32 ? in.Word() : in.Word() % 1100;
    return s;
}

// Unmapped pages are skipped because the model makes no claim about them; it only copies what they
// show.
FUZZ_UNTRACED void CheckFrame(const Model& m, const uint8_t* frame) {
    for (int p = 0; p < 4; ++p) {
        const Model::Frame& f = m.frame[p];
        if (!f.mapped) continue;
        const uint8_t* bytes = m.handles.at(f.handle).data() + f.logical * kEmsPageSize;
        FUZZ_CHECK(std::memcmp(frame + p * kEmsPageSize, bytes, kEmsPageSize) == 0);
    }
}

// Resets model and machine together, copies the machine's starting contents into the model, runs
// up to 48 steps that compare statuses as they go, and ends with a sweep over the stored bytes.
void RunInput(const uint8_t* data, size_t size) {
    fuzzing::Input in{data, size};
    static Model m;
    m.Reset();
    m.total = static_cast<uint16_t>(1 + in.Byte() % 40);
    static platform::MachineConfig config = [] {
        platform::MachineConfig c;
        c.videoMemoryKB = 256;
        c.vbeModes = platform::StandardVbeModes(256 * 1024);
        return c;
    }();
    config.emsPages = m.total;
    platform::ResetMachine(config);
    uint8_t* frame = platform::SegmentWindow(0xE000);
    // This has to follow ResetMachine, and it replaces whatever the previous input left in
    // frameJunk.
    std::memcpy(m.frameJunk.data(), frame, m.frameJunk.size());
    // Handle 0 is open from the start and owns no pages.
    m.handles[0] = {};
    m.segmentA = platform::MapConventional(m.heap.data(), kBufferBytes);
    m.segmentB = platform::MapConventional(m.heap.data() + 1008, kBufferBytes);
    // 1008 / 16 = 63: the segments must be exactly as far apart as the buffers are in the heap, or
    // the two would not be neighbours in linear memory.
    FUZZ_CHECK(m.segmentB == m.segmentA + 63);
    const uint8_t* rom = platform::RealPointer(0xC000, 0);
    // The third byte of an option ROM's header gives its length in units of 512 bytes.
    m.rom.assign(rom, rom + rom[2] * 512);
    uint16_t entry = 0;
    // Interrupt 67h is the expanded-memory interrupt, so its vector's segment is where the driver
    // header lies.
    platform::DosGetVector(0x67, m.driverSegment, entry);
    const uint8_t* header = platform::RealPointer(m.driverSegment, 0);
    std::copy(header, header + m.header.size(), m.header.begin());
    const uint8_t* stub = platform::RealPointer(0xF000, 0);
    std::copy(stub, stub + m.stub.size(), m.stub.begin());

    for (int step = 0; step < 48 && in.More(); ++step) {
        switch (in.Byte() % 7) {
            case 0: {
                // The range 0 to total + 2 includes both zero and too many pages: with a total of
                // 8, the requests run from 0 to 10.
                const uint16_t pages = in.Byte() % (m.total + 3);
                uint16_t handle = 0xFFFF;
                const uint8_t status = platform::EmsAllocate(pages, handle);
                // Still the count before this allocation, because the model opens the handle only
                // further down.
                const uint32_t free = m.total - m.Allocated();
                uint8_t expected = platform::kEmsOk;
                // With a total of 8 and 5 in use, 9 pages exceed the total, 4 exceed only the 3
                // that are free, and 3 succeed.
                if (pages == 0)
                    expected = platform::kEmsZeroPages;
                else if (pages > m.total)
                    expected = platform::kEmsMoreThanTotal;
                else if (pages > free)
                    expected = platform::kEmsMoreThanFree;
                FUZZ_CHECK(status == expected);
                if (status == platform::kEmsOk) {
                    // New handles take the lowest free number from 1 up, so a released number is
                    // used again.
                    uint16_t lowest = 1;
                    while (m.handles.count(lowest)) ++lowest;
                    FUZZ_CHECK(handle == lowest);
                    m.Open(handle, size_t{pages} * kEmsPageSize);
                }
                break;
            }
            case 1: {
                const uint16_t handle = in.Byte() % 8;
                const uint8_t status = platform::EmsRelease(handle);
                FUZZ_CHECK(status ==
                           (m.handles.count(handle) ? platform::kEmsOk : platform::kEmsBadHandle));
                if (status != platform::kEmsOk) break;
                // Unmap the pages before the handle's bytes go away below, or the frame entries
                // would name a closed handle.
                for (int p = 0; p < 4; ++p) {
                    Model::Frame& f = m.frame[p];
                    if (f.mapped && f.handle == handle) {
                        // What the frame page shows now is left over: junk to the model.
                        f.mapped = false;
                        std::memcpy(m.frameJunk.data() + p * kEmsPageSize, frame + p * kEmsPageSize,
                                    kEmsPageSize);
                    }
                }
                // Handle 0 can be released but stays open, so releasing it again succeeds too.
                if (handle == 0)
                    m.handles[0].clear();
                else
                    m.Close(handle);
                break;
            }
            case 2: {
                // Value 4 is one past the last physical page, to provoke the refusal.
                const uint8_t physical = in.Byte() % 5;
                const uint16_t handle = in.Byte() % 8;
                uint16_t logical = in.Byte() % 12;
                // FFFFh asks for the physical page to be unmapped; 10 and 11 stand for it here.
                // The handle must be open even then.
                if (logical >= 10) logical = 0xFFFF;
                const uint8_t status = platform::EmsMapPage(physical, logical, handle);
                uint8_t expected = platform::kEmsOk;
                if (physical >= 4)
                    expected = platform::kEmsBadPhysicalPage;
                else if (!m.handles.count(handle))
                    expected = platform::kEmsBadHandle;
                else if (logical != 0xFFFF && logical >= m.handles[handle].size() / kEmsPageSize)
                    expected = platform::kEmsBadLogicalPage;
                FUZZ_CHECK(status == expected);
                if (status != platform::kEmsOk) break;
                for (int p = 0; p < 4; ++p) {
                    Model::Frame& f = m.frame[p];
                    // A logical page is shown in one place at a time: mapping it at another
                    // physical page takes it away from the old one.
                    const bool same = f.mapped && f.handle == handle && f.logical == logical;
                    if (p == physical || same) {
                        if (f.mapped) {
                            f.mapped = false;
                            std::memcpy(m.frameJunk.data() + p * kEmsPageSize,
                                        frame + p * kEmsPageSize, kEmsPageSize);
                        }
                    }
                }
                // Set after the loop, which would otherwise see the new mapping as the old one and
                // remove it.
                if (logical != 0xFFFF) m.frame[physical] = {true, handle, logical};
                // A frame page that shows nothing may show anything: the model takes it as is.
                for (int p = 0; p < 4; ++p) {
                    if (!m.frame[p].mapped) {
                        std::memcpy(m.frameJunk.data() + p * kEmsPageSize, frame + p * kEmsPageSize,
                                    kEmsPageSize);
                    }
                }
                break;
            }
            case 3: {
                // The program writes through the frame.
                const uint32_t at = in.Word();
                // Cut at the frame's end: from 65000, a byte of 20 asks for 1280 bytes and gets
                // 536.
                const uint32_t n = std::min<uint32_t>(in.Byte() * 64u, 65536 - at);
                const uint8_t value = in.Byte();
                std::memset(frame + at, value, n);
                ModelFill(m, 0xE0000 + at, n, value);
                break;
            }
            case 4: {
                platform::MoveRegionRecord r{};
                const uint8_t how = in.Byte();
                // The first range reaches 1 MB + 1, one byte over the limit; the second goes up to
                // 262140 bytes, and the usual one stays below 2048.
                r.length = how < 8    ? in.Long() % ((1u << 20) + 2)
                           : how < 32 ? in.Word() * 4u
                                      : in.Word() % 2048;
                const Side s = PickSide(in, m), d = PickSide(in, m);
                r.sourceType = s.type;
                r.sourceHandle = s.handle;
                r.sourceOffset = s.offset;
                r.sourceSegmentOrPage = s.segmentOrPage;
                r.destType = d.type;
                r.destHandle = d.handle;
                r.destOffset = d.offset;
                r.destSegmentOrPage = d.segmentOrPage;
                uint8_t expected = ExpectedSide(m, s, r.length, false);
                // The destination is judged only when the source is accepted, so with two bad
                // sides the source's status is expected.
                if (expected == platform::kEmsOk) expected = ExpectedSide(m, d, r.length, true);
                const uint8_t status = platform::EmsMoveRegion(r);
                FUZZ_CHECK(status == expected);
                // A refused move leaves the model as it was, so handle bytes that the manager
                // changed anyway show up as a difference in the later comparisons.
                if (status != platform::kEmsOk) break;
                ModelMove(m, s, d, r.length);
                break;
            }
            case 5: {
                uint16_t unallocated = 0, total = 0;
                FUZZ_CHECK(platform::EmsPageCounts(unallocated, total) == platform::kEmsOk);
                FUZZ_CHECK(total == m.total && unallocated == m.total - m.Allocated());
                // Four bytes per handle, with room for 256: the handle number, then its page
                // count, both low byte first.
                std::vector<uint8_t> table(4 * 256);
                uint16_t count = 0;
                FUZZ_CHECK(platform::EmsHandlePages(table.data(), count) == platform::kEmsOk);
                FUZZ_CHECK(count == m.handles.size());
                size_t i = 0;
                for (const auto& [h, bytes] : m.handles) {
                    FUZZ_CHECK((table[4 * i] | table[4 * i + 1] << 8) == h);
                    FUZZ_CHECK((table[4 * i + 2] | table[4 * i + 3] << 8) ==
                               bytes.size() / kEmsPageSize);
                    ++i;
                }
                break;
            }
            case 6: {
                // The VESA window: the program writes it directly as well.
                uint8_t* window = platform::SegmentWindow(platform::kVesaSegment);
                const uint32_t at = in.Word();
                // The same byte goes to the window and to the model, keeping them equal for later
                // moves and for the final comparison.
                window[at] = m.vesa[at] = in.Byte();
                break;
            }
        }
        // Checked after each step, refused calls included, so a difference in a mapped page is
        // caught at the step that caused it.
        CheckFrame(m, frame);
    }
    // Every handle's every page holds what the model says.
    for (const auto& [h, bytes] : m.handles) {
        for (uint16_t l = 0; l < bytes.size() / kEmsPageSize; ++l) {
            // This remaps physical page 0 without telling the model, so it must stay after the
            // last use of m.frame. Handle 0 has no pages and is passed over.
            FUZZ_CHECK(platform::EmsMapPage(0, l, h) == platform::kEmsOk);
            FUZZ_CHECK(std::memcmp(frame, bytes.data() + l * kEmsPageSize, kEmsPageSize) == 0);
        }
    }
    // The ROM and the header are compared with the copies taken before the first step, as no
    // accepted move may write to them.
    FUZZ_CHECK(std::memcmp(platform::RealPointer(0xC000, 0), m.rom.data(), m.rom.size()) == 0);
    FUZZ_CHECK(std::memcmp(platform::RealPointer(m.driverSegment, 0), m.header.data(),
                           m.header.size()) == 0);
    FUZZ_CHECK(std::memcmp(platform::SegmentWindow(platform::kVesaSegment), m.vesa.data(),
                           m.vesa.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::RunChecked(data, size, RunInput);
    return 0;
}
