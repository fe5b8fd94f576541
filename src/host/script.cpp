// The input script: one event a line, each due right after a given display-start change, and
// the state of the script during a run.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/internal.h"
#include "platform/platform.h"

namespace host {
namespace {

struct ScriptState {
    bool given = false;
    std::vector<ScriptEvent> events;
    size_t next = 0;  // the first event not yet fed
};

ScriptState script;

// A line of its own that starts so carries one command-line word for the run (the script parser
// reads it as a comment).
constexpr std::string_view kSettingMark = "#! ";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A whole word as a decimal number of type T (a leading minus only where T is signed).
template <typename T>
bool Number(std::string_view word, T& value) {
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    return ec == std::errc() && ptr == end;
}

std::string Quoted(std::string_view word) {
    return "'" + std::string(word) + "'";
}

// One line without its comment; sets reason when the line is malformed.
bool ParseLine(std::string_view line, bool& isEvent, ScriptEvent& event, std::string& reason) {
    const std::vector<std::string_view> words = Words(line.substr(0, line.find('#')));
    isEvent = !words.empty();
    if (!isEvent) return true;
    const bool keyLine = (words.size() == 2 || words.size() == 3) && words[1] == "key";
    if (!keyLine && words.size() != 2 && words.size() != 4) {
        reason = "expected 'N X Y BUTTONS', 'N key' or 'N key NAME'";
        return false;
    }
    if (!Number(words[0], event.flip)) {
        reason = "bad display-start change number " + Quoted(words[0]);
        return false;
    }
    if (words.size() == 2 && !keyLine) {
        reason = "expected 'key' after the change number, got " + Quoted(words[1]);
        return false;
    }
    if (keyLine) {
        event.key = true;
        if (words.size() == 3) {
            event.keyCode = platform::KeyNamed(words[2]);
            if (event.keyCode == 0) {
                reason = "unknown key name " + Quoted(words[2]) +
                         " (a character, Escape, Enter, Space, Left, PageDown, F1, 0x011B, ...)";
                return false;
            }
        }
        return true;
    }
    if (!Number(words[1], event.x)) {
        reason = "bad X coordinate " + Quoted(words[1]);
        return false;
    }
    if (!Number(words[2], event.y)) {
        reason = "bad Y coordinate " + Quoted(words[2]);
        return false;
    }
    if (!Number(words[3], event.buttons) || event.buttons > 7) {
        reason = "bad button mask " + Quoted(words[3]) + " (0 to 7)";
        return false;
    }
    return true;
}

}  // namespace

bool ParseScript(const std::string& text, std::vector<ScriptEvent>& events, int& errorLine,
                 std::string& reason) {
    events.clear();
    errorLine = 0;
    std::string_view rest = text;
    int lineNumber = 0;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        ++lineNumber;

        ScriptEvent event;
        bool isEvent = false;
        if (!ParseLine(line, isEvent, event, reason)) {
            errorLine = lineNumber;
            events.clear();
            return false;
        }
        if (!isEvent) continue;
        if (!events.empty() && event.flip < events.back().flip) {
            reason = "display-start change " + std::to_string(event.flip) + " comes after change " +
                     std::to_string(events.back().flip) + " (the numbers must not decrease)";
            errorLine = lineNumber;
            events.clear();
            return false;
        }
        events.push_back(event);
    }
    return true;
}

std::vector<std::string> ScriptSettings(const std::string& text) {
    std::vector<std::string> settings;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.starts_with(kSettingMark)) continue;
        line.remove_prefix(kSettingMark.size());
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) settings.emplace_back(line);
    }
    return settings;
}

namespace detail {

void StartScript(std::vector<ScriptEvent> events) {
    script = ScriptState{true, std::move(events), 0};
}

void StopScript() {
    script = ScriptState{};
}

bool ScriptGiven() {
    return script.given;
}

bool ScriptUsedUp() {
    return script.next >= script.events.size();
}

void ApplyScript(uint32_t flip) {
    // Events are in order of their change numbers, so the due ones are at the front.
    while (script.next < script.events.size() && script.events[script.next].flip <= flip) {
        const ScriptEvent event = script.events[script.next++];
        if (event.key) {
            QueueKey(event.keyCode);
        } else {
            QueuePointer(PointerReport{event.buttons, event.x, event.y}, false);
        }
    }
}

}  // namespace detail
}  // namespace host
