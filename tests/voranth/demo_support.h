#pragma once
// Shared set-up for the demonstration's tests: a scratch DOS directory with a title font, the
// program started on a fresh machine, windows placed by hand, reading page pixels, and running
// the shipped program.

#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ems/ems.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "scratch.h"
#include "voranth/voranth.h"

namespace voranth::test {

using testing_support::ScratchDirectory;

// The title font of the tests: 8 x kFontHeight, every glyph a solid block except the space, so
// that a title shows as black boxes and its clipping can be read off the pixels.
constexpr uint16_t kFontHeight = 12;

inline void WriteTitleFont(const std::filesystem::path& file) {
    std::vector<uint8_t> bytes = {8, 0, kFontHeight, 0};
    for (int code = 0; code < 256; ++code) {
        bytes.insert(bytes.end(), kFontHeight, code == ' ' ? 0x00 : 0xFF);
    }
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The background picture of the tests: 320 x 200 at 24 bits, all black, so that the layer holds
// after start-up what clearing it left there and each test paints it as it needs.
inline void WriteBlackPicture(const std::filesystem::path& file) {
    constexpr uint32_t kRowBytes = 320 * 3, kDataAt = 54;
    std::vector<uint8_t> bytes(kDataAt + kRowBytes * 200, 0);
    const auto put = [&bytes](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    bytes[0] = 'B', bytes[1] = 'M';
    put(2, static_cast<uint32_t>(bytes.size()));
    put(10, kDataAt);
    put(14, 40);  // the info header: size, width, height, planes, bits per pixel
    put(18, 320);
    put(22, 200);
    bytes[26] = 1, bytes[28] = 24;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A fresh machine with the title font as "hylas.fnt" and a black "blue.bmp", and the program's
// start-up run on it.
inline void StartDemo(const ScratchDirectory& directory, platform::MachineConfig config = {}) {
    WriteTitleFont(directory.path / "hylas.fnt");
    WriteBlackPicture(directory.path / "blue.bmp");
    config.dosDirectory = directory.path.string();
    if (!config.clockSeconds) config.clockSeconds = 0;
    platform::ResetMachine(config);
    ResetAll();
    StartUp();
}

// Fills the background layer with one colour, as a picture of that colour would.
inline void PaintBackgroundLayer(gfx::ColorValue color) {
    ems::SelectLayer(0);
    gfx::Clear(color);
}

inline void Place(int16_t number, int16_t x, int16_t y, int16_t width, int16_t height) {
    WindowRec& window = Window(number);
    window.x = x;
    window.y = y;
    window.width = width;
    window.height = height;
}

inline void SetTitle(int16_t number, const std::string& text) {
    WindowRec& window = Window(number);
    window.title.fill(' ');
    text.copy(window.title.data(), window.title.size());
}

// The packed 16-bit pixel at (x, y) of a page of the 320 x 200 x 16 mode.
inline uint16_t PagePixel(int page, int x, int y) {
    const auto vram = platform::VideoMemory();
    const size_t at = (static_cast<size_t>(page) * 200 + static_cast<size_t>(y)) * 640 +
                      static_cast<size_t>(x) * 2;
    return static_cast<uint16_t>(vram[at] | (vram[at + 1] << 8));
}

// Every byte of a file; empty when it cannot be read.
inline std::vector<uint8_t> ReadFile(const std::filesystem::path& file) {
    return testing_support::ReadBytes(file);
}

// Whether (x, y) lies in the window's rectangle, both corners included.
inline bool Inside(const WindowRec& w, int x, int y) {
    return w.x <= x && x <= w.x + w.width && w.y <= y && y <= w.y + w.height;
}

// The window table the program builds at start at this time of day.
inline std::array<WindowRec, 4> PlacementAt(uint32_t clock) {
    platform::MachineConfig config;
    config.clockSeconds = clock;
    platform::ResetMachine(config);
    ResetProgramState();
    platform::Randomize();
    BuildWindowTable();
    return program.windows;
}

// The shipped program, and the directory the build prepares for it (the title font).
inline const std::filesystem::path kProgram = VORANTH_BINARY_DIR "/voranth";
inline const std::filesystem::path kDemoDirectory = VORANTH_BINARY_DIR "/demo";

// Runs the shipped program headless in its directory with further options (and shell
// redirections); its exit status, or -1 when it did not end normally.
inline int RunShippedProgram(const std::string& options) {
    std::ostringstream command;
    command << kProgram << " --headless --dir " << kDemoDirectory << " " << options;
    const int status = std::system(command.str().c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A colour of the demonstration packed as the 16-bit mode stores it.
inline uint16_t Packed(uint16_t red, uint16_t green, uint16_t blue) {
    return static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

}  // namespace voranth::test
