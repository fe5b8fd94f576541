// The console of the run-time library: lines on the text screen (echoed on standard output),
// the key queue the host feeds, the text modes, the time of day and the pseudo-random
// generator.

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/machine.h"

namespace platform {
namespace {

constexpr uint16_t kBlankCell = 0x0720;  // a space in light grey on black

struct ConsoleState {
    TextScreen screen;
    uint32_t queuedKeys = 0;
    uint32_t seed = 0;
};

ConsoleState console;

uint16_t* Row(uint8_t row) {
    return console.screen.cells.data() + row * console.screen.columns;
}

void NewLine() {
    TextScreen& s = console.screen;
    s.cursorColumn = 0;
    if (s.cursorRow + 1 < s.rows) {
        ++s.cursorRow;
        return;
    }
    const size_t rowCells = s.columns;
    std::copy(Row(1), Row(s.rows), Row(0));
    std::fill_n(Row(static_cast<uint8_t>(s.rows - 1)), rowCells, kBlankCell);
}

}  // namespace

namespace detail {

void ClearTextScreen(uint8_t columns) {
    TextScreen& s = console.screen;
    s.columns = columns == 40 ? 40 : 80;
    s.rows = 25;
    s.cells.fill(kBlankCell);
    s.cursorRow = s.cursorColumn = 0;
}

void ResetConsole(const MachineConfig&) {
    ClearTextScreen(80);
    console.queuedKeys = 0;
    console.seed = 0;
}

}  // namespace detail

void PrintLine(std::string_view text) {
    detail::Service();
    TextScreen& s = console.screen;
    const size_t room = s.columns - s.cursorColumn;
    const size_t shown = std::min(text.size(), room);
    uint16_t* at = Row(s.cursorRow) + s.cursorColumn;
    for (size_t i = 0; i < shown; ++i) {
        at[i] = static_cast<uint16_t>(0x0700 | static_cast<uint8_t>(text[i]));
    }
    NewLine();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void WaitKey() {
    detail::Service();
    if (console.queuedKeys == 0 && detail::Hooks().waitKey) detail::Hooks().waitKey();
    if (console.queuedKeys > 0) --console.queuedKeys;
}

void FeedKey() {
    ++console.queuedKeys;
}

void SetTextMode(uint8_t columns) {
    BiosSetVideoMode(columns == 40 ? 0x01 : 0x03);
}

uint32_t TimeOfDaySeconds() {
    detail::Service();
    if (Config().clockSeconds) return *Config().clockSeconds;
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) return static_cast<uint32_t>(now % 86400);
    return static_cast<uint32_t>(local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec);
}

void Randomize() {
    console.seed = TimeOfDaySeconds();
}

double Random() {
    // A 32-bit linear congruential generator; the result is the new state as a fraction.
    console.seed = console.seed * 1664525u + 1013904223u;
    return console.seed / 4294967296.0;
}

const TextScreen& Text() {
    return console.screen;
}

}  // namespace platform
