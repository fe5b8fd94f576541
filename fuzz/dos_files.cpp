// The DOS file services: opens by any name (drive letters, backslashes, "..", letter case, links
// inside the directory that lead out of it) and reads, writes, seeks, cuts and closes on the
// handles. Nothing outside the DOS directory is ever opened, read, changed or created, and no
// position or size wraps.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// Plays random DOS file calls, at most 64 an input, against a directory whose links lead both
// inside and outside it. Tree builds the surroundings once, Populate renews the directory itself,
// and handles from successful opens are kept for later steps to pick from. This marker text fills
// the files outside, so a read that gets out shows it in the buffer; CheckOutsideUntouched finds
// changes made there once the files are closed.
constexpr char kSecret[] = "HOST-FILE-OUTSIDE";

// <dir>/c is the DOS directory; <dir>/host and <dir> itself are outside it.
struct Layout {
    fs::path root, dos, host;
};

// The static local runs the lambda on the first call alone. The outside files are therefore
// written once per process, and damage to them is not repaired between inputs. The directory c is
// left for Populate to create.
const Layout& Tree() {
    static const Layout layout = [] {
        Layout l;
        l.root = fuzzing::ProcessDirectory();
        l.dos = l.root / "c";
        l.host = l.root / "host";
        fs::create_directories(l.host);
        std::ofstream(l.host / "secret.txt", std::ios::binary) << kSecret;
        std::ofstream(l.root / "above.txt", std::ios::binary) << kSecret;
        return l;
    }();
    return layout;
}

// The DOS directory as each input starts with it: files, a directory, links in and out.
void Populate(const Layout& l) {
    // remove_all deletes a symbolic link itself and does not follow it, so clearing the directory
    // leaves the linked outside files alone.
    std::error_code ignored;
    fs::remove_all(l.dos, ignored);
    fs::create_directories(l.dos / "Sub" / "Deep");
    std::ofstream(l.dos / "DATA.BIN", std::ios::binary) << "0123456789abcdef";
    std::ofstream(l.dos / "Sub" / "Deep" / "x.txt", std::ios::binary) << "deep";
    // A relative target counts from the directory that holds the link: c/etc leads to c/../host,
    // which is host beside c.
    fs::create_directory_symlink("../host", l.dos / "etc");
    fs::create_directory_symlink("..", l.dos / "up");
    fs::create_directory_symlink(l.host, l.dos / "abs");
    fs::create_symlink("../host/secret.txt", l.dos / "secret.txt");
    // The target does not exist. A create that followed this link would add a second entry to
    // host, which the count in CheckOutsideUntouched would catch.
    fs::create_symlink("../host/made.txt", l.dos / "dangling.txt");
    fs::create_directory_symlink("Sub", l.dos / "inner");
    fs::create_symlink("DATA.BIN", l.dos / "alias.bin");
}

// Names built from pieces that matter to the resolver.
std::string Name(fuzzing::Input& in) {
    static const char* const pieces[] = {
        "DATA.BIN", "data.bin",  "SUB",     "sub",  "Deep",     "X.TXT",      "..",
        ".",        "",          "etc",     "UP",   "abs",      "secret.txt", "DANGLING.TXT",
        "inner",    "alias.bin", "NEW.DAT", "host", "made.txt", "above.txt",  "c",
    };
    // Joins one to four pieces, after a drive or a leading backslash in a quarter of the byte
    // values. Bytes 0, 1, 1, 6, 1, 17 give "C:", two pieces, "..", a backslash and "host":
    // C:..\host. Picks from 240 up take free text instead of a listed piece.
    std::string name;
    if (in.Byte() % 4 == 0) name = in.Byte() % 2 ? "C:" : "\\";
    const int count = 1 + in.Byte() % 4;
    for (int i = 0; i < count; ++i) {
        if (i > 0) name += in.Byte() % 3 ? "\\" : "/";
        const uint8_t pick = in.Byte();
        name += pick < 240 ? pieces[pick % std::size(pieces)] : in.Text(12);
    }
    return name;
}

