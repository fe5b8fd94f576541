// The console of the run-time library: lines on the text screen (echoed on standard output),
// the key queue the host feeds, the text modes, the time of day and the pseudo-random
// generator.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>

#include "platform/machine.h"

namespace platform {
namespace {

constexpr uint16_t kBlankCell = 0x0720;  // a space in light grey on black

struct ConsoleState {
    TextScreen screen;
    std::deque<uint16_t> keys;  // key words in the order they were fed
    uint32_t seed = 0;
};

ConsoleState console;

// Rows are packed at the current column count, so in 40 columns row 1 starts at cell 40, not 80.
// Passing `rows` gives the end of the last row, which the scroll uses as its limit.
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
    // Scrolls by one row. The ranges overlap, which a forward copy allows because the target
    // starts before the source. The cursor stays on the last row, now blank.
    std::copy(Row(1), Row(s.rows), Row(0));
    std::fill_n(Row(static_cast<uint8_t>(s.rows - 1)), rowCells, kBlankCell);
}

}  // namespace

namespace detail {

void ClearTextScreen(uint8_t columns) {
    TextScreen& s = console.screen;
    // Any count other than 40 gives 80 columns.
    s.columns = columns == 40 ? 40 : 80;
    s.rows = 25;
    s.cells.fill(kBlankCell);
    s.cursorRow = s.cursorColumn = 0;
}

// Unread keys are dropped and the generator starts again from 0, so a run that never calls
// Randomize draws the same numbers after each reset.
void ResetConsole(const MachineConfig&) {
    ClearTextScreen(80);
    console.keys.clear();
    console.seed = 0;
}

}  // namespace detail

namespace {

// The line on the text screen at the cursor, cut at the screen's edge, and a new line.
void ShowLine(std::string_view text) {
    TextScreen& s = console.screen;
    const size_t room = s.columns - s.cursorColumn;
    const size_t shown = std::min(text.size(), room);
    uint16_t* at = Row(s.cursorRow) + s.cursorColumn;
    for (size_t i = 0; i < shown; ++i) {
        // The high byte 07 is light grey on black. The cast to unsigned keeps characters above 127
        // from spreading their sign bits into that attribute byte.
        at[i] = static_cast<uint16_t>(0x0700 | static_cast<uint8_t>(text[i]));
    }
    NewLine();
}

}  // namespace

