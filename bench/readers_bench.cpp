// The PCX and GIF readers drawing a 1024 x 768 picture in Rgb32, the GIF one beside giflib's
// decode of the same file (DGifSlurp, into memory only); and a 256 x 256 layer drawn turned by
// 30 degrees. The files are written at the start of the run: the GIF by giflib's encoder, the
// PCX by a run-length writer here.

#include <gif_lib.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench.h"
#include "ems/ems.h"
#include "gfx/gfx.h"
#include "import/import.h"
#include "platform/platform.h"
#include "svga/svga.h"

namespace bench {
namespace {

constexpr int kWidth = 1024, kHeight = 768;

// A picture with smooth areas and noisy ones, as photographs reduced to 256 colours have.
uint8_t PictureIndex(int x, int y) {
    const uint32_t smooth = static_cast<uint32_t>((x * x + 3 * y * y) / 2048 + x / 8);
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    const bool noisy = ((x / 64) + (y / 48)) % 3 == 0;
    return static_cast<uint8_t>(noisy ? smooth + (h >> 29) : smooth);
}

uint8_t PaletteComponent(int i, int c) {
    return static_cast<uint8_t>(c == 0 ? i : c == 1 ? (i * 3) & 0xFF : 255 - i);
}

// The run folder of the reader cases, removed at the end of the program.
struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "voranth-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

const Folder& RunFolder() {
    static const Folder folder;
    return folder;
}

bool WriteGif(const std::string& file) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(file.c_str(), false, &error);
    if (gif == nullptr) return false;
    std::vector<GifColorType> colors(256);
    for (int i = 0; i < 256; ++i) {
        colors[i] =
            GifColorType{PaletteComponent(i, 0), PaletteComponent(i, 1), PaletteComponent(i, 2)};
    }
    ColorMapObject* map = GifMakeMapObject(256, colors.data());
    bool ok = map != nullptr && EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> row(kWidth);
    for (int y = 0; ok && y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) row[x] = PictureIndex(x, y);
        ok = EGifPutLine(gif, row.data(), kWidth) == GIF_OK;
    }
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

bool WritePcx(const std::string& file) {
    std::vector<uint8_t> out(128, 0);
    out[0] = 10, out[1] = 5, out[2] = 1, out[3] = 8;
    out[8] = (kWidth - 1) & 0xFF, out[9] = (kWidth - 1) >> 8;
    out[10] = (kHeight - 1) & 0xFF, out[11] = (kHeight - 1) >> 8;
    out[65] = 1;
    out[66] = kWidth & 0xFF, out[67] = kWidth >> 8;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth;) {
            const uint8_t v = PictureIndex(x, y);
            int n = 1;
            while (x + n < kWidth && n < 63 && PictureIndex(x + n, y) == v) ++n;
            if (n > 1 || v >= 192) out.push_back(static_cast<uint8_t>(192 + n));
            out.push_back(v);
            x += n;
        }
    }
    out.push_back(12);
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) out.push_back(PaletteComponent(i, c));
    }
    std::ofstream stream(file, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(out.data()),
                 static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(stream);
}

// A fresh machine whose DOS directory is the run folder, in 1024 x 768 x 32.
void SetReaderMode() {
    platform::MachineConfig config;
    config.dosDirectory = RunFolder().path.string();
    platform::ResetMachine(config);
    gfx::ResetGraphicsState();
    ems::ResetEms();
    int16_t bits = 32;
    svga::SetMode1024x768(bits);
}

void AddReaderFileCases() {
    const std::filesystem::path& folder = RunFolder().path;
    const std::string gif = (folder / "picture.gif").string();
    const std::string pcx = (folder / "picture.pcx").string();
    const bool haveGif = !folder.empty() && WriteGif(gif);
    const bool havePcx = !folder.empty() && WritePcx(pcx);
    const int64_t pixels = int64_t{kWidth} * kHeight;

    Add("ImportGif 1024x768 into Rgb32", "voranth", pixels, [haveGif](benchmark::State& run) {
        if (!haveGif) return run.SkipWithError("the GIF file could not be written");
        SetReaderMode();
        for (auto _ : run) import::ImportGif("picture.gif", 0, 0);
    });
    Add("ImportGif 1024x768 into Rgb32", "giflib", pixels, [gif, haveGif](benchmark::State& run) {
        if (!haveGif) return run.SkipWithError("the GIF file could not be written");
        for (auto _ : run) {
            int error = 0;
            GifFileType* file = DGifOpenFileName(gif.c_str(), &error);
            if (file == nullptr || DGifSlurp(file) != GIF_OK) {
                if (file != nullptr) DGifCloseFile(file, &error);
                return run.SkipWithError("giflib could not read the file");
            }
            benchmark::DoNotOptimize(file->SavedImages[0].RasterBits[kWidth * kHeight - 1]);
            DGifCloseFile(file, &error);
        }
    });
    Add("ImportPcx 1024x768 into Rgb32", "voranth", pixels, [havePcx](benchmark::State& run) {
        if (!havePcx) return run.SkipWithError("the PCX file could not be written");
        SetReaderMode();
        for (auto _ : run) import::ImportPcx("picture.pcx", 0, 0);
    });
}

// A 256 x 256 layer of a pattern, drawn turned by 30 degrees at scale 1 onto the page: about
// as many pixels as the layer has.
void AddRotationCases() {
    Add("DrawLayerRotated 256x256 30deg Rgb32", "voranth", int64_t{256} * 256,
        [](benchmark::State& run) {
            SetReaderMode();
            const int16_t handle = ems::AllocateEms(256 * 256 * 4);
            if (handle == 0) return run.SkipWithError("no expanded memory for the layer");
            ems::DefineLayer(handle, 255, 255, 1);
            for (int y = 0; y < 256; ++y) {
                for (int x = 0; x < 256; ++x) {
                    gfx::PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y),
                                  gfx::MakeColor(static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                                 static_cast<uint16_t>(x ^ y)));
                }
            }
            gfx::SelectPage(0);
            for (auto _ : run) ems::DrawLayerRotated(512, 384, 30, 1.0f, handle);
            ems::ReleaseEms(handle);
        });
}

}  // namespace

void AddReaderCases() {
    AddReaderFileCases();
    AddRotationCases();
}

}  // namespace bench
