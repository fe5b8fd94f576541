// What the readers share: name completion, the fatal path, the DAC writes and the file reads.

#include "import/import.h"

#include <algorithm>
#include <cctype>

#include "gfx/gfx.h"
#include "import/internal.h"
#include "platform/platform.h"
#include "svga/svga.h"

namespace import {

namespace {

// Completes image file names, reads file bytes in pieces, writes palette colours to the VGA DAC
// ports and ends the program when a file is rejected. OpenImage stores the handle and size
// together, and ReadAt checks its ranges against that stored size without asking DOS again.
// FailImport draws through DrawFailure, a second time if the first target is not on display.
constexpr uint16_t kDacReadIndex = 0x3C7;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;

// The message at (0, 0) of the current target, opaque and unclipped within the target: white in
// the direct-colour modes, colour 15 in the 8-bit mode, on colour 0.
void DrawFailure(const std::string& message) {
    gfx::SetTranslucency(0);
    gfx::SetClip(0, 0, static_cast<int16_t>(gfx::GetTargetWidth()),
                 static_cast<int16_t>(gfx::GetTargetHeight()));
    const gfx::ColorValue foreground =
        gfx::GetBitsPerPixel() == 8 ? 15 : gfx::MakeColor(255, 255, 255);
    svga::PrintText(0, 0, message, foreground, 0);
}

}  // namespace

std::string CompleteBmpName(const std::string& name) {
    if (name.find('.') != std::string::npos) return name;
    // A name of spaces alone becomes ".bmp"; "PIC  " becomes "PIC.bmp".
    std::string completed = name;
    while (!completed.empty() && completed.back() == ' ') completed.pop_back();
    return completed + ".bmp";
}

std::string CompletePcxName(const std::string& name) {
    if (name.find('.') != std::string::npos) return name;
    return name + ".PCX";
}

std::string CompleteGifName(const std::string& name) {
    // The length check keeps size() - 4 from wrapping, which would make substr throw. "A.B" is too
    // short and becomes "A.B.GIF".
    if (name.size() >= 4) {
        std::string last = name.substr(name.size() - 4);
        for (char& c : last) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (last == ".GIF") return name;
    }
    return name + ".GIF";
}

namespace detail {

BmpNameKind BmpKindOfName(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t dot = lower.rfind('.');
    const std::string last = dot == std::string::npos ? "" : lower.substr(dot);
    if (last == ".bmp") return BmpNameKind::Bitmap;
    if (last == ".ico") return BmpNameKind::Icon;
    if (last == ".cur") return BmpNameKind::Cursor;
    // Reached only when the last extension decides nothing: "a.bmp.txt" is a bitmap, while
    // "a.bmp.ico" has already returned as an icon. With both ".cur" and ".ico" inside, ".cur"
    // wins.
    if (lower.find(".bmp") != std::string::npos) return BmpNameKind::Bitmap;
    if (lower.find(".cur") != std::string::npos) return BmpNameKind::Cursor;
    if (lower.find(".ico") != std::string::npos) return BmpNameKind::Icon;
    return BmpNameKind::None;
}

}  // namespace detail

void FailImport(const std::string& message, uint16_t fileHandle) {
    DrawFailure(message);
    // A layer or a hidden page is not seen: the page on display gets the message too.
    const gfx::GraphicsState& s = gfx::state;
    if (s.targetSegment != platform::kVesaSegment || s.drawPage != s.shownPage) {
        gfx::SelectPage(static_cast<int16_t>(s.shownPage));
        DrawFailure(message);
    }
    if (fileHandle != 0) platform::CloseFile(fileHandle);
    platform::PrintFatalLine(message);
    // The wait comes before the text screen returns, so the drawn message stays up until a key is
    // pressed.
    platform::WaitKey();
    svga::RestoreTextScreen();
    platform::EndProgram(1);
}

void SetDacColor(uint8_t index, uint8_t red6, uint8_t green6, uint8_t blue6) {
    // The DAC takes red, green and blue in that order after the index, so these four writes must
    // stay together.
    platform::OutPort(kDacWriteIndex, index);
    platform::OutPort(kDacData, red6);
    platform::OutPort(kDacData, green6);
    platform::OutPort(kDacData, blue6);
}

void WriteDacRun(const uint8_t* rgb, uint16_t entries) {
    platform::OutPort(kDacReadIndex, 0);
    platform::OutPort(kDacWriteIndex, 0);
    // `rgb` must hold 3 * entries bytes. The 32-bit counter matters: 65,535 entries make 196,605
    // writes.
    for (uint32_t i = 0; i < 3u * entries; ++i) platform::OutPort(kDacData, DacLevel(rgb[i]));
}

uint8_t PcxDacLevel(uint8_t c) {
    // The divisor is a single-precision constant: 255 / 4.05f is just below 63.
    return static_cast<uint8_t>(static_cast<float>(c) / 4.05f);
}

ImageFile OpenImage(const std::string& name) {
    ImageFile file;
    file.handle = platform::OpenFile(name, platform::FileMode::Read);
    file.size = platform::FileSize(file.handle);
    return file;
}

void CloseImage(ImageFile& file) {
    if (file.handle != 0) platform::CloseFile(file.handle);
    // With the handle zeroed, a second call closes nothing.
    file.handle = 0;
}

uint32_t ReadAt(const ImageFile& file, uint64_t position, void* buffer, uint32_t count) {
    // This also keeps the subtraction below from wrapping and guarantees that the position fits
    // the 32-bit seek.
    if (position >= file.size) return 0;
    // With size 100, position 90 and count 32, 10 bytes are available.
    const auto available = static_cast<uint32_t>(std::min<uint64_t>(count, file.size - position));
    platform::SeekFile(file.handle, static_cast<uint32_t>(position));
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    // One DOS read moves at most 65,535 bytes.
    while (done < available) {
        // 0xFFF0 is 65,520, so 100,000 bytes take reads of 65,520 and 34,480 if DOS delivers each
        // in full.
        const auto chunk = static_cast<uint16_t>(std::min<uint32_t>(available - done, 0xFFF0));
        const platform::DosResult result = platform::DosRead(file.handle, out + done, chunk);
        // On carry, ax holds an error code and must not be counted; a short read just goes round
        // again.
        if (result.carry || result.ax == 0) break;
        done += result.ax;
    }
    return done;
}

}  // namespace import
