// The shared command line: words separated by zero bytes. Parsing either goes on with options
// inside their documented ranges or ends with a status; it never runs anything.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfxview_options.h"
#include "host/host.h"
#include "input.h"

// Cuts the input into words, gives them to the host's option parser as an argv, then parses the
// same argv again with the image viewer's options added. The status decides what is tested: 0 and
// 1 end the matter, while -1 means the program would go on, so the parsed values must then lie
// inside their ranges. The machine settings are tested after both parses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"prog"};
    std::string word;
    for (size_t i = 0; i < size && words.size() < 64; ++i) {
        if (data[i] == 0) {
            // Two zero bytes in a row give an empty word, and a last word needs no zero after it:
            // "a", 0, "b" becomes prog, a, b.
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!word.empty()) words.push_back(word);
    // The pointers lead into the strings of words, so words must be complete by now; a later
    // push_back could move the strings and leave argv dangling.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    host::HostOptions options;
    platform::MachineConfig machine;
    const int status = host::ParseCommandLine(static_cast<int>(words.size()), argv.data(), "prog",
                                              options, machine);
    FUZZ_CHECK(status == -1 || status == 0 || status == 1);
    if (status == -1) {
        FUZZ_CHECK(machine.videoMemoryKB >= 256 && machine.videoMemoryKB <= 65536 &&
                   machine.videoMemoryKB % 64 == 0);
        FUZZ_CHECK(machine.windowGranularityKB >= 1 && machine.windowGranularityKB <= 64);
        FUZZ_CHECK(machine.emsPages <= 32768);
        FUZZ_CHECK(options.scale >= 0 && options.scale <= 16);
        FUZZ_CHECK(!machine.clockSeconds || *machine.clockSeconds < 86400);
        for (const host::FlipOutput& o : options.shots) FUZZ_CHECK(!o.file.empty());
        for (const host::FlipOutput& o : options.dumps) FUZZ_CHECK(!o.file.empty());
    }

    // The same words with the image viewer's own options.
    gfxview::options = {};
    // options and machine still hold what the first parse left in them. The viewer's options are a
    // global, emptied above so that nothing carries over from the previous input.
    const int viewer =
        host::ParseCommandLine(static_cast<int>(words.size()), argv.data(), "gfxview", options,
                               machine, gfxview::AddViewerOptions);
    FUZZ_CHECK(viewer == -1 || viewer == 0 || viewer == 1);
    if (viewer == -1) {
        const gfxview::ViewerOptions& v = gfxview::options;
        FUZZ_CHECK(!v.files.empty());
        FUZZ_CHECK(v.rotate >= -3600 && v.rotate <= 3600);
        // Zoom 0 lies outside the range and is let through as a value of its own.
        FUZZ_CHECK(v.zoom == 0 || (v.zoom >= 0.02 && v.zoom <= 16));
        gfxview::ModeSize mode;
        FUZZ_CHECK(v.mode.empty() || gfxview::ParseMode(v.mode, mode));
        FUZZ_CHECK(machine.emsPages <= 32768);
    }
    return 0;
}
