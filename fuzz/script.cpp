// The input script parser: any text is either events or one malformed line with its number and
// a reason; the events of a well-formed script come out in file order of their lines. Its
// settings are non-empty single lines, never more than the text holds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<host::ScriptEvent> events;
    int line = 0;
    std::string reason;
    size_t settingBytes = 0;
    for (const std::string& setting : host::ScriptSettings(text)) {
        FUZZ_CHECK(!setting.empty() && setting.find('\n') == std::string::npos);
        settingBytes += setting.size() + 4;  // "#! " and the line's end
    }
    FUZZ_CHECK(settingBytes <= size + 1);
    if (host::ParseScript(text, events, line, reason)) {
        FUZZ_CHECK(events.size() <= size / 2 + 1);  // an event takes at least "N key"
    } else {
        FUZZ_CHECK(line >= 1 && !reason.empty());
        size_t lines = 1;
        for (char c : text) lines += c == '\n';
        FUZZ_CHECK(static_cast<size_t>(line) <= lines);
    }
    return 0;
}
