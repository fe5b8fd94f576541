// The image viewer's own command-line options: their checks, their help and the keys listed
// after it, and the default of expanded memory the viewer asks for.

#include "gfxview_options.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace gfxview {

// Declares the viewer's switches to the shared CLI11 parser and holds what they yield.
// AddViewerOptions binds each switch to a field of this one global, so the fields change only when
// the app later parses its command line, and a switch left out keeps the field's initial value.
// Checks attached to a switch see its raw text first and stop the parse with a message if they
// reject it. The function also alters an option and the footer the app already has, so it belongs
// after the host's own setup and before parsing.
ViewerOptions options;

// The mode is written before the sides are checked, so after a false result it may hold rejected
// numbers: 5000x480x16 fills it and returns false, while text that does not scan leaves it
// untouched.
bool ParseMode(const std::string& text, ModeSize& mode) {
    unsigned w = 0, h = 0, bits = 0;
    char end = 0;
    // The final %c catches trailing text: 640x480x16 converts three items, 640x480x16b converts
    // four and is refused, as is 640x480 with two.
    if (std::sscanf(text.c_str(), "%ux%ux%u%c", &w, &h, &bits, &end) != 3) return false;
    mode = ModeSize{static_cast<int>(w), static_cast<int>(h), static_cast<int>(bits)};
    return w > 0 && h > 0 && w <= 4096 && h <= 4096;
}

void AddViewerOptions(CLI::App& app) {
    app.add_option("files", options.files,
                   "BMP, ICO, CUR, PCX, GIF, TGA, PNG or JPEG files to show, in turn, by any path "
                   "(a relative "
                   "one from --dir, by default the working directory); a directory shows its "
                   "pictures in name "
                   "order")
        ->required()
        ->type_name("FILE|DIR");
    app.add_option("--mode", options.mode,
                   "Display mode, e.g. 640x480x16 (default: the smallest of 32 bits that holds the "
                   "picture, up to 1280x1024; vesamodes lists the modes)")
        ->type_name("WxHxBITS")
        ->check([](const std::string& text) -> std::string {
            // Serves the check alone; the option keeps the text, so whoever needs the numbers
            // calls ParseMode again.
            ModeSize m;
            if (!ParseMode(text, m)) return "expected WIDTHxHEIGHTxBITS, e.g. 640x480x16";
            // ParseMode lets any depth through, so 640x480x12 gets this far and is turned away
            // here.
            if (m.bits != 8 && m.bits != 15 && m.bits != 16 && m.bits != 24 && m.bits != 32)
                return "the bits per pixel are 8, 15, 16, 24 or 32";
            // An empty string tells CLI11 that the value passed.
            return "";
        });
    app.add_option("--rotate", options.rotate,
                   "Draw the picture turned counter-clockwise by DEGREES (a whole number)")
        ->type_name("DEGREES")
        ->check([](const std::string& text) -> std::string {
            char* end = nullptr;
            // strtol sets errno on overflow but never resets it, so an old error would otherwise
            // reject a good number.
            errno = 0;
            const long degrees = std::strtol(text.c_str(), &end, 10);
            // Empty text needs its own test, because end then rests on the terminator just as
            // after a full number. For 90x, end stops at the x. The limits are ten full turns
            // either way.
            if (text.empty() || *end != 0 || errno != 0 || degrees < -3600 || degrees > 3600) {
                return "expected a whole number of degrees from -3600 to 3600, got '" + text + "'";
            }
            return "";
        });
    // The range applies to given values only, so 0, which means fit, comes from leaving the option
    // out.
    app.add_option("--zoom", options.zoom,
                   "Draw the picture scaled by FACTOR, 0.02 to 16 (default: fit the screen)")
        ->type_name("FACTOR")
        ->check(CLI::Range(0.02, 16.0));
    app.add_flag(
        "--indexed", options.indexed,
        "Show palette pictures (PCX with one plane, GIF, BMP up to 8 bits) in an 8-bit mode; a "
        "GIF whose images bring colour tables of their own in 32-bit colour, said on stderr");
    // As with the zoom, 0 cannot be typed; it stays as the initial value and means waiting for a
    // key.
    app.add_option("--slideshow", options.slideshow,
                   "Show the next file after SECONDS (0.1 to 3600) without a key")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.1, 3600.0));
    app.add_flag("-r,--recursive", options.recursive,
                 "A directory shows the pictures of its subdirectories too, each in name order");
    app.add_flag("--info", options.info,
                 "Print one line a file (name, format, size, depth, colours, frames) and show "
                 "nothing");
    // Layers take memory only as they are made: the most the manager can have costs nothing.
    if (CLI::Option* pages = app.get_option_no_throw("--ems-pages")) {
        // Must come before default_val: it makes the new default run the option's callback, so the
        // bound variable changes and not just the help text. 32768 pages of 16 KB are 512 MB.
        pages->run_callback_for_default()->default_val(32768);
        pages->description(
            "Expanded memory in 16 KB pages, 0 to 32768; 0 installs no manager (default for "
            "gfxview 32768, taken only as pictures need it)");
    }
    // Appends to the footer already set, since footer() replaces the whole text.
    app.footer(app.get_footer() +
               "\n\nKeys and buttons of the viewer:\n"
               "  q, Escape, right button         quit\n"
               "  Space, Page Down, left click    the next file\n"
               "  Backspace, Page Up              the previous file\n"
               "  Right, Left                     the next, the previous file; while the picture\n"
               "                                  is wider than the screen they pan it\n"
               "  Up, Down                        pan while the picture is taller than the screen\n"
               "  left drag                       pan a picture larger than the screen\n"
               "  mouse wheel                     over the picture: zoom about the pointer;\n"
               "                                  beside it: the previous, the next file\n"
               "  Home, End                       the first, the last file\n"
               "  +, -                            zoom in, out (each step at least a quarter)\n"
               "  0                               fit the screen\n"
               "  1                               100 %\n"
               "  r, R                            turn by 90 degrees clockwise, "
               "counter-clockwise\n"
               "  p                               pause and go on playing an animation\n"
               "  .                               the next frame of an animation (pauses it)\n"
               "\nFiles are named by any path, a relative one from the folder the run starts in\n"
               "(--dir, by default the working directory); each file's folder is the emulated\n"
               "PC's DOS directory while it is shown. Headless, --shot N is the N-th picture "
               "shown, each frame of an animation\n"
               "counting (without a script; with one, N counts display-start changes, 70 a\n"
               "second while the viewer waits).");
}

}  // namespace gfxview
