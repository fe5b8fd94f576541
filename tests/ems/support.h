#pragma once
// Shared set-up for the EMS module's tests: a fresh machine with a scratch DOS directory, direct
// reads and writes of a handle's bytes past the module (through the manager's move function),
// byte patterns, and the end of the program caught with what it printed.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ems/ems.h"
#include "gfx/support.h"
#include "platform/platform.h"
#include "scratch.h"

namespace ems::test {

using gfx::test::UseScreen;

class EmsModuleTest : public ::testing::Test {
protected:
    testing_support::ScratchDirectory scratch;

    void SetUp() override { Fresh(); }

    void Fresh(uint32_t emsPages = 1024) {
        ASSERT_FALSE(scratch.path.empty());
        platform::MachineConfig config;
        config.dosDirectory = scratch.path.string();
        config.emsPages = emsPages;
        config.videoMemoryKB = 1024;
        gfx::test::FreshMachine(config);
        ResetEms();
    }

    // Runs body() once in every pixel format, each time on a fresh machine with a 320 x 200 screen
    // in that format as the target, the format named in any failure; a fatal failure ends it.
    template <typename Body>
    void InEveryFormat(Body body) {
        const gfx::PixelFormat formats[] = {gfx::PixelFormat::Indexed8, gfx::PixelFormat::Rgb15,
                                            gfx::PixelFormat::Rgb16, gfx::PixelFormat::Rgb24,
                                            gfx::PixelFormat::Rgb32};
        for (const gfx::PixelFormat format : formats) {
            SCOPED_TRACE(::testing::Message() << "format " << static_cast<int>(format));
            Fresh();
            UseScreen(format);
            body();
            if (HasFatalFailure()) return;
        }
    }
};

// A handle of `pages` pages straight from the manager, as another program would get it.
inline uint16_t ForeignHandle(uint16_t pages) {
    uint16_t handle = 0;
    EXPECT_EQ(platform::EmsAllocate(pages, handle), platform::kEmsOk);
    return handle;
}

inline uint16_t PagesOf(uint16_t handle) {
    std::vector<uint8_t> table(1024);
    uint16_t count = 0;
    platform::EmsHandlePages(table.data(), count);
    for (uint16_t i = 0; i < count; ++i) {
        if ((table[4 * i] | (table[4 * i + 1] << 8)) == handle) {
            return static_cast<uint16_t>(table[4 * i + 2] | (table[4 * i + 3] << 8));
        }
    }
    return 0;
}

inline bool HandleOpen(uint16_t handle) {
    std::vector<uint8_t> table(1024);
    uint16_t count = 0;
    platform::EmsHandlePages(table.data(), count);
    for (uint16_t i = 0; i < count; ++i) {
        if ((table[4 * i] | (table[4 * i + 1] << 8)) == handle) return true;
    }
    return false;
}

inline platform::MoveRegionRecord HandleMove(uint32_t length, bool toHandle, uint16_t handle,
                                             uint32_t offset, uint16_t segment) {
    platform::MoveRegionRecord r{};
    r.length = length;
    const uint8_t side = 1;
    if (toHandle) {
        r.sourceType = 0;
        r.sourceSegmentOrPage = segment;
        r.destType = side;
        r.destHandle = handle;
        r.destOffset = static_cast<uint16_t>(offset % platform::kEmsPageSize);
        r.destSegmentOrPage = static_cast<uint16_t>(offset / platform::kEmsPageSize);
    } else {
        r.sourceType = side;
        r.sourceHandle = handle;
        r.sourceOffset = static_cast<uint16_t>(offset % platform::kEmsPageSize);
        r.sourceSegmentOrPage = static_cast<uint16_t>(offset / platform::kEmsPageSize);
        r.destType = 0;
        r.destSegmentOrPage = segment;
    }
    return r;
}

// The bytes of a handle, read past the module.
inline std::vector<uint8_t> ReadHandle(uint16_t handle, uint32_t offset, uint32_t length) {
    std::vector<uint8_t> out(length, 0xEE);
    const uint16_t segment = platform::MapConventional(out.data(), length);
    EXPECT_EQ(platform::EmsMoveRegion(HandleMove(length, false, handle, offset, segment)),
              platform::kEmsOk);
    platform::UnmapConventional(segment);
    return out;
}

inline void WriteHandle(uint16_t handle, uint32_t offset, std::vector<uint8_t> bytes) {
    const auto length = static_cast<uint32_t>(bytes.size());
    const uint16_t segment = platform::MapConventional(bytes.data(), length);
    EXPECT_EQ(platform::EmsMoveRegion(HandleMove(length, true, handle, offset, segment)),
              platform::kEmsOk);
    platform::UnmapConventional(segment);
}

inline std::vector<uint8_t> Pattern(size_t size, uint8_t salt) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251 + salt);
    }
    return bytes;
}

// How a call ended: -1 when it returned, else the status it ended the program with, and what it
// printed on standard output and standard error.
struct Ending {
    int status = -1;
    std::string out;
    std::string err;
};

inline Ending EndingOf(const std::function<void()>& call) {
    Ending ending;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    try {
        call();
    } catch (const platform::ProgramEnd& end) {
        ending.status = end.status;
    }
    ending.out = ::testing::internal::GetCapturedStdout();
    ending.err = ::testing::internal::GetCapturedStderr();
    return ending;
}

}  // namespace ems::test
