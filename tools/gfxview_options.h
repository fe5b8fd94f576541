#pragma once
// The image viewer's own command-line options, added to the host's shared ones.

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace gfxview {

struct ViewerOptions {
    std::vector<std::string> files;
    std::string mode;  // WxHxBITS, or empty for the default
    int rotate = 0;    // degrees, counter-clockwise
    double zoom = 0;   // 0: fit
    bool indexed = false;
    bool info = false;
    double slideshow = 0;    // seconds a picture stays before the next; 0: until a key
    bool recursive = false;  // directories: their subdirectories' pictures too
};

// What the command line gave; filled while it is parsed.
extern ViewerOptions options;

struct ModeSize {
    int width = 0, height = 0, bits = 0;
};

// "WIDTHxHEIGHTxBITS" with both sides 1 to 4096; the bits are not checked.
bool ParseMode(const std::string& text, ModeSize& mode);

// Adds the viewer's options, its keys in the help and its default of expanded memory.
void AddViewerOptions(CLI::App& app);

}  // namespace gfxview
