#pragma once
// The names a user gives the image viewer (files and directories by any path), turned into the
// list of files it shows.

#include <string>
#include <vector>

namespace gfxview {

// A file in the list, as the user named it and as DOS names it.
struct FileEntry {
    std::string shown;    // as given, or the directory's name joined to the entry's
    std::string folder;   // the host folder that is the DOS directory while the file is shown
    std::string dosName;  // the file's name in that folder
    std::string problem;  // why it cannot be opened at all, empty when it can
};

// The files the names reach, in the order given (by any path; a relative one from
// `startFolder`), each directory expanded to its pictures in name order (with those of its
// subdirectories in their place when `recursive`; a link leading out of a directory is not
// followed). A name that cannot be opened is kept with its problem; a directory without
// pictures adds its name to `empty` instead. A file's folder is the one it lies in, so that
// the DOS layer reaches it and its neighbours, nothing above.
std::vector<FileEntry> CollectFiles(const std::string& startFolder,
                                    const std::vector<std::string>& names, bool recursive,
                                    std::vector<std::string>& empty);

}  // namespace gfxview
