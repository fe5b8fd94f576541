// Lists the emulated adapter's VESA modes as the toolkit describes them, one line a mode
// ("640x480 16 Bits (111h)"). The host's options shape the adapter: --vram, --win-granularity,
// --no-vesa (which ends with "VESA not supported").

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/platform.h"
#include "svga/svga.h"

namespace {

void ListModes() {
    for (int16_t index = 0;; ++index) {
        const std::string line = svga::DescribeVesaMode(index);
        if (line.empty()) break;
        platform::PrintLine(line);
    }
}

}  // namespace

// A lister for the terminal: it never opens a window.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static char headless[] = "--headless";
    args.insert(args.begin() + 1, headless);
    return host::RunProgram(static_cast<int>(args.size()), args.data(), "vesamodes", ListModes);
}
