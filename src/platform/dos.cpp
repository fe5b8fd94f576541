// DOS (INT 21h) and the file services of the run-time library: the interrupt vectors the
// program may ask for, reads and writes on DOS handles, and files opened by name in the DOS
// current directory (MachineConfig::dosDirectory), which serves as the root of the drive too.
// DOS names are matched ignoring letter case, as DOS users expect. No name reaches outside the
// directory: ".." stops at it, and symbolic links are followed only while they lead beneath it.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif
#if defined(__linux__) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#include <sys/syscall.h>
#if defined(SYS_openat2)
#define VORANTH_HAVE_OPENAT2 1
#endif
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/machine.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kFirstFileHandle = 5;  // 0-4 are the standard devices
constexpr uint16_t kHandleLimit = 20;     // FILES=20
constexpr uint16_t kErrorInvalidHandle = 6;
constexpr uint16_t kErrorAccessDenied = 5;
// The largest file the emulated disk holds: a write beyond it fails as on a full disk, and no
// position or size ever wraps around 32 bits.
constexpr uint32_t kFileLimit = 0x80000000u;

// Where the interrupt vectors point: the EMS driver's device header when a manager is
// installed (its name field at offset 0Ah is what programs test), otherwise a BIOS ROM stub.
constexpr uint16_t kEmsDriverSegment = 0x0D00;
constexpr uint16_t kEmsDriverEntry = 0x0012;
constexpr uint16_t kBiosStubSegment = 0xF000;
constexpr uint8_t kIret = 0xCF;

struct OpenFileRec {
    std::FILE* file = nullptr;
    fs::path path;
    bool writable = false;
    uint32_t position = 0;
    // What the handle knows without asking the host again: the file's size (-1: unknown) and
    // the bytes from cacheAt on that it read last, so that small reads in a row cost no call. A
    // write or cut through any handle makes both unknown for every handle.
    off_t size = -1;
    off_t cacheAt = 0;
    std::vector<uint8_t> cache;
};

constexpr size_t kReadCache = 4096;

struct DosState {
    std::array<OpenFileRec, kHandleLimit> files;  // indexed by DOS handle; 0-4 unused
    std::array<uint8_t, 24> emsDriverHeader{};
    std::array<uint8_t, 32> biosStub{};
    bool kernelGuard = true;  // openat2 is tried first (where the build has it)
};

DosState dos;

OpenFileRec* FileOf(uint16_t handle) {
    if (handle < kFirstFileHandle || handle >= kHandleLimit) return nullptr;
    OpenFileRec& rec = dos.files[handle];
    return rec.file ? &rec : nullptr;
}

OpenFileRec& OpenOrFail(uint16_t handle) {
    OpenFileRec* rec = FileOf(handle);
    if (rec == nullptr) RunTimeError("File not open");
    return *rec;
}

void CloseRec(OpenFileRec& rec) {
    if (rec.file) std::fclose(rec.file);
    rec = OpenFileRec{};
}

static_assert(sizeof(off_t) >= 8, "file positions need 64 bits (_FILE_OFFSET_BITS=64)");

// The size of an open host file in 64 bits (a `long` may have 32), -1 when it cannot be told.
off_t HostSizeOf(std::FILE* file) {
    if (::fseeko(file, 0, SEEK_END) != 0) return -1;
    return ::ftello(file);
}

uint32_t SizeOf(OpenFileRec& rec) {
    if (rec.size < 0) rec.size = HostSizeOf(rec.file);
    return rec.size < 0 ? 0 : static_cast<uint32_t>(std::min<off_t>(rec.size, UINT32_MAX));
}

bool SeekTo(OpenFileRec& rec) {
    return ::fseeko(rec.file, static_cast<off_t>(rec.position), SEEK_SET) == 0;
}

