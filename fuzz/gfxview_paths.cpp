// The image viewer's names and options: a command line of names built from the pieces of a small
// tree (files, directories, links in and out, odd bytes, absolute paths) parsed with gfxview's
// options, then turned into its list of files. Never a crash; every file listed is one a name
// reaches, and the DOS directory it is read in is a named file's folder or a named directory (or,
// with -r, one beneath it), never a folder above.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "gfxview_files.h"
#include "gfxview_options.h"
#include "host/host.h"
#include "input.h"

namespace {

namespace fs = std::filesystem;

// <root>/run is where the run starts; <root>/outside lies beside it.
struct Layout {
    fs::path root, run;
};

void Touch(const fs::path& file) {
    std::ofstream(file, std::ios::binary) << "x";
}

// Made once: no input changes it (the viewer's names only read the tree).
const Layout& Tree() {
    static const Layout layout = [] {
        Layout l;
        l.root = fs::canonical(fuzzing::ProcessDirectory());
        l.run = l.root / "run";
        fs::create_directories(l.run / "pics" / "deep");
        fs::create_directories(l.run / "empty");
        fs::create_directories(l.root / "outside" / "sub");
        for (const char* name : {"a.gif", "B.BMP", "notes.txt", ".gif", "c d.png"}) {
            Touch(l.run / name);
        }
        Touch(l.run / "pics" / "c.png");
        Touch(l.run / "pics" / "deep" / "d.ico");
        Touch(l.root / "outside" / "secret.gif");
        Touch(l.root / "outside" / "sub" / "hidden.pcx");
        fs::create_directory_symlink("..", l.run / "pics" / "loop");
        fs::create_directory_symlink(".", l.run / "pics" / "self");
        fs::create_directory_symlink("deep", l.run / "pics" / "also");
        fs::create_directory_symlink("../../outside", l.run / "pics" / "out");
        fs::create_symlink("../a.gif", l.run / "pics" / "e.gif");
        fs::create_symlink("../../outside/secret.gif", l.run / "pics" / "esc.gif");
        fs::create_symlink("nowhere.gif", l.run / "dangling.gif");
        fs::create_directory_symlink(l.root / "outside", l.run / "abs");
        return l;
    }();
    return layout;
}

// A path built from pieces that matter to the resolver, sometimes with bytes of the input's own.
std::string Name(fuzzing::Input& in, const Layout& l) {
    static const char* const pieces[] = {
        "a.gif", "A.GIF",   "B.BMP",      "b.bmp",      "pics",    "deep",  "loop",
        "self",  "also",    "out",        "e.gif",      "esc.gif", "..",    ".",
        "",      "outside", "secret.gif", "hidden.pcx", "sub",     "empty", "notes.txt",
        ".gif",  "run",     "c d.png",    "c.png",      "d.ico",   "abs",   "dangling.gif",
    };
    std::string name;
    const uint8_t how = in.Byte();
    if (how % 8 == 0) name = l.root.string() + "/";
    if (how % 8 == 1) name = "/";
    if (how % 8 == 2) name = "~/";
    const int count = 1 + in.Byte() % 4;
    for (int i = 0; i < count; ++i) {
        if (i > 0) name += in.Byte() % 5 ? "/" : "//";
        const uint8_t pick = in.Byte();
        name += pick < 224 ? pieces[pick % std::size(pieces)] : in.Text(12);
    }
    return name;
}

// Whether `inner` is `outer` or lies beneath it (both canonical).
bool Within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Layout& l = Tree();
    static const bool machine = [&l] {
        platform::MachineConfig c;
        c.dosDirectory = l.run.string();
        c.videoMemoryKB = 256;
        c.emsPages = 0;
        c.vbeModes = platform::StandardVbeModes(256 * 1024);
        platform::ResetMachine(c);
        return true;
    }();
    (void)machine;

