// A program for the host tests: it reads the time of day as often as it can while a second
// thread, standing in for a person at the window, presses Pause, lets about three seconds pass
// on the host clock and presses Pause again. Once one read took two seconds or more of host
// time, the program prints how far the time of day moved across it and how long it took:
// "moved SECONDS in HOST-SECONDS".

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "host/host.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::atomic<bool> reading{false};

void PressPause() {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = SDLK_PAUSE;
    event.key.state = SDL_PRESSED;
    SDL_PushEvent(&event);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    SDL_PushEvent(&event);
}

void Person() {
    while (!reading) std::this_thread::sleep_for(10ms);  // until the program reads the clock
    PressPause();
    std::this_thread::sleep_for(3s);  // the machine stands still meanwhile
    PressPause();
}

void ReadTheClock() {
    uint32_t last = platform::TimeOfDaySeconds();
    Clock::time_point lastAt = Clock::now();
    reading = true;
    const Clock::time_point start = lastAt;
    while (Clock::now() - start < 50s) {
        const uint32_t now = platform::TimeOfDaySeconds();
        const Clock::time_point at = Clock::now();
        if (at - lastAt >= 2s) {
            std::printf("moved %u in %.3f\n", (now + 86400 - last) % 86400,
                        std::chrono::duration<double>(at - lastAt).count());
            return;
        }
        last = now;
        lastAt = at;
    }
    std::printf("no read took two seconds: the pause never came\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::thread person(Person);
    person.detach();
    return host::RunProgram(argc, argv, "clock_probe", ReadTheClock);
}
