#pragma once
// Set-up shared by the host input tests.

#include "host/internal.h"
#include "platform/platform.h"

namespace host::test {

// A fresh machine whose mouse moves over a 320 x 200 screen and reports every event to
// `handler`, with no input of the run pending.
inline void FreshMouse(platform::MouseEventHandler handler) {
    platform::ResetMachine({});
    platform::MouseHorizontalLimits(0, 319);
    platform::MouseVerticalLimits(0, 199);
    platform::MouseSetHandler(0x7F, handler);
    host::detail::ResetInput();
}

}  // namespace host::test
