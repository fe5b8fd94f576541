// The platform's test card: colour bars, a grey ramp and a border in VESA mode 10Eh (320 x 200,
// 16 bits per pixel), drawn through the 64 KB VESA window; a crosshair follows the pointer on
// pages 1 and 0 in turn, the left button paints, a key or the right button ends it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kMode = 0x10E;
constexpr int kWidth = 320, kHeight = 200;

struct Card {
    std::vector<uint16_t> canvas;  // bars, ramp, border, label and paint
    std::vector<uint16_t> frame;   // the canvas with the crosshair, on its way to a page
    uint32_t bytesPerLine = kWidth * 2;
    uint32_t banksPerBlock = 1;  // window positions (granularity units) per 64 KB
    uint32_t mappedBlock = UINT32_MAX;
    int pages = 1;
    // The pointer as the driver's event handler reported it.
    int x = kWidth / 2, y = kHeight / 2;
    uint16_t buttons = 0;
    bool painting = false;  // the left button was down at the last event
};

Card card;

// 5:6:5 from 0-255 components.
constexpr uint16_t Rgb(int r, int g, int b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}
constexpr uint16_t kWhite = Rgb(255, 255, 255), kBlack = 0, kPaint = Rgb(255, 128, 0);

void FillRect(std::vector<uint16_t>& image, int x, int y, int width, int height, uint16_t color) {
    const int left = std::max(x, 0), right = std::min(x + width, kWidth);
    const int top = std::max(y, 0), bottom = std::min(y + height, kHeight);
    for (int row = top; row < bottom && left < right; ++row) {
        std::fill_n(image.begin() + row * kWidth + left, right - left, color);
    }
}

// Text in the 8 x 8 ROM font (characters 0-127).
void DrawText(int x, int y, std::string_view text, uint16_t color) {
    const platform::FontInfo font = platform::BiosFontInfo(0x03);
    if (!font.table) return;
    for (const char c : text) {
        const uint8_t* glyph = font.table + (static_cast<uint8_t>(c) & 0x7F) * 8;
        for (int row = 0; row < 8; ++row) {
            for (int bit = 0; bit < 8; ++bit) {
                if (glyph[row] & (0x80 >> bit))
                    FillRect(card.canvas, x + bit, y + row, 1, 1, color);
            }
        }
        x += 8;
    }
}

void DrawCard() {
    card.canvas.assign(kWidth * kHeight, kBlack);
    constexpr std::array<uint16_t, 8> kBars = {
        Rgb(255, 255, 255), Rgb(255, 255, 0), Rgb(0, 255, 255), Rgb(0, 255, 0),
        Rgb(255, 0, 255),   Rgb(255, 0, 0),   Rgb(0, 0, 255),   Rgb(0, 0, 0)};
    for (int i = 0; i < 8; ++i) FillRect(card.canvas, i * 40, 0, 40, 130, kBars[i]);
    for (int i = 0; i < 32; ++i) {
        const int level = i * 255 / 31;
        FillRect(card.canvas, i * 10, 130, 10, 30, Rgb(level, level, level));
    }
    DrawText(56, 170, "TEST CARD 320 x 200 x 16", kWhite);
    DrawText(24, 184, "LEFT PAINTS, RIGHT OR A KEY ENDS", Rgb(160, 160, 160));
    FillRect(card.canvas, 0, 0, kWidth, 1, kWhite);
    FillRect(card.canvas, 0, kHeight - 1, kWidth, 1, kWhite);
    FillRect(card.canvas, 0, 0, 1, kHeight, kWhite);
    FillRect(card.canvas, kWidth - 1, 0, 1, kHeight, kWhite);
}

// A stroke of the brush (3 x 3) from (x0, y0) to (x1, y1) on the canvas.
void Paint(int x0, int y0, int x1, int y1) {
    const int steps = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1});
    for (int i = 0; i <= steps; ++i) {
        const int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
        FillRect(card.canvas, x - 1, y - 1, 3, 3, kPaint);
    }
}

// The mouse driver calls this at interrupt time for every event.
void MouseHandler(uint16_t buttons, uint16_t x, uint16_t y) {
    const bool left = (buttons & 1) != 0;
    if (left) Paint(card.painting ? card.x : x, card.painting ? card.y : y, x, y);
    card.painting = left;
    card.x = x;
    card.y = y;
    card.buttons = buttons;
}

// Copies bytes to video memory at `address`, one 64 KB block at a time through the window.
void CopyToVideo(uint32_t address, const uint8_t* bytes, uint32_t count) {
    while (count > 0) {
        const uint32_t block = address >> 16, offset = address & 0xFFFF;
        if (block != card.mappedBlock) {
            platform::VbeWindowControl(0, static_cast<uint16_t>(block * card.banksPerBlock));
            card.mappedBlock = block;
        }
        uint8_t* window = platform::SegmentWindow(platform::kVesaSegment);
        const uint32_t part = std::min(count, 0x10000 - offset);
        if (window) std::memcpy(window + offset, bytes, part);
        address += part;
        bytes += part;
        count -= part;
    }
}

// The canvas with a crosshair at the pointer, onto the given page.
void DrawFrame(int page) {
    card.frame = card.canvas;
    FillRect(card.frame, card.x - 6, card.y - 1, 13, 3, kBlack);
    FillRect(card.frame, card.x - 1, card.y - 6, 3, 13, kBlack);
    FillRect(card.frame, card.x - 5, card.y, 11, 1, kWhite);
    FillRect(card.frame, card.x, card.y - 5, 1, 11, kWhite);
    const uint32_t pageStart = static_cast<uint32_t>(page) * kHeight * card.bytesPerLine;
    for (int row = 0; row < kHeight; ++row) {
        CopyToVideo(pageStart + row * card.bytesPerLine,
                    reinterpret_cast<const uint8_t*>(card.frame.data() + row * kWidth), kWidth * 2);
    }
}

void WaitForRetraceStart() {
    while (platform::InPort(0x3DA) & 0x08) {
    }
    while (!(platform::InPort(0x3DA) & 0x08)) {
    }
}

void TestCard() {
    using namespace platform;
    if (VbeSetMode(kMode) != 0x004F) {
        PrintLine("Test card: VESA mode 10Eh (320 x 200 x 16) is not available.");
        EndProgram(1);
    }
    VbeModeBlock info{};
    VbeModeInfo(kMode, info);
    const uint32_t granularityKB = info.winGranularity;
    const uint32_t bytesPerLine = info.bytesPerScanLine;
    card = Card{};
    if (bytesPerLine >= kWidth * 2) card.bytesPerLine = bytesPerLine;
    if (granularityKB > 0 && granularityKB <= 64) card.banksPerBlock = 64 / granularityKB;
    card.pages = std::min(info.numberOfImagePages + 1, 2);
    DrawCard();

    MouseHorizontalLimits(0, kWidth - 1);
    MouseVerticalLimits(0, kHeight - 1);
    MouseSetPosition(kWidth / 2, kHeight / 2);
    MouseSetHandler(0x7F, MouseHandler);

    const uint32_t keys = host::HostKeyPresses();
    int page = 0;
    while (!(card.buttons & 2) && host::HostKeyPresses() == keys) {
        page = card.pages > 1 ? 1 - page : 0;
        DrawFrame(page);
        WaitForRetraceStart();
        VbeSetDisplayStart(0, static_cast<uint16_t>(page * kHeight));
    }

    MouseSetHandler(0, nullptr);
    BiosSetVideoMode(0x03);
    PrintLine("Test card done.");
}

}  // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "testcard", TestCard);
}
