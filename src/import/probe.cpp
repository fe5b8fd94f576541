// A look at a file's header before a reader is called: what the file is, the size and depth of
// the image the reader would draw, and, for a file the readers do not take, why not. The tests
// here follow the readers' own, so that a file the probe passes is one a reader draws.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "import/import.h"
#include "import/internal.h"

namespace import {
namespace {

using detail::Dword;
using detail::ImageFile;
using detail::ReadAt;
using detail::Word;

constexpr int32_t kMaxSide = 32767;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, const char* end) {
    const size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

bool StartsWith(const uint8_t* bytes, uint32_t have, const char* magic, uint32_t n) {
    return have >= n && std::memcmp(bytes, magic, n) == 0;
}

// Formats no reader takes, by their first bytes.
const char* ForeignFormat(const uint8_t* b, uint32_t have) {
    if (StartsWith(b, have, "\x89PNG\r\n\x1A\n", 8)) return "PNG";
    if (StartsWith(b, have, "\xFF\xD8\xFF", 3)) return "JPEG";
    if (StartsWith(b, have, "II*\0", 4) || StartsWith(b, have, "MM\0*", 4)) return "TIFF";
    if (StartsWith(b, have, "RIFF", 4) && have >= 12 && std::memcmp(b + 8, "WEBP", 4) == 0) {
        return "WebP";
    }
    if (StartsWith(b, have, "%PDF", 4)) return "PDF";
    if (StartsWith(b, have, "<svg", 4) || StartsWith(b, have, "<?xml", 5)) return "SVG or XML";
    if (have >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return "PNM";
    if (StartsWith(b, have, "qoif", 4)) return "QOI";
    if (StartsWith(b, have, "8BPS", 4)) return "PSD";
    if (have >= 12 && std::memcmp(b + 4, "ftyp", 4) == 0) return "HEIF or AVIF";
    return nullptr;
}

void Refuse(ImageProbe& probe, const std::string& reason) {
    probe.drawable = false;
    probe.reason = reason;
}

std::string DepthName(const ImageProbe& probe) {
    return std::to_string(probe.bits) + "-bit " + probe.format;
}

// Whether the colour table an image is drawn with lies in the file: it follows the info header
// at `infoAt`, at the header's own size (in 64 bits, so that a size near 2^32 lies past the end),
// and holds the entries the header says it uses (all of them when it says none or too many).
// A BMP's 1-bit table is not needed; an icon's is, as its rows follow it.
bool TableInFile(const ImageFile& file, const uint8_t* info, uint64_t infoAt, int32_t bits,
                 bool icon) {
    if (bits != 8 && bits != 4 && !(icon && bits == 1)) return true;
    const uint32_t entries = bits == 8 ? 256 : bits == 4 ? 16 : 2;
    const uint32_t used = Dword(info + 32);
    const uint32_t present = used >= 1 && used < entries ? used : entries;
    const uint64_t tableAt = infoAt + std::max<uint32_t>(Dword(info), 40);
    return tableAt + 4 * uint64_t{present} <= file.size;
}

void ProbeBmp(const ImageFile& file, ImageProbe& probe) {
    std::array<uint8_t, 54> h{};
    ReadAt(file, 0, h.data(), static_cast<uint32_t>(h.size()));
    probe.format = "BMP";
    const uint8_t* info = h.data() + 14;
    probe.width = static_cast<int32_t>(Dword(info + 4));
    const auto height = static_cast<int32_t>(Dword(info + 8));
    probe.height = height == INT32_MIN ? INT32_MAX : std::abs(height);
    probe.bits = Word(info + 14);
    probe.colours = probe.bits <= 8 ? 1u << probe.bits : 0;
    const uint32_t compression = Dword(info + 16);
    if (Word(h.data()) != 0x4D42) return Refuse(probe, "not a BMP file (no \"BM\" at its start)");
    if (compression == 1 || compression == 2) {
        return Refuse(probe, "run-length encoded BMP is not supported");
    }
    if (compression == 3 || compression == 6) {
        return Refuse(probe, DepthName(probe) + " with bit fields is not supported");
    }
    if (compression != 0) return Refuse(probe, "compressed BMP is not supported");
    if (probe.bits != 1 && probe.bits != 4 && probe.bits != 8 && probe.bits != 24) {
        return Refuse(probe, DepthName(probe) + " is not supported");
    }
    if (probe.width < 1 || probe.width > kMaxSide || height == 0 || probe.height > kMaxSide) {
        return Refuse(probe, "the header's size " + std::to_string(probe.width) + " x " +
                                 std::to_string(height) + " is not a picture's");
    }
    if (Dword(h.data() + 10) > file.size) return Refuse(probe, "the pixel data lies past the end");
    if (!TableInFile(file, info, 14, probe.bits, /*icon=*/false)) {
        return Refuse(probe, "the file ends inside its colour table");
    }
    probe.trueColour = probe.bits == 24;
}

void ProbeIcon(const ImageFile& file, ImageProbe& probe, bool cursor) {
    probe.format = cursor ? "CUR" : "ICO";
    std::array<uint8_t, 6> directory{};
    ReadAt(file, 0, directory.data(), static_cast<uint32_t>(directory.size()));
    const uint16_t type = Word(directory.data() + 2);
    if (type != 1 && type != 2) return Refuse(probe, "not an icon or cursor file");
    const uint32_t present = file.size > 6 ? (file.size - 6) / 16 : 0;
    const uint32_t count = std::min<uint32_t>(Word(directory.data() + 4), present);
    std::vector<uint8_t> entries(size_t{count} * 16);
    ReadAt(file, 6, entries.data(), static_cast<uint32_t>(entries.size()));
    // As the reader chooses: the first image of 8 bits, else of 4, else of 1.
    uint16_t deepest = 0;
    bool png = false;
    for (const uint16_t depth : {8, 4, 1}) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t infoAt = Dword(entries.data() + 16 * i + 12);
            std::array<uint8_t, 40> info{};
            if (ReadAt(file, infoAt, info.data(), 40) < 40) continue;
            if (StartsWith(info.data(), 40, "\x89PNG", 4)) {
                png = true;
                continue;
            }
            const uint16_t bits = Word(info.data() + 14);
            deepest = std::max(deepest, bits);
            if (bits != depth) continue;
            const auto width = static_cast<int32_t>(Dword(info.data() + 4));
            const auto fileHeight = static_cast<int32_t>(Dword(info.data() + 8));
            const int32_t height = fileHeight / 2;  // the mask's rows follow the image's
            probe.width = width;
            probe.height = std::abs(height);
            probe.bits = bits;
            probe.colours = 1u << bits;
            if (width < 1 || width > kMaxSide || fileHeight < -kMaxSide || fileHeight > kMaxSide ||
                height == 0) {
                return Refuse(probe, "the chosen image's size " + std::to_string(width) + " x " +
                                         std::to_string(height) + " is not a picture's");
            }
            if (!TableInFile(file, info.data(), infoAt, bits, /*icon=*/true)) {
                return Refuse(probe, "the file ends inside the chosen image's colour table");
            }
            return;
        }
    }
    if (count == 0) return Refuse(probe, "the file holds no image");
    if (deepest > 8) {
        probe.bits = deepest;
        return Refuse(probe, DepthName(probe) + " is not supported (only 1-, 4- and 8-bit images)");
    }
    if (png) return Refuse(probe, "PNG images inside an " + probe.format + " are not supported");
    Refuse(probe, "no 1-, 4- or 8-bit image in the file");
}

void ProbePcx(const ImageFile& file, ImageProbe& probe) {
    probe.format = "PCX";
    if (file.size == 0) return Refuse(probe, "the file is empty");
    std::array<uint8_t, 128> h{};
    ReadAt(file, 0, h.data(), static_cast<uint32_t>(h.size()));
    if (h[0] != 10) return Refuse(probe, "not a PCX file (its first byte is not 10)");
    const uint8_t planes = h[65];
    probe.bits = h[3] * std::max<uint8_t>(planes, 1);
    // The words are signed, as the reader reads them.
    const auto word = [&h](int at) { return int32_t{static_cast<int16_t>(Word(h.data() + at))}; };
    const int32_t width = std::abs(word(8) - word(4)) + 1;
    const int32_t bytesPerLine = word(66);
    // The reader draws every row bytes-per-line pixels wide.
    probe.width = bytesPerLine;
    probe.height = std::abs(word(10) - word(6)) + 1;
    if (h[3] != 8) {
        return Refuse(probe, std::to_string(h[3]) + "-bit PCX is not supported (8 bits a plane)");
    }
    if (planes != 1 && planes != 3) {
        return Refuse(probe, "a PCX of " + std::to_string(planes) +
                                 " planes is not supported (one, or three for red, green, blue)");
    }
    if (bytesPerLine <= 0) {
        return Refuse(probe, "its bytes per line (" + std::to_string(bytesPerLine) +
                                 ", a signed word) are not a row's");
    }
    if (bytesPerLine < width) return Refuse(probe, "its bytes per line are fewer than its width");
    probe.colours = planes == 1 ? 256 : 0;
    probe.trueColour = planes == 3;
}

// The blocks of a GIF walked as the decoder walks them, data sub-blocks skipped: the images
// counted, and the first fault that would end the program (a local colour table cut short, a
// block of unknown type without its terminator) named. Data that merely ends early is not one.
uint32_t WalkGifBlocks(const ImageFile& file, uint64_t at, std::string& fault) {
    uint32_t images = 0;
    std::array<uint8_t, 9> b{};
    const auto skipSubBlocks = [&](uint64_t& pos) {
        for (;;) {
            uint8_t length = 0;
            if (ReadAt(file, pos, &length, 1) < 1) return false;
            pos += 1 + length;
            if (length == 0) return true;
        }
    };
    for (;;) {
        uint8_t type = 0;
        if (ReadAt(file, at, &type, 1) < 1) return images;
        const uint64_t typeAt = at++;
        if (type == 0x3B) return images;
        if (type == 0x2C) {
            if (ReadAt(file, at, b.data(), 9) < 9) return images;
            at += 9;
            if (b[8] & 0x80) {
                at += 3u << ((b[8] & 7) + 1);
                if (at > file.size) {
                    fault = "the file ends inside a local colour table";
                    return images;
                }
            }
            ++at;  // the minimum code size
            ++images;
            if (!skipSubBlocks(at)) return images;
        } else if (type == 0x21) {
            ++at;  // the label
            if (!skipSubBlocks(at)) return images;
        } else {
            uint8_t length = 0, terminator = 0;
            if (ReadAt(file, at, &length, 1) < 1) return images;
            at += 1 + length;
            if (ReadAt(file, at++, &terminator, 1) < 1) return images;
            if (terminator != 0) {
                char text[96];
                std::snprintf(text, sizeof text,
                              "damaged: a block of unknown type %02Xh at byte %llu has no "
                              "terminator",
                              unsigned{type}, static_cast<unsigned long long>(typeAt));
                fault = text;
                return images;
            }
        }
    }
}

void ProbeGif(const ImageFile& file, ImageProbe& probe) {
    probe.format = "GIF";
    std::array<uint8_t, 13> h{};
    const uint32_t have = ReadAt(file, 0, h.data(), static_cast<uint32_t>(h.size()));
    if (!StartsWith(h.data(), have, "GIF87a", 6) && !StartsWith(h.data(), have, "GIF89a", 6)) {
        return Refuse(probe, "not a GIF file (no GIF87a or GIF89a at its start)");
    }
    if (have < 13) return Refuse(probe, "the file ends inside its header");
    probe.width = Word(h.data() + 6);
    probe.height = Word(h.data() + 8);
    probe.bits = 8;
    probe.colours = (h[10] & 0x80) ? 2u << (h[10] & 7) : 0;
    const uint64_t blocks = 13 + ((h[10] & 0x80) ? 3u * probe.colours : 0);
    if (blocks > file.size) return Refuse(probe, "the file ends inside its colour table");
    std::string fault;
    probe.frames = WalkGifBlocks(file, blocks, fault);
    if (!fault.empty()) return Refuse(probe, fault);
    if (probe.width == 0 || probe.height == 0) {
        return Refuse(probe, "its logical screen is " + std::to_string(probe.width) + " x " +
                                 std::to_string(probe.height));
    }
    if (probe.frames == 0) Refuse(probe, "the file holds no image");
}

}  // namespace

