// The I/O ports of the emulated PC: the VGA DAC (3C7h, 3C8h, 3C9h), the input status register
// (3DAh) with its vertical retrace bit, and the count of timer channel 2 (42h).

#include <array>
#include <chrono>
#include <thread>

#include "platform/machine.h"
#include "platform/video.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kDacReadIndex = 0x3C7;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint16_t kTimer2 = 0x42;

constexpr uint8_t kRetraceBits = 0x09;  // bit 3 vertical retrace, bit 0 display disabled
constexpr int64_t kRefreshHz = 70;
constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kRetracePhase = kNsPerSecond / 20;  // the first 5% of each period
constexpr int64_t kTimerHz = 1'193'182;

struct DacState {
    std::array<uint8_t, 768> palette{};
    uint8_t writeIndex = 0, writeStep = 0;
    std::array<uint8_t, 3> pending{};  // an entry is stored once all three components came
    uint8_t readIndex = 0, readStep = 0;
    bool readMode = false;  // the last index written was the read index
};

struct PortState {
    DacState dac;
    bool retrace = false;  // the retrace bit of the last read of 3DAh
    Clock::time_point epoch;
    bool held = false;  // HoldClocks: no time passes for the program
    Clock::time_point heldSince{};
    Clock::duration heldTotal{};  // all the time held so far in this run
    bool timerHighNext = false;
    uint16_t timerLatch = 0;
};

PortState ports;

// Colour components are 6 bits, as the DAC holds them.
constexpr std::array<std::array<uint8_t, 3>, 16> kCgaColors = {{
    {0, 0, 0},
    {0, 0, 42},
    {0, 42, 0},
    {0, 42, 42},
    {42, 0, 0},
    {42, 0, 42},
    {42, 21, 0},
    {42, 42, 42},
    {21, 21, 21},
    {21, 21, 63},
    {21, 63, 21},
    {21, 63, 63},
    {63, 21, 21},
    {63, 21, 63},
    {63, 63, 21},
    {63, 63, 63},
}};

// 0-15 the CGA colours, 16-31 a grey ramp from black to white, 32-247 a 6 x 6 x 6 colour cube
// (red slowest), 248-255 black.
std::array<uint8_t, 768> DefaultPalette() {
    std::array<uint8_t, 768> p{};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) p[i * 3 + c] = kCgaColors[i][c];
    }
    for (int i = 0; i < 16; ++i) {
        const uint8_t grey = static_cast<uint8_t>((i * 63 + 7) / 15);
        p[(16 + i) * 3] = p[(16 + i) * 3 + 1] = p[(16 + i) * 3 + 2] = grey;
    }
    for (int i = 0; i < 216; ++i) {
        const int levels[3] = {i / 36, i / 6 % 6, i % 6};
        for (int c = 0; c < 3; ++c) {
            p[(32 + i) * 3 + c] = static_cast<uint8_t>((levels[c] * 63 + 2) / 5);
        }
    }
    return p;
}

uint8_t ReadDac() {
    DacState& d = ports.dac;
    const uint8_t value = d.palette[d.readIndex * 3 + d.readStep];
    if (++d.readStep == 3) {
        d.readStep = 0;
        ++d.readIndex;
    }
    return value;
}

void WriteDac(uint8_t value) {
    DacState& d = ports.dac;
    d.pending[d.writeStep] = value & 0x3F;
    if (++d.writeStep == 3) {
        for (int c = 0; c < 3; ++c) d.palette[d.writeIndex * 3 + c] = d.pending[c];
        d.writeStep = 0;
        ++d.writeIndex;
    }
}

