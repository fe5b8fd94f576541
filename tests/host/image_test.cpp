// Screenshots (PPM and PNG) and raw video-memory dumps.

#include <gtest/gtest.h>

#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/platform.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

using testing_support::ReadBytes;

// Round trips through real files: a test writes an image or memory dump with the host functions,
// then reads the bytes back and decodes them here, so writer and reader share no code of the
// host's.
class ImageFiles : public ::testing::Test {
protected:
    testing_support::ScratchDirectory scratch;
    // Binds to a member of `scratch`, so `scratch` has to stay declared above it: members are
    // initialised in declaration order.
    const fs::path& dir = scratch.path;
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test writes to bare
        // file names in the current directory.
        ASSERT_FALSE(dir.empty());
        platform::ResetMachine({});
    }

    // 5 x 3 pixels, every one different, with all three components in use.
    static platform::DisplayImage KnownImage() {
        platform::DisplayImage image;
        image.width = 5;
        image.height = 3;
        // The product is formed before the XOR. For i = 1 that is 204060h ^ 100000h = 304060h. The
        // XOR leaves the low 20 bits alone, and these, 2030h * (i + 1), differ for every i. The
        // largest product is F1E2D0h, so the top byte stays 0 as in the decoders' results.
        for (uint32_t i = 0; i < 15; ++i) image.rgb.push_back(0x102030u * (i + 1) ^ (i << 20));
        return image;
    }
};

// P6 header (magic, width, height, maximum, one whitespace byte), then R, G, B row by row.
std::vector<uint32_t> DecodePpm(const std::vector<uint8_t>& bytes, int& width, int& height) {
    // An empty result means the file was malformed; width and height may have been changed even
    // then.
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string magic;
    int maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // Takes exactly one byte. Skipping whitespace in general could swallow pixel bytes that happen
    // to have the value of a space or line feed.
    in.get();
    if (!in || magic != "P6" || maxValue != 255 || width <= 0 || height <= 0) return {};
    const size_t headerEnd = static_cast<size_t>(in.tellg());
    // The size must match exactly, so both a cut-off file and trailing bytes are refused. For 5 x
    // 3 it is 11 + 45 = 56 bytes.
    if (bytes.size() != headerEnd + static_cast<size_t>(width) * height * 3) return {};
    std::vector<uint32_t> rgb;
    for (size_t i = headerEnd; i + 2 < bytes.size(); i += 3) {
        rgb.push_back(uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2]);
    }
    return rgb;
}

// Uses libpng's simplified reader; an empty result means that it failed.
std::vector<uint32_t> DecodePng(const fs::path& file, int& width, int& height) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, file.c_str())) return {};
    // Set between the two read calls: the first fills in the file's own format, and PNG_IMAGE_SIZE
    // below depends on the one chosen here. RGB asks for three bytes a pixel, and the row stride
    // of 0 passed below means rows without padding.
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) return {};
    width = static_cast<int>(png.width);
    height = static_cast<int>(png.height);
    std::vector<uint32_t> rgb;
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
        rgb.push_back(uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2]);
    }
    return rgb;
}

// Reads bytes `at` to `at + 3` without a bounds check; the caller makes sure that they exist.
uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

TEST_F(ImageFiles, PpmHoldsThePixels) {
    const platform::DisplayImage image = KnownImage();
    for (const char* name : {"shot.ppm", "SHOT.PPM"}) {
        std::string error;
        ASSERT_TRUE(host::WriteImageFile(image, (dir / name).string(), error)) << error;
        const std::vector<uint8_t> bytes = ReadBytes(dir / name);
        ASSERT_GE(bytes.size(), 11u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 11), "P6\n5 3\n255\n") << name;
        int width = 0, height = 0;
        EXPECT_EQ(DecodePpm(bytes, width, height), image.rgb) << name;
        EXPECT_EQ(width, 5);
        EXPECT_EQ(height, 3);
    }
}

TEST_F(ImageFiles, PngHasItsHeaderAndDecodesToThePixels) {
    const platform::DisplayImage image = KnownImage();
    // The last extension decides, in either case: shot.ppm.png has to come out as PNG.
    for (const char* name : {"shot.png", "SHOT.PNG", "shot.ppm.png"}) {
        std::string error;
        ASSERT_TRUE(host::WriteImageFile(image, (dir / name).string(), error)) << error;
        const std::vector<uint8_t> bytes = ReadBytes(dir / name);
        // 33 bytes are the 8-byte signature and the whole IHDR chunk: length 4, type 4, data 13,
        // CRC 4. The type is therefore at 12, the width at 16 and the height at 20.
        ASSERT_GE(bytes.size(), 33u) << name;
        const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        EXPECT_EQ(std::memcmp(bytes.data(), signature, 8), 0) << name;
        EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR") << name;
        EXPECT_EQ(BigEndian32(bytes, 16), 5u) << name;
        EXPECT_EQ(BigEndian32(bytes, 20), 3u) << name;
        int width = 0, height = 0;
        EXPECT_EQ(DecodePng(dir / name, width, height), image.rgb) << name;
    }
}

