// The font loader.

#include "fonts/fonts.h"

#include "gfx/gfx.h"
#include "platform/platform.h"

namespace fonts {

void LoadFont(const std::string& name) {
    // Opened for reading only: a missing font is an error rather than an empty file left behind.
    const uint16_t handle = platform::OpenFile(name, platform::FileMode::Read);
    gfx::ReadFontFile(handle);
    platform::CloseFile(handle);
}

}  // namespace fonts
