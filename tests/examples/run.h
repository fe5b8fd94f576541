#pragma once
// Running a program or a command from a test, and reading the PPM screenshots that programs
// write with --shot N:FILE.ppm.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "scratch.h"

namespace examples_test {

// Runs a shell command with its output in `log`; its exit status (-1 when it did not exit).
inline int Run(const std::string& command, const std::filesystem::path& log) {
    const std::string line = "(" + command + ") >'" + log.string() + "' 2>&1";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same, failing the test with the command's output when it does not end with `expected`.
inline bool RunOrReport(const std::string& command, const std::filesystem::path& log,
                        int expected = 0) {
    const int status = Run(command, log);
    if (status == expected) return true;
    ADD_FAILURE() << command << "\nended with " << status << " (wanted " << expected << "):\n"
                  << testing_support::ReadText(log);
    return false;
}

// A binary PPM screenshot: 00RRGGBBh pixels, row by row.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

inline int Red(uint32_t c) {
    return static_cast<int>((c >> 16) & 0xFF);
}
inline int Green(uint32_t c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
inline int Blue(uint32_t c) {
    return static_cast<int>(c & 0xFF);
}

// Reads a P6 file with a maximum of 255; false when it is missing or not one.
inline bool ReadShot(const std::filesystem::path& file, Shot& shot) {
    const std::vector<uint8_t> bytes = testing_support::ReadBytes(file);
    std::string header(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 32));
    std::istringstream in(header);
    std::string magic;
    int maximum = 0;
    if (!(in >> magic >> shot.width >> shot.height >> maximum) || magic != "P6" || maximum != 255 ||
        shot.width <= 0 || shot.height <= 0) {
        return false;
    }
    const size_t start = static_cast<size_t>(in.tellg()) + 1;
    const size_t count = static_cast<size_t>(shot.width) * shot.height;
    if (bytes.size() != start + count * 3) return false;
    shot.rgb.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &bytes[start + i * 3];
        shot.rgb[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    return true;
}

}  // namespace examples_test
