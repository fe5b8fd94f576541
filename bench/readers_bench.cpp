// The PCX and GIF readers drawing a picture in Rgb32, the GIF one beside giflib's decode of the
// same file (DGifSlurp, into memory only) and stb_image's (stbi_load, into memory only): photo-like
// and flat-colour pictures at 320 x 200 to 1600 x 1200, plain and interlaced; and a 256 x 256
// layer drawn turned by 30 degrees. The files are written at the start of the run: the GIFs by
// giflib's encoder, the PCX by a run-length writer here.

#include <gif_lib.h>
#include <stb_image.h>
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

// Flat art: large areas of a few colours, with edges that are not aligned to anything.
uint8_t FlatIndex(int x, int y) {
    const int band = (x + y / 3) / 150 + (y - x / 4) / 110;
    return static_cast<uint8_t>(((band % 12) + 12) % 12 * 7);
}

enum class Kind { Photo, Flat };

uint8_t IndexOf(Kind kind, int x, int y) {
    return kind == Kind::Photo ? PictureIndex(x, y) : FlatIndex(x, y);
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

// A GIF of the picture written by giflib; an interlaced one gets its rows in pass order.
bool WriteGif(const std::string& file, Kind kind, int width, int height, bool interlaced) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(file.c_str(), false, &error);
    if (gif == nullptr) return false;
    std::vector<GifColorType> colors(256);
    for (int i = 0; i < 256; ++i) {
        colors[i] =
            GifColorType{PaletteComponent(i, 0), PaletteComponent(i, 1), PaletteComponent(i, 2)};
    }
    ColorMapObject* map = GifMakeMapObject(256, colors.data());
    bool ok = map != nullptr && EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr) == GIF_OK;
    std::vector<int> order;
    if (interlaced) {
        for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
            for (int y = first; y < height; y += step) order.push_back(y);
        }
    } else {
        for (int y = 0; y < height; ++y) order.push_back(y);
    }
    std::vector<GifPixelType> row(static_cast<size_t>(width));
    for (const int y : order) {
        if (!ok) break;
        for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = IndexOf(kind, x, y);
        ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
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

// A fresh machine whose DOS directory is the run folder, in width x height x 32.
void SetReaderMode(int width = kWidth, int height = kHeight) {
    platform::MachineConfig config;
    config.dosDirectory = RunFolder().path.string();
    config.videoMemoryKB = 16384;
    platform::ResetMachine(config);
    gfx::ResetGraphicsState();
    ems::ResetEms();
    SetResolution(width, 32);
    (void)height;
}

// One GIF case: the toolkit drawing the file on a screen of its size, giflib and stb_image
// decoding it into memory.
void AddGifCase(Kind kind, int width, int height, bool interlaced) {
    const std::string what = std::string(kind == Kind::Photo ? "photo" : "flat") +
                             (interlaced ? " interlaced " : " ") + std::to_string(width) + "x" +
                             std::to_string(height);
    const std::string name = "ImportGif " + what + " into Rgb32";
    const std::string leaf = (kind == Kind::Photo ? "photo" : "flat") +
                             std::string(interlaced ? "i" : "") + std::to_string(width) + ".gif";
    const std::filesystem::path& folder = RunFolder().path;
    const std::string file = (folder / leaf).string();
    const bool have = !folder.empty() && WriteGif(file, kind, width, height, interlaced);
    const int64_t pixels = int64_t{width} * height;

    Add(name, "voranth", pixels, [leaf, have, width, height](benchmark::State& run) {
        if (!have) return run.SkipWithError("the GIF file could not be written");
        SetReaderMode(width, height);
        for (auto _ : run) import::ImportGif(leaf, 0, 0);
    });
    Add(name, "giflib", pixels, [file, have, pixels](benchmark::State& run) {
        if (!have) return run.SkipWithError("the GIF file could not be written");
        for (auto _ : run) {
            int error = 0;
            GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
            if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
                if (gif != nullptr) DGifCloseFile(gif, &error);
                return run.SkipWithError("giflib could not read the file");
            }
            benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits[pixels - 1]);
            DGifCloseFile(gif, &error);
        }
    });
    Add(name, "stb_image", pixels, [file, have, pixels](benchmark::State& run) {
        if (!have) return run.SkipWithError("the GIF file could not be written");
        for (auto _ : run) {
            int w = 0, h = 0, components = 0;
            stbi_uc* decoded = stbi_load(file.c_str(), &w, &h, &components, 0);
            if (decoded == nullptr) return run.SkipWithError("stb_image could not read the file");
            benchmark::DoNotOptimize(decoded[pixels - 1]);
            stbi_image_free(decoded);
        }
    });
}