namespace detail {

void ReportFatal(std::string_view text) {
    // What was already printed goes out before the error text. A host that sets the hook gets the
    // message instead of standard error.
    std::fflush(stdout);
    if (Hooks().fatalMessage) {
        Hooks().fatalMessage(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace detail

void PrintLine(std::string_view text) {
    detail::Service();
    ShowLine(text);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Unlike PrintLine, the text is not echoed on standard output; ReportFatal passes it on.
void PrintFatalLine(std::string_view text) {
    detail::Service();
    ShowLine(text);
    detail::ReportFatal(text);
}

// Takes the key off the queue and drops it.
void WaitKey() {
    ReadKey();
}

uint16_t ReadKey() {
    detail::Service();
    // The hook is called once, not in a loop: if it returns with the queue still empty, the caller
    // gets 0, which stands for no key.
    if (console.keys.empty() && detail::Hooks().waitKey) detail::Hooks().waitKey();
    if (console.keys.empty()) return 0;
    const uint16_t key = console.keys.front();
    console.keys.pop_front();
    return key;
}

bool KeyWaiting() {
    detail::Service();
    return !console.keys.empty();
}

// Only counts, without the Service call that KeyWaiting makes first.
size_t KeysUnread() {
    return console.keys.size();
}

void FeedKey(uint16_t key) {
    console.keys.push_back(key);
}

namespace {

// The US keyboard's character keys: a run of characters on consecutive scan codes, plain and
// with Shift.
struct KeyRow {
    uint8_t firstScan;
    const char* plain;
    const char* shifted;
};
constexpr std::array<KeyRow, 5> kKeyRows{{
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
}};

struct NamedKey {
    const char* name;
    uint16_t key;
};
constexpr std::array<NamedKey, 20> kNamedKeys{{
    {"Escape", keys::kEscape},     {"Backspace", keys::kBackspace},
    {"Tab", keys::kTab},           {"Enter", keys::kEnter},
    {"Space", keys::kSpace},       {"Hash", 0x0423},
    {"Home", keys::kHome},         {"Up", keys::kUp},
    {"PageUp", keys::kPageUp},     {"Left", keys::kLeft},
    {"Right", keys::kRight},       {"End", keys::kEnd},
    {"Down", keys::kDown},         {"PageDown", keys::kPageDown},
    {"Insert", keys::kInsert},     {"Delete", keys::kDelete},
    {"PadMinus", keys::kPadMinus}, {"PadPlus", keys::kPadPlus},
    {"WheelUp", keys::kWheelUp},   {"WheelDown", keys::kWheelDown},
}};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A key word holds the scan code in the high byte and the character in the low one: 'a' is the
// first key of the row at 0x1E, giving 0x1E61, and 'A' gives 0x1E41. A character on no row gives
// 0.
uint16_t KeyForCharacter(char c) {
    for (const KeyRow& row : kKeyRows) {
        for (const char* keys : {row.plain, row.shifted}) {
            for (int i = 0; keys[i] != 0; ++i) {
                if (keys[i] == c) {
                    return static_cast<uint16_t>((row.firstScan + i) << 8 |
                                                 static_cast<uint8_t>(c));
                }
            }
        }
    }
    return 0;
}

uint16_t ShiftedKey(uint16_t key) {
    const auto c = static_cast<char>(key & 0xFF);
    for (const KeyRow& row : kKeyRows) {
        for (int i = 0; row.plain[i] != 0; ++i) {
            // The scan code must match too, so the same character from another key comes back
            // unchanged. 0x0231 ('1') becomes 0x0221 ('!').
            if (row.plain[i] == c && (key >> 8) == row.firstScan + i) {
                return static_cast<uint16_t>((key & 0xFF00) | static_cast<uint8_t>(row.shifted[i]));
            }
        }
    }
    return key;
}

uint16_t KeyNamed(std::string_view name) {
    // '#' and the space are not accepted as themselves, only as "Hash" and "Space".
    if (name.size() == 1 && name[0] != '#' && name[0] != ' ') return KeyForCharacter(name[0]);
    for (const NamedKey& named : kNamedKeys) {
        if (name == named.name) return named.key;
    }
    if (name.size() >= 2 && name[0] == 'F') {
        const std::string_view digits = name.substr(1);
        for (int n = 1; n <= 10; ++n) {
            // Compared as text, so "F01" is not a key. Each function key is one scan code further:
            // F3 is kF1 + 0x200.
            if (digits == std::to_string(n))
                return static_cast<uint16_t>(keys::kF1 + 0x100 * (n - 1));
        }
    }
    if (name.size() == 6 && name[0] == '0' && name[1] == 'x') {
        uint16_t key = 0;
        for (size_t i = 2; i < 6; ++i) {
            const int digit = HexDigit(name[i]);
            if (digit < 0) return 0;
            key = static_cast<uint16_t>(key << 4 | digit);
        }
        return key;
    }
    return 0;
}

// Each result reads back through KeyNamed as the same key word, the empty name as 0.
std::string KeyName(uint16_t key) {
    if (key == 0) return {};
    for (const NamedKey& named : kNamedKeys) {
        if (key == named.key) return named.name;
    }
    for (int n = 1; n <= 10; ++n) {
        if (key == keys::kF1 + 0x100 * (n - 1)) return "F" + std::to_string(n);
    }
    const auto c = static_cast<char>(key & 0xFF);
    // The whole word must match, so a character with an unusual scan code is written in
    // hexadecimal and keeps that code.
    if (c != '#' && c != ' ' && c > ' ' && c <= '~' && KeyForCharacter(c) == key) {
        return std::string(1, c);
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", key);
    return hex;
}

void SetTextMode(uint8_t columns) {
    BiosSetVideoMode(columns == 40 ? 0x01 : 0x03);
}

uint32_t TimeOfDaySeconds() {
    detail::Service();
    // A configured time is returned as it is and stands still.
    if (Config().clockSeconds) return *Config().clockSeconds;
    // The time of day goes on from where it stood when the clocks were held.
    const std::time_t now =
        std::time(nullptr) -
        static_cast<std::time_t>(
            std::chrono::duration_cast<std::chrono::seconds>(detail::HeldTime()).count());
    const std::tm* local = std::localtime(&now);
    // Without a local time, the seconds of the UTC day are used.
    if (local == nullptr) return static_cast<uint32_t>(now % 86400);
    return static_cast<uint32_t>(local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec);
}

void Randomize() {
    // Seeds have a resolution of one second: two calls within the same second restart the same
    // sequence.
    console.seed = TimeOfDaySeconds();
}

double Random() {
    // A 32-bit linear congruential generator; the result is the new state as a fraction.
    console.seed = console.seed * 1664525u + 1013904223u;
    // The state wraps at 2^32, so the result is at least 0 and below 1. From seed 0 the first
    // state is 1013904223, giving about 0.2361.
    return console.seed / 4294967296.0;
}

// A reference to the live screen: later printing shows through it.
const TextScreen& Text() {
    return console.screen;
}

}  // namespace platform
