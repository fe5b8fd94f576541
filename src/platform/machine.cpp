// The machine as a whole: reset, program end, the real-mode address map, the call log and the
// host hooks.

#include "platform/machine.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {
namespace {

// A region covers the linear addresses from segment * 16 up to but not including that plus `size`.
// `bytes` is borrowed host memory, so its owner must keep it alive while the region is listed.
struct Region {
    uint16_t segment;
    uint8_t* bytes;
    uint32_t size;
    bool fixed;  // owned by the platform, kept across MapConventional calls
};

struct MachineState {
    MachineConfig config;
    // ResetMachine leaves the hooks alone, so a host installs them once for several machines.
    HostHooks hooks;
    std::vector<Region> regions;
    std::vector<ServiceCall> calls;
};

MachineState machine;

constexpr uint32_t kConventionalFirst = 0x1000;  // paragraphs handed out by MapConventional
constexpr uint32_t kConventionalEnd = 0xA000;

// Rounds up so that the next buffer starts past the last byte: 16 bytes take 1 paragraph, 17 take
// 2.
uint32_t Paragraphs(uint32_t bytes) {
    return (bytes + 15) / 16;
}

}  // namespace

// The lists are emptied before the services reset, so that a region a reset adds through
// MapFixedRegion stays. Segments given out earlier by MapConventional are gone afterwards.
void ResetMachine(const MachineConfig& config) {
    machine.config = config;
    machine.regions.clear();
    machine.calls.clear();
    detail::ResetVideo(config);
    detail::ResetPorts(config);
    detail::ResetEms(config);
    detail::ResetMouse(config);
    detail::ResetDos(config);
    detail::ResetConsole(config);
}

const MachineConfig& Config() {
    return machine.config;
}

void SetDosDirectory(const std::string& hostPath) {
    machine.config.dosDirectory = hostPath;
}

void EndProgram(int status) {
    throw ProgramEnd{status};
}

// The report has to come first, because EndProgram throws and does not return.
void RunTimeError(std::string_view message) {
    detail::ReportFatal("Run-time error: " + std::string(message));
    EndProgram(1);
}

bool CpuidAvailable() {
    return true;
}

// Function 1 gives 00800111h, the four bits together; any other function gives 0.
uint32_t CpuidEdx(uint32_t function) {
    constexpr uint32_t kFpu = 1u << 0, kTsc = 1u << 4, kCx8 = 1u << 8, kMmx = 1u << 23;
    return function == 1 ? (kFpu | kTsc | kCx8 | kMmx) : 0;
}

uint8_t* SegmentWindow(uint16_t segment) {
    if (segment == kVesaSegment) return detail::VesaWindow();
    // EmsFrameSegment is 0 without a manager, and the test for 0 keeps segment 0 from matching it.
    if (segment != 0 && segment == detail::EmsFrameSegment()) return detail::EmsFrame();
    return nullptr;
}

// Works on the linear address, so different pairs can name one byte: A000:0010 and A001:0000 both
// give A0010h, though SegmentWindow takes only the first segment.
uint8_t* RealPointer(uint16_t segment, uint16_t offset) {
    const uint32_t linear = static_cast<uint32_t>(segment) * 16 + offset;
    if (uint8_t* w = SegmentWindow(kVesaSegment); w && linear >= 0xA0000 && linear < 0xB0000) {
        return w + (linear - 0xA0000);
    }
    const uint16_t frame = detail::EmsFrameSegment();
    if (frame != 0) {
        const uint32_t base = static_cast<uint32_t>(frame) * 16;
        if (linear >= base && linear < base + 0x10000) return detail::EmsFrame() + (linear - base);
    }
    for (const Region& r : machine.regions) {
        const uint32_t base = static_cast<uint32_t>(r.segment) * 16;
        if (linear >= base && linear < base + r.size) return r.bytes + (linear - base);
    }
    return nullptr;
}

