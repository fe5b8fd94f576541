// The host's own keys in one table: which keys, what they do, their line in --help and their
// words in the window's title. The window matches key presses against it, run.cpp prints it and
// a test holds the README's table of host keys to it.

#include <algorithm>
#include <string>

#include "host/internal.h"

namespace host::detail {
namespace {

// No DOS program of the kind reads F11, F12, Pause or Ctrl+F10 (the BIOS of the time did not
// even report most of them), and Alt+Enter is the emulators' full-screen key.
constexpr HostKey kHostKeys[] = {
    {HostAction::FullScreen,
     {{{"F11", false, false, true}, {"Return", false, true, true}, {"Keypad Enter", false, true}}},
     "full screen on and off",
     "full screen"},
    {HostAction::Screenshot,
     {{{"F12", false, false, true}}},
     "write the page on display to PROGRAM-NNNN.png in the current directory",
     "screenshot"},
    {HostAction::CaptureMouse,
     {{{"F10", true, false, true}}},
     "capture the mouse (hidden and confined, its motion moves the program's pointer) and "
     "release it; leaving the window releases it",
     "capture mouse"},
    {HostAction::Pause,
     {{{"Pause", false, false, true}}},
     "pause the emulated machine (no frames, no time passes for the program) and go on",
     nullptr},
};

constexpr size_t kKeyColumn = 22;  // where the texts of --help's key table start
constexpr size_t kHelpWidth = 92;

// The names --help and the README write a key by.
std::string Shown(const HostKeyChord& chord) {
    std::string text = chord.ctrl ? "Ctrl+" : "";
    if (chord.alt) text += "Alt+";
    const std::string key = chord.key;
    return text + (key == "Return" ? std::string("Enter") : key);
}

}  // namespace

std::span<const HostKey> HostKeys() {
    return kHostKeys;
}

std::string HostKeyNames(const HostKey& key, const std::string& separator) {
    std::string names;
    for (const HostKeyChord& chord : key.chords) {
        if (chord.key == nullptr || !chord.shown) continue;
        names += (names.empty() ? "" : separator) + Shown(chord);
    }
    return names;
}

std::string HostKeysHelp(const std::string& program) {
    std::string text;
    for (const HostKey& key : kHostKeys) {
        std::string help = key.help;
        if (const size_t at = help.find("PROGRAM"); at != std::string::npos) {
            help.replace(at, 7, program);
        }
        std::string line = "  " + HostKeyNames(key, ", ");
        line.resize(std::max(line.size() + 1, kKeyColumn), ' ');
        // The text wrapped at word ends, continued under itself.
        size_t start = 0;
        while (start < help.size()) {
            size_t end = help.size();
            if (line.size() + (end - start) > kHelpWidth) {
                end = help.rfind(' ', start + (kHelpWidth - line.size()));
                if (end == std::string::npos || end <= start) end = help.find(' ', start);
                if (end == std::string::npos) end = help.size();
            }
            text += line + help.substr(start, end - start) + "\n";
            line = std::string(kKeyColumn, ' ');
            start = end < help.size() ? end + 1 : end;
        }
    }
    if (!text.empty()) text.pop_back();
    return text;
}

std::string HostKeysHint() {
    std::string hint;
    for (const HostKey& key : kHostKeys) {
        if (!key.hint) continue;
        hint += (hint.empty() ? " — " : " · ") + Shown(key.chords[0]) + " " + key.hint;
    }
    return hint;
}

}  // namespace host::detail
