// The mouse driver (INT 33h): pointer position within its limits, button state, the program's
// event handler with its mask, and the sensitivity. The host reports the pointer through
// FeedPointer; each report is one driver event.

#include <algorithm>

#include "platform/machine.h"

namespace platform {
namespace {

// Event condition bits, as in the handler's mask.
constexpr uint16_t kMoved = 1u << 0;
constexpr uint16_t kButtonMask = 0x0007;  // bit 0 left, 1 right, 2 middle

struct MouseDriverState {
    bool installed = false;
    int16_t x = 0, y = 0;
    uint16_t buttons = 0;
    int16_t minX = 0, maxX = 639;
    int16_t minY = 0, maxY = 199;
    uint16_t mask = 0;
    MouseEventHandler handler = nullptr;
    uint16_t horizontalSpeed = 50, verticalSpeed = 50, doubleSpeedThreshold = 64;
};

MouseDriverState mouse;

void SetLimits(uint16_t minimum, uint16_t maximum, int16_t& low, int16_t& high, int16_t& position) {
    low = static_cast<int16_t>(minimum);
    high = static_cast<int16_t>(maximum);
    if (low > high) std::swap(low, high);
    position = std::clamp(position, low, high);
}

// Press and release bits of one button: press at bit 1 + 2 * index, release one above.
uint16_t ButtonConditions(uint16_t before, uint16_t after) {
    uint16_t condition = 0;
    for (int b = 0; b < 3; ++b) {
        const bool was = before & (1u << b), is = after & (1u << b);
        if (!was && is) condition |= 1u << (1 + 2 * b);
        if (was && !is) condition |= 1u << (2 + 2 * b);
    }
    return condition;
}

}  // namespace

namespace detail {

void ResetMouse(const MachineConfig& config) {
    mouse = MouseDriverState{};
    mouse.installed = config.mouse;
    mouse.x =
        static_cast<int16_t>((mouse.minX + mouse.maxX + 1) / 2);  // the driver's reset: centre
    mouse.y = static_cast<int16_t>((mouse.minY + mouse.maxY + 1) / 2);
}

}  // namespace detail

void MouseState(uint16_t& buttons, uint16_t& x, uint16_t& y) {
    detail::Service();
    detail::Record(0x33, 0x0003);
    if (!mouse.installed) return;
    buttons = mouse.buttons;
    x = static_cast<uint16_t>(mouse.x);
    y = static_cast<uint16_t>(mouse.y);
}

void MouseSetPosition(uint16_t x, uint16_t y) {
    detail::Service();
    detail::Record(0x33, 0x0004, 0, x, y);
    if (!mouse.installed) return;
    mouse.x = std::clamp(static_cast<int16_t>(x), mouse.minX, mouse.maxX);
    mouse.y = std::clamp(static_cast<int16_t>(y), mouse.minY, mouse.maxY);
}

void MouseHorizontalLimits(uint16_t minimum, uint16_t maximum) {
    detail::Service();
    detail::Record(0x33, 0x0007, 0, minimum, maximum);
    if (!mouse.installed) return;
    SetLimits(minimum, maximum, mouse.minX, mouse.maxX, mouse.x);
}

void MouseVerticalLimits(uint16_t minimum, uint16_t maximum) {
    detail::Service();
    detail::Record(0x33, 0x0008, 0, minimum, maximum);
    if (!mouse.installed) return;
    SetLimits(minimum, maximum, mouse.minY, mouse.maxY, mouse.y);
}

void MouseSetHandler(uint16_t mask, MouseEventHandler handler) {
    detail::Service();
    detail::Record(0x33, 0x000C, 0, mask, handler != nullptr);
    if (!mouse.installed) return;
    mouse.mask = mask;
    mouse.handler = handler;
}

void MouseSensitivity(uint16_t horizontal, uint16_t vertical, uint16_t threshold) {
    detail::Service();
    detail::Record(0x33, 0x001A, horizontal, vertical, threshold);
    if (!mouse.installed) return;
    // The host reports absolute positions, so the speeds are kept but change nothing.
    mouse.horizontalSpeed = horizontal;
    mouse.verticalSpeed = vertical;
    mouse.doubleSpeedThreshold = threshold;
}

void FeedPointer(uint16_t buttons, int x, int y) {
    if (!mouse.installed) return;
    const auto newX = static_cast<int16_t>(std::clamp<int>(x, mouse.minX, mouse.maxX));
    const auto newY = static_cast<int16_t>(std::clamp<int>(y, mouse.minY, mouse.maxY));
    buttons &= kButtonMask;
    uint16_t condition = ButtonConditions(mouse.buttons, buttons);
    if (newX != mouse.x || newY != mouse.y || condition == 0) condition |= kMoved;
    mouse.x = newX;
    mouse.y = newY;
    mouse.buttons = buttons;
    if (mouse.handler && (mouse.mask & condition) != 0) {
        mouse.handler(buttons, static_cast<uint16_t>(newX), static_cast<uint16_t>(newY));
    }
}

}  // namespace platform