void AddReaderFileCases() {
    for (const Kind kind : {Kind::Photo, Kind::Flat}) {
        for (const Size& size : kScales) AddGifCase(kind, size.width, size.height, false);
        AddGifCase(kind, kWidth, kHeight, true);
    }

    const std::filesystem::path& folder = RunFolder().path;
    const std::string pcx = (folder / "picture.pcx").string();
    const bool havePcx = !folder.empty() && WritePcx(pcx);
    const int64_t pixels = int64_t{kWidth} * kHeight;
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

// A 3000 x 2000 layer at 32 bits (23 MB, far more than the 64 KB blocks a drawing keeps in
// view at once) drawn at 0, 90 and 30 degrees, shrunk to a quarter (every texel row crossed)
// and at full size (the screen's share of it): a turn that is not a quarter turn should cost
// about what one does.
void AddLargeRotationCases() {
    constexpr int kLayerWidth = 3000, kLayerHeight = 2000;
    struct Case {
        int16_t angle;
        float scale;
    };
    for (const Case c : {Case{0, 0.25f}, Case{90, 0.25f}, Case{30, 0.25f}, Case{0, 1.0f},
                         Case{90, 1.0f}, Case{30, 1.0f}}) {
        const std::string name = "DrawLayerRotated 3000x2000 " + std::to_string(c.angle) + "deg x" +
                                 (c.scale < 1 ? "0.25" : "1") + " Rgb32";
        const int64_t shown =
            c.scale < 1 ? int64_t{kLayerWidth} * kLayerHeight / 16 : int64_t{kWidth} * kHeight;
        Add(name, "voranth", shown, [c](benchmark::State& run) {
            platform::MachineConfig config;
            config.dosDirectory = RunFolder().path.string();
            config.videoMemoryKB = 16384;
            config.emsPages = 2048;
            platform::ResetMachine(config);
            gfx::ResetGraphicsState();
            ems::ResetEms();
            SetResolution(kWidth, 32);
            const int16_t handle = ems::AllocateEms(int32_t{kLayerWidth} * kLayerHeight * 4);
            if (handle == 0) return run.SkipWithError("no expanded memory for the layer");
            ems::DefineLayer(handle, kLayerWidth - 1, kLayerHeight - 1, 1);
            for (int y = 0; y < kLayerHeight; y += 10) {
                for (int x = 0; x < kLayerWidth; x += 50) {
                    gfx::FillBox(
                        static_cast<int16_t>(x), static_cast<int16_t>(y),
                        static_cast<int16_t>(x + 49), static_cast<int16_t>(y + 9),
                        gfx::MakeColor(static_cast<uint16_t>(x / 12), static_cast<uint16_t>(y / 8),
                                       static_cast<uint16_t>((x ^ y) & 0xFF)));
                }
            }
            gfx::SelectPage(0);
            for (auto _ : run) {
                ems::DrawLayerRotated(kWidth / 2, kHeight / 2, c.angle, c.scale, handle);
            }
            ems::ReleaseEms(handle);
        });
    }
}

}  // namespace

void AddReaderCases() {
    AddReaderFileCases();
    AddRotationCases();
    AddLargeRotationCases();
}

}  // namespace bench
