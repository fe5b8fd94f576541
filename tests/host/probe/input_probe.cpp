// The demonstration with a stand-in for a person at the window: a second thread posts SDL mouse
// and key events at its own pace, whatever frame the program is in, as a real pointer would.
// The host tests record such a session and replay it headless.

#include <SDL.h>

#include <chrono>
#include <thread>

#include "host/host.h"
#include "host/internal.h"
#include "voranth/voranth.h"

namespace {

void Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void Move(int x, int y, uint32_t buttons) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.state = buttons;
    SDL_PushEvent(&event);
}

void Button(int x, int y, uint8_t button, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

void Key(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    event.key.state = SDL_PRESSED;
    SDL_PushEvent(&event);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    SDL_PushEvent(&event);
}

// Positions in window pixels of a --scale 1 window: the mode's pixels.
void Person() {
    // Until the program runs its frames (a loaded machine or a sanitizer build starts slowly):
    // events that came while it still loads would all reach it at once. The count only grows;
    // this thread only reads it.
    while (SDL_WasInit(SDL_INIT_VIDEO) == 0 || host::detail::DisplayStartChanges() < 20) Pause(10);
    Pause(100);
    Move(30, 30, 0);
    Pause(40);
    // A tap: press and release together, shorter than any frame.
    Button(30, 30, SDL_BUTTON_LEFT, true);
    Button(30, 30, SDL_BUTTON_LEFT, false);
    Pause(60);
    // A drag.
    Button(150, 60, SDL_BUTTON_LEFT, true);
    for (int step = 1; step <= 5; ++step) {
        Move(150 + 10 * step, 60 + 6 * step, SDL_BUTTON_LMASK);
        Pause(15);
    }
    Button(200, 90, SDL_BUTTON_LEFT, false);
    Pause(40);
    Key(SDLK_F12);  // the host's screenshot key, not the program's
    Pause(60);
    Move(60, 150, 0);
    Pause(40);
    // Another tap, then the right button ends the program.
    Button(60, 150, SDL_BUTTON_LEFT, true);
    Button(60, 150, SDL_BUTTON_LEFT, false);
    Pause(60);
    Button(250, 20, SDL_BUTTON_RIGHT, true);
    Button(250, 20, SDL_BUTTON_RIGHT, false);
}

}  // namespace

int main(int argc, char** argv) {
    std::thread person(Person);
    person.detach();
    return host::RunProgram(argc, argv, "voranth", voranth::Run);
}
