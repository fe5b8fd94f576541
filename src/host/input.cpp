// Input on its way to the machine: pointer reports and key presses from the window and the script
// are queued and handed over at display-start changes, so that what a frame reads is fixed by the
// change it follows. A press is kept visible until a frame has read it, and every event handed
// over can be written to a file in the script's format (--record), which replays the run.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/internal.h"
#include "platform/platform.h"

namespace host::detail {
namespace {

struct InputEvent {
    bool key = false;
    uint16_t keyCode = 0;  // 0: a key without a name
    PointerReport pointer{};
};

struct InputState {
    std::deque<InputEvent> queue;
    uint32_t flip = 0;     // the display-start changes so far
    uint16_t buttons = 0;  // the buttons last handed over
    uint16_t held = 0;     // changed since the last change: no frame has read them yet
    std::FILE* record = nullptr;
    std::string recordFile;
    bool recordFailed = false;
    bool draining = false;
};

InputState input;

void Record(const InputEvent& event) {
    if (!input.record) return;
    int written = 0;
    if (event.key && event.keyCode != 0) {
        written = std::fprintf(input.record, "%u key %s\n", input.flip,
                               platform::KeyName(event.keyCode).c_str());
    } else if (event.key) {
        written = std::fprintf(input.record, "%u key\n", input.flip);
    } else {
        written = std::fprintf(input.record, "%u %d %d %u\n", input.flip, event.pointer.x,
                               event.pointer.y, event.pointer.buttons);
    }
    // Flushed at once: a run may end in ways that skip the closing (a lost display).
    if (written < 0 || std::fflush(input.record) != 0) input.recordFailed = true;
}

void HandOver(const InputEvent& event) {
    if (event.key) {
        FeedHostKey(event.keyCode);
    } else {
        const PointerReport& p = event.pointer;
        input.held |= static_cast<uint16_t>(p.buttons ^ input.buttons);
        input.buttons = p.buttons;
        platform::FeedPointer(p.buttons, p.x, p.y);
    }
    Record(event);
}

// Hands over the queue in order up to the first report that would change a button again that
// has changed since the last display-start change: a press is read before its release, and a
// release before the next press.
// A program's mouse handler may call services that pump the window again, which may drain too;
// the inner call then leaves the queue to the outer one.
void Drain(bool holdPresses) {
    if (input.draining) return;
    input.draining = true;
    while (!input.queue.empty()) {
        const InputEvent event = input.queue.front();
        const uint16_t changed = static_cast<uint16_t>(input.buttons ^ event.pointer.buttons);
        if (holdPresses && !event.key && (changed & input.held) != 0) break;
        input.queue.pop_front();
        try {
            HandOver(event);
        } catch (...) {
            input.draining = false;  // the program ended inside its handler
            throw;
        }
    }
    input.draining = false;
}

}  // namespace

void ResetInput() {
    StopRecording();
    input = InputState{};
}

void QueuePointer(const PointerReport& report, bool mergeMoves) {
    // A move after a move with the same buttons replaces it: only the latest reaches a frame.
    // Presses and releases stay where they happened.
    if (mergeMoves && !input.queue.empty() && !input.queue.back().key) {
        InputEvent& last = input.queue.back();
        const size_t n = input.queue.size();
        const bool lastIsMove = n > 1
                                    ? !input.queue[n - 2].key &&
                                          input.queue[n - 2].pointer.buttons == last.pointer.buttons
                                    : input.buttons == last.pointer.buttons;
        if (lastIsMove && last.pointer.buttons == report.buttons) {
            last.pointer = report;
            return;
        }
    }
    input.queue.push_back(InputEvent{false, 0, report});
}

void QueueKey(uint16_t key) {
    input.queue.push_back(InputEvent{true, key, {}});
}

void InputAtDisplayStartChange(uint32_t flip) {
    input.flip = flip;
    // The frame that ended with this change has read every button state handed over before it.
    input.held = 0;
}

void DeliverInput() {
    Drain(true);
}

void DeliverAllInput() {
    Drain(false);
}

bool InputQueued() {
    return !input.queue.empty();
}

bool StartRecording(const std::string& file, const std::vector<std::string>& settings,
                    std::string& error) {
    StopRecording();
    for (const std::string& word : settings) {
        if (word.find_first_of("\r\n") != std::string::npos) {
            error = "cannot record the setting '" + word + "': a line break cannot be written";
            return false;
        }
    }
    input.record = std::fopen(file.c_str(), "w");
    if (!input.record) {
        error = "cannot write the recording " + file + ": " + std::strerror(errno);
        return false;
    }
    input.recordFile = file;
    input.recordFailed = false;
    std::fprintf(input.record,
                 "# a recorded session: --script replays it with the settings below\n");
    for (const std::string& word : settings) std::fprintf(input.record, "#! %s\n", word.c_str());
    return true;
}

bool StopRecording(std::string* error) {
    if (!input.record) return true;
    const bool closed = std::fclose(input.record) == 0;
    input.record = nullptr;
    const bool ok = closed && !input.recordFailed;
    if (!ok && error) *error = "could not write all of the recording " + input.recordFile;
    return ok;
}

}  // namespace host::detail
