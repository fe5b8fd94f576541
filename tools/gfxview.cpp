// gfxview: shows BMP, ICO, CUR, PCX and GIF files with the toolkit's readers in the emulated
// display, one after another, centred on a neutral background. A key or a left click shows the
// next file (the last one ends the program), the right button ends it at once.
//
// Its own options: --mode WxHxBITS (default: the smallest mode the image fits at 32 bits, or 8
// bits for palette images with --indexed), --rotate DEGREES and --zoom FACTOR, which draw the
// image through an expanded-memory layer turned and scaled. Every option of the host applies
// too (--headless, --shot, --script, --dir, --vram, ...). Files are named relative to the DOS
// directory (--dir, the working directory by default), or by a path inside it.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ems/ems.h"
#include "gfx/gfx.h"
#include "host/host.h"
#include "import/import.h"
#include "platform/platform.h"
#include "svga/svga.h"

namespace {

namespace fs = std::filesystem;

struct ViewerOptions {
    std::vector<std::string> files;
    std::string mode;  // WxHxBITS, or empty for the default
    int rotate = 0;    // degrees, counter-clockwise
    double zoom = 1.0;
    bool indexed = false;  // palette images in the 8-bit mode
};

ViewerOptions options;

enum class Kind { Bmp, Pcx, Gif };

// What the viewer needs to know of a file before it is drawn.
struct ImageInfo {
    Kind kind = Kind::Bmp;
    int width = 0, height = 0;
    bool palette = false;  // its colours are a palette of at most 256
};

struct ModeSize {
    int width = 0, height = 0, bits = 0;
};

void AddViewerOptions(CLI::App& app) {
    app.add_option("files", options.files, "BMP, ICO, CUR, PCX or GIF files to show, in turn")
        ->required()
        ->type_name("FILE");
    app.add_option("--mode", options.mode,
                   "Display mode, e.g. 640x480x16 (default: the smallest that fits the image, "
                   "32 bits)")
        ->type_name("WxHxBITS")
        ->check([](const std::string& text) -> std::string {
            unsigned w = 0, h = 0, bits = 0;
            char end = 0;
            if (std::sscanf(text.c_str(), "%ux%ux%u%c", &w, &h, &bits, &end) != 3 || w == 0 ||
                h == 0 || w > 4096 || h > 4096) {
                return "expected WIDTHxHEIGHTxBITS, e.g. 640x480x16";
            }
            if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
                return "the bits per pixel are 8, 15, 16, 24 or 32";
            return "";
        });
    app.add_option("--rotate", options.rotate,
                   "Draw the image turned counter-clockwise by DEGREES, through a layer")
        ->type_name("DEGREES")
        ->check(CLI::Range(-3600, 3600));
    app.add_option("--zoom", options.zoom, "Draw the image scaled by FACTOR, through a layer")
        ->type_name("FACTOR")
        ->check(CLI::Range(0.02, 16.0));
    app.add_flag(
        "--indexed", options.indexed,
        "Show palette images (PCX with one plane, GIF, BMP up to 8 bits) in an 8-bit mode");
}

[[noreturn]] void Fail(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "gfxview: %s\n", text.c_str());
    platform::EndProgram(1);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file as a DOS name: its path relative to the DOS directory, with backslashes.
std::string DosName(const std::string& file) {
    std::error_code error;
    const fs::path root = fs::weakly_canonical(platform::Config().dosDirectory, error);
    const fs::path path =
        fs::weakly_canonical(fs::path(file).is_absolute() ? fs::path(file) : root / file, error);
    const fs::path relative = path.lexically_relative(root);
    if (error || relative.empty() || *relative.begin() == "..") {
        Fail(file + ": not inside the DOS directory " + root.string() + " (see --dir)");
    }
    std::string name = relative.generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// Reads the first bytes of a file through DOS; fewer when it is shorter.
std::vector<uint8_t> Head(const std::string& name, uint32_t at, uint16_t count) {
    const uint16_t file = platform::OpenFile(name, platform::FileMode::Read);
    std::vector<uint8_t> bytes(count, 0);
    platform::SeekFile(file, at);
    bytes.resize(platform::DosRead(file, bytes.data(), count).ax);
    platform::CloseFile(file);
    return bytes;
}

int Word(const std::vector<uint8_t>& b, size_t at) {
    return at + 1 < b.size() ? b[at] | b[at + 1] << 8 : 0;
}

int32_t Dword(const std::vector<uint8_t>& b, size_t at) {
    return at + 3 < b.size()
               ? static_cast<int32_t>(static_cast<uint32_t>(b[at]) | uint32_t{b[at + 1]} << 8 |
                                      uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24)
               : 0;
}

// The kind by the name's extension, and the size and colours from the header. A file the
// reader rejects gets its own message from the reader when it is drawn.
ImageInfo Inspect(const std::string& name) {
    const std::string lower = Lower(name);
    const auto ends = [&](const char* extension) {
        const std::string e = extension;
        return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    ImageInfo info;
    if (ends(".gif")) {
        info.kind = Kind::Gif;
        const auto b = Head(name, 0, 13);
        info.width = Word(b, 6);
        info.height = Word(b, 8);
        info.palette = true;
    } else if (ends(".pcx")) {
        info.kind = Kind::Pcx;
        const auto b = Head(name, 0, 128);
        info.width = Word(b, 66);  // every row is drawn bytes-per-line pixels wide
        info.height =
            std::abs(static_cast<int16_t>(Word(b, 6)) - static_cast<int16_t>(Word(b, 10))) + 1;
        info.palette = b.size() > 65 && b[65] == 1;
    } else if (ends(".bmp")) {
        const auto b = Head(name, 0, 54);
        info.width = Dword(b, 18);
        info.height = std::abs(Dword(b, 22));
        info.palette = Word(b, 28) <= 8;
    } else if (ends(".ico") || ends(".cur")) {
        // The first directory entry: width and height bytes, 0 meaning 256.
        const auto b = Head(name, 0, 22);
        info.width = b.size() > 6 ? (b[6] == 0 ? 256 : b[6]) : 0;
        info.height = b.size() > 7 ? (b[7] == 0 ? 256 : b[7]) : 0;
        info.palette = true;
    } else {
        Fail(name + ": not a BMP, ICO, CUR, PCX or GIF file (by its extension)");
    }
    info.width = std::clamp(info.width, 1, 32767);
    info.height = std::clamp(info.height, 1, 32767);
    return info;
}

// The adapter's modes as the toolkit lists them.
std::vector<ModeSize> ListModes() {
    std::vector<ModeSize> modes;
    for (int16_t i = 0;; ++i) {
        const std::string text = svga::DescribeVesaMode(i);
        if (text.empty()) break;
        ModeSize m;
        if (std::sscanf(text.c_str(), "%dx%d %d", &m.width, &m.height, &m.bits) == 3)
            modes.push_back(m);
    }
    return modes;
}

// The smallest mode of the depth that holds the area, else the largest of the depth.
ModeSize ChooseMode(int width, int height, int bits) {
    const std::vector<ModeSize> modes = ListModes();
    const ModeSize* best = nullptr;
    const ModeSize* largest = nullptr;
    for (const ModeSize& m : modes) {
        if (m.bits != bits) continue;
        const auto area = [](const ModeSize* p) { return int64_t{p->width} * p->height; };
        if (!largest || area(&m) > area(largest)) largest = &m;
        if (m.width >= width && m.height >= height && (!best || area(&m) < area(best))) best = &m;
    }
    if (best) return *best;
    if (largest) return *largest;
    Fail("the adapter has no " + std::to_string(bits) + "-bit mode");
}

// Sets the display start again: the host refreshes its window and takes its shots and script
// steps at each display-start change, also when the page shown stays the same.
void Present() {
    platform::VbeSetDisplayStart(gfx::state.displayStartX, gfx::state.displayStartY);
}

bool ThroughLayer() {
    return options.rotate != 0 || options.zoom != 1.0;
}

void Draw(const ImageInfo& info, const std::string& name, int16_t x, int16_t y) {
    switch (info.kind) {
        case Kind::Bmp:
            import::ImportBmp(name, x, y);
            break;
        case Kind::Pcx:
            import::ImportPcx(name, x, y);
            break;
        case Kind::Gif:
            import::ImportGif(name, x, y);
            break;
    }
}

gfx::ColorValue Background() {
    // Mid grey; in the 8-bit mode the DAC holds the image's palette, so its colour 0.
    return gfx::state.bitsPerPixel == 8 ? 0 : gfx::MakeColor(112, 112, 112);
}

void Show(const std::string& file) {
    const std::string name = DosName(file);
    const ImageInfo info = Inspect(name);

    // The area the drawing covers: the turned and scaled rectangle's bounding box.
    const double turn = options.rotate * 3.14159265358979 / 180;
    const double c = std::abs(std::cos(turn)), s = std::abs(std::sin(turn));
    const int coverWidth =
        static_cast<int>(std::ceil((info.width * c + info.height * s) * options.zoom));
    const int coverHeight =
        static_cast<int>(std::ceil((info.width * s + info.height * c) * options.zoom));

    ModeSize mode;
    if (!options.mode.empty()) {
        std::sscanf(options.mode.c_str(), "%dx%dx%d", &mode.width, &mode.height, &mode.bits);
    } else {
        mode = ChooseMode(coverWidth, coverHeight, options.indexed && info.palette ? 8 : 32);
    }
    auto width = static_cast<int16_t>(mode.width), height = static_cast<int16_t>(mode.height);
    auto bits = static_cast<int16_t>(mode.bits);
    svga::FindAndSetMode(width, height, bits);
    gfx::SelectPage(0);
    gfx::Clear(Background());

    if (!ThroughLayer()) {
        Draw(info, name, static_cast<int16_t>((mode.width - info.width) / 2),
             static_cast<int16_t>((mode.height - info.height) / 2));
    } else {
        // One column and one row more than the image: a turned layer never shows its last ones.
        const int32_t bytes = (info.width + 1) * (info.height + 1) * gfx::state.bytesPerPixel;
        const int16_t handle = ems::AllocateEms(bytes);
        if (handle == 0) Fail(name + ": not enough expanded memory for a layer of the image");
        ems::DefineLayer(handle, static_cast<int16_t>(info.width),
                         static_cast<int16_t>(info.height), 1);
        gfx::Clear(Background());
        Draw(info, name, 0, 0);
        gfx::SelectPage(0);
        gfx::Clear(Background());
        ems::DrawLayerRotated(
            static_cast<int16_t>(mode.width / 2), static_cast<int16_t>(mode.height / 2),
            static_cast<int16_t>(options.rotate), static_cast<float>(options.zoom), handle);
        ems::ReleaseEms(handle);
    }
    Present();
}

enum class Next { Step, End };

// Waits for a key or a left click (the next file) or the right button (the end), flipping the
// shown page once a retrace so that the window and the script keep going. Without a window
// and with the script used up there is nothing to wait for.
Next WaitForUser() {
    const uint32_t keys = host::HostKeyPresses();
    bool leftDown = (gfx::GetMouseButtons() & 1) != 0;
    while (host::HostInputExpected()) {
        while ((platform::InPort(0x3DA) & 8) == 0) {
        }
        Present();
        while ((platform::InPort(0x3DA) & 8) != 0) {
        }
        if (host::HostKeyPresses() != keys) {
            platform::WaitKey();  // consumes it
            return Next::Step;
        }
        const uint16_t buttons = gfx::GetMouseButtons();
        if (buttons & 2) return Next::End;
        if (leftDown && (buttons & 1) == 0) return Next::Step;  // released: a click
        leftDown = (buttons & 1) != 0;
    }
    return Next::Step;
}

void View() {
    for (const std::string& file : options.files) {
        Show(file);
        if (WaitForUser() == Next::End) break;
    }
    svga::RestoreTextScreen();
}

}  // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "gfxview", View, AddViewerOptions);
}
