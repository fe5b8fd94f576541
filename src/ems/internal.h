#pragma once
// Shared inside the EMS module.

#include <cstdint>

namespace ems::detail {

// Clears a handle's layer record (its maxima become 0, 0): it is no longer one of this
// program's layers.
void ForgetLayer(int16_t handle);

// The pages of 16 KB the manager gives the handle; 0 for a handle it does not know.
uint32_t HandlePageCount(int16_t handle);

// Puts the rotated drawing's state back as at program start (rotate.cpp): no drawing under way,
// no layer, the block copies released.
void ResetRotation();

}  // namespace ems::detail
