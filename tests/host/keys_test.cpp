// The host's keys: presses matched against their table, and the README's table of host keys and
// its title example held to the same table.

#include <SDL.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/internal.h"
#include "host/sdl_keys.h"
#include "platform/platform.h"
#include "scratch.h"

namespace {

using host::detail::HostAction;

TEST(HostKeys, PressesMatchTheirChordsAndOthersReachTheProgram) {
    struct Case {
        SDL_Keycode key;
        uint16_t mod;
        bool host;
        HostAction action;
    };
    const Case cases[] = {
        {SDLK_F11, KMOD_NONE, true, HostAction::FullScreen},
        {SDLK_RETURN, KMOD_LALT, true, HostAction::FullScreen},
        {SDLK_KP_ENTER, KMOD_RALT, true, HostAction::FullScreen},
        {SDLK_F12, KMOD_LSHIFT, true, HostAction::Screenshot},
        {SDLK_F10, KMOD_RCTRL, true, HostAction::CaptureMouse},
        {SDLK_PAUSE, KMOD_NONE, true, HostAction::Pause},
        // Without their modifiers these are the program's keys.
        {SDLK_RETURN, KMOD_NONE, false, {}},
        {SDLK_KP_ENTER, KMOD_LCTRL, false, {}},
        {SDLK_F10, KMOD_NONE, false, {}},
        {SDLK_F10, KMOD_LALT, false, {}},
        {SDLK_a, KMOD_LCTRL, false, {}},
    };
    for (const Case& c : cases) {
        SDL_Keysym key{};
        key.sym = c.key;
        key.mod = c.mod;
        HostAction action{};
        ASSERT_EQ(host::detail::HostActionFor(key, action), c.host) << SDL_GetKeyName(c.key);
        if (c.host) {
            EXPECT_EQ(action, c.action) << SDL_GetKeyName(c.key);
        }
    }
    SDL_Keysym enter{};
    enter.sym = SDLK_RETURN;
    EXPECT_EQ(host::detail::KeyWord(enter), platform::keys::kEnter);
}

// The README lists the host keys in a table of its own and quotes the title's hint: both say
// what the program does.
TEST(HostKeys, TheReadmeTableAndTitleAgreeWithTheKeys) {
    const std::string readme = testing_support::ReadText(VORANTH_SOURCE_DIR "/README.md");
    std::istringstream lines(readme);
    std::string line;
    while (std::getline(lines, line) && line.rfind("| Key | Effect |", 0) != 0) {
    }
    ASSERT_TRUE(lines) << "no '| Key | Effect |' table in the README";
    std::getline(lines, line);  // |---|---|
    std::vector<std::string> listed;
    while (std::getline(lines, line) && line.rfind("| ", 0) == 0) {
        listed.push_back(line.substr(2, line.find(" |", 2) - 2));
    }
    std::vector<std::string> keys;
    for (const host::detail::HostKey& key : host::detail::HostKeys()) {
        keys.push_back(host::detail::HostKeyNames(key, " or "));
    }
    EXPECT_EQ(listed, keys);

    std::string flowing = readme;  // the hint may wrap in the README's text
    for (char& c : flowing) c = c == '\n' ? ' ' : c;
    const std::string hint = "`voranth" + host::detail::HostKeysHint() + "`";
    EXPECT_NE(flowing.find(hint), std::string::npos) << hint;
}

}  // namespace
