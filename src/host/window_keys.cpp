// The keyboard of the SDL2 window: presses matched against the host's key table, and the key
// words a DOS program reads for the others.

#include "host/sdl_keys.h"

#include "platform/platform.h"

namespace host::detail {

// Table order decides: the first chord that fits wins, and action is written only when the result
// is true. A chord's ctrl and alt are minimum demands, so extra modifiers held down do not stop a
// match; a plain chord also takes Ctrl with the same key if it comes first.
bool HostActionFor(const SDL_Keysym& key, HostAction& action) {
    const bool ctrl = (key.mod & KMOD_CTRL) != 0, alt = (key.mod & KMOD_ALT) != 0;
    for (const HostKey& hostKey : HostKeys()) {
        for (const HostKeyChord& chord : hostKey.chords) {
            // A null name is an empty chord slot and must be passed over before the name lookup
            // below.
            if (chord.key == nullptr || (chord.ctrl && !ctrl) || (chord.alt && !alt)) continue;
            if (SDL_GetKeyFromName(chord.key) == key.sym) {
                action = hostKey.action;
                return true;
            }
        }
    }
    return false;
}

// Named keys by their BIOS codes, character keys by the character they type with Shift and Caps
// Lock.
uint16_t KeyWord(const SDL_Keysym& keysym) {
    // These keys return before Shift and Caps Lock are looked at, so neither changes their words.
    switch (keysym.sym) {
        case SDLK_ESCAPE:
            return platform::keys::kEscape;
        case SDLK_BACKSPACE:
            return platform::keys::kBackspace;
        case SDLK_TAB:
            return platform::keys::kTab;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return platform::keys::kEnter;
        case SDLK_HOME:
            return platform::keys::kHome;
        case SDLK_UP:
            return platform::keys::kUp;
        case SDLK_PAGEUP:
            return platform::keys::kPageUp;
        case SDLK_LEFT:
            return platform::keys::kLeft;
        case SDLK_RIGHT:
            return platform::keys::kRight;
        case SDLK_END:
            return platform::keys::kEnd;
        case SDLK_DOWN:
            return platform::keys::kDown;
        case SDLK_PAGEDOWN:
            return platform::keys::kPageDown;
        case SDLK_INSERT:
            return platform::keys::kInsert;
        case SDLK_DELETE:
            return platform::keys::kDelete;
        case SDLK_KP_MINUS:
            return platform::keys::kPadMinus;
        case SDLK_KP_PLUS:
            return platform::keys::kPadPlus;
        default:
            break;
    }
    // SDL numbers F1 to F10 consecutively, and each step adds one to the word's high byte: F3
    // gives kF1 + 0x200. F11 and F12 fall through to the 0 below.
    if (keysym.sym >= SDLK_F1 && keysym.sym <= SDLK_F10) {
        return static_cast<uint16_t>(platform::keys::kF1 + 0x100 * (keysym.sym - SDLK_F1));
    }
    // Zero means no key word. The range also keeps the cast to char lossless.
    if (keysym.sym < 0x20 || keysym.sym > 0x7E) return 0;
    const auto c = static_cast<char>(keysym.sym);
    const uint16_t key = platform::KeyForCharacter(c);
    const bool letter = c >= 'a' && c <= 'z';
    const bool shift = (keysym.mod & KMOD_SHIFT) != 0;
    const bool caps = letter && (keysym.mod & KMOD_CAPS) != 0;
    // Shift and Caps Lock cancel out on letters: with both on, 'a' stays unshifted, while '1'
    // ignores Caps Lock and is shifted.
    return shift != caps ? platform::ShiftedKey(key) : key;
}

bool IsModifier(SDL_Keycode key) {
    switch (key) {
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_MODE:
        case SDLK_CAPSLOCK:
        case SDLK_NUMLOCKCLEAR:
        case SDLK_SCROLLLOCK:
            return true;
        default:
            return false;
    }
}

}  // namespace host::detail
