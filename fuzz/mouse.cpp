// The mouse driver against a model: limits (either order, signed), positions clamped into them,
// button presses and releases, and the handler called exactly for the events its mask asks for,
// with the state the driver reports.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "input.h"
#include "platform/platform.h"

namespace {

// Replays fuzz bytes as up to 64 mouse calls and mirrors their expected effect in a Model. Handler
// records its call count and latest arguments in two globals, which the loop compares with the
// model's prediction after each step. The driver's polled state must then match the model too.
// Sensitivity calls change nothing in the model, so they must leave position and buttons alone.
struct Model {
    int16_t x = 320, y = 100;
    uint16_t buttons = 0;
    int16_t minX = 0, maxX = 639, minY = 0, maxY = 199;
    uint16_t mask = 0;
    bool handler = false;
};

struct Call {
    uint16_t buttons, x, y;
};
int calls = 0;
Call last{};

void Handler(uint16_t buttons, uint16_t x, uint16_t y) {
    ++calls;
    last = {buttons, x, y};
}

// Reads both words as signed and orders them before clamping, because std::clamp requires low <=
// high. With a = 10 and b = 0xFFFF the range becomes -1 to 10, and a position of 320 moves to 10.
void Limits(uint16_t a, uint16_t b, int16_t& low, int16_t& high, int16_t& position) {
    low = static_cast<int16_t>(a);
    high = static_cast<int16_t>(b);
    if (low > high) std::swap(low, high);
    position = std::clamp(position, low, high);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Input in{data, size};
    platform::MachineConfig config;
    config.videoMemoryKB = 256;
    config.emsPages = 0;
    config.mouse = in.Byte() != 0xFF;
    platform::ResetMachine(config);
    Model m;
    // The counter is global and survives from one input to the next, so it must restart here.
    calls = 0;

    for (int step = 0; step < 64 && in.More(); ++step) {
        const int before = calls;
        bool expectCall = false;
        switch (in.Byte() % 6) {
            case 0: {
                const uint16_t x = in.Word(), y = in.Word();
                platform::MouseSetPosition(x, y);
                m.x = std::clamp(static_cast<int16_t>(x), m.minX, m.maxX);
                m.y = std::clamp(static_cast<int16_t>(y), m.minY, m.maxY);
                break;
            }
            case 1: {
                const uint16_t a = in.Word(), b = in.Word();
                platform::MouseHorizontalLimits(a, b);
                Limits(a, b, m.minX, m.maxX, m.x);
                break;
            }
            case 2: {
                const uint16_t a = in.Word(), b = in.Word();
                platform::MouseVerticalLimits(a, b);
                Limits(a, b, m.minY, m.maxY, m.y);
                break;
            }
            case 3: {
                const uint16_t mask = in.Word();
                const bool set = in.Byte() % 4 != 0;
                platform::MouseSetHandler(mask, set ? Handler : nullptr);
                m.mask = mask;
                m.handler = set;
                break;
            }
            case 4: {
                const uint16_t buttons = in.Word();
                const int x = static_cast<int>(in.Long()), y = static_cast<int>(in.Long());
                platform::FeedPointer(buttons, x, y);
                // Clamps as int before narrowing: 70000 gives 639 under the starting limits, while
                // narrowing first would wrap it to 4464.
                const auto newX = static_cast<int16_t>(std::clamp<int>(x, m.minX, m.maxX));
                const auto newY = static_cast<int16_t>(std::clamp<int>(y, m.minY, m.maxY));
                const uint16_t pressed = buttons & 7;
                uint16_t condition = 0;
                for (int b = 0; b < 3; ++b) {
                    const bool was = m.buttons >> b & 1, is = pressed >> b & 1;
                    // Button b sets bit 1 + 2b when pressed and bit 2 + 2b when released. Going
                    // from buttons 1 to 2 gives 4 + 8 = 12.
                    if (!was && is) condition |= 1u << (1 + 2 * b);
                    if (was && !is) condition |= 1u << (2 + 2 * b);
                }
                // Needs the old position, so it precedes the updates below. A feed that changes
                // nothing still counts as movement.
                if (newX != m.x || newY != m.y || condition == 0) condition |= 1;
                m.x = newX;
                m.y = newY;
                m.buttons = pressed;
                expectCall = m.handler && (m.mask & condition) != 0;
                break;
            }
            case 5:
                platform::MouseSensitivity(in.Word(), in.Word(), in.Word());
                break;
        }
        if (!config.mouse) {
            FUZZ_CHECK(calls == 0);
            continue;
        }
        // The exact count catches missed and repeated calls, and calls made by steps other than a
        // pointer feed.
        FUZZ_CHECK(calls == before + (expectCall ? 1 : 0));
        if (expectCall) {
            FUZZ_CHECK(last.buttons == m.buttons);
            FUZZ_CHECK(last.x == static_cast<uint16_t>(m.x) &&
                       last.y == static_cast<uint16_t>(m.y));
        }
        // The model's buttons never exceed 7, so a buttons value left unwritten fails the
        // comparison.
        uint16_t buttons = 0xFFFF, x = 0xFFFF, y = 0xFFFF;
        platform::MouseState(buttons, x, y);
        FUZZ_CHECK(buttons == m.buttons);
        FUZZ_CHECK(x == static_cast<uint16_t>(m.x) && y == static_cast<uint16_t>(m.y));
        FUZZ_CHECK(m.minX <= m.x && m.x <= m.maxX && m.minY <= m.y && m.y <= m.maxY);
    }
    return 0;
}
