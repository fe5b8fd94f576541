// The names a user gives the image viewer, turned into the files it shows: each file with the
// host folder that is the DOS directory while it is read.

#include "gfxview_files.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "import/import.h"
#include "platform/platform.h"

namespace gfxview {
namespace {

namespace fs = std::filesystem;

bool IsPictureName(const std::string& name) {
    return import::HasPictureExtension(name);
}

std::string Unopenable(const platform::DirectoryEntry& entry) {
    return entry.size > 0x80000000u ? "larger than the DOS disk takes (2 GB)"
                                    : "File access denied";
}

// Checks the entry's name in its folder as DOS sees it.
void CheckEntry(FileEntry& entry) {
    platform::SetDosDirectory(entry.folder);
    const std::optional<platform::DirectoryEntry> found = platform::FindFile(entry.dosName);
    if (!found || found->directory) {
        entry.problem = "File not found";
    } else if (!found->openable) {
        entry.problem = Unopenable(*found);
    }
}

// The pictures of a directory in name order, with those of its subdirectories in their place
// when `recursive`; a folder met again through a link is not entered twice.
void AddDirectory(const std::string& shown, const fs::path& folder, bool recursive,
                  std::set<fs::path>& entered, std::vector<FileEntry>& list) {
    if (!entered.insert(folder).second) return;
    platform::SetDosDirectory(folder.string());
    for (const platform::DirectoryEntry& e : platform::ListDirectory("")) {
        const std::string inside = (fs::path(shown) / e.name).string();
        if (e.directory) {
            std::error_code error;
            const fs::path sub = fs::canonical(folder / e.name, error);
            if (recursive && !error) AddDirectory(inside, sub, recursive, entered, list);
            platform::SetDosDirectory(folder.string());
            continue;
        }
        if (!IsPictureName(e.name)) continue;
        FileEntry entry;
        entry.shown = inside;
        entry.folder = folder.string();
        entry.dosName = e.name;
        if (!e.openable) entry.problem = Unopenable(e);
        list.push_back(entry);
    }
}

}  // namespace

std::vector<FileEntry> CollectFiles(const std::string& startFolder,
                                    const std::vector<std::string>& names, bool recursive,
                                    std::vector<std::string>& empty) {
    std::vector<FileEntry> list;
    const fs::path start = startFolder;
    for (const std::string& given : names) {
        FileEntry entry;
        entry.shown = given;
        std::error_code error;
        const fs::path path = fs::canonical(start / given, error);
        if (error) {
            entry.problem =
                error == std::errc::no_such_file_or_directory ? "File not found" : error.message();
            list.push_back(entry);
            continue;
        }
        if (fs::is_directory(path, error)) {
            std::set<fs::path> entered;
            const size_t before = list.size();
            AddDirectory(given, path, recursive, entered, list);
            if (list.size() == before) empty.push_back(given);
            continue;
        }
        entry.folder = path.parent_path().string();
        entry.dosName = path.filename().string();
        CheckEntry(entry);
        list.push_back(entry);
    }
    return list;
}

}  // namespace gfxview