TEST_F(ImageFiles, FailuresNameTheFile) {
    std::string error;
    const std::string missing = (dir / "no" / "such" / "shot.png").string();
    EXPECT_FALSE(host::WriteImageFile(KnownImage(), missing, error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;

    // Cleared before each further attempt, so that an earlier message cannot satisfy the next
    // search.
    error.clear();
    const std::string empty = (dir / "empty.ppm").string();
    EXPECT_FALSE(host::WriteImageFile(platform::DisplayImage{}, empty, error));
    EXPECT_NE(error.find(empty), std::string::npos) << error;

    // A name that says neither PNG nor PPM is refused rather than given PNG bytes.
    for (const char* name : {"shot.bmp", "shot", "shot.png.gif"}) {
        error.clear();
        const std::string file = (dir / name).string();
        EXPECT_FALSE(host::WriteImageFile(KnownImage(), file, error)) << name;
        EXPECT_NE(error.find(".png or .ppm"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(file)) << name;
    }

    error.clear();
    EXPECT_FALSE(host::WriteVideoMemory(dir.string(), error));  // a directory
    EXPECT_NE(error.find(dir.string()), std::string::npos) << error;
}

// The display at the mode's resolution, from the page at the display start.
TEST_F(ImageFiles, DisplayShotShowsThePageOnDisplay) {
    platform::ResetMachine({});
    ASSERT_EQ(platform::VbeSetMode(0x10E), 0x004F);  // 320 x 200, 5:6:5
    uint8_t* window = platform::SegmentWindow(platform::kVesaSegment);
    ASSERT_NE(window, nullptr);
    // Page 0 at (3, 2) red; page 1 starts at byte 128,000 (bank 1 at 64 KB granularity).
    window[2 * 640 + 3 * 2] = 0x00;
    // Low byte first: 00h and F8h make F800h, full red in 5:6:5, which the shot must show as
    // FF0000h.
    window[2 * 640 + 3 * 2 + 1] = 0xF8;
    ASSERT_EQ(platform::VbeWindowControl(0, 1), 0x004F);
    // Fetched again after the bank change, so the test does not rely on the old pointer following
    // it.
    window = platform::SegmentWindow(platform::kVesaSegment);
    // Page 1 starts 62,464 bytes into bank 1, so pixel (1, 1) lies at 62,464 + 642 = 63,106, still
    // inside the 64 KB window.
    const uint32_t page1 = 128000 - 65536;
    window[page1 + 640 * 1 + 2] = 0x1F;  // (1, 1) blue
    window[page1 + 640 * 1 + 3] = 0x00;

    std::string error;
    ASSERT_TRUE(host::WriteDisplayImage((dir / "page0.ppm").string(), error)) << error;
    // Row 200 at 640 bytes a row is byte 128,000, the start of page 1. The page 0 shot has to be
    // taken before this.
    ASSERT_EQ(platform::VbeSetDisplayStart(0, 200), 0x004F);
    ASSERT_TRUE(host::WriteDisplayImage((dir / "page1.png").string(), error)) << error;

    int width = 0, height = 0;
    const std::vector<uint32_t> page0 = DecodePpm(ReadBytes(dir / "page0.ppm"), width, height);
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 200);
    ASSERT_EQ(page0.size(), 64000u);
    EXPECT_EQ(page0[2 * 320 + 3], 0xFF0000u);
    EXPECT_EQ(page0[2 * 320 + 4], 0u);
    const std::vector<uint32_t> shown = DecodePng(dir / "page1.png", width, height);
    ASSERT_EQ(shown.size(), 64000u);
    EXPECT_EQ(shown[1 * 320 + 1], 0x0000FFu);
    // Page 0's red pixel must not show up in the shot of page 1.
    EXPECT_EQ(shown[2 * 320 + 3], 0u);
}

TEST_F(ImageFiles, VideoMemoryDumpIsAllOfItRaw) {
    platform::MachineConfig config;
    // 256 KB is four banks of 64 KB, so the loop below marks the first and last byte of every
    // bank.
    config.videoMemoryKB = 256;
    platform::ResetMachine(config);
    ASSERT_EQ(platform::VbeSetMode(0x10E), 0x004F);
    for (uint16_t bank = 0; bank < 4; ++bank) {
        ASSERT_EQ(platform::VbeWindowControl(0, bank), 0x004F);
        uint8_t* window = platform::SegmentWindow(platform::kVesaSegment);
        ASSERT_NE(window, nullptr);
        window[0] = static_cast<uint8_t>(0xA0 + bank);
        window[0xFFFF] = static_cast<uint8_t>(0xB0 + bank);
    }
    std::string error;
    ASSERT_TRUE(host::WriteVideoMemory((dir / "vram.bin").string(), error)) << error;
    const std::vector<uint8_t> bytes = ReadBytes(dir / "vram.bin");
    ASSERT_EQ(bytes.size(), 256u * 1024);
    // This form of std::equal reads as many bytes of video memory as the file holds, hence the
    // size check before it.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), platform::VideoMemory().begin()));
    // The marks also tie each bank to its place in the file, which the comparison with VideoMemory
    // alone would not: the last byte of bank 3, at 262,143, must be B3h.
    for (uint32_t bank = 0; bank < 4; ++bank) {
        EXPECT_EQ(bytes[bank * 65536], 0xA0 + bank) << bank;
        EXPECT_EQ(bytes[bank * 65536 + 0xFFFF], 0xB0 + bank) << bank;
    }
}

}  // namespace
