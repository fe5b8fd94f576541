// slideshow: every picture of the DOS directory through the toolkit's image readers, one a key.
//
//   slideshow --dir DIR [platform options]      a key: the next picture; Escape: end
//
// The readers (ImportBmp for BMP, ICO and CUR, ImportPcx, ImportGif) read a file of the DOS
// directory and draw it straight onto the current target with its top-left pixel at (x, y); no
// decoded copy is kept. build/release/examples/show holds three pictures made for this example.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "host/host.h"
#include "import/import.h"
#include "platform/platform.h"
#include "svga/svga.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The picture files of the DOS directory, sorted by name.
std::vector<std::string> Pictures() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(platform::Config().dosDirectory, error)) {
        const std::string extension = Lower(entry.path().extension().string());
        if (entry.is_regular_file() &&
            (extension == ".bmp" || extension == ".ico" || extension == ".cur" ||
             extension == ".pcx" || extension == ".gif")) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

void Slideshow() {
    const std::vector<std::string> names = Pictures();
    if (names.empty()) {
        platform::PrintLine("No BMP, ICO, CUR, PCX or GIF files in the DOS directory (--dir)");
        return;
    }
    int16_t bits = 32;
    svga::SetMode640x480(bits);

    int16_t page = 0;
    for (const std::string& name : names) {
        page = static_cast<int16_t>(1 - page);
        gfx::SelectPage(page);
        gfx::Clear(gfx::MakeColor(112, 112, 112));
        const int16_t x = 20, y = 20;  // the readers take the corner by reference
        const std::string extension = Lower(std::filesystem::path(name).extension().string());
        if (extension == ".pcx") {
            import::ImportPcx(name, x, y);
        } else if (extension == ".gif") {
            import::ImportGif(name, x, y);
        } else {
            import::ImportBmp(name, x, y);  // BMP, ICO and CUR
        }
        svga::PrintText(20, 456, name + "  (a key: next, Escape: end)",
                        gfx::MakeColor(255, 255, 255), gfx::kNoColor);
        gfx::ShowPage(page);
        // Waits for a key; a run without input (headless, no script) does not wait.
        if (platform::ReadKey() == platform::keys::kEscape) break;
    }
    svga::RestoreTextScreen();
}

}  // namespace

int main(int argc, char** argv) {
    return host::RunProgram(argc, argv, "slideshow", Slideshow);
}
