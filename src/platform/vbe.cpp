// The VESA BIOS extension 2.0 of the emulated adapter: the mode table, the controller and mode
// information blocks, mode set, the 64 KB window at A000h and the display start. Video memory is
// one linear byte array; the window shows it from the bank of window A.

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/machine.h"
#include "platform/video.h"

namespace platform {

namespace {

constexpr uint16_t kVbeOk = 0x004F;
constexpr uint16_t kVbeFailed = 0x014F;
constexpr uint32_t kWindowBytes = 0x10000;
constexpr uint16_t kKeepMemory = 0x8000;
constexpr uint16_t kLinearFrameBuffer = 0x4000;
constexpr uint8_t kPlanarModel = 3;  // the memory model of the 4-bit modes: four bit planes

struct VbeState {
    bool vesa = true;
    uint32_t memoryBytes = 0;
    uint16_t granularityKB = 64;
    // The guard lets a window that starts just below memoryBytes still span a full 64 KB inside
    // the allocation.
    std::vector<uint8_t> memory;   // memoryBytes, then kWindowBytes of guard
    std::vector<uint8_t> scratch;  // shown for a bank that starts beyond video memory
    std::vector<VbeModeSpec> modes;
    int active = -1;  // index into modes; -1 while a standard mode is set
    // Counted in units of granularityKB, not in fixed 64 KB steps.
    uint16_t bank[2] = {0, 0};
    uint16_t startX = 0, startY = 0;
    // Counts calls, even ones that repeat the same position. Mode changes leave it alone;
    // ResetVideo zeroes it.
    uint32_t startChanges = 0;
};

VbeState vbe;

// The toolkit's resolutions, in the order of its entry points.
struct Resolution {
    uint16_t width, height;
};
// The order also decides the mode numbers: entries without a standard number take the next free
// one. 320 x 200 at 8 and 32 bits become 120h and 121h, and 320 x 240 at 8 bits becomes 122h.
// Inserting a row in the middle renumbers the later ones.
constexpr Resolution kResolutions[] = {
    {320, 200},  {320, 240},   {320, 400},   {320, 480},   {400, 300},   {512, 384},   {640, 350},
    {640, 400},  {640, 480},   {720, 480},   {720, 576},   {800, 600},   {1024, 768},  {1152, 864},
    {1280, 960}, {1280, 1024}, {1600, 1200}, {1920, 1080}, {1920, 1200}, {1920, 1440}, {2048, 1536},
};
constexpr uint8_t kDepths[] = {8, 15, 16, 24, 32};

// The numbers VESA assigned; every other mode of the table is numbered from 120h on.
struct StandardNumber {
    uint16_t width, height;
    uint8_t bits;
    uint16_t number;
};
constexpr StandardNumber kStandardNumbers[] = {
    {640, 400, 8, 0x100},    {640, 480, 8, 0x101},    {800, 600, 8, 0x103},
    {1024, 768, 8, 0x105},   {1280, 1024, 8, 0x107},  {320, 200, 15, 0x10D},
    {320, 200, 16, 0x10E},   {320, 200, 24, 0x10F},   {640, 480, 15, 0x110},
    {640, 480, 16, 0x111},   {640, 480, 24, 0x112},   {800, 600, 15, 0x113},
    {800, 600, 16, 0x114},   {800, 600, 24, 0x115},   {1024, 768, 15, 0x116},
    {1024, 768, 16, 0x117},  {1024, 768, 24, 0x118},  {1280, 1024, 15, 0x119},
    {1280, 1024, 16, 0x11A}, {1280, 1024, 24, 0x11B},
};

VbeModeSpec PackedMode(uint16_t number, Resolution r, uint8_t bits) {
    VbeModeSpec m;
    m.number = number;
    m.width = r.width;
    m.height = r.height;
    m.bitsPerPixel = bits;
    switch (bits) {
        case 8:
            m.memoryModel = 4;
            break;
        case 15:
            m.memoryModel = 6;
            // Three 5-bit fields at 10, 5 and 0 fill bits 0 to 14, leaving bit 15 as the reserved
            // one.
            m.redSize = 5, m.redPosition = 10, m.greenSize = 5, m.greenPosition = 5;
            m.blueSize = 5, m.bluePosition = 0, m.reservedSize = 1, m.reservedPosition = 15;
            break;
        case 16:
            m.memoryModel = 6;
            // Green takes the sixteenth bit, so red starts at 11 (5 blue + 6 green) and nothing is
            // reserved.
            m.redSize = 5, m.redPosition = 11, m.greenSize = 6, m.greenPosition = 5;
            m.blueSize = 5, m.bluePosition = 0;
            break;
        default:  // 24 and 32
            m.memoryModel = 6;
            m.redSize = 8, m.redPosition = 16, m.greenSize = 8, m.greenPosition = 8;
            m.blueSize = 8, m.bluePosition = 0;
            if (bits == 32) m.reservedSize = 8, m.reservedPosition = 24;
            break;
    }
    return m;
}

// A page's share of video memory. A planar mode's scan line is one plane's bytes, and each of
// its four planes holds a full page of them.
uint32_t PageBytes(const VbeModeSpec& m) {
    // At 800 x 600 a planar mode has 100-byte lines, so a page takes 100 * 600 * 4 = 240,000
    // bytes.
    const uint32_t planes = m.memoryModel == kPlanarModel ? 4 : 1;
    return static_cast<uint32_t>(detail::BytesPerScanLine(m)) * m.height * planes;
}

// Pages of the mode in video memory: at most 256, and no more than 65,536 rows in all, since the
// display start row is a 16-bit number.
uint32_t PageCount(const VbeModeSpec& m) {
    const uint32_t page = PageBytes(m);
    // Guards both divisions below against a mode with no width, depth or height.
    if (page == 0 || m.height == 0) return 1;
    // With 4 MB, 640 x 480 at 8 bits gives min(13, 136, 256) = 13 pages.
    const uint32_t pages = std::min({vbe.memoryBytes / page, 65536u / m.height, 256u});
    // A configured mode may be larger than memory; reporting at least one page keeps the "count
    // minus one" in VbeModeInfo from wrapping to 255.
    return std::max(pages, 1u);
}

// Scans the whole list because a configured list need not be sorted. With duplicate numbers the
// first entry wins.
int FindMode(uint16_t number) {
    for (size_t i = 0; i < vbe.modes.size(); ++i) {
        if (vbe.modes[i].number == number) return static_cast<int>(i);
    }
    return -1;
}

void ResetWindowAndStart() {
    vbe.bank[0] = vbe.bank[1] = 0;
    vbe.startX = vbe.startY = 0;
}

// Hands back AX as the caller loaded it, for example 4F05h for function 05h. The low byte is then
// not 4Fh, which is how a caller recognises a BIOS without VBE.
uint16_t Unanswered(uint16_t function) {
    return static_cast<uint16_t>(0x4F00 | function);
}

}  // namespace

std::vector<VbeModeSpec> StandardVbeModes(uint32_t videoMemoryBytes) {
    std::vector<VbeModeSpec> all;
    uint16_t next = 0x120;
    for (const Resolution& r : kResolutions) {
        for (uint8_t bits : kDepths) {
            uint16_t number = 0;
            for (const StandardNumber& s : kStandardNumbers) {
                if (s.width == r.width && s.height == r.height && s.bits == bits) number = s.number;
            }
            // Numbers do not depend on the memory size: a mode keeps its number when a smaller
            // adapter drops its neighbours.
            if (number == 0) number = next++;
            all.push_back(PackedMode(number, r, bits));
        }
    }
    constexpr struct {
        uint16_t number;
        Resolution r;
    } kPlanar[] = {{0x102, {800, 600}}, {0x104, {1024, 768}}, {0x106, {1280, 1024}}};
    for (const auto& p : kPlanar) {
        VbeModeSpec m;
        m.number = p.number;
        m.width = p.r.width;
        m.height = p.r.height;
        m.bitsPerPixel = 4;
        m.memoryModel = kPlanarModel;
        all.push_back(m);
    }
    std::vector<VbeModeSpec> modes;
    for (const VbeModeSpec& m : all) {
        // A mode stays if a single page fits, even exactly: 768 KB keeps 1024 x 768 at 8 bits
        // (786,432 bytes) but drops it at 15 bits.
        if (PageBytes(m) <= videoMemoryBytes) modes.push_back(m);
    }
    // Numbers were handed out by resolution and the planar modes appended last, so sorting puts
    // 102h between 101h and 103h. ResetVideoBios copies this order into the ROM list.
    std::sort(modes.begin(), modes.end(),
              [](const VbeModeSpec& a, const VbeModeSpec& b) { return a.number < b.number; });
    return modes;
}

// The block is built locally and copied in one step, so the caller's buffer must hold 512 bytes
// and stays untouched when VESA is off.
uint16_t VbeControllerInfo(uint8_t* block512) {
    detail::Service();
    detail::Record(0x10, 0x4F00);
    if (!vbe.vesa) return Unanswered(0x00);
    VbeControllerBlock b{};
    std::memcpy(b.signature, "VESA", 4);
    b.version = 0x0200;
    // The segment goes in the high word, giving C0000010h here. The text itself is placed there by
    // ResetVideoBios.
    b.oemString = detail::FarPointer(detail::kVideoRomSegment, detail::kRomOemString);
    b.capabilities = 0;
    b.videoModes = detail::FarPointer(detail::kVideoRomSegment, detail::kRomModeList);
    // 4 MB gives 64 units; a remainder below 64 KB is dropped.
    b.totalMemory = static_cast<uint16_t>(std::min<uint32_t>(vbe.memoryBytes >> 16, 0xFFFF));
    b.oemSoftwareRevision = 0x0100;
    b.oemVendorName = detail::FarPointer(detail::kVideoRomSegment, detail::kRomVendorName);
    b.oemProductName = detail::FarPointer(detail::kVideoRomSegment, detail::kRomProductName);
    b.oemProductRevision =
        detail::FarPointer(detail::kVideoRomSegment, detail::kRomProductRevision);
    std::memcpy(block512, &b, sizeof b);
    return kVbeOk;
}

// A failed query writes nothing to the block. QueryMode in svga/modes.cpp relies on this: it
// zeroes its block first and takes a zero width as "no such mode".
uint16_t VbeModeInfo(uint16_t mode, uint8_t* block256) {
    detail::Service();
    detail::Record(0x10, 0x4F01, 0, mode);
    if (!vbe.vesa) return Unanswered(0x01);
    // Drops the two flag bits, so 4101h and 8101h both describe mode 101h.
    const int index = FindMode(mode & 0x3FFF);
    if (index < 0) return kVbeFailed;
    const VbeModeSpec& m = vbe.modes[index];
    VbeModeBlock b{};
    b.modeAttributes = 0x1B;  // supported, optional information, colour, graphics; no LFB
    b.winAAttributes = b.winBAttributes = 0x07;  // present, readable, writable
    b.winGranularity = vbe.granularityKB;
    b.winSize = 64;
    b.winASegment = b.winBSegment = kVesaSegment;
    b.winFuncPtr = 0;  // no direct window function: banks are switched through 4F05h
    b.bytesPerScanLine = detail::BytesPerScanLine(m);
    b.xResolution = m.width;
    b.yResolution = m.height;
    b.xCharSize = 8;
    b.yCharSize = 16;
    b.numberOfPlanes = m.memoryModel == 3 ? 4 : 1;
    b.bitsPerPixel = m.bitsPerPixel;
    b.numberOfBanks = 1;
    b.memoryModel = m.memoryModel;
    b.bankSize = 0;
    // The field counts pages beyond the first: 13 pages are stored as 12, and the limit of 256
    // becomes 255, which still fits the byte.
    b.numberOfImagePages = static_cast<uint8_t>(PageCount(m) - 1);
    b.reserved0 = 1;
    b.redMaskSize = m.redSize;
    b.redFieldPosition = m.redPosition;
    b.greenMaskSize = m.greenSize;
    b.greenFieldPosition = m.greenPosition;
    b.blueMaskSize = m.blueSize;
    b.blueFieldPosition = m.bluePosition;
    b.rsvdMaskSize = m.reservedSize;
    b.rsvdFieldPosition = m.reservedPosition;
    std::memcpy(block256, &b, sizeof b);
    return kVbeOk;
}

uint16_t VbeControllerInfo(VbeControllerBlock& block) {
    return VbeControllerInfo(reinterpret_cast<uint8_t*>(&block));
}

uint16_t VbeModeInfo(uint16_t mode, VbeModeBlock& block) {
    return VbeModeInfo(mode, reinterpret_cast<uint8_t*>(&block));
}

// Every check comes before the first change, so a refused request leaves the current mode, banks
// and display start as they were.
uint16_t VbeSetMode(uint16_t mode) {
    detail::Service();
    detail::Record(0x10, 0x4F02, mode);
    if (!vbe.vesa) return Unanswered(0x02);
    // There is no linear frame buffer (mode attribute bit 7 is clear), so bit 14 cannot be met.
    if (mode & kLinearFrameBuffer) return kVbeFailed;
    const bool clear = (mode & kKeepMemory) == 0;
    const uint16_t number = mode & 0x3FFF;
    // Numbers below 100h are BIOS modes. SetStandardMode calls LeaveVbeMode itself, so the VBE
    // state needs no reset here.
    if (number < 0x100) {
        return detail::SetStandardMode(static_cast<uint8_t>(number), clear) ? kVbeOk : kVbeFailed;
    }
    const int index = FindMode(number);
    if (index < 0) return kVbeFailed;
    // From here StandardMode answers FFh, keeping the BIOS side in step with the index stored
    // next.
    detail::EnterVbeMode();
    vbe.active = index;
    ResetWindowAndStart();
    if (clear) detail::ClearVideoMemory();
    return kVbeOk;
}

uint16_t VbeCurrentMode(uint16_t& mode) {
    detail::Service();
    detail::Record(0x10, 0x4F03);
    if (!vbe.vesa) return Unanswered(0x03);
    // Returns the bare number, without the keep-memory bit it may have been set with. The output
    // is not written when VESA is off.
    mode = vbe.active >= 0 ? vbe.modes[vbe.active].number : detail::StandardMode();
    return kVbeOk;
}

uint16_t VbeWindowControl(uint8_t window, uint16_t bank) {
    detail::Service();
    detail::Record(0x10, 0x4F05, window, 0, bank);
    if (!vbe.vesa) return Unanswered(0x05);
    if (window > 1) return kVbeFailed;
    // Any bank number is accepted; one beyond video memory is dealt with in VesaWindow.
    vbe.bank[window] = bank;
    return kVbeOk;
}

uint16_t VbeSetDisplayStart(uint16_t x, uint16_t y) {
    detail::Service();
    detail::Record(0x10, 0x4F07, 0, x, y);
    if (!vbe.vesa) return Unanswered(0x07);
    vbe.startX = x;
    vbe.startY = y;
    ++vbe.startChanges;
    // Runs after the position and counter are stored, so the hook already sees the new start; the
    // first call after a reset passes 1.
    if (detail::Hooks().displayStartChanged) detail::Hooks().displayStartChanged(vbe.startChanges);
    return kVbeOk;
}

uint32_t DisplayStartChanges() {
    return vbe.startChanges;
}

// Leaves out the guard area. The span is valid only until ResetVideo reassigns the memory.
std::span<const uint8_t> VideoMemory() {
    return {vbe.memory.data(), vbe.memoryBytes};
}

namespace detail {

// Order matters: the memory size is needed for the buffer and the default mode list, and the list
// must be final before ResetVideoBios writes its numbers into the ROM.
void ResetVideo(const MachineConfig& config) {
    vbe.vesa = config.vesa;
    // TotalMemory counts 64 KB units in 16 bits: no adapter holds more than that.
    vbe.memoryBytes = static_cast<uint32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(config.videoMemoryKB) * 1024u, 0xFFFF0000u));
    vbe.granularityKB = config.windowGranularityKB;
    vbe.memory.assign(static_cast<size_t>(vbe.memoryBytes) + kWindowBytes, 0);
    vbe.scratch.assign(kWindowBytes, 0);
    // A configured list is taken as it is, neither filtered by memory size nor sorted.
    vbe.modes = config.vbeModes.empty() ? StandardVbeModes(vbe.memoryBytes) : config.vbeModes;
    vbe.active = -1;
    ResetWindowAndStart();
    vbe.startChanges = 0;
    ResetVideoBios(vbe.modes);
}

