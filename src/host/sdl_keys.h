#pragma once
// Inside the SDL2 window: what a key press is, for the host (its own keys, from the table of
// keys.cpp) and for the program (the key word its BIOS would report). Only the window's files
// include this.

#include <SDL.h>

#include <cstdint>

#include "host/internal.h"

namespace host::detail {

// The host key the press makes, if any: true with its action.
bool HostActionFor(const SDL_Keysym& key, HostAction& action);
// The key word a DOS program reads for a key (US keyboard); 0 for a key without one.
uint16_t KeyWord(const SDL_Keysym& keysym);
// A modifier alone is no key press (the BIOS puts none in its buffer).
bool IsModifier(SDL_Keycode key);

}  // namespace host::detail