// Whether a 70 Hz display is in its vertical retrace at `now`, and how long until that changes.
bool RetraceAt(Clock::time_point now, Clock::duration& untilChange) {
    const int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - ports.epoch).count();
    // The phase within the current period, in units of 1/(70 x 10^9) s: one period is 10^9 units.
    const int64_t phase = (ns % kNsPerSecond) * kRefreshHz % kNsPerSecond;
    const bool inRetrace = phase < kRetracePhase;
    const int64_t target = inRetrace ? kRetracePhase : kNsPerSecond;
    untilChange = std::chrono::nanoseconds((target - phase + kRefreshHz - 1) / kRefreshHz);
    return inRetrace;
}

uint8_t ReadInputStatus() {
    bool retrace;
    if (detail::Hooks().realTime) {
        Clock::duration wait;
        retrace = RetraceAt(Clock::now(), wait);
        // A busy wait never spins: a read that would repeat the last state waits for its change.
        if (retrace == ports.retrace) {
            std::this_thread::sleep_for(wait);
            retrace = !ports.retrace;
        }
    } else {
        retrace = !ports.retrace;  // headless: every read shows the next state at once
    }
    const bool started = retrace && !ports.retrace;
    ports.retrace = retrace;
    if (started && detail::Hooks().retrace) detail::Hooks().retrace();
    return retrace ? kRetraceBits : 0x00;
}

// Channel 2 counts down from 65,536 without end. The low byte read takes the count; the high
// byte read that follows gives the rest of the same count.
uint8_t ReadTimer() {
    if (ports.timerHighNext) {
        ports.timerHighNext = false;
        return static_cast<uint8_t>(ports.timerLatch >> 8);
    }
    const int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - ports.epoch).count();
    // Whole seconds and the rest apart, so that the product never overflows.
    const int64_t ticks =
        (ns / kNsPerSecond) * kTimerHz + (ns % kNsPerSecond) * kTimerHz / kNsPerSecond;
    ports.timerLatch = static_cast<uint16_t>(-ticks);
    ports.timerHighNext = true;
    return static_cast<uint8_t>(ports.timerLatch);
}

}  // namespace

uint8_t InPort(uint16_t port) {
    detail::Service();
    uint8_t value = 0xFF;
    switch (port) {
        case kDacReadIndex:
            value = ports.dac.readMode ? 0x03 : 0x00;
            break;
        case kDacWriteIndex:
            value = ports.dac.writeIndex;
            break;
        case kDacData:
            value = ReadDac();
            break;
        case kInputStatus:
            value = ReadInputStatus();
            break;
        case kTimer2:
            value = ReadTimer();
            break;
        default:
            break;
    }
    detail::Record(0, port, 0, 0, 0, value);
    return value;
}

void OutPort(uint16_t port, uint8_t value) {
    detail::Service();
    detail::Record(0, port, 1, 0, 0, value);
    DacState& d = ports.dac;
    switch (port) {
        case kDacReadIndex:
            d.readIndex = value;
            d.readStep = 0;
            d.readMode = true;
            break;
        case kDacWriteIndex:
            d.writeIndex = value;
            d.writeStep = 0;
            d.readMode = false;
            break;
        case kDacData:
            WriteDac(value);
            break;
        default:
            break;  // the timer is not programmed; other ports ignore writes
    }
}

const std::array<uint8_t, 768>& DacPalette() {
    return ports.dac.palette;
}

void HoldClocks(bool held) {
    if (held == ports.held) return;
    ports.held = held;
    const Clock::time_point now = Clock::now();
    if (held) {
        ports.heldSince = now;
        return;
    }
    // The retrace and the timer count from the epoch: moving it on takes the held time out.
    ports.epoch += now - ports.heldSince;
    ports.heldTotal += now - ports.heldSince;
}

namespace detail {

void ResetPorts(const MachineConfig&) {
    ports = PortState{};
    ports.dac.palette = DefaultPalette();
    ports.epoch = Clock::now();
}

Clock::duration HeldTime() {
    return ports.heldTotal;
}

void ResetDac() {
    ports.dac = DacState{};
    ports.dac.palette = DefaultPalette();
}

}  // namespace detail
}  // namespace platform
