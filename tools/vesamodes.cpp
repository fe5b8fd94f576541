// Lists the emulated adapter's VESA modes as the toolkit describes them, one line a mode
// ("640x480 16 Bits (111h)"). The host's options shape the adapter: --vram, --win-granularity,
// --no-vesa (which ends with "VESA not supported").

#include <cstdint>
#include <string>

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

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "vesamodes", ListModes);
}
