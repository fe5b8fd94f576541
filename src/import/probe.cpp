// The registry of readers and the look at a file before it is drawn: the file's first bytes
// choose the row, whose own header walk (the one its reader draws with) fills the probe. Formats
// no reader takes are named by their first bytes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "import/import.h"
#include "import/internal.h"

namespace import {
namespace {

constexpr uint32_t kHeadBytes = 32;  // what a row's recognise sees

ReadOutcome lastRead;

std::vector<const ImageFormat*>& Rows() {
    static std::vector<const ImageFormat*> rows = {
        &detail::kGifFormat, &detail::kBmpFormat, &detail::kIconFormat,
        &detail::kPcxFormat, &detail::kTgaFormat,
    };
    return rows;
}

// The length of the magic is passed in because some of them hold zero bytes, where strlen would
// stop early. `have` is the number of bytes really read, so a short file never matches on the
// buffer's zero fill.
bool StartsWith(const uint8_t* bytes, uint32_t have, const char* magic, uint32_t n) {
    return have >= n && std::memcmp(bytes, magic, n) == 0;
}

// Formats no reader takes, by their first bytes.
const char* ForeignFormat(const uint8_t* b, uint32_t have) {
    if (StartsWith(b, have, "\x89PNG\r\n\x1A\n", 8)) return "PNG";
    if (StartsWith(b, have, "\xFF\xD8\xFF", 3)) return "JPEG";
    if (StartsWith(b, have, "II*\0", 4) || StartsWith(b, have, "MM\0*", 4)) return "TIFF";
    // RIFF is a container shared with other kinds of file, so the form name at byte 8 has to match
    // as well.
    if (StartsWith(b, have, "RIFF", 4) && have >= 12 && std::memcmp(b + 8, "WEBP", 4) == 0) {
        return "WebP";
    }
    if (StartsWith(b, have, "%PDF", 4)) return "PDF";
    if (StartsWith(b, have, "<svg", 4) || StartsWith(b, have, "<?xml", 5)) return "SVG or XML";
    if (have >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return "PNM";
    if (StartsWith(b, have, "qoif", 4)) return "QOI";
    if (StartsWith(b, have, "8BPS", 4)) return "PSD";
    // The four bytes before "ftyp" are the length of the box and vary, so the match starts at byte
    // 4.
    if (have >= 12 && std::memcmp(b + 4, "ftyp", 4) == 0) return "HEIF or AVIF";
    return nullptr;
}

// The name's last extension, lower case with its dot; empty without one.
std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    const size_t slash = name.find_last_of("\\/:");
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return {};
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool NamesExtension(const ImageFormat& row, const std::string& ext) {
    if (ext.empty()) return false;
    const std::string list = std::string(" ") + row.extensions + " ";
    return list.find(" " + ext + " ") != std::string::npos;
}

// The row that takes the file: the surest recognition by content (the name's extension breaking
// a tie), else, when no row recognises it and it is no other known format, the row the extension
// names.
const ImageFormat* ChooseRow(const uint8_t* head, uint32_t have, const std::string& ext,
                             const char* foreign) {
    const ImageFormat* best = nullptr;
    int bestLevel = 0;
    bool bestNamed = false;
    for (const ImageFormat* row : Rows()) {
        const int level = row->recognise != nullptr ? row->recognise(head, have) : 0;
        const bool named = NamesExtension(*row, ext);
        if (level > bestLevel || (level == bestLevel && level > 0 && named && !bestNamed)) {
            best = row;
            bestLevel = level;
            bestNamed = named;
        }
    }
    // A signature of a format no reader takes outweighs a merely plausible header.
    if (bestLevel == 2 || (best != nullptr && foreign == nullptr)) return best;
    if (foreign != nullptr) return nullptr;
    for (const ImageFormat* row : Rows()) {
        if (NamesExtension(*row, ext)) return row;
    }
    return nullptr;
}

}  // namespace

namespace detail {

void StartRead() {
    lastRead = ReadOutcome{};
}

void NoteProblem(const std::string& problem) {
    if (!lastRead.whole) return;
    lastRead.whole = false;
    lastRead.problem = problem;
}

// Nothing in the probes sets `drawable` to true: a file passes when its probe returns without
// coming here. Fields filled in earlier stay, so a refused file can still report its size and
// depth.
void Refuse(ImageProbe& probe, const std::string& reason) {
    probe.drawable = false;
    probe.reason = reason;
}

}  // namespace detail

const ReadOutcome& LastRead() {
    return lastRead;
}

void NoteReadProblem(const std::string& problem) {
    detail::NoteProblem(problem);
}

void RefuseProbe(ImageProbe& probe, const std::string& reason) {
    detail::Refuse(probe, reason);
}

void RegisterImageFormat(const ImageFormat& format) {
    std::vector<const ImageFormat*>& rows = Rows();
    for (const ImageFormat*& row : rows) {
        if (std::strcmp(row->name, format.name) == 0) {
            row = &format;
            return;
        }
    }
    rows.push_back(&format);
}

const std::vector<const ImageFormat*>& ImageFormats() {
    return Rows();
}

bool HasPictureExtension(const std::string& name) {
    const std::string ext = Extension(name);
    if (ext.size() >= name.size()) return false;  // ".gif" alone is a name without a stem
    for (const ImageFormat* row : Rows()) {
        if (NamesExtension(*row, ext)) return true;
    }
    return false;
}

ImageProbe ProbeImage(const std::string& name) {
    ImageProbe probe;
    ImageFile file = OpenImage(name);
    probe.fileSize = file.size;
    std::array<uint8_t, kHeadBytes> head{};
    const uint32_t have = ReadAt(file, 0, head.data(), kHeadBytes);
    const char* foreign = ForeignFormat(head.data(), have);
    probe.reader = ChooseRow(head.data(), have, Extension(name), foreign);
    if (have == 0) {
        if (probe.reader != nullptr) probe.format = probe.reader->name;
        probe.reader = nullptr;
        detail::Refuse(probe, "the file is empty");
    } else if (probe.reader != nullptr) {
        probe.format = probe.reader->name;
        probe.reader->probe(file, probe);
    } else if (foreign != nullptr) {
        probe.format = foreign;
        detail::Refuse(probe, std::string(foreign) + " is not supported");
    } else {
        std::string known;
        for (const ImageFormat* row : Rows())
            known += std::string(known.empty() ? "" : ", ") + row->name;
        detail::Refuse(probe, "not a picture the readers take (" + known + ")");
    }
    CloseImage(file);
    return probe;
}

void DrawImage(const ImageProbe& probe, const std::string& name, int16_t x, int16_t y) {
    detail::StartRead();
    if (probe.reader != nullptr) probe.reader->draw(name, x, y);
}

}  // namespace import
