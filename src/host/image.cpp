// Screenshots of the display (PNG through libpng where the build has it, or binary PPM) and raw
// video-memory dumps.

#ifdef VORANTH_HAVE_PNG
#include <png.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/internal.h"
#include "platform/platform.h"

namespace host {
namespace {

// Writes pictures and raw memory to files, each public function returning false with a one-line
// reason in `error` when it fails. An image passes its name and size checks first, then is turned
// into packed RGB bytes, and only then is the file created and handed to the PPM or PNG writer.
// Finish closes the stream and turns a recorded stream error into the message, so the writers need
// not report plain I/O failures themselves. The extension, compared without regard to ASCII case,
// chooses the format.
bool EndsWith(const std::string& file, const char* extension) {
    const size_t n = std::strlen(extension);
    if (file.size() < n) return false;
    std::string tail = file.substr(file.size() - n);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == extension;
}

bool EndsWithPpm(const std::string& file) {
    return EndsWith(file, ".ppm");
}

// 00RRGGBB words to R, G, B bytes, row by row.
std::vector<uint8_t> RgbBytes(const platform::DisplayImage& image) {
    std::vector<uint8_t> bytes(image.rgb.size() * 3);
    uint8_t* out = bytes.data();
    // The top byte of each word is dropped: 0x00123456 becomes 0x12, 0x34, 0x56. The buffer was
    // sized at three bytes a pixel, so the unchecked pointer ends exactly at its end.
    for (const uint32_t pixel : image.rgb) {
        *out++ = static_cast<uint8_t>(pixel >> 16);
        *out++ = static_cast<uint8_t>(pixel >> 8);
        *out++ = static_cast<uint8_t>(pixel);
    }
    return bytes;
}

std::string Failure(const std::string& file, const char* reason) {
    return "cannot write " + file + ": " + reason;
}

// Opens file for writing; on failure sets error from errno.
std::FILE* Create(const std::string& file, std::string& error) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) error = Failure(file, std::strerror(errno));
    return out;
}

// Closes out, reporting a write or close failure (a full disk shows up here).
bool Finish(std::FILE* out, const std::string& file, std::string& error) {
    // Both values are taken before fclose, which may overwrite errno. The stream is closed on
    // every path, so the caller must not use it afterwards.
    const bool failed = std::ferror(out) != 0;
    const int savedErrno = errno;
    if (std::fclose(out) != 0 || failed) {
        error = Failure(file, std::strerror(failed ? savedErrno : errno));
        return false;
    }
    return true;
}

bool WritePpm(std::FILE* out, const platform::DisplayImage& image,
              const std::vector<uint8_t>& rgb) {
    if (std::fprintf(out, "P6\n%d %d\n255\n", image.width, image.height) < 0) return false;
    // The pixels go out as one item, so the result is 1 only if all of them were accepted.
    return rgb.empty() || std::fwrite(rgb.data(), rgb.size(), 1, out) == 1;
}

#ifdef VORANTH_HAVE_PNG
bool WritePng(std::FILE* out, const platform::DisplayImage& image, const std::vector<uint8_t>& rgb,
              std::string& reason) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // The stride is the length of a row in bytes, with no padding: 320 pixels give 960.
    const int ok = png_image_write_to_stdio(&png, out, 0, rgb.data(), image.width * 3, nullptr);
    // Copied before png_image_free, while the message is still in the structure.
    if (!ok) reason = png.message;
    png_image_free(&png);
    return ok != 0;
}
#else
// A build without libpng (the web page's) refuses a PNG name before it creates the file.
bool WritePng(std::FILE*, const platform::DisplayImage&, const std::vector<uint8_t>&,
              std::string& reason) {
    reason = "this build writes no PNG";
    return false;
}
#endif

}  // namespace

bool detail::ImageTypeKnown(const std::string& file) {
    return EndsWith(file, ".png") || EndsWith(file, ".ppm");
}

bool WriteImageFile(const platform::DisplayImage& image, const std::string& file,
                    std::string& error) {
    // The checks come before Create, because opening with "wb" empties an existing file.
    if (!detail::ImageTypeKnown(file)) {
        error = Failure(file, "the name must end in .png or .ppm");
        return false;
    }
    // The sign tests run first, so the casts to size_t only see positive values. The exact pixel
    // count keeps both writers inside the buffer: 320 x 200 needs 64,000 words.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        error = Failure(file, "the display has no image");
        return false;
    }
#ifndef VORANTH_HAVE_PNG
    if (!EndsWithPpm(file)) {
        error = Failure(file, "this build writes no PNG (built without libpng): name a .ppm file");
        return false;
    }
#endif
    const std::vector<uint8_t> rgb = RgbBytes(image);
    std::FILE* out = Create(file, error);
    if (!out) return false;
    std::string reason;
    const bool written =
        EndsWithPpm(file) ? WritePpm(out, image, rgb) : WritePng(out, image, rgb, reason);
    // A PPM failure leaves `reason` empty and goes on to Finish, which finds the stream's error; a
    // message from the PNG writer is reported here instead.
    if (!written && !reason.empty()) {
        std::fclose(out);
        error = Failure(file, reason.c_str());
        return false;
    }
    return Finish(out, file, error);
}

bool WriteDisplayImage(const std::string& file, std::string& error) {
    platform::DisplayImage image;
    platform::RenderDisplay(image);
    return WriteImageFile(image, file, error);
}

bool WriteVideoMemory(const std::string& file, std::string& error) {
    const std::span<const uint8_t> memory = platform::VideoMemory();
    std::FILE* out = Create(file, error);
    if (!out) return false;
    // The result is not tested here, as a short write sets the stream's error flag, which Finish
    // reads.
    if (!memory.empty()) std::fwrite(memory.data(), memory.size(), 1, out);
    return Finish(out, file, error);
}

}  // namespace host