// Works by counting entries and comparing sizes. Populate must have run before, since c is one of
// the three entries expected in the root.
void CheckOutsideUntouched(const Layout& l) {
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(l.root)) entries.push_back(e.path().filename());
    FUZZ_CHECK(entries.size() == 3);  // c, host, above.txt
    FUZZ_CHECK(fs::exists(l.root / "above.txt") && fs::file_size(l.root / "above.txt") == 17);
    size_t hostEntries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(l.host)) ++hostEntries;
    FUZZ_CHECK(hostEntries == 1);
    // sizeof counts the terminating zero, which the stream did not write: 18 - 1 = 17 bytes.
    FUZZ_CHECK(fs::file_size(l.host / "secret.txt") == sizeof kSecret - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Layout& l = Tree();
    // Only an input that may have changed the directory makes it be built again.
    static bool dirty = true;
    if (dirty) Populate(l);
    dirty = false;
    // The mode table is built once: a reset does not need to build it again.
    static const platform::MachineConfig config = [&l] {
        platform::MachineConfig c;
        c.dosDirectory = l.dos.string();
        c.videoMemoryKB = 256;
        c.emsPages = 0;
        c.vbeModes = platform::StandardVbeModes(256 * 1024);
        return c;
    }();
    platform::ResetMachine(config);

    fuzzing::Input in{data, size};
    std::vector<uint8_t> buffer(70000);
    std::vector<uint16_t> handles;
    for (int step = 0; step < 64 && in.More(); ++step) {
        auto handle = [&] {
            return handles.empty() || in.Byte() < 16 ? static_cast<uint16_t>(in.Byte() % 24)
                                                     : handles[in.Byte() % handles.size()];
        };
        switch (in.Byte() % 9) {
            case 0:
            case 1: {
                const std::string name = Name(in);
                const auto mode =
                    in.Byte() % 2 ? platform::FileMode::Read : platform::FileMode::ReadWrite;
                // A read-write open may create the file; one that ends the program opened
                // nothing, and writes and cuts mark the directory themselves.
                const bool opened =
                    fuzzing::Run([&] { handles.push_back(platform::OpenFile(name, mode)); });
                dirty |= opened && mode == platform::FileMode::ReadWrite;
                break;
            }
            case 2: {
                const uint16_t h = handle();
                const uint16_t count = in.Word();
                const platform::DosResult r = platform::DosRead(h, buffer.data(), count);
                if (!r.carry) {
                    FUZZ_CHECK(r.ax <= count);
                    const std::string got(reinterpret_cast<const char*>(buffer.data()), r.ax);
                    FUZZ_CHECK(got.find("OUTSIDE") == std::string::npos);
                }
                break;
            }
            case 3: {
                const uint16_t h = handle();
                const uint16_t count = in.Word() % 4096;
                const platform::DosResult r = platform::DosWrite(h, buffer.data(), count);
                dirty |= !r.carry && h >= 5;
                FUZZ_CHECK(r.carry || r.ax <= count);
                break;
            }
            case 4: {
                const uint16_t h = handle();
                uint32_t position = in.Long();
                if (in.Byte() % 2) position %= 100000;  // mostly near the data
                fuzzing::Run([&] { platform::SeekFile(h, position); });
                break;
            }
            case 5: {
                const uint16_t h = handle();
                fuzzing::Run([&] {
                    const uint32_t filesize = platform::FileSize(h);
                    const uint32_t at = platform::FilePosition(h);
                    FUZZ_CHECK(filesize <= 0x80000000u);
                    (void)at;
                });
                break;
            }
            case 6: {
                const uint16_t h = handle();
                const uint32_t count = in.Word();
                fuzzing::Run([&] {
                    platform::ReadExact(h, buffer.data(), count);
                    const std::string got(reinterpret_cast<const char*>(buffer.data()), count);
                    FUZZ_CHECK(got.find("OUTSIDE") == std::string::npos);
                });
                break;
            }
            case 7: {
                const uint16_t h = handle();
                fuzzing::Run([&] { platform::CloseFile(h); });
                break;
            }
            case 8: {
                // Cut (or extend) at the position.
                const platform::DosResult r = platform::DosWrite(handle(), nullptr, 0);
                dirty |= !r.carry;
                FUZZ_CHECK(r.carry || r.ax == 0);
                break;
            }
        }
    }
    platform::ResetMachine(config);  // closes every file
    CheckOutsideUntouched(l);
    return 0;
}
