// The interface to the expanded-memory manager: detection, allocation and release, the page
// frame, the queries, the moves and the transfers between a file and a block.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "ems/ems.h"
#include "ems/internal.h"
#include "platform/platform.h"

namespace ems {

namespace {

constexpr char kDeviceName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
constexpr uint16_t kDeviceNameOffset = 0x0A;
constexpr int kHandleTableEntries = 256;

// A move of the first `length` bytes of a block to expanded or conventional memory.
platform::MoveRegionRecord FromBlockStart(uint16_t handle, uint32_t length) {
    platform::MoveRegionRecord record{};
    record.length = length;
    record.sourceType = platform::kEmsExpanded;
    record.sourceHandle = handle;
    return record;
}

enum class Direction { ToFile, FromFile };

// The shared walk of SaveEmsToFile and LoadFileToEms: page by page through physical page 0.
void Transfer(const std::string& name, int16_t handle, int32_t filePosition, int32_t emsOffset,
              int32_t count, Direction direction) {
    const uint16_t segment = GetPageFrameSegment();
    uint8_t* frame = platform::SegmentWindow(segment);
    const bool save = direction == Direction::ToFile;
    // Loading needs the file: reading never creates one.
    const uint16_t file =
        platform::OpenFile(name, save ? platform::FileMode::ReadWrite : platform::FileMode::Read);
    if (filePosition < 0 || emsOffset < 0 || count < 0) {
        platform::CloseFile(file);
        return;
    }
    platform::SeekFile(file, static_cast<uint32_t>(filePosition));

    const auto fail = [&](const char* what) {
        ForgetEmsMapping();
        platform::CloseFile(file);
        platform::RunTimeError(std::string(what) + name);
    };
    const auto total = static_cast<uint32_t>(count);
    uint32_t done = 0;
    while (done < total) {
        const uint32_t at = static_cast<uint32_t>(emsOffset) + done;
        const uint32_t page = at / kEmsPageSize;
        // Past the block the mapping is refused and the frame page still shows another page:
        // the transfer ends at the block's end.
        // Page FFFFh has no number (mapping it unmaps the frame page, which then shows what it
        // showed): no handle has it, so the transfer ends there too.
        if (page >= platform::kEmsUnmapPage ||
            platform::EmsMapPage(0, static_cast<uint16_t>(page), static_cast<uint16_t>(handle)) !=
                platform::kEmsOk) {
            break;
        }
        const uint32_t inPage = at % kEmsPageSize;
        const auto chunk = static_cast<uint16_t>(std::min(total - done, kEmsPageSize - inPage));
        if (save) {
            const platform::DosResult r = platform::DosWrite(file, frame + inPage, chunk);
            if (r.carry || r.ax != chunk) fail("Disk full: ");
        } else {
            const platform::DosResult r = platform::DosRead(file, frame + inPage, chunk);
            if (r.carry || r.ax != chunk) break;  // the file ends: the rest stays as it was
        }
        done += chunk;
    }
    // A write of 0 bytes sets the end of the file right after the data written.
    if (save && platform::DosWrite(file, frame, 0).carry) fail("Disk full: ");
    ForgetEmsMapping();
    platform::CloseFile(file);
}

}  // namespace

void EmsCriticalError() {
    platform::PrintFatalLine("EMM:Critical Error");
    platform::EndProgram(1);
}

int16_t DetectEms() {
    uint16_t segment = 0, offset = 0;
    platform::DosGetVector(0x67, segment, offset);
    const uint8_t* name = platform::RealPointer(segment, kDeviceNameOffset);
    const uint8_t* last = platform::RealPointer(segment, kDeviceNameOffset + 7);
    if (name == nullptr || last != name + 7) return 0;
    if (std::memcmp(name, kDeviceName, sizeof kDeviceName) != 0) return 0;
    uint16_t handle = 0;
    if (platform::EmsAllocate(1, handle) != platform::kEmsOk) return 0;
    platform::EmsRelease(handle);
    return -1;
}

int16_t AllocateEms(int32_t bytes) {
    if (bytes < 0) return 0;
    // One page more than the whole pages in bytes, also for an exact multiple.
    const int32_t pages = bytes / kEmsPageSize + 1;
    // BX holds 16 bits: a larger count is refused rather than wrapped to a small one.
    if (pages > 0xFFFF) return 0;
    uint16_t handle = 0;
    const uint8_t status = platform::EmsAllocate(static_cast<uint16_t>(pages), handle);
    if (status == platform::kEmsMoreThanTotal) {
        platform::PrintFatalLine("Error:Out of expanded memory");
        platform::EndProgram(1);
    }
    if (status != platform::kEmsOk) return 0;
    // Recording the handle as a 2 x 2 layer is what makes ReleaseAllEms release it.
    const auto h = static_cast<int16_t>(handle);
    CaptureRect(0, 0, 1, 1, h);
    return h;
}

void ReleaseEms(int16_t handle) {
    if (platform::EmsRelease(static_cast<uint16_t>(handle)) != platform::kEmsOk) {
        EmsCriticalError();
    }
    // The manager may give the number to another program now: it is no longer one of ours.
    detail::ForgetLayer(handle);
}

void ReleaseAllEms() {
    std::array<uint8_t, kHandleTableEntries * 4> table{};
    uint16_t count = 0;
    platform::EmsHandlePages(table.data(), count);
    count = std::min<uint16_t>(count, kHandleTableEntries);
    for (uint16_t i = 0; i < count; ++i) {
        const auto handle = static_cast<int16_t>(platform::LittleWord(table.data() + 4 * i));
        if (handle == 0) continue;
        if (LayerWidth(handle) != 0 || LayerHeight(handle) != 0) ReleaseEms(handle);
    }
}

uint16_t GetPageFrameSegment() {
    uint16_t segment = 0;
    if (platform::EmsPageFrame(segment) != platform::kEmsOk) EmsCriticalError();
    return segment;
}

void MapEmsPage(int16_t handle, int16_t physical, int16_t logical) {
    platform::EmsMapPage(static_cast<uint8_t>(physical), static_cast<uint16_t>(logical),
                         static_cast<uint16_t>(handle));
    // The frame no longer shows what the drawing code last mapped.
    ForgetEmsMapping();
}

float GetEmsVersion() {
    uint8_t bcd = 0;
    if (platform::EmsVersion(bcd) != platform::kEmsOk) EmsCriticalError();
    // Major digit, ".", minor digit, read back as a real.
    const char text[4] = {static_cast<char>('0' + (bcd >> 4) % 10), '.',
                          static_cast<char>('0' + (bcd & 0x0F) % 10), '\0'};
    return std::strtof(text, nullptr);
}

uint16_t GetTotalEmsPages() {
    uint16_t unallocated = 0, total = 0;
    if (platform::EmsPageCounts(unallocated, total) != platform::kEmsOk) EmsCriticalError();
    return total;
}

uint16_t GetFreeEmsPages() {
    uint16_t unallocated = 0, total = 0;
    if (platform::EmsPageCounts(unallocated, total) != platform::kEmsOk) EmsCriticalError();
    return unallocated;
}

uint16_t GetMappablePageCount() {
    uint16_t count = 0;
    if (platform::EmsMappableCount(count) != platform::kEmsOk) EmsCriticalError();
    return count;
}

void GetMappablePageArray(uint16_t offset, uint16_t segment) {
    // The manager refuses a buffer that its 16 bytes would overrun: a critical error like any
    // other failure of the call.
    if (platform::EmsMappableArray(segment, offset) != platform::kEmsOk) EmsCriticalError();
}

void CopyEmsToEms(int16_t source, int16_t destination, int32_t length) {
    if (length < 0) return;
    platform::MoveRegionRecord record =
        FromBlockStart(static_cast<uint16_t>(source), static_cast<uint32_t>(length));
    record.destType = platform::kEmsExpanded;
    record.destHandle = static_cast<uint16_t>(destination);
    platform::EmsMoveRegion(record);
}

void CopyEmsToMemory(int16_t handle, uint16_t segment, uint16_t offset, int32_t length) {
    if (length < 0) return;
    platform::MoveRegionRecord record =
        FromBlockStart(static_cast<uint16_t>(handle), static_cast<uint32_t>(length));
    record.destType = platform::kEmsConventional;
    record.destOffset = offset;
    record.destSegmentOrPage = segment;
    platform::EmsMoveRegion(record);
}

void SaveEmsToFile(const std::string& name, int16_t handle, int32_t filePosition, int32_t emsOffset,
                   int32_t count) {
    Transfer(name, handle, filePosition, emsOffset, count, Direction::ToFile);
}

void LoadFileToEms(const std::string& name, int16_t handle, int32_t filePosition, int32_t emsOffset,
                   int32_t count) {
    Transfer(name, handle, filePosition, emsOffset, count, Direction::FromFile);
}

}  // namespace ems