ImageProbe ProbeImage(const std::string& name) {
    ImageProbe probe;
    ImageFile file = detail::OpenImage(name);
    probe.fileSize = file.size;
    std::array<uint8_t, 16> head{};
    const uint32_t have = ReadAt(file, 0, head.data(), static_cast<uint32_t>(head.size()));
    const std::string lower = Lower(name);
    // The readers choose by the name; the contents say what the file really is.
    const char* byContents = ForeignFormat(head.data(), have);
    const detail::BmpNameKind bmpKind = detail::BmpKindOfName(name);
    if (bmpKind == detail::BmpNameKind::Bitmap) {
        probe.reader = ImageReader::Bmp;
        ProbeBmp(file, probe);
    } else if (bmpKind != detail::BmpNameKind::None) {
        probe.reader = ImageReader::Bmp;
        ProbeIcon(file, probe, bmpKind == detail::BmpNameKind::Cursor);
    } else if (EndsWith(lower, ".pcx")) {
        probe.reader = ImageReader::Pcx;
        ProbePcx(file, probe);
    } else if (EndsWith(lower, ".gif")) {
        probe.reader = ImageReader::Gif;
        ProbeGif(file, probe);
    } else {
        probe.reader = ImageReader::None;
        probe.format = byContents ? byContents : "";
        Refuse(probe, have == 0 ? "the file is empty"
                      : byContents
                          ? std::string(byContents) + " is not supported"
                          : "not a picture the readers take (BMP, ICO, CUR, PCX or GIF, by name)");
    }
    if (!probe.drawable && byContents && probe.reader != ImageReader::None) {
        probe.format = byContents;
        probe.width = probe.height = probe.bits = 0;
        probe.colours = 0;
        probe.reason = std::string(byContents) + " is not supported";
    }
    detail::CloseImage(file);
    return probe;
}

}  // namespace import
