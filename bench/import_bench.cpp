// ImportBmp of a 1024 x 768 24-bit file onto a 1024 x 768 x 32 page, beside a memcpy of the
// file's bytes. The table's rate is in pixels of the image; --raw also gives the bytes of file
// read per second (3 bytes a pixel, plus the 54-byte header).

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench.h"
#include "gfx/gfx.h"
#include "import/import.h"
#include "platform/platform.h"
#include "svga/svga.h"

namespace bench {

namespace {

constexpr int kWidth = 1024, kHeight = 768;
const char* const kCase = "ImportBmp 1024x768x24 file on 1024x768x32";

void PutDword(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A bottom-up 24-bit BMP with a 40-byte header and a pattern that differs from pixel to pixel.
std::vector<uint8_t> BmpFile() {
    const uint32_t rowBytes = kWidth * 3;
    std::vector<uint8_t> file(54 + size_t{rowBytes} * kHeight);
    file[0] = 'B', file[1] = 'M';
    PutDword(file, 2, static_cast<uint32_t>(file.size()));
    PutDword(file, 10, 54);
    PutDword(file, 14, 40);
    PutDword(file, 18, kWidth);
    PutDword(file, 22, kHeight);
    file[26] = 1, file[28] = 24;
    for (size_t i = 54; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    return file;
}

// The DOS directory of the run: a temporary directory holding the file, removed at exit.
const std::filesystem::path& Directory() {
    static const std::filesystem::path directory = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "voranth-bench-XXXXXX").string();
        std::filesystem::path made = mkdtemp(pattern.data()) != nullptr ? pattern : "";
        if (!made.empty()) {
            const std::vector<uint8_t> bytes = BmpFile();
            std::ofstream(made / "big.bmp", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        return made;
    }();
    return directory;
}

struct RemoveAtExit {
    ~RemoveAtExit() {
        std::error_code ignored;
        if (!Directory().empty()) std::filesystem::remove_all(Directory(), ignored);
    }
};

}  // namespace

void AddImportCases() {
    static RemoveAtExit cleanup;
    const int64_t fileBytes = 54 + int64_t{kWidth} * kHeight * 3;
    Add(kCase, "voranth", int64_t{kWidth} * kHeight, [fileBytes](benchmark::State& run) {
        if (Directory().empty()) {
            run.SkipWithError("no temporary directory");
            return;
        }
        platform::MachineConfig config;
        config.dosDirectory = Directory().string();
        platform::ResetMachine(config);
        gfx::ResetGraphicsState();
        int16_t bits = 32;
        svga::SetMode1024x768(bits);
        const std::string name = "big.bmp";
        const int16_t origin = 0;
        for (auto _ : run) {
            import::ImportBmp(name, origin, origin);
            benchmark::ClobberMemory();
        }
        run.SetBytesProcessed(run.iterations() * fileBytes);
    });
    Add(kCase, "memcpy", int64_t{kWidth} * kHeight, [fileBytes](benchmark::State& run) {
        const std::vector<uint8_t> file = BmpFile();
        std::vector<uint8_t> copy(file.size());
        for (auto _ : run) {
            std::memcpy(copy.data(), file.data(), file.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
        run.SetBytesProcessed(run.iterations() * fileBytes);
    });
}

}  // namespace bench