// Reads from the host file at an offset, whole unless the file ends first.
size_t ReadHost(OpenFileRec& rec, off_t at, uint8_t* out, size_t count) {
    size_t got = 0;
    while (got < count) {
        const ssize_t n =
            ::pread(::fileno(rec.file), out + got, count - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// Reads at the position: small reads through the handle's cache, large ones straight.
size_t ReadAt(OpenFileRec& rec, void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    const auto at = static_cast<off_t>(rec.position);
    if (count >= kReadCache) return ReadHost(rec, at, out, count);
    const off_t end = rec.cacheAt + static_cast<off_t>(rec.cache.size());
    if (at < rec.cacheAt || at + static_cast<off_t>(count) > end) {
        rec.cache.resize(kReadCache);
        rec.cacheAt = at;
        rec.cache.resize(ReadHost(rec, at, rec.cache.data(), kReadCache));
    }
    const size_t n = std::min<size_t>(
        count, static_cast<size_t>(rec.cacheAt + static_cast<off_t>(rec.cache.size()) - at));
    std::memcpy(out, rec.cache.data() + (at - rec.cacheAt), n);
    return n;
}

// After a write or a cut: no handle's size or stream buffer can be trusted any more (two
// handles may hold the same file).
void FilesChanged() {
    for (OpenFileRec& rec : dos.files) {
        rec.size = -1;
        rec.cache.clear();
    }
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&lower](char x, char y) { return lower(x) == lower(y); });
}

// The entry of `directory` named `component`: the exact name when it exists, otherwise the
// first (in name order) that differs only in letter case; empty when there is none.
fs::path FindEntry(const fs::path& directory, const std::string& component) {
    std::error_code error;
    if (fs::exists(directory / component, error)) return directory / component;
    std::vector<fs::path> matches;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        if (SameIgnoringCase(it->path().filename().string(), component)) {
            matches.push_back(it->path());
        }
    }
    if (matches.empty()) return {};
    return *std::min_element(matches.begin(), matches.end());
}

struct ResolvedName {
    fs::path path;
    fs::path relative;  // the same beneath the DOS directory
    bool exists = false;
    bool pathFound = true;  // every directory on the way exists
    bool outside = false;   // the name is a link that leads out of the DOS directory
};

// Whether an entry found in the DOS directory, when it is a symbolic link, still leads to a
// place beneath the directory once every link on the way is followed.
bool StaysBeneath(const fs::path& entry) {
    std::error_code error;
    if (!fs::is_symlink(entry, error)) return !error;
    const fs::path root = fs::weakly_canonical(Config().dosDirectory, error);
    if (error) return false;
    const fs::path target = fs::weakly_canonical(entry, error);
    if (error) return false;
    auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    return r == root.end() || (std::next(r) == root.end() && r->empty());
}

// A DOS name ends at its first NUL, as the DOS calls read it: what follows is never looked at,
// and no part of a name carries a NUL on to the host calls (which would stop there instead).
std::string_view DosName(std::string_view name) {
    return name.substr(0, name.find('\0'));
}

ResolvedName Resolve(std::string_view name) {
    std::string rest(DosName(name));
    if (rest.size() >= 2 && rest[1] == ':') rest.erase(0, 2);  // the one drive is the directory
    std::replace(rest.begin(), rest.end(), '\\', '/');
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= rest.size()) {
        const size_t slash = std::min(rest.find('/', at), rest.size());
        parts.push_back(rest.substr(at, slash - at));
        at = slash + 1;
    }
    ResolvedName result;
    fs::path current = Config().dosDirectory;
    // Directories entered below the DOS directory, which is also the root: ".." never leaves it,
    // however the directory itself is spelt.
    int depth = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part.empty() || part == ".") {
            if (!last) continue;
        } else if (part == "..") {
            if (depth == 0) {
                result.pathFound = false;
                return result;
            }
            current = current.parent_path();
            result.relative = result.relative.parent_path();
            --depth;
            if (!last) continue;
        } else {
            const fs::path entry = FindEntry(current, part);
            if (entry.empty()) {
                result.path = current / part;
                result.relative /= part;
                result.pathFound = last;
                return result;
            }
            if (!StaysBeneath(entry)) {
                result.pathFound = last;
                result.outside = last;
                return result;
            }
            current = entry;
            result.relative /= entry.filename();
            if (!last) {
                std::error_code error;
                if (!fs::is_directory(current, error)) {
                    result.pathFound = false;
                    return result;
                }
                ++depth;
                continue;
            }
        }
        result.path = current;
        result.exists = true;
    }
    return result;
}

// Opens `relative` beneath the directory `root` one component at a time, as the kernel's guard
// does where openat2 is missing: every directory is entered without following a link, a link met
// on the way is read and its target walked in its place from the directory that holds it, and
// the walk fails on an absolute target, on ".." above `root` and after 40 links. The last
// component is opened with O_NOFOLLOW, so a link put in its place after it was read is refused.
#ifdef __EMSCRIPTEN__
// The text of the link `name` in the directory open as `directory`, as it was written: the
// runtime's own readlink gives the target resolved to an absolute name instead, which would make
// every relative link look absolute. -1 (EINVAL) for a name that is no link.
// clang-format off
EM_JS(int, LinkText, (int directory, const char* name, char* text, int size), {
    try {
        var path = FS.getStream(directory).path + "/" + UTF8ToString(name);
        var node = FS.lookupPath(path, { follow: false }).node;
        if (!FS.isLink(node.mode)) return -28;
        return stringToUTF8(node.node_ops.readlink(node), text, size);
    } catch (error) {
        return -(error.errno || 28);
    }
});
// clang-format on