    // The command line: options the names meet (-r, --dir, --, --info), then the names. One input
    // in eight goes through gfxview's option parser (whose building of its options costs more
    // than the rest of the input); the others take the same words as the parser would.
    fuzzing::Input in{data, size};
    std::vector<std::string> words{"gfxview"};
    const uint8_t flags = in.Byte();
    if (flags & 1) words.push_back(flags & 2 ? "-r" : "--recursive");
    std::string dir = ".";
    if (flags & 4) {
        dir = Name(in, l);
        words.push_back("--dir");
        words.push_back(dir);
    }
    if (flags & 8) words.push_back("--info");
    if (flags & 16) words.push_back("--");
    const size_t firstName = words.size();
    while (in.More() && words.size() < 12) words.push_back(Name(in, l));
    gfxview::ViewerOptions viewer;
    if ((flags & 0xE0) == 0) {
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        host::HostOptions options;
        platform::MachineConfig config;
        gfxview::options = {};
        const int status =
            host::ParseCommandLine(static_cast<int>(words.size()), argv.data(), "gfxview", options,
                                   config, gfxview::AddViewerOptions);
        FUZZ_CHECK(status == -1 || status == 0 || status == 1);
        if (status != -1) return 0;
        viewer = gfxview::options;
        FUZZ_CHECK(!viewer.files.empty());
        // Without "--" a name of the input's own bytes may be an option itself ("-r...").
        bool optionLike = false;
        if (!(flags & 16)) {
            for (size_t i = firstName; i < words.size(); ++i) {
                optionLike = optionLike || words[i].starts_with('-');
            }
        }
        if (!optionLike) FUZZ_CHECK(viewer.recursive == ((flags & 1) != 0));
        dir = config.dosDirectory;
    } else {
        viewer.files.assign(words.begin() + static_cast<std::ptrdiff_t>(firstName), words.end());
        viewer.recursive = (flags & 1) != 0;
        if (viewer.files.empty()) return 0;
    }

    // --dir is taken from where the run starts, as a shell would; a directory outside the tree
    // (the fuzzer naming "/") would have the target list the machine's own folders.
    std::error_code error;
    const fs::path start = fs::weakly_canonical(l.run / dir, error);
    if (error || !Within(start, l.root)) return 0;
    struct Named {
        fs::path path;
        bool directory;
    };
    std::vector<Named> named;
    for (const std::string& given : viewer.files) {
        const fs::path path = fs::canonical(start / given, error);
        if (error) continue;
        const bool directory = fs::is_directory(path, error);
        if (directory && !Within(path, l.root)) return 0;
        named.push_back({path, directory});
    }

    std::vector<std::string> empty;
    const std::vector<gfxview::FileEntry> files =
        gfxview::CollectFiles(start.string(), viewer.files, viewer.recursive, empty);
    FUZZ_CHECK(files.size() + empty.size() >= viewer.files.size());
    for (const std::string& e : empty) {
        bool given = false;
        for (const std::string& g : viewer.files) given = given || g == e;
        FUZZ_CHECK(given);
    }
    for (const gfxview::FileEntry& f : files) {
        if (!f.problem.empty()) continue;
        FUZZ_CHECK(!f.dosName.empty() && f.dosName.find('/') == std::string::npos);
        const fs::path folder = fs::canonical(f.folder, error);
        FUZZ_CHECK(!error && folder == fs::path(f.folder));
        const fs::path file = fs::canonical(folder / f.dosName, error);
        FUZZ_CHECK(!error);
        // The file is a named one, or in a named directory (beneath it with -r).
        bool reached = false;
        bool folderReached = false;
        for (const Named& n : named) {
            if (!n.directory) {
                reached = reached || file == n.path;
                folderReached = folderReached || folder == n.path.parent_path();
            } else if (viewer.recursive) {
                reached = reached || (Within(file, n.path) && file != n.path);
                folderReached = folderReached || Within(folder, n.path);
            } else {
                reached = reached || file.parent_path() == n.path;
                folderReached = folderReached || folder == n.path;
            }
        }
        FUZZ_CHECK(reached);
        FUZZ_CHECK(folderReached);
    }
    platform::SetDosDirectory(l.run.string());
    return 0;
}
