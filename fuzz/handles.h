#pragma once
// Shared by the layer and rotation targets: the EMS handles of one input, each filled with a
// pattern of its own when it is allocated, and the rule that a call writes only the handles it
// was given to write (the drawing target, a capture's layer, a load's or a copy's destination).
// Before a handle first becomes writable its pages are compared with its pattern; at the end
// every handle that never did must still hold it. Handles of "another program" (allocated past
// the module) hold a byte of their own. Any difference is a write into a handle's pages that no
// call was given: the target stops with a crash.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "gfx/gfx.h"
#include "input.h"
#include "platform/platform.h"

namespace fuzzing {

struct HandleRec {
    uint16_t pages = 0;
    bool foreign = false;   // allocated past the module, as another program would
    bool writable = false;  // once given to a call to write, its bytes are no longer known
};

struct Handles {
    std::map<uint16_t, HandleRec> open;
    uint8_t secret = 0xC3;  // the byte of foreign pages (rotation: must never show)

    // The bytes page p of a handle holds: below 80h, so that they never equal the foreign
    // pages' byte, and different from page to page and handle to handle.
    // Byte i is (base + 7 i) mod 128, which repeats every 128 bytes: a page is one copy from a
    // ramp of 7 k mod 128 starting at the k with 7 k = base (55 is 1/7 modulo 128).
    FUZZ_UNTRACED void Expected(uint16_t handle, uint32_t p, std::vector<uint8_t>& page) const {
        static const std::vector<uint8_t> ramp = [] {
            std::vector<uint8_t> r(platform::kEmsPageSize + 128);
            for (uint32_t k = 0; k < r.size(); ++k) r[k] = static_cast<uint8_t>((k * 7) & 0x7F);
            return r;
        }();
        const HandleRec& h = open.at(handle);
        if (h.foreign) {
            std::memset(page.data(), secret, page.size());
            return;
        }
        const uint32_t base = p * 13 + handle * 29u;
        std::memcpy(page.data(), ramp.data() + ((base * 55) & 0x7F), page.size());
    }

    // Moves `length` bytes between a handle's pages and a conventional buffer (the manager's
    // move: the frame keeps its mapping).
    FUZZ_UNTRACED static void Move(uint16_t handle, uint32_t page, std::vector<uint8_t>& buffer,
                                   bool toHandle) {
        const uint16_t segment =
            platform::MapConventional(buffer.data(), static_cast<uint32_t>(buffer.size()));
        platform::MoveRegionRecord r{};
        r.length = static_cast<uint32_t>(buffer.size());
        if (toHandle) {
            r.destType = 1, r.destHandle = handle,
            r.destSegmentOrPage = static_cast<uint16_t>(page);
            r.sourceSegmentOrPage = segment;
        } else {
            r.sourceType = 1, r.sourceHandle = handle;
            r.sourceSegmentOrPage = static_cast<uint16_t>(page);
            r.destSegmentOrPage = segment;
        }
        FUZZ_CHECK(platform::EmsMoveRegion(r) == platform::kEmsOk);
        platform::UnmapConventional(segment);
    }

    FUZZ_UNTRACED void Fill(uint16_t handle) {
        const HandleRec& h = open[handle];
        std::vector<uint8_t> page(platform::kEmsPageSize);
        for (uint32_t p = 0; p < h.pages; ++p) {
            Expected(handle, p, page);
            Move(handle, p, page, true);
        }
    }

    FUZZ_UNTRACED void CheckIntact(uint16_t handle) {
        const HandleRec& h = open[handle];
        if (h.writable) return;
        std::vector<uint8_t> page(platform::kEmsPageSize), want(platform::kEmsPageSize);
        for (uint32_t p = 0; p < h.pages; ++p) {
            Move(handle, p, page, false);
            Expected(handle, p, want);
            if (page == want) continue;
            uint32_t i = 0;
            while (page[i] == want[i]) ++i;
            std::fprintf(stderr, "handle %u page %u byte %u: %02X, not %02X\n", handle, p, i,
                         page[i], want[i]);
            Fail("a call wrote into the pages of a handle it was not given");
        }
    }

    // A new handle from the manager's table (the one it did not have before), filled.
    FUZZ_UNTRACED void Opened(uint16_t handle, bool foreign) {
        std::vector<uint8_t> table(1024);
        uint16_t count = 0;
        platform::EmsHandlePages(table.data(), count);
        for (uint16_t i = 0; i < count; ++i) {
            if ((table[4 * i] | table[4 * i + 1] << 8) != handle) continue;
            open[handle] = HandleRec{
                static_cast<uint16_t>(table[4 * i + 2] | table[4 * i + 3] << 8), foreign, false};
            Fill(handle);
        }
    }

    // The call about to run was given this handle to write (another program's too, when the
    // input names it); a handle the manager does not have changes nothing.
    FUZZ_UNTRACED void MayWrite(uint16_t handle) {
        const auto found = open.find(handle);
        if (found == open.end() || found->second.writable) return;
        CheckIntact(handle);
        found->second.writable = true;
    }

    // The drawing target, when it is a layer.
    FUZZ_UNTRACED void TargetMayWrite() {
        if (gfx::state.targetSegment != platform::kVesaSegment) MayWrite(gfx::state.targetHandle);
    }

    // After calls that may release handles: those the manager no longer has are forgotten
    // (their pages were checked before the call).
    FUZZ_UNTRACED void Sync() {
        std::vector<uint8_t> table(1024);
        uint16_t count = 0;
        platform::EmsHandlePages(table.data(), count);
        for (auto it = open.begin(); it != open.end();) {
            bool present = false;
            for (uint16_t i = 0; i < count && !present; ++i) {
                present = (table[4 * i] | table[4 * i + 1] << 8) == it->first;
            }
            it = present ? std::next(it) : open.erase(it);
        }
    }

    FUZZ_UNTRACED void CheckAll() {
        for (auto& [handle, rec] : open) CheckIntact(handle);
    }

    // A handle number the input names: mostly one that is open, sometimes any.
    FUZZ_UNTRACED uint16_t Pick(Input& in) const {
        const uint8_t how = in.Byte();
        if (open.empty() || how < 24) return static_cast<uint16_t>(how % 12);
        auto it = open.begin();
        std::advance(it, how % open.size());
        return it->first;
    }
};

}  // namespace fuzzing