ssize_t ReadLinkAt(int directory, const char* name, char* text, size_t size) {
    const int got = LinkText(directory, name, text, static_cast<int>(size));
    if (got < 0) {
        errno = -got;
        return -1;
    }
    return got;
}
#else
ssize_t ReadLinkAt(int directory, const char* name, char* text, size_t size) {
    return ::readlinkat(directory, name, text, size);
}
#endif

}  // namespace

int detail::OpenWalking(int root, const fs::path& relative, int flags, mode_t mode) {
#ifdef O_PATH
    constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
    constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
    constexpr int kLinkLimit = 40;
    std::vector<int> directories;  // entered below root; the last is the current one
    auto current = [&] { return directories.empty() ? root : directories.back(); };
    auto fail = [&](int error) {
        for (int fd : directories) ::close(fd);
        errno = error;
        return -1;
    };
    std::deque<std::string> rest;
    for (const fs::path& part : relative) rest.push_back(part.string());
    int links = 0;
    while (!rest.empty()) {
        const std::string part = rest.front();
        rest.pop_front();
        if (part == "/") return fail(EXDEV);  // an absolute name
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (directories.empty()) return fail(EXDEV);
            ::close(directories.back());
            directories.pop_back();
            continue;
        }
        const bool last = rest.empty();
        const int fd = last
                           ? ::openat(current(), part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
                           : ::openat(current(), part.c_str(), kDirectoryFlags);
        if (fd >= 0) {
            if (last) {
                for (int d : directories) ::close(d);
                return fd;
            }
            directories.push_back(fd);
            continue;
        }
        const int openError = errno;
        std::string target(4096, '\0');
        const ssize_t length = ReadLinkAt(current(), part.c_str(), target.data(), target.size());
        if (length < 0) return fail(openError);  // not a link: the open's own failure
        if (length == static_cast<ssize_t>(target.size()) || ++links > kLinkLimit) {
            return fail(ELOOP);
        }
        target.resize(static_cast<size_t>(length));
        if (target.empty() || target.front() == '/') return fail(EXDEV);
        std::vector<std::string> parts;
        for (const fs::path& p : fs::path(target)) parts.push_back(p.string());
        rest.insert(rest.begin(), parts.begin(), parts.end());
    }
    return fail(ENOENT);  // an empty name
}

namespace {

// Opens a name beneath the DOS directory with the kernel's guard against leaving it (links
// followed only while they stay beneath, never an absolute one), so that a link changed after
// Resolve looked at it still cannot reach outside. Where the kernel or the build lacks openat2,
// OpenWalking keeps the same rules.
std::FILE* OpenBeneath(const fs::path& relative, FileMode mode, bool exists) {
    const int root = ::open(Config().dosDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return nullptr;
    const int flags = mode == FileMode::Read ? O_RDONLY
                      : exists               ? O_RDWR
                                             : O_RDWR | O_CREAT | O_TRUNC;
    const mode_t createMode = (flags & O_CREAT) ? 0666 : 0;
    int fd = -1;
    bool walk = true;
#ifdef VORANTH_HAVE_OPENAT2
    if (dos.kernelGuard) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
        how.mode = createMode;  // the kernel refuses a mode without O_CREAT
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long got = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
        fd = static_cast<int>(got);
        walk = got < 0 && errno == ENOSYS;
    }
#endif
    if (walk) fd = detail::OpenWalking(root, relative, flags, createMode);
    ::close(root);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, mode == FileMode::Read ? "rb" : "r+b");
    if (file == nullptr) ::close(fd);
    return file;
}

}  // namespace

