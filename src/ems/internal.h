#pragma once
// Shared inside the EMS module.

#include <cstdint>

namespace ems::detail {

// Clears a handle's layer record (its maxima become 0, 0): it is no longer one of this
// program's layers.
void ForgetLayer(int16_t handle);

}  // namespace ems::detail
