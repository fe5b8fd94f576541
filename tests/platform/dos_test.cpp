// DOS and the file services: names resolved in the DOS directory ignoring case, the run-time
// errors of the file layer, reads and writes on handles, cutting a file with a 0-byte write.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Runs the file services against a real temporary directory that serves as the DOS drive, and
// checks the outcome both through the emulated handles and directly on the host. Each test gets
// its own directory and a freshly reset machine; a test that needs another root builds its tree
// first and resets again. Errors come in two forms: OpenFile, CloseFile, SeekFile, ReadExact and
// the size and position queries end the program with a run-time error, while DosRead and DosWrite
// return a carry flag with a code in ax. Handles belong to the machine, so a reset invalidates
// them.
struct DosTest : ::testing::Test {
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and process id keep tests running at the same time out of each other's
        // directories.
        dir = fs::temp_directory_path() /
              (std::string("voranth_dos_") + info->name() + "_" + std::to_string(::getpid()));
        // Process ids are reused, so an earlier run that was cut short may have left files under
        // the same name.
        fs::remove_all(dir);
        fs::create_directories(dir);
        MachineConfig config;
        config.dosDirectory = dir.string();
        SetHostHooks({});
        ResetMachine(config);
    }
    void TearDown() override {
        // Runs before the removal so that no handle still refers to a file in the directory.
        ResetMachine();  // closes what a test left open
        fs::remove_all(dir);
    }

    void Put(const std::string& relative, const std::string& bytes) {
        fs::create_directories((dir / relative).parent_path());
        // The temporary stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file closed before Put returns. An existing file is replaced.
        std::ofstream(dir / relative, std::ios::binary) << bytes;
    }
    std::string Get(const std::string& relative) {
        // Reads on the host side, independent of the emulated handles. A file that cannot be
        // opened yields an empty string, just like an empty file.
        std::ifstream in(dir / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string ReadAll(uint16_t handle) {
        std::string out(FileSize(handle), '\0');
        // Reads from the start whatever the position was, and leaves the position at the end of
        // the file.
        SeekFile(handle, 0);
        ReadExact(handle, out.data(), static_cast<uint32_t>(out.size()));
        return out;
    }
    // Runs `open`, expecting the run-time error `message`.
    template <typename F>
    void ExpectRunTimeError(F open, const std::string& message) {
        ::testing::internal::CaptureStderr();
        // Stays -1 if the call returns normally, so a missing error fails the status check below.
        int status = -1;
        try {
            open();
        } catch (const ProgramEnd& end) {
            status = end.status;
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << message;
        // A substring match, so other text may surround the message.
        EXPECT_NE(err.find(message), std::string::npos) << "stderr: " << err;
    }

    fs::path dir;
};

// The sandbox cases, run through the kernel's openat2 guard (where there is one) and through the
// walk that stands in for it where the kernel or the build lacks it: both keep the same rules.
struct DosSandboxTest : DosTest, ::testing::WithParamInterface<bool> {
    void SetUp() override {
        DosTest::SetUp();
        detail::UseKernelFileGuard(GetParam());
    }
    void TearDown() override {
        detail::UseKernelFileGuard(true);
        DosTest::TearDown();
    }
};
INSTANTIATE_TEST_SUITE_P(Guard, DosSandboxTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Kernel" : "Walk"; });

TEST_F(DosTest, NamesMatchIgnoringCaseWithBackslashesAndDrive) {
    Put("Sub/Deep/Data.BIN", "deep");
    Put("blue.bmp", "picture");
    struct Case {
        const char* name;
        const char* content;
    } cases[] = {
        {"blue.bmp", "picture"},           {"BLUE.BMP", "picture"},
        {"C:BLUE.BMP", "picture"},         {"c:\\Blue.Bmp", "picture"},
        {"sub\\deep\\data.bin", "deep"},   {"SUB/DEEP/DATA.BIN", "deep"},
        {"\\Sub\\Deep\\Data.BIN", "deep"}, {"sub\\.\\DEEP\\..\\deep\\data.bin", "deep"},
    };
    for (const Case& c : cases) {
        // Read/write matters here because it creates a missing file: a failed match would leave a
        // second file behind instead of an error.
        for (FileMode mode : {FileMode::Read, FileMode::ReadWrite}) {
            SCOPED_TRACE(::testing::Message() << c.name << (mode == FileMode::Read ? " r" : " rw"));
            const uint16_t handle = OpenFile(c.name, mode);
            // The numbers below 5 are the standard DOS handles.
            EXPECT_GE(handle, 5);
            EXPECT_EQ(ReadAll(handle), c.content);
            // Needed for the loop to finish: 8 names in 2 modes make 16 opens, one more than the
            // 15 files that can be open together.
            CloseFile(handle);
        }
    }
    // Opening for read/write found the existing files and created none beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(DosTest, FailuresAreRunTimeErrorsNamingTheFile) {
    Put("Sub/file.txt", "x");
    struct Case {
        const char* name;
        FileMode mode;
        // A missing last part is "File not found", a missing or unusable directory on the way is
        // "Path not found", and a directory opened as a file is "File access denied". The name
        // appears as the caller spelled it. Read/write on a missing last part would create the
        // file, so those cases fail for other reasons.
        const char* message;
    } cases[] = {
        {"NOPE.GIF", FileMode::Read, "File not found: NOPE.GIF"},
        {"sub\\missing.gif", FileMode::Read, "File not found: sub\\missing.gif"},
        {"NODIR\\X.BMP", FileMode::Read, "Path not found: NODIR\\X.BMP"},
        {"NODIR\\X.BMP", FileMode::ReadWrite, "Path not found: NODIR\\X.BMP"},
        {"sub\\file.txt\\x", FileMode::ReadWrite, "Path not found: sub\\file.txt\\x"},
        {"..\\outside.txt", FileMode::ReadWrite, "Path not found: ..\\outside.txt"},
        {"SUB", FileMode::Read, "File access denied: SUB"},
        {"sub\\", FileMode::ReadWrite, "File access denied: sub\\"},
    };
    for (const Case& c : cases) {
        ExpectRunTimeError([&c] { OpenFile(c.name, c.mode); }, c.message);
    }
    // A refused open must leave nothing behind, neither a directory nor a file.
    EXPECT_FALSE(fs::exists(dir / "NODIR"));
    EXPECT_FALSE(fs::exists(dir.parent_path() / "outside.txt"));
}

// The DOS directory is the root of the drive: ".." below it fails, however --dir spells it.
TEST_P(DosSandboxTest, DotDotNeverLeavesTheDosDirectory) {
    Put("inner/sub/data.txt", "inside");
    const std::string inner = (dir / "inner").string();
    for (const std::string& spelling : {inner, inner + "/", inner + "//", inner + "/."}) {
        SCOPED_TRACE(spelling);
        MachineConfig config;
        config.dosDirectory = spelling;
        ResetMachine(config);
        const uint16_t h = OpenFile("SUB\\..\\sub\\DATA.TXT", FileMode::Read);
        EXPECT_EQ(ReadAll(h), "inside");
        CloseFile(h);
        for (const std::string name :
             {"..\\outside.txt", "sub\\..\\..\\outside.txt", "sub\\..\\..\\inner\\sub\\data.txt"}) {
            ExpectRunTimeError([&name] { OpenFile(name, FileMode::ReadWrite); },
                               "Path not found: " + name);
        }
        EXPECT_FALSE(fs::exists(dir / "outside.txt"));
    }
}

// Another folder made the DOS directory: names are looked up there from then on, a file opened
// before stays readable, and ".." still stops at the new directory.
TEST_F(DosTest, SetDosDirectoryMovesTheRootWithoutWideningIt) {
    Put("a/one.txt", "first");
    Put("b/two.txt", "second");
    SetDosDirectory((dir / "a").string());
    const uint16_t one = OpenFile("ONE.TXT", FileMode::Read);
    SetDosDirectory((dir / "b").string());
    EXPECT_EQ(Config().dosDirectory, (dir / "b").string());
    EXPECT_EQ(ReadAll(one), "first") << "a file open before the change";
    CloseFile(one);
    const uint16_t two = OpenFile("two.txt", FileMode::Read);
    EXPECT_EQ(ReadAll(two), "second");
    CloseFile(two);
    EXPECT_FALSE(FindFile("one.txt").has_value());
    ExpectRunTimeError([] { OpenFile("..\\a\\one.txt", FileMode::Read); },
                       "Path not found: ..\\a\\one.txt");
}

// Symbolic links in the DOS directory are followed only while they lead beneath it: a link out
// of it (to a directory, to a file, dangling, relative or absolute) neither reads nor creates a
// host file; relative links that stay inside work.
TEST_P(DosSandboxTest, LinksNeverLeadOutOfTheDosDirectory) {
    const fs::path root = dir / "c", host = dir / "host";
    Put("c/sub/data.txt", "inside");
    Put("host/secret.txt", "host file");
    fs::create_directory_symlink("../host", root / "etc");
    fs::create_directory_symlink(host, root / "abshost");
    fs::create_directory_symlink("..", root / "up");
    fs::create_symlink("../host/secret.txt", root / "secret.txt");
    fs::create_symlink("../host/new.txt", root / "new.txt");
    fs::create_directory_symlink("sub", root / "inner");
    fs::create_directory_symlink(root / "sub", root / "abs");
    fs::create_symlink("sub/data.txt", root / "alias.txt");
    MachineConfig config;
    config.dosDirectory = root.string();
    ResetMachine(config);

    struct Case {
        const char* name;
        FileMode mode;
        const char* message;
    } refused[] = {
        {"ETC\\SECRET.TXT", FileMode::Read, "Path not found: ETC\\SECRET.TXT"},
        {"etc\\made.txt", FileMode::ReadWrite, "Path not found: etc\\made.txt"},
        {"ABSHOST\\SECRET.TXT", FileMode::ReadWrite, "Path not found: ABSHOST\\SECRET.TXT"},
        {"UP\\HOST\\SECRET.TXT", FileMode::Read, "Path not found: UP\\HOST\\SECRET.TXT"},
        {"SECRET.TXT", FileMode::Read, "File access denied: SECRET.TXT"},
        {"secret.txt", FileMode::ReadWrite, "File access denied: secret.txt"},
        {"NEW.TXT", FileMode::ReadWrite, "File access denied: NEW.TXT"},
        {"etc", FileMode::Read, "File access denied: etc"},
        // The kernel's guard refuses every absolute link, also one that stays inside.
        {"abs\\data.txt", FileMode::Read, "File access denied: abs\\data.txt"},
    };
    for (const Case& c : refused) {
        ExpectRunTimeError([&c] { OpenFile(c.name, c.mode); }, c.message);
    }
    EXPECT_FALSE(fs::exists(host / "made.txt"));
    EXPECT_FALSE(fs::exists(host / "new.txt"));
    EXPECT_EQ(Get("host/secret.txt"), "host file");

    // Links that stay inside work like the names they lead to.
    for (const char* name : {"INNER\\DATA.TXT", "ALIAS.TXT"}) {
        SCOPED_TRACE(name);
        const uint16_t h = OpenFile(name, FileMode::ReadWrite);
        EXPECT_EQ(ReadAll(h), "inside");
        CloseFile(h);
    }
}

// Looking names up and listing directories: name order, the same rules as OpenFile for case
// and links, never a run-time error; what OpenFile would refuse is not openable.
TEST_P(DosSandboxTest, FindFileAndListDirectoryKeepToTheDosDirectory) {
    const fs::path root = dir / "c";
    Put("c/b.gif", "12345");
    Put("c/A.BMP", "1");
    Put("c/sub/x.pcx", "");
    Put("host/secret.gif", "host file");
    fs::create_symlink("../host/secret.gif", root / "secret.gif");
    fs::create_directory_symlink("../host", root / "out");
    fs::create_symlink(root / "b.gif", root / "abs.gif");  // absolute: the kernel's guard refuses
    fs::create_symlink("b.gif", root / "same.gif");
    MachineConfig config;
    config.dosDirectory = root.string();
    ResetMachine(config);

    std::string listed;
    for (const DirectoryEntry& e : ListDirectory("")) {
        listed += e.name + (e.directory ? "/" : "") + (e.openable ? "" : "!") + " ";
    }
    EXPECT_EQ(listed, "A.BMP abs.gif! b.gif same.gif sub/! ");
    EXPECT_EQ(ListDirectory(".").size(), 5u);
    ASSERT_EQ(ListDirectory("SUB").size(), 1u);
    EXPECT_EQ(ListDirectory("SUB")[0].name, "x.pcx");
    for (const char* none : {"out", "b.gif", "missing", "..", "sub\\..\\.."}) {
        EXPECT_TRUE(ListDirectory(none).empty()) << none;
    }

    const std::optional<DirectoryEntry> b = FindFile("C:B.GIF");
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->name, "b.gif");
    EXPECT_EQ(b->size, 5u);
    EXPECT_TRUE(b->openable);
    EXPECT_FALSE(b->directory);
    const std::optional<DirectoryEntry> sub = FindFile("sub");
    ASSERT_TRUE(sub.has_value());
    EXPECT_TRUE(sub->directory);
    EXPECT_FALSE(sub->openable);
    ASSERT_TRUE(FindFile("abs.gif").has_value());
    EXPECT_FALSE(FindFile("abs.gif")->openable) << "OpenFile refuses an absolute link";
    for (const char* none : {"secret.gif", "out\\secret.gif", "missing.gif", "..\\host"}) {
        EXPECT_FALSE(FindFile(none).has_value()) << none;
    }
}

// The walk on its own, with names that Resolve never hands it (it must hold also when a link
// changes between Resolve's look and the open): no way out through "..", absolute or relative
// links or link loops, while links that stay beneath work, also one that climbs back up.
TEST_F(DosTest, WalkKeepsBeneathItsRoot) {
    const fs::path root = dir / "c";
    Put("c/sub/data.txt", "inside");
    Put("host/secret.txt", "host file");
    fs::create_directory_symlink("..", root / "up");
    fs::create_directory_symlink("..", root / "sub" / "back");
    fs::create_directory_symlink("../host", root / "out");
    fs::create_directory_symlink(root / "sub", root / "abs");
    fs::create_symlink("../host/new.txt", root / "new.txt");
    fs::create_symlink("loop2", root / "loop1");
    fs::create_symlink("loop1", root / "loop2");
    fs::create_symlink("sub/back/sub/data.txt", root / "alias.txt");
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(rootFd, 0);

    struct Case {
        const char* name;
        int flags;
        int error;  // 0: opens and reads "inside"
    } cases[] = {
        {"sub/data.txt", O_RDONLY, 0},
        {"sub/back/sub/./data.txt", O_RDONLY, 0},
        {"alias.txt", O_RDWR, 0},
        {"sub/../sub/data.txt", O_RDONLY, 0},
        {"../host/secret.txt", O_RDONLY, EXDEV},
        {"sub/../../host/secret.txt", O_RDONLY, EXDEV},
        {"up/host/secret.txt", O_RDONLY, EXDEV},
        {"sub/back/up/host/secret.txt", O_RDONLY, EXDEV},
        {"out/secret.txt", O_RDONLY, EXDEV},
        {"out/made.txt", O_RDWR | O_CREAT, EXDEV},
        {"new.txt", O_RDWR | O_CREAT, EXDEV},
        {"abs/data.txt", O_RDONLY, EXDEV},
        {"/etc/passwd", O_RDONLY, EXDEV},
        {"loop1", O_RDONLY, ELOOP},
        {"missing/data.txt", O_RDONLY, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        const int fd = detail::OpenWalking(rootFd, c.name, c.flags, 0666);
        if (c.error != 0) {
            EXPECT_LT(fd, 0);
            EXPECT_EQ(errno, c.error);
            if (fd >= 0) ::close(fd);
            continue;
        }
        ASSERT_GE(fd, 0) << std::strerror(errno);
        char bytes[16] = {};
        EXPECT_EQ(::read(fd, bytes, sizeof bytes), 6);
        EXPECT_STREQ(bytes, "inside");
        ::close(fd);
    }
    ::close(rootFd);
    EXPECT_FALSE(fs::exists(dir / "host" / "made.txt"));
    EXPECT_FALSE(fs::exists(dir / "host" / "new.txt"));
}

// A DOS name ends at its first NUL: nothing after it is looked at, so "..\0" is "..", which
// stops at the DOS directory, and "b.gif\0junk" is b.gif.
TEST_F(DosTest, NamesEndAtTheirFirstNul) {
    using namespace std::string_literals;
    const fs::path root = dir / "c";
    Put("c/b.gif", "12345");
    Put("c/sub/x.pcx", "");
    Put("outside.txt", "host file");
    MachineConfig config;
    config.dosDirectory = root.string();
    ResetMachine(config);

    const auto listing = [](std::string_view name) {
        std::string listed;
        for (const DirectoryEntry& e : ListDirectory(name)) {
            listed += e.name + (e.directory ? "/ " : " ");
        }
        return listed;
    };
    struct Case {
        std::string name;
        std::string listed;  // what ListDirectory gives
        const char* found;   // the name of what FindFile finds, or null
    } cases[] = {
        {"..\0"s, "", nullptr},
        {"..\0\\c"s, "", nullptr},
        {"..\0\\outside.txt"s, "", nullptr},
        {"sub\\..\\..\0"s, "", nullptr},
        {"\0"s, "b.gif sub/ ", "c"},
        {"sub\0\\.."s, "x.pcx ", "sub"},
        {"b.gif\0.exe"s, "", "b.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.name));
        EXPECT_EQ(listing(c.name), c.listed);
        const std::optional<DirectoryEntry> found = FindFile(c.name);
        ASSERT_EQ(found.has_value(), c.found != nullptr);
        if (found) {
            EXPECT_EQ(found->name, c.found);
        }
    }

    const uint16_t h = OpenFile("b.gif\0junk"s, FileMode::Read);
    EXPECT_EQ(ReadAll(h), "12345");
    CloseFile(h);
    ExpectRunTimeError([] { OpenFile("..\0\\outside.txt"s, FileMode::ReadWrite); },
                       "Path not found: ..");
    EXPECT_EQ(Get("outside.txt"), "host file");
}

// Listing and opening agree: an entry is openable exactly when the name a program forms from
// the listing (directory, backslash, entry) opens that entry. At the top, "x:blue.gif" is drive
// x's blue.gif to DOS, and a host name holding a backslash is a path.
TEST_F(DosTest, ListedNamesOpenAsThemselves) {
    Put("c/blue.gif", "blue");
    Put("c/x:blue.gif", "x-blue");
    Put("c/a/b.gif", "inner");
    Put("c/a\\b.gif", "backslash");
    Put("c/sub/blue.gif", "sub blue");
    Put("c/sub/x:blue.gif", "sub x-blue");
    MachineConfig config;
    config.dosDirectory = (dir / "c").string();
    ResetMachine(config);

    struct Case {
        const char* directory;
        const char* listed;
    } cases[] = {
        {"", "a/! a\\b.gif! blue.gif sub/! x:blue.gif! "},
        {"sub", "blue.gif x:blue.gif "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        std::string listed;
        for (const DirectoryEntry& e : ListDirectory(c.directory)) {
            listed += e.name + (e.directory ? "/" : "") + (e.openable ? "" : "!") + " ";
            if (!e.openable) continue;
            const std::string dosName =
                *c.directory ? std::string(c.directory) + "\\" + e.name : e.name;
            const uint16_t h = OpenFile(dosName, FileMode::Read);
            EXPECT_EQ(ReadAll(h), Get((fs::path("c") / c.directory / e.name).string())) << dosName;
            CloseFile(h);
        }
        EXPECT_EQ(listed, c.listed);
    }
    // What FindFile finds is named as what OpenFile opens.
    const std::optional<DirectoryEntry> found = FindFile("x:blue.gif");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, "blue.gif");
    EXPECT_EQ(found->size, 4u);
}

// The emulated disk holds files of up to 2 GB: a sparse host file of exactly that size opens and
// is listed as openable, one byte more is refused by both.
TEST_F(DosTest, FilesUpToTwoGigabytesOpen) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "the build for node keeps its files in memory, with no room for 2 GB";
#endif
    struct Case {
        uintmax_t size;
        bool opens;
    } cases[] = {{0x7FFFFFFFu, true}, {0x80000000u, true}, {0x80000001u, false}};
    Put("large.dat", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        fs::resize_file(dir / "large.dat", 0);
        fs::resize_file(dir / "large.dat", c.size);
        const std::optional<DirectoryEntry> found = FindFile("LARGE.DAT");
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->size, c.size);
        EXPECT_EQ(found->openable, c.opens);
        ASSERT_EQ(ListDirectory("").size(), 1u);
        EXPECT_EQ(ListDirectory("")[0].openable, c.opens);
        if (c.opens) {
            const uint16_t h = OpenFile("LARGE.DAT", FileMode::Read);
            EXPECT_EQ(FileSize(h), c.size);
            CloseFile(h);
        } else {
            ExpectRunTimeError([] { OpenFile("LARGE.DAT", FileMode::Read); },
                               "File access denied: LARGE.DAT");
        }
    }
}

// Positions near 4 GB never wrap the file size, and a write stops at the 2 GB the emulated disk
// holds, as on a full disk: fewer bytes than asked, no carry.
TEST_F(DosTest, WritesStopAtTheDiskLimitAndNothingWraps) {
    const uint16_t h = OpenFile("big.dat", FileMode::ReadWrite);
    const std::string bytes(32, 'x');
    struct Case {
        uint32_t position;
        // The limit is 0x80000000, so from 0x7FFFFFF0 only 16 of the 32 bytes fit. From 0xFFFFFFF0
        // the 32-bit sum wraps to 0x10, which a plain comparison of the end with the limit would
        // accept.
        uint16_t written;
    } cases[] = {{0xFFFFFFF0u, 0}, {0x80000000u, 0}, {0x7FFFFFF0u, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.position);
        SeekFile(h, c.position);
        const DosResult r = DosWrite(h, bytes.data(), 32);
        EXPECT_FALSE(r.carry);
        EXPECT_EQ(r.ax, c.written);
        // The position advances by the bytes written, not by the bytes asked for.
        EXPECT_EQ(FilePosition(h), c.position + c.written);
    }
    EXPECT_EQ(FileSize(h), 0x80000000u);
    EXPECT_EQ(fs::file_size(dir / "big.dat"), 0x80000000u);
    // Cutting at a position past the limit fails; cutting below it works.
    SeekFile(h, 0xFFFFFFF0u);
    // With a count of 0 no data is needed, so the buffer may be null.
    EXPECT_TRUE(DosWrite(h, nullptr, 0).carry);
    char buffer[32];
    // Reading beyond the end is no error: it returns 0 bytes without carry and leaves the position
    // alone.
    const DosResult read = DosRead(h, buffer, 32);
    EXPECT_FALSE(read.carry);
    EXPECT_EQ(read.ax, 0);
    EXPECT_EQ(FilePosition(h), 0xFFFFFFF0u);
    SeekFile(h, 5);
    EXPECT_FALSE(DosWrite(h, nullptr, 0).carry);
    EXPECT_EQ(FileSize(h), 5u);
    CloseFile(h);
}

TEST_F(DosTest, ReadWriteCreatesMissingFileAndKeepsExistingOne) {
    Put("keep.dat", "0123456789");
    const uint16_t created = OpenFile("NEW.DAT", FileMode::ReadWrite);
    EXPECT_EQ(FileSize(created), 0u);
    ASSERT_TRUE(fs::exists(dir / "NEW.DAT")) << "created under the name as given";
    const uint16_t kept = OpenFile("KEEP.DAT", FileMode::ReadWrite);
    // Both files are open at once, so they need separate handles.
    EXPECT_NE(kept, created);
    EXPECT_EQ(FileSize(kept), 10u) << "not truncated";
    SeekFile(kept, 4);
    const DosResult w = DosWrite(kept, "ab", 2);
    EXPECT_FALSE(w.carry);
    EXPECT_EQ(w.ax, 2);
    EXPECT_EQ(FilePosition(kept), 6u);
    CloseFile(kept);
    CloseFile(created);
    // Only the two bytes at the position are replaced; the rest of the file keeps its place.
    EXPECT_EQ(Get("keep.dat"), "0123ab6789");
}

TEST_F(DosTest, ReadsAndWritesAtThePosition) {
    Put("data", "abcdefgh");
    const uint16_t h = OpenFile("DATA", FileMode::ReadWrite);
    char buffer[16] = {};
    DosResult r = DosRead(h, buffer, 5);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 5);
    EXPECT_EQ(std::string(buffer, 5), "abcde");
    r = DosRead(h, buffer, 16);  // only three are left
    EXPECT_EQ(r.ax, 3);
    EXPECT_EQ(std::string(buffer, 3), "fgh");
    EXPECT_EQ(DosRead(h, buffer, 16).ax, 0) << "at the end";
    EXPECT_EQ(FilePosition(h), 8u);

    // A write of 0 bytes cuts the file at the position; past the end it extends it.
    SeekFile(h, 3);
    r = DosWrite(h, buffer, 0);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(FileSize(h), 3u);
    // Read on the host while the handle is still open, so the cut must already have reached the
    // file.
    EXPECT_EQ(Get("data"), "abc");
    SeekFile(h, 6);
    DosWrite(h, buffer, 0);
    EXPECT_EQ(FileSize(h), 6u);
    // The explicit length is needed because a plain literal would end at its first zero byte. The
    // bytes gained by extending read as zeros.
    EXPECT_EQ(Get("data"), std::string("abc\0\0\0", 6));
    CloseFile(h);
}

// Two handles on one file: what one writes or cuts, the other reads and measures at once, also
// after it has read the same bytes before.
TEST_F(DosTest, HandlesOfOneFileSeeEachOthersWrites) {
    Put("shared", "abcdefgh");
    const uint16_t reader = OpenFile("SHARED", FileMode::Read);
    const uint16_t writer = OpenFile("SHARED", FileMode::ReadWrite);
    char buffer[16] = {};
    ReadExact(reader, buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    SeekFile(writer, 2);
    DosWrite(writer, "XYZ", 3);
    EXPECT_EQ(DosRead(reader, buffer, 4).ax, 4);
    EXPECT_EQ(std::string(buffer, 4), "Zfgh") << "the bytes after the reader's position";
    SeekFile(reader, 0);
    ReadExact(reader, buffer, 8);
    EXPECT_EQ(std::string(buffer, 8), "abXYZfgh");
    SeekFile(writer, 10);
    DosWrite(writer, "!", 1);
    EXPECT_EQ(FileSize(reader), 11u);
    SeekFile(writer, 3);
    DosWrite(writer, nullptr, 0);
    EXPECT_EQ(FileSize(reader), 3u);
    SeekFile(reader, 0);
    ExpectRunTimeError([&] { ReadExact(reader, buffer, 4); }, "Input past end of file");
    CloseFile(writer);
    CloseFile(reader);
}

TEST_F(DosTest, HandleErrorsSetCarry) {
    Put("ro", "x");
    const uint16_t readOnly = OpenFile("ro", FileMode::Read);
    char byte = 0;
    struct Case {
        const char* what;
        DosResult result;
        // The DOS error code returned in ax: 6 is an invalid handle and 5 is access denied.
        uint16_t error;
    } cases[] = {
        {"read of a handle never opened", DosRead(12, &byte, 1), 6},
        {"write of a handle never opened", DosWrite(12, &byte, 1), 6},
        {"read beyond the handle table", DosRead(400, &byte, 1), 6},
        {"write to a file opened for reading", DosWrite(readOnly, "y", 1), 5},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.result.carry) << c.what;
        EXPECT_EQ(c.result.ax, c.error) << c.what;
    }
    EXPECT_EQ(Get("ro"), "x");
    CloseFile(readOnly);
    EXPECT_TRUE(DosRead(readOnly, &byte, 1).carry) << "closed";

    const auto notOpen = "File not open";
    ExpectRunTimeError([&] { CloseFile(readOnly); }, notOpen);
    ExpectRunTimeError([&] { SeekFile(readOnly, 0); }, notOpen);
    ExpectRunTimeError([&] { FileSize(readOnly); }, notOpen);
    // Handle 3 is below the first file handle and was never opened by OpenFile, so it counts as
    // not open here.
    ExpectRunTimeError([&] { FilePosition(3); }, notOpen);
    ExpectRunTimeError([&] { ReadExact(readOnly, &byte, 1); }, notOpen);
}

TEST_F(DosTest, ReadExactStopsAtTheEndOfFile) {
    Put("gif", "GIF89a");
    const uint16_t h = OpenFile("gif", FileMode::Read);
    char buffer[8] = {};
    ReadExact(h, buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "GIF8");
    ReadExact(h, buffer, 2);  // exactly up to the end
    EXPECT_EQ(std::string(buffer, 2), "9a");
    // Asking for 0 bytes at the very end is not an error.
    ReadExact(h, buffer, 0);
    ExpectRunTimeError([&] { ReadExact(h, buffer, 1); }, "Input past end of file");
    SeekFile(h, 3);
    // From position 3 only 3 of the 4 bytes exist. DosRead would return a short count here;
    // ReadExact ends the program instead.
    ExpectRunTimeError([&] { ReadExact(h, buffer, 4); }, "Input past end of file");
    // Seeking past the end succeeds; the error comes with the read that follows.
    SeekFile(h, 100);
    ExpectRunTimeError([&] { ReadExact(h, buffer, 1); }, "Input past end of file");
}

TEST_F(DosTest, OpenFilesRunOutAndResetClosesThem) {
    Put("f", "1");
    std::vector<uint16_t> handles;
    // Handles 5 to 19 are available to files, which makes 15.
    for (int i = 0; i < 15; ++i) handles.push_back(OpenFile("f", FileMode::Read));
    EXPECT_EQ(handles.front(), 5);
    EXPECT_EQ(handles.back(), 19);
    ExpectRunTimeError([] { OpenFile("f", FileMode::Read); }, "Too many open files");
    // Frees handle 8 in the middle of the range, so the next open shows that the lowest free
    // number is reused.
    CloseFile(handles[3]);
    EXPECT_EQ(OpenFile("f", FileMode::Read), handles[3]) << "the lowest free handle";

    MachineConfig config;
    config.dosDirectory = dir.string();
    ResetMachine(config);
    char byte = 0;
    // Handle 5 was still open before the reset, so the carry shows that the reset closed it.
    EXPECT_TRUE(DosRead(handles[0], &byte, 1).carry);
    EXPECT_EQ(OpenFile("f", FileMode::Read), 5);
}

TEST_F(DosTest, StandardOutputHandles) {
    ::testing::internal::CaptureStdout();
    // Handles 1 and 2 accept writes without an OpenFile and go to the host's standard output and
    // standard error.
    const DosResult r = DosWrite(1, "hello", 5);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "hello");
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 5);
    ::testing::internal::CaptureStderr();
    DosWrite(2, "oops", 4);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "oops");
}

}  // namespace
}  // namespace platform