namespace detail {

void UseKernelFileGuard(bool use) {
    dos.kernelGuard = use;
}

void ResetDos(const MachineConfig&) {
    for (OpenFileRec& rec : dos.files) CloseRec(rec);
    // A character device header: next driver FFFF:FFFF, attributes, strategy and interrupt
    // entries, the eight-character device name; the entry point is an IRET.
    dos.emsDriverHeader.fill(0);
    dos.emsDriverHeader[0] = dos.emsDriverHeader[1] = 0xFF;
    dos.emsDriverHeader[2] = dos.emsDriverHeader[3] = 0xFF;
    dos.emsDriverHeader[5] = 0xC0;
    dos.emsDriverHeader[6] = kEmsDriverEntry;
    dos.emsDriverHeader[8] = kEmsDriverEntry;
    constexpr char kName[] = "EMMXXXX0";
    std::copy(kName, kName + 8, dos.emsDriverHeader.begin() + 0x0A);
    dos.emsDriverHeader[kEmsDriverEntry] = kIret;
    dos.biosStub.fill(0);
    dos.biosStub[0] = kIret;
    if (EmsFrameSegment() != 0) {
        MapFixedRegion(kEmsDriverSegment, dos.emsDriverHeader.data(),
                       static_cast<uint32_t>(dos.emsDriverHeader.size()));
    }
    MapFixedRegion(kBiosStubSegment, dos.biosStub.data(),
                   static_cast<uint32_t>(dos.biosStub.size()));
}

}  // namespace detail

void DosGetVector(uint8_t vector, uint16_t& segment, uint16_t& offset) {
    detail::Service();
    detail::Record(0x21, static_cast<uint16_t>(0x3500 + vector));
    if (vector == 0x67 && detail::EmsFrameSegment() != 0) {
        segment = kEmsDriverSegment;
        offset = kEmsDriverEntry;
        return;
    }
    segment = kBiosStubSegment;
    offset = 0;
}

DosResult DosRead(uint16_t handle, void* buffer, uint16_t count) {
    detail::Service();
    detail::Record(0x21, 0x3F00, handle, count);
    if (handle < kFirstFileHandle) return DosResult{0, false};  // no input from the devices
    OpenFileRec* rec = FileOf(handle);
    if (rec == nullptr) return DosResult{kErrorInvalidHandle, true};
    // The position never wraps: at most up to 4 GB - 1.
    count = static_cast<uint16_t>(std::min<uint32_t>(count, UINT32_MAX - rec->position));
    const size_t got = count ? ReadAt(*rec, buffer, count) : 0;
    rec->position += static_cast<uint32_t>(got);
    return DosResult{static_cast<uint16_t>(got), false};
}

DosResult DosWrite(uint16_t handle, const void* buffer, uint16_t count) {
    detail::Service();
    detail::Record(0x21, 0x4000, handle, count);
    if (handle < kFirstFileHandle) {
        std::FILE* out = handle == 1 ? stdout : handle == 2 ? stderr : nullptr;
        if (out && count) {
            std::fwrite(buffer, 1, count, out);
            std::fflush(out);
        }
        return DosResult{count, false};
    }
    OpenFileRec* rec = FileOf(handle);
    if (rec == nullptr) return DosResult{kErrorInvalidHandle, true};
    if (!rec->writable) return DosResult{kErrorAccessDenied, true};
    if (count == 0) {
        // Cuts (or extends) the file at the position; the open file itself, not its name.
        std::fflush(rec->file);
        if (rec->position > kFileLimit ||
            ::ftruncate(::fileno(rec->file), static_cast<off_t>(rec->position)) != 0) {
            return DosResult{kErrorAccessDenied, true};
        }
        FilesChanged();
        return DosResult{0, false};
    }
    // A full disk: only what fits below the file limit is written, and the count says so.
    count = static_cast<uint16_t>(
        std::min<uint32_t>(count, rec->position >= kFileLimit ? 0 : kFileLimit - rec->position));
    if (count == 0) return DosResult{0, false};
    const size_t put = SeekTo(*rec) ? std::fwrite(buffer, 1, count, rec->file) : 0;
    std::fflush(rec->file);
    FilesChanged();
    rec->position += static_cast<uint32_t>(put);
    return DosResult{static_cast<uint16_t>(put), false};
}