// With 4 KB granularity, bank 3 starts at byte 12,288. In 1 MB, bank 255 is the last valid one: 4
// KB of its window is video memory and the other 60 KB falls in the guard. Bank 256 gets the
// scratch buffer. A bank switch changes the result, so callers must not hold on to an old pointer.
uint8_t* VesaWindow() {
    const uint64_t start = static_cast<uint64_t>(vbe.bank[0]) * vbe.granularityKB * 1024u;
    if (start >= vbe.memoryBytes) return vbe.scratch.data();
    return vbe.memory.data() + start;
}

uint8_t* VideoBytes() {
    return vbe.memory.data();
}

void ClearVideoMemory() {
    // Covers the guard as well, so stray writes past the end do not reappear after a mode set.
    std::fill(vbe.memory.begin(), vbe.memory.end(), uint8_t{0});
    std::fill(vbe.scratch.begin(), vbe.scratch.end(), uint8_t{0});
}

// Leaves the memory contents alone; SetStandardMode clears them separately if asked.
void LeaveVbeMode() {
    vbe.active = -1;
    ResetWindowAndStart();
}

// Points into the mode list, so the pointer does not outlive the next ResetVideo.
const VbeModeSpec* ActiveVbeMode() {
    return vbe.active >= 0 ? &vbe.modes[vbe.active] : nullptr;
}

uint16_t DisplayStartX() {
    return vbe.startX;
}
uint16_t DisplayStartY() {
    return vbe.startY;
}

uint16_t BytesPerScanLine(const VbeModeSpec& mode) {
    if (mode.memoryModel == kPlanarModel) return mode.width / 8;  // one bit per pixel in each plane
    // Depth is rounded up to whole bytes: 15 bits gives (15 + 7) / 8 = 2, so a 640-pixel line
    // takes 1,280 bytes.
    return static_cast<uint16_t>(mode.width * ((mode.bitsPerPixel + 7) / 8));
}

}  // namespace detail
}  // namespace platform
