#pragma once
// Shared by the fuzz targets: the fuzzer's bytes read as a stream of small numbers (zero once
// they run out, so that every input is a whole program of calls), a directory of the process's
// own for the DOS files, and a run of platform code that may end the emulated program.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"

// The target's own helpers (encoders, checks, snapshots) are not the code under test: left out
// of the coverage that guides the fuzzer, they neither cost it time nor mislead it.
#if defined(__clang__)
#define FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_UNTRACED
#endif

namespace fuzzing {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t Long() { return Word() | static_cast<uint32_t>(Word()) << 16; }
    int16_t Signed() { return static_cast<int16_t>(Word()); }
    // A number from 0 to count - 1.
    uint32_t Below(uint32_t count) { return count <= 256 ? Byte() % count : Long() % count; }
    // A coordinate that is mostly near a w x h screen, sometimes anywhere in 16 bits.
    int16_t Near(int span) {
        const uint8_t how = Byte();
        if (how < 16) return Signed();
        return static_cast<int16_t>(static_cast<int>(Word() % (span + 64)) - 32);
    }
    // Up to `limit` bytes as a string.
    std::string Text(size_t limit) {
        const size_t n = std::min<size_t>(Byte() % (limit + 1), size - std::min(at, size));
        std::string s(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return s;
    }
};

// A fresh directory for this process, removed at exit: in memory (/dev/shm) where the host has
// it, so that the files an input writes cost no disk writes, else under the temporary directory.
inline const std::filesystem::path& ProcessDirectory() {
    static const std::filesystem::path path = [] {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "voranth-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        static std::string removed = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removed, ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return path;
}

// Runs f; an end of the emulated program (a run-time error, a fatal message) ends the run.
template <typename F>
bool Run(F f) {
    try {
        f();
        return true;
    } catch (const platform::ProgramEnd&) {
        return false;
    }
}

// Stops the process with a message: the fuzzer keeps the input as a crash.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition)                          \
    do {                                               \
        if (!(condition)) ::fuzzing::Fail(#condition); \
    } while (0)

}  // namespace fuzzing