uint16_t OpenFile(std::string_view name, FileMode mode) {
    detail::Service();
    detail::Record(0x21, mode == FileMode::Read ? 0x3D00 : 0x3D02);
    const std::string shown(DosName(name));
    const ResolvedName resolved = Resolve(name);
    if (resolved.outside) RunTimeError("File access denied: " + shown);
    if (!resolved.pathFound) RunTimeError("Path not found: " + shown);
    std::error_code error;
    if (resolved.exists && fs::is_directory(resolved.path, error)) {
        RunTimeError("File access denied: " + shown);
    }
    if (!resolved.exists && mode == FileMode::Read) RunTimeError("File not found: " + shown);
    uint16_t handle = kFirstFileHandle;
    while (handle < kHandleLimit && dos.files[handle].file) ++handle;
    if (handle == kHandleLimit) RunTimeError("Too many open files");
    std::FILE* file = OpenBeneath(resolved.relative, mode, resolved.exists);
    if (file == nullptr) RunTimeError("File access denied: " + shown);
    // A host file too large for the emulated disk is none of the program's.
    const off_t size = HostSizeOf(file);
    if (size < 0 || size > static_cast<off_t>(kFileLimit)) {
        std::fclose(file);
        RunTimeError("File access denied: " + shown);
    }
    dos.files[handle] =
        OpenFileRec{file, resolved.path, mode == FileMode::ReadWrite, 0, size, 0, {}};
    return handle;
}

namespace {

// The entry at `path` (`relative` beneath the DOS directory); a file is openable when OpenFile
// would open it for reading: the kernel's guard takes the name and the size is within the disk.
DirectoryEntry EntryOf(const fs::path& path, const fs::path& relative) {
    std::error_code error;
    DirectoryEntry entry;
    entry.name = path.filename().string();
    entry.directory = fs::is_directory(path, error);
    if (!entry.directory) {
        const uintmax_t size = fs::file_size(path, error);
        entry.size = error ? 0 : size;
        if (!error && size <= kFileLimit) {
            if (std::FILE* file = OpenBeneath(relative, FileMode::Read, true)) {
                entry.openable = true;
                std::fclose(file);
            }
        }
    }
    return entry;
}

}  // namespace

std::optional<DirectoryEntry> FindFile(std::string_view name) {
    detail::Service();
    detail::Record(0x21, 0x4E00);
    const ResolvedName resolved = Resolve(name);
    if (resolved.outside || !resolved.exists) return std::nullopt;
    return EntryOf(resolved.path, resolved.relative);
}

std::vector<DirectoryEntry> ListDirectory(std::string_view name) {
    constexpr size_t kMaxEntries = 65536;
    detail::Service();
    detail::Record(0x21, 0x4E00);
    const ResolvedName resolved = Resolve(name);  // "" and "." are the DOS directory itself
    std::vector<DirectoryEntry> entries;
    std::error_code error;
    if (resolved.outside || !resolved.exists || !fs::is_directory(resolved.path, error)) {
        return entries;
    }
    for (fs::directory_iterator it(resolved.path, error), end;
         !error && it != end && entries.size() < kMaxEntries; it.increment(error)) {
        if (!StaysBeneath(it->path())) continue;
        const fs::path relative = resolved.relative / it->path().filename();
        DirectoryEntry entry = EntryOf(it->path(), relative);
        // Openable only under the name a program forms from the listing, the directory's and
        // the entry's joined by a backslash: a host name such as "x:blue.gif" (a drive to DOS)
        // or one holding a backslash would open another file or none.
        if (entry.openable) {
            std::string dosName = relative.generic_string();
            std::replace(dosName.begin(), dosName.end(), '/', '\\');
            const ResolvedName again = Resolve(dosName);
            entry.openable =
                again.exists && again.path.lexically_normal() == it->path().lexically_normal();
        }
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

void SeekFile(uint16_t handle, uint32_t position) {
    detail::Service();
    detail::Record(0x21, 0x4200, handle, position >> 16, position & 0xFFFF);
    OpenOrFail(handle).position = position;
}

uint32_t FileSize(uint16_t handle) {
    detail::Service();
    detail::Record(0x21, 0x4202, handle);
    return SizeOf(OpenOrFail(handle));
}

uint32_t FilePosition(uint16_t handle) {
    detail::Service();
    detail::Record(0x21, 0x4201, handle);
    return OpenOrFail(handle).position;
}

void ReadExact(uint16_t handle, void* buffer, uint32_t count) {
    detail::Service();
    detail::Record(0x21, 0x3F00, handle, count);
    OpenFileRec& rec = OpenOrFail(handle);
    const uint32_t size = SizeOf(rec);
    if (rec.position > size || count > size - rec.position) {
        RunTimeError("Input past end of file");
    }
    if (count != 0 && ReadAt(rec, buffer, count) != count) {
        RunTimeError("Input past end of file");
    }
    rec.position += count;
}

void CloseFile(uint16_t handle) {
    detail::Service();
    detail::Record(0x21, 0x3E00, handle);
    CloseRec(OpenOrFail(handle));
}

}  // namespace platform