uint16_t MapConventional(void* buffer, uint32_t bytes) {
    // First fit among the paragraphs not yet handed out.
    std::vector<Region> used;
    for (const Region& r : machine.regions) {
        if (!r.fixed) used.push_back(r);
    }
    // The gap search below relies on ascending segments.
    std::sort(used.begin(), used.end(),
              [](const Region& a, const Region& b) { return a.segment < b.segment; });
    // With 100 bytes (7 paragraphs) already at 1000h, the next buffer goes to 1007h, or into an
    // earlier gap that is large enough. The range holds 9000h paragraphs, 576 KB in all.
    uint32_t candidate = kConventionalFirst;
    const uint32_t need = std::max<uint32_t>(1, Paragraphs(bytes));
    for (const Region& r : used) {
        if (candidate + need <= r.segment) break;
        candidate = std::max(candidate, r.segment + Paragraphs(r.size));
    }
    // This throws before the list is changed, so a failed call leaves the earlier mappings intact.
    if (candidate + need > kConventionalEnd) RunTimeError("Out of conventional memory");
    machine.regions.push_back(
        Region{static_cast<uint16_t>(candidate), static_cast<uint8_t*>(buffer), bytes, false});
    return static_cast<uint16_t>(candidate);
}

// The freed paragraphs can be handed out again by the next MapConventional. A segment that is not
// mapped removes nothing.
void UnmapConventional(uint16_t segment) {
    std::erase_if(machine.regions,
                  [segment](const Region& r) { return !r.fixed && r.segment == segment; });
}

void SetHostHooks(const HostHooks& hooks) {
    machine.hooks = hooks;
}

// The reference is to the live log: later service calls add to it, and growth can move its
// entries.
const std::vector<ServiceCall>& CallLog() {
    return machine.calls;
}
void ClearCallLog() {
    machine.calls.clear();
}

namespace detail {

// The hook may feed pointer events and so run the program's mouse handler. The EMS and mouse
// services call this before Record, so calls made by that handler are logged ahead of the service
// that polled.
void Service() {
    if (machine.hooks.poll) machine.hooks.poll();
}

void Record(uint8_t vector, uint16_t function, uint32_t bx, uint32_t cx, uint32_t dx,
            uint32_t extra) {
    if (machine.config.recordCalls) {
        machine.calls.push_back(ServiceCall{vector, function, {bx, cx, dx, extra}});
    }
}

const HostHooks& Hooks() {
    return machine.hooks;
}

void MapFixedRegion(uint16_t segment, uint8_t* bytes, uint32_t size) {
    machine.regions.push_back(Region{segment, bytes, size, true});
}

uint8_t* RealRun(uint16_t segment, uint16_t offset, uint32_t length, bool write) {
    const uint64_t linear = static_cast<uint64_t>(segment) * 16 + offset;
    // A zero length is checked as one byte, so its address must still lie in a region. The sum is
    // 64-bit because a length near 4 GB would wrap in 32 bits and seem to fit.
    const uint64_t end = linear + std::max<uint32_t>(length, 1);
    auto inside = [linear, end](uint64_t base, uint64_t size) {
        return linear >= base && end <= base + size;
    };
    if (uint8_t* w = SegmentWindow(kVesaSegment); w && inside(0xA0000, 0x10000)) {
        return w + (linear - 0xA0000);
    }
    if (const uint16_t frame = EmsFrameSegment(); frame != 0) {
        const uint64_t base = static_cast<uint64_t>(frame) * 16;
        if (inside(base, 0x10000)) return EmsFrame() + (linear - base);
    }
    for (const Region& r : machine.regions) {
        const uint64_t base = static_cast<uint64_t>(r.segment) * 16;
        // The first region holding the first byte decides. In a 100-byte buffer, offset 90 takes
        // 10 bytes but not 11, even if another buffer has the next segment, since the two need not
        // adjoin in host memory.
        if (linear >= base && linear < base + r.size) {
            return inside(base, r.size) && !(write && r.fixed) ? r.bytes + (linear - base)
                                                               : nullptr;
        }
    }
    return nullptr;
}

}  // namespace detail
}  // namespace platform
