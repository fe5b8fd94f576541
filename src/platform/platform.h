#pragma once
/// @file
/// The emulated PC that the toolkit runs on: video BIOS and its VESA BIOS extension, the
/// expanded-memory manager, the mouse driver, DOS and its file services, the console and the
/// I/O ports of one machine. Each service is a plain function taking and returning the register
/// values and status codes the real service uses; the machine is one record of module state that
/// ResetMachine replaces with a fresh one.
///
/// Memory that a DOS program addresses by segment is host memory. Buffers in conventional memory
/// are ordinary host buffers; the two 64 KB windows (the VESA window at A000h and the EMS page
/// frame) are views that SegmentWindow hands out as plain pointers, valid for 65,536 bytes, so
/// that whole rows are filled or copied with ordinary stores.
///
/// One thread: the host never calls into the program from elsewhere. Pointer events reach the
/// installed mouse handler only inside platform calls (display-start changes, waits on port 3DAh,
/// key waits, and every few milliseconds while the program keeps calling the platform).

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// The emulated PC and its services.
namespace platform {

// ---------------------------------------------------------------------------------------------
// The machine

/// One entry of the VESA BIOS mode table. NumberOfImagePages is derived from the video memory.
struct VbeModeSpec {
    uint16_t number = 0;           ///< VBE mode number, 100h and up
    uint16_t width = 0;            ///< pixels per row
    uint16_t height = 0;           ///< rows
    uint8_t bitsPerPixel = 0;      ///< 4, 8, 15, 16, 24 or 32
    uint8_t memoryModel = 0;       ///< 3 planar, 4 packed pixel, 6 direct colour
    uint8_t redSize = 0;           ///< bits of red (direct colour)
    uint8_t redPosition = 0;       ///< lowest bit of red
    uint8_t greenSize = 0;         ///< bits of green
    uint8_t greenPosition = 0;     ///< lowest bit of green
    uint8_t blueSize = 0;          ///< bits of blue
    uint8_t bluePosition = 0;      ///< lowest bit of blue
    uint8_t reservedSize = 0;      ///< unused bits
    uint8_t reservedPosition = 0;  ///< lowest unused bit
};

/// The standard table: every resolution of the toolkit's entry points at 8, 15, 16, 24 and 32
/// bits per pixel where one page fits into videoMemoryBytes, plus a few 4-bit planar modes.
std::vector<VbeModeSpec> StandardVbeModes(uint32_t videoMemoryBytes);

/// How the emulated PC is equipped (the options --vram, --ems-pages, --no-vesa and the rest).
struct MachineConfig {
    uint32_t videoMemoryKB = 16384;     ///< video memory in KB
    uint16_t windowGranularityKB = 64;  ///< VESA window granularity in KB (1 to 64)
    uint32_t emsPages = 1024;  ///< 16 KB pages; 0 means no expanded-memory manager is installed
    bool vesa = true;          ///< false: the VESA BIOS extension answers nothing
    bool mouse = true;         ///< false: no mouse driver
    std::optional<uint32_t> clockSeconds;  ///< time of day in seconds since midnight
    std::string dosDirectory = ".";        ///< the DOS current directory (host path)
    std::vector<VbeModeSpec> vbeModes;     ///< empty: StandardVbeModes
    bool recordCalls = false;              ///< keep a log of the service calls (tests)
};

/// Replaces the machine by a fresh one: video memory zeroed, 80 x 25 text mode, no EMS handles
/// but the system's handle 0, no mouse handler, default DAC palette, no open files.
void ResetMachine(const MachineConfig& config = {});
/// The configuration of the machine in use.
const MachineConfig& Config();
/// Makes another host folder the DOS directory (and so the drive's root) for the names opened
/// from now on; files already open stay open. A program that shows files the user named by host
/// path (the image viewer) makes each file's own folder the directory while it reads it.
void SetDosDirectory(const std::string& hostPath);

// ---------------------------------------------------------------------------------------------
// Ending the program. The program's entry routine runs inside RunProgram (host.h), which catches
// ProgramEnd; tests catch it with EXPECT_THROW.

/// Thrown to end the program with an exit status.
struct ProgramEnd {
    int status;  ///< the exit status
};
/// Ends the program with the exit status (throws ProgramEnd, which RunProgram catches).
[[noreturn]] void EndProgram(int status);
/// A run-time error of the console or file services: "Run-time error: MESSAGE" on standard error
/// (as PrintFatalLine reports it, not on the text screen), status 1.
[[noreturn]] void RunTimeError(std::string_view message);

// ---------------------------------------------------------------------------------------------
// Processor: the emulated machine is a Pentium-class processor with MMX.

bool CpuidAvailable();                 ///< the identification flag (EFLAGS bit 21) can be toggled
uint32_t CpuidEdx(uint32_t function);  ///< EDX of CPUID; function 1 reports FPU and MMX (bit 23)

// ---------------------------------------------------------------------------------------------
// Real-mode memory

/// The little-endian 16-bit word at `p`, as the machine and its files lay words out.
constexpr uint16_t LittleWord(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

/// The little-endian 32-bit word at `p`.
constexpr uint32_t LittleDword(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

/// The segment of the VESA window.
constexpr uint16_t kVesaSegment = 0xA000;

/// A plain pointer to the 64 KB at segment:0000 for the VESA window (video memory at the bank
/// last set for window A) and for the EMS page frame; nullptr for any other segment. The pointer
/// stays valid until the next bank switch, page mapping or machine reset. Cheap: no polling.
uint8_t* SegmentWindow(uint16_t segment);

/// The byte at segment:offset in any region the machine knows (the two windows, the video BIOS
/// ROM, the EMS driver header, buffers given a segment with MapConventional); nullptr elsewhere.
uint8_t* RealPointer(uint16_t segment, uint16_t offset);

/// Gives a host buffer a real-mode segment (its first byte at segment:0000) so that records that
/// carry segment:offset addresses, such as the EMS move-region record, can name it.
uint16_t MapConventional(void* buffer, uint32_t bytes);
/// Takes back a segment MapConventional gave; the buffer is no longer reachable through it.
void UnmapConventional(uint16_t segment);

// ---------------------------------------------------------------------------------------------
// VESA BIOS extension 2.0 (INT 10h, AH = 4Fh). Each returns AX: 004Fh on success, 014Fh when the
// function failed; without a VBE BIOS AX comes back unchanged (4F00h + function) and nothing is
// written.

#pragma pack(push, 1)
/// The VBE controller information block as 4F00h writes it: 512 bytes, little-endian words, far
/// pointers as segment:offset in one 32-bit word.
struct VbeControllerBlock {
    char signature[4];             ///< "VESA" once filled ("VBE2" asks for the 2.0 fields)
    uint16_t version;              ///< the VBE version, BCD (0200h: 2.0)
    uint32_t oemString;            ///< far pointer to the adapter maker's name
    uint32_t capabilities;         ///< capability bits of the adapter
    uint32_t videoModes;           ///< far pointer to the mode numbers, ended by FFFFh
    uint16_t totalMemory;          ///< video memory in 64 KB units
    uint16_t oemSoftwareRevision;  ///< the BIOS's own revision
    uint32_t oemVendorName;        ///< far pointer to the vendor's name
    uint32_t oemProductName;       ///< far pointer to the product's name
    uint32_t oemProductRevision;   ///< far pointer to the product's revision
    uint8_t reserved[222];         ///< unused
    uint8_t oemData[256];          ///< the maker's own strings
};

/// The VBE mode information block as 4F01h writes it: 256 bytes, little-endian words.
struct VbeModeBlock {
    uint16_t modeAttributes;      ///< bit 0: the mode is supported, bit 7: linear frame buffer
    uint8_t winAAttributes;       ///< window A: bit 0 present, bit 1 readable, bit 2 writable
    uint8_t winBAttributes;       ///< window B, the same bits
    uint16_t winGranularity;      ///< window granularity in KB
    uint16_t winSize;             ///< window size in KB
    uint16_t winASegment;         ///< window A's segment (A000h)
    uint16_t winBSegment;         ///< window B's segment (0: none)
    uint32_t winFuncPtr;          ///< far pointer to the bank-switch routine
    uint16_t bytesPerScanLine;    ///< bytes from one row to the next
    uint16_t xResolution;         ///< width in pixels
    uint16_t yResolution;         ///< height in pixels
    uint8_t xCharSize;            ///< character cell width
    uint8_t yCharSize;            ///< character cell height
    uint8_t numberOfPlanes;       ///< memory planes (1)
    uint8_t bitsPerPixel;         ///< bits a pixel: 8, 15, 16, 24 or 32
    uint8_t numberOfBanks;        ///< banks (1)
    uint8_t memoryModel;          ///< 4: packed pixels, 6: direct colour
    uint8_t bankSize;             ///< bank size in KB (0)
    uint8_t numberOfImagePages;   ///< whole pages beyond the first that video memory holds
    uint8_t reserved0;            ///< 1 from a VBE 2.0 BIOS
    uint8_t redMaskSize;          ///< bits of red
    uint8_t redFieldPosition;     ///< the lowest bit of red
    uint8_t greenMaskSize;        ///< bits of green
    uint8_t greenFieldPosition;   ///< the lowest bit of green
    uint8_t blueMaskSize;         ///< bits of blue
    uint8_t blueFieldPosition;    ///< the lowest bit of blue
    uint8_t rsvdMaskSize;         ///< bits of the unused channel
    uint8_t rsvdFieldPosition;    ///< the lowest bit of the unused channel
    uint8_t directColorModeInfo;  ///< direct-colour flags
    uint32_t physBasePtr;         ///< physical address of the linear frame buffer (0: none)
    uint32_t offScreenMemOffset;  ///< start of the off-screen memory (0)
    uint16_t offScreenMemSize;    ///< off-screen memory in KB (0)
    uint8_t reserved1[206];       ///< unused
};
#pragma pack(pop)
static_assert(std::endian::native == std::endian::little,
              "the VBE blocks are read and written as little-endian host records");
static_assert(sizeof(VbeControllerBlock) == 512);
static_assert(sizeof(VbeModeBlock) == 256);
static_assert(offsetof(VbeControllerBlock, totalMemory) == 18);
static_assert(offsetof(VbeModeBlock, bytesPerScanLine) == 16);
static_assert(offsetof(VbeModeBlock, numberOfImagePages) == 29);
static_assert(offsetof(VbeModeBlock, redMaskSize) == 31);
static_assert(offsetof(VbeModeBlock, bitsPerPixel) == 25);
static_assert(offsetof(VbeModeBlock, memoryModel) == 27);
static_assert(offsetof(VbeModeBlock, physBasePtr) == 40);

/// 4F00h into a controller record.
uint16_t VbeControllerInfo(VbeControllerBlock& block);
/// 4F01h into a mode record.
uint16_t VbeModeInfo(uint16_t mode, VbeModeBlock& block);

/// A record read from the bytes of a block kept as bytes (the drawing library's state record
/// keeps both blocks so).
template <typename Record, size_t N>
requires(sizeof(Record) == N) constexpr Record ReadVbeBlock(const std::array<uint8_t, N>& bytes) {
#ifdef __cpp_lib_bit_cast
    return std::bit_cast<Record>(bytes);
#else  // a standard library without it (emscripten's): the compiler's own
    return __builtin_bit_cast(Record, bytes);
#endif
}
/// The bytes of a record, for a block kept as bytes.
template <typename Record>
constexpr std::array<uint8_t, sizeof(Record)> VbeBlockBytes(const Record& record) {
#ifdef __cpp_lib_bit_cast
    return std::bit_cast<std::array<uint8_t, sizeof(Record)>>(record);
#else
    return __builtin_bit_cast(std::array<uint8_t, sizeof(Record)>, record);
#endif
}

uint16_t VbeControllerInfo(uint8_t* block512);           ///< 4F00h, ES:DI = block
uint16_t VbeModeInfo(uint16_t mode, uint8_t* block256);  ///< 4F01h, CX = mode
uint16_t VbeSetMode(uint16_t mode);                      ///< 4F02h, BX = mode (bit 15: keep memory)
uint16_t VbeCurrentMode(uint16_t& mode);                 ///< 4F03h, BX out
uint16_t VbeWindowControl(uint8_t window, uint16_t bank);  ///< 4F05h, BH = 0, BL = window, DX
uint16_t VbeSetDisplayStart(uint16_t x, uint16_t y);       ///< 4F07h, BL = 0, CX = x, DX = y

// ---------------------------------------------------------------------------------------------
// Video BIOS (INT 10h)

/// AH = 00h: sets a standard mode: 01h 40 x 25 text, 03h 80 x 25 text, 04h, 12h, 13h.
void BiosSetVideoMode(uint8_t mode);
/// The standard mode in force (FFh while a VBE mode is set).
uint8_t BiosVideoMode();

/// Where a ROM font lies, as function 1130h returns it.
struct FontInfo {
    uint16_t segment = 0;            ///< ES
    uint16_t offset = 0;             ///< BP
    const uint8_t* table = nullptr;  ///< the same bytes as a host pointer
    uint16_t bytesPerChar = 0;       ///< CX
    uint8_t rowsMinusOne = 0;        ///< DL
};
FontInfo BiosFontInfo(uint8_t selector);  ///< AX = 1130h, BH: 02h 8 x 14, 03h 8 x 8, 06h 8 x 16

// ---------------------------------------------------------------------------------------------
// Expanded-memory manager, LIM EMS 4.0 (INT 67h). Each returns the status of AH.

/// Bytes in one EMS page.
constexpr uint16_t kEmsPageSize = 16384;
/// The logical page of EmsMapPage that unmaps the physical page.
constexpr uint16_t kEmsUnmapPage = 0xFFFF;
/// The status codes the manager returns in AH.
enum EmsStatus : uint8_t {
    kEmsOk = 0x00,                  ///< success
    kEmsSoftwareFault = 0x80,       ///< internal error of the manager
    kEmsBadHandle = 0x83,           ///< no such handle
    kEmsBadFunction = 0x84,         ///< unknown function
    kEmsNoFreeHandles = 0x85,       ///< every handle is in use
    kEmsMoreThanTotal = 0x87,       ///< more pages asked for than the manager has in all
    kEmsMoreThanFree = 0x88,        ///< more pages asked for than are free
    kEmsZeroPages = 0x89,           ///< an allocation of zero pages
    kEmsBadLogicalPage = 0x8A,      ///< a logical page outside the handle
    kEmsBadPhysicalPage = 0x8B,     ///< a physical page outside the frame
    kEmsBadSubfunction = 0x8F,      ///< unknown subfunction
    kEmsRegionBeyondHandle = 0x93,  ///< 5700h: the region runs past the handle's pages
    kEmsOffsetTooLarge = 0x95,      ///< 5700h: offset outside the page
    kEmsRegionTooLong = 0x96,       ///< 5700h: longer than 1 MB
    kEmsBadMemoryType = 0x98,       ///< 5700h: type neither 0 nor 1, or unknown segment
};

#pragma pack(push, 1)
/// The memory types of a side of the 5700h record.
enum EmsMemoryType : uint8_t {
    kEmsConventional = 0,  ///< segment and offset in conventional memory
    kEmsExpanded = 1,      ///< logical page and offset of a handle
};

/// The record of function 5700h, in the published field order. For memory type 0 (conventional)
/// the segment field holds a segment known to RealPointer and the offset is within it; for type 1
/// (expanded) it holds the logical page and the offset is within that page.
struct MoveRegionRecord {
    uint32_t length;               ///< bytes to move (up to 1 MB)
    uint8_t sourceType;            ///< 0 conventional, 1 expanded
    uint16_t sourceHandle;         ///< EMS handle of an expanded source
    uint16_t sourceOffset;         ///< offset in the segment or page
    uint16_t sourceSegmentOrPage;  ///< segment (type 0) or logical page (type 1)
    uint8_t destType;              ///< 0 conventional, 1 expanded
    uint16_t destHandle;           ///< EMS handle of an expanded destination
    uint16_t destOffset;           ///< offset in the segment or page
    uint16_t destSegmentOrPage;    ///< segment (type 0) or logical page (type 1)
};
#pragma pack(pop)
static_assert(sizeof(MoveRegionRecord) == 18);

uint8_t EmsPageFrame(uint16_t& segment);                        ///< 41h, BX out
uint8_t EmsPageCounts(uint16_t& unallocated, uint16_t& total);  ///< 42h, BX and DX out
uint8_t EmsAllocate(uint16_t pages, uint16_t& handle);          ///< 43h, BX in, DX out
uint8_t EmsMapPage(uint8_t physical, uint16_t logical,
                   uint16_t handle);                        ///< 44h; logical FFFFh unmaps
uint8_t EmsRelease(uint16_t handle);                        ///< 45h
uint8_t EmsVersion(uint8_t& bcd);                           ///< 46h, AL out
uint8_t EmsHandlePages(uint8_t* entries, uint16_t& count);  ///< 4Dh, ES:DI, BX out
uint8_t EmsMoveRegion(const MoveRegionRecord& record);      ///< 5700h, DS:SI
/// 5800h, ES:DI: 4 bytes a frame page (segment, page number), 16 in all. When those 16 bytes do
/// not lie wholly inside one writable region (a window, a MapConventional buffer; not the ROM or
/// the driver header) nothing is written and the status is kEmsBadMemoryType.
uint8_t EmsMappableArray(uint16_t segment, uint16_t offset);
uint8_t EmsMappableCount(uint16_t& count);  ///< 5801h, CX out

/// Where the current bytes of logical page `logical` of `handle` lie, for reading them without a
/// move or a map (the emulated manager's view for the toolkit's plain layer copies; no INT 67h
/// function): in the page frame while the page is mapped there, else in the handle's own
/// memory. Valid until the next EMS call; null without a manager, for a handle that is not open
/// and for a page the handle lacks.
const uint8_t* EmsPageView(uint16_t handle, uint16_t logical);

// ---------------------------------------------------------------------------------------------
// Mouse driver (INT 33h). Without a driver the calls do nothing.

/// Called at "interrupt time" (inside platform calls) with BX = buttons, CX = x, DX = y.
using MouseEventHandler = void (*)(uint16_t buttons, uint16_t x, uint16_t y);

void MouseState(uint16_t& buttons, uint16_t& x, uint16_t& y);    ///< 0003h, BX, CX, DX out
void MouseSetPosition(uint16_t x, uint16_t y);                   ///< 0004h
void MouseHorizontalLimits(uint16_t minimum, uint16_t maximum);  ///< 0007h (signed values)
void MouseVerticalLimits(uint16_t minimum, uint16_t maximum);    ///< 0008h (signed values)
void MouseSetHandler(uint16_t mask, MouseEventHandler handler);  ///< 000Ch, CX, ES:DX
void MouseSensitivity(uint16_t horizontal, uint16_t vertical, uint16_t threshold);  ///< 001Ah

// ---------------------------------------------------------------------------------------------
// DOS (INT 21h)

/// What a DOS read or write returns.
struct DosResult {
    uint16_t ax = 0;     ///< bytes moved, or the DOS error code when carry is set
    bool carry = false;  ///< set on failure
};
void DosGetVector(uint8_t vector, uint16_t& segment, uint16_t& offset);   ///< 35h, ES:BX out
DosResult DosRead(uint16_t handle, void* buffer, uint16_t count);         ///< 3Fh
DosResult DosWrite(uint16_t handle, const void* buffer, uint16_t count);  ///< 40h; 0 bytes cuts

/// File services of the run-time library. Names resolve against the DOS current directory; a
/// backslash separates directories; when the exact name does not exist a name differing only in
/// letter case is used. Failures are run-time errors ("File not found" names the file).
enum class FileMode {
    Read,       ///< the file must exist
    ReadWrite,  ///< created empty when missing
};
uint16_t OpenFile(std::string_view name, FileMode mode);  ///< the DOS handle of the open file
/// Moves the file position to `position` bytes from the start.
void SeekFile(uint16_t handle, uint32_t position);
/// The length of the open file in bytes.
uint32_t FileSize(uint16_t handle);
/// The file position in bytes from the start.
uint32_t FilePosition(uint16_t handle);
void ReadExact(uint16_t handle, void* buffer, uint32_t count);  ///< "Input past end of file"
/// Closes the file; the handle is free again.
void CloseFile(uint16_t handle);

/// One entry found in a directory beneath the DOS directory.
struct DirectoryEntry {
    std::string name;        ///< the entry's own name (no directory part)
    bool directory = false;  ///< a directory rather than a file
    uint64_t size = 0;       ///< bytes (0 for a directory)
    bool openable = false;   ///< OpenFile takes it, by the name listed: a file within 2 GB
};
/// Looks a name up as DOS function 4Eh (find first) does, with the rules of OpenFile (backslash
/// or slash, letter case); never a run-time error. Empty when nothing of that name lies beneath
/// the DOS directory (missing, or a link leading out of it).
std::optional<DirectoryEntry> FindFile(std::string_view name);
/// The entries of a directory beneath the DOS directory ("" or "." for the directory itself),
/// in name order (bytewise), without "." and ".." and without links that lead out of the DOS
/// directory; at most 65,536 entries. Empty when the name is not such a directory. An entry is
/// openable only when the directory's name, a backslash and the entry's name open that entry.
/// Here as in OpenFile and FindFile a name ends at its first NUL.
std::vector<DirectoryEntry> ListDirectory(std::string_view name);

// ---------------------------------------------------------------------------------------------
// Console

void PrintLine(std::string_view text);  ///< on the text screen, and on standard output
/// A line that tells why the program ends ("VESA: Mode not found"): on the text screen as
/// PrintLine puts it, and on standard error instead of standard output, with the program's name
/// when the host gives it (HostHooks::fatalMessage). The caller then ends the program.
void PrintFatalLine(std::string_view text);
void WaitKey();  ///< until a key is pressed; the key is consumed
/// Waits for a key as WaitKey does and returns it as the BIOS keyboard service does (INT 16h
/// function 00h): the scan code in the high byte, the character (0 for none) in the low byte.
/// Returns 0 when the wait ended without a key (a run without input), or for a key the host
/// fed without naming it.
uint16_t ReadKey();
/// True when a key waits in the queue (INT 16h function 01h); nothing is consumed.
bool KeyWaiting();
/// The keys fed and not yet read, without servicing the host (for the host's own hooks).
size_t KeysUnread();

/// Keys as ReadKey returns them, on a US keyboard.
namespace keys {
constexpr uint16_t kEscape = 0x011B;     ///< Escape
constexpr uint16_t kBackspace = 0x0E08;  ///< Backspace
constexpr uint16_t kTab = 0x0F09;        ///< Tab
constexpr uint16_t kEnter = 0x1C0D;      ///< Enter
constexpr uint16_t kSpace = 0x3920;      ///< the space bar
constexpr uint16_t kHome = 0x4700;       ///< Home
constexpr uint16_t kUp = 0x4800;         ///< cursor up
constexpr uint16_t kPageUp = 0x4900;     ///< Page Up
constexpr uint16_t kLeft = 0x4B00;       ///< cursor left
constexpr uint16_t kRight = 0x4D00;      ///< cursor right
constexpr uint16_t kEnd = 0x4F00;        ///< End
constexpr uint16_t kDown = 0x5000;       ///< cursor down
constexpr uint16_t kPageDown = 0x5100;   ///< Page Down
constexpr uint16_t kInsert = 0x5200;     ///< Insert
constexpr uint16_t kDelete = 0x5300;     ///< Delete
constexpr uint16_t kPadMinus = 0x4A2D;   ///< minus on the keypad
constexpr uint16_t kPadPlus = 0x4E2B;    ///< plus on the keypad
constexpr uint16_t kF1 = 0x3B00;         ///< F1; F2 to F10 follow: kF1 + 0x100 * (n - 1)
// The mouse wheel turned one notch: the host queues each notch as a key with a scan code no
// keyboard sends, at the pointer's place.
constexpr uint16_t kWheelUp = 0xF000;    ///< the wheel turned one notch away from the user
constexpr uint16_t kWheelDown = 0xF100;  ///< the wheel turned one notch towards the user
}  // namespace keys

/// The key that types a printable ASCII character (space to '~') on a US keyboard, shifted
/// where the character needs it; 0 for any other character.
uint16_t KeyForCharacter(char c);
/// The same key with Shift held ('q' -> 'Q', '=' -> '+'); a key without a shifted character is
/// returned unchanged.
uint16_t ShiftedKey(uint16_t key);
/// A key by the name the input script uses: a printable character other than '#' and space
/// stands for itself ("q", "+"); otherwise Escape, Backspace, Tab, Enter, Space, Hash, Home, Up,
/// PageUp, Left, Right, End, Down, PageDown, Insert, Delete, PadMinus, PadPlus, F1 to F10,
/// WheelUp, WheelDown, or 0x followed by four hexadecimal digits for any key word. 0 for an
/// unknown name.
uint16_t KeyNamed(std::string_view name);
/// The name KeyNamed takes for the key ("Escape", "q", "0x2C00"); empty for 0.
std::string KeyName(uint16_t key);
void SetTextMode(uint8_t columns);  ///< 40 or 80 columns by 25 rows, freshly cleared
void Randomize();                   ///< seeds Random from the time of day
double Random();                    ///< uniform in [0, 1)
uint32_t TimeOfDaySeconds();        ///< seconds since midnight

/// The text screen: characters and attributes, row by row.
struct TextScreen {
    uint8_t columns = 80;                   ///< 40 or 80
    uint8_t rows = 25;                      ///< always 25
    std::array<uint16_t, 80 * 25> cells{};  ///< low byte character, high byte attribute
    uint8_t cursorRow = 0;                  ///< where the next PrintLine goes
    uint8_t cursorColumn = 0;               ///< column of the text cursor
};
/// The text screen as it is now.
const TextScreen& Text();

// ---------------------------------------------------------------------------------------------
// I/O ports: VGA DAC 3C7h, 3C8h, 3C9h; input status 3DAh; timer channel 2 at 42h.

/// Reads a byte from an I/O port (3C7h-3C9h, 3DAh, 42h; others read FFh).
uint8_t InPort(uint16_t port);
/// Writes a byte to an I/O port (the DAC's 3C7h-3C9h; others ignore it).
void OutPort(uint16_t port, uint8_t value);
const std::array<uint8_t, 768>& DacPalette();  ///< 256 entries of three 6-bit components

// ---------------------------------------------------------------------------------------------
// What is on display, for the host window and for screenshots.

/// An RGB picture of the display.
struct DisplayImage {
    int width = 0;              ///< pixels per row
    int height = 0;             ///< rows
    std::vector<uint32_t> rgb;  ///< 00RRGGBBh, row by row
};
/// The page on display (from the display start) in RGB at the mode's resolution; a text mode is
/// drawn with the 8 x 16 ROM font.
void RenderDisplay(DisplayImage& image);
/// What the display showed when a host last looked (DisplayChanged), so that it presents a
/// picture again only when it changed.
struct DisplayWatch {
    std::vector<uint8_t> state;  ///< the mode and palette, as last compared
    std::vector<uint8_t> page;   ///< the bytes the shown picture is made of, as last compared
};
/// Whether the picture RenderDisplay would make now differs from the one `watch` saw (always
/// true the first time): another mode or palette, or another byte on the page on display
/// (wherever the display start puts it: a flip to a page with the same picture changes nothing).
/// `watch` then holds what is shown now. A compare of the page's bytes, no render.
bool DisplayChanged(DisplayWatch& watch);
uint32_t DisplayStartChanges();          ///< VBE 4F07h calls so far
std::span<const uint8_t> VideoMemory();  ///< exactly the configured size

// ---------------------------------------------------------------------------------------------
// Input from the host: the real pointer and keyboard, or the input script. Each pointer report
// is one driver event: clamped to the limits and handed to the handler when its mask asks.

/// A pointer report from the host: position (x, y) and button mask.
void FeedPointer(uint16_t buttons, int x, int y);
/// Queues a key press for WaitKey and ReadKey: a key word as ReadKey returns it, or 0 for a key
/// that is not named.
void FeedKey(uint16_t key = 0);

/// Hooks through which the host layer takes part; all null in a bare machine (tests), which then
/// behaves like a headless run.
struct HostHooks {
    void (*displayStartChanged)(uint32_t count) = nullptr;  ///< after each 4F07h
    void (*poll)() = nullptr;     ///< pump host events; called often, keeps its own pace
    void (*waitKey)() = nullptr;  ///< block until FeedKey or the window closes
    void (*retrace)() = nullptr;  ///< at the start of each emulated vertical retrace
    bool realTime = false;        ///< a window is shown: retrace follows the host clock
    /// Reports a fatal line or run-time error on standard error (with the program's name); unset:
    /// the text alone.
    void (*fatalMessage)(std::string_view text) = nullptr;
};
/// Installs the host's hooks (RunProgram does this).
void SetHostHooks(const HostHooks& hooks);

/// Holds the machine's clocks (the retrace of port 3DAh, the timer count of port 42h and the
/// time of day) while `held` is true, for a host that pauses the machine: a program blocked in
/// a platform call meanwhile sees no time pass, and once released the clocks go on from where
/// they stood. Holding a held clock, or releasing one not held, changes nothing; ResetMachine
/// releases them.
void HoldClocks(bool held);

// ---------------------------------------------------------------------------------------------
// A record of the service calls made, for tests (MachineConfig::recordCalls).

/// One service call of the log.
struct ServiceCall {
    uint8_t vector;     ///< 10h, 21h, 33h, 67h, or 0 for port I/O
    uint16_t function;  ///< AX as passed (4F05h, 4400h + physical page, 000Ch, ...), or the port
    /// BX, CX, DX, then for a port the byte read or written (BX is 1 for a write, 0 for a read).
    std::array<uint32_t, 4> args;
};
/// The service calls made since the reset or the last ClearCallLog (when recordCalls is set).
const std::vector<ServiceCall>& CallLog();
/// Empties the call log.
void ClearCallLog();

}  // namespace platform
