#pragma once
// Shared set-up for the drawing library's tests, on top of what every module's tests share
// (toolkit_support.h): the library state, a screen or layer target of any size in any pixel
// format without going through a mode set, direct writes of video memory and an Indexed8 blend
// table.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "gfx/internal.h"
#include "gfx/kernels.h"
#include "platform/platform.h"
#include "scratch.h"
#include "toolkit_support.h"

namespace gfx::test {

// The helpers every module's tests share.
using namespace toolkit::test;

// ---------------------------------------------------------------------------------------------
// Targets

// Makes page 0 of a width x height screen in `format` the target, clip = whole screen.
inline void UseScreen(PixelFormat format, uint16_t width = 320, uint16_t height = 200,
                      uint16_t lastPage = 1) {
    state.bitsPerPixel = BitsOf(format);
    SetPixelFormat(static_cast<uint16_t>(format));
    state.targetWidth = state.modeWidth = width;
    state.targetHeight = state.modeHeight = height;
    state.targetBytesPerLine = state.modeBytesPerLine =
        static_cast<uint16_t>(width * state.bytesPerPixel);
    state.lastPageIndex = static_cast<uint8_t>(lastPage);
    state.targetSegment = platform::kVesaSegment;
    state.mappedBlock = kNone;
    state.originX = state.originY = 0;
    state.clip = ClipRect{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
}

// A fresh machine with 128 KB of video memory, all zero, and an Indexed8 320 x 200 screen of one
// page as the target: every non-zero byte is a pixel something drew.
inline void UseCanvas() {
    FreshMachine(MemoryOf(128));
    UseScreen(PixelFormat::Indexed8, 320, 200, 0);
}

// Makes a fresh EMS block of `pages` 16 KB pages the target, keeping the current geometry and
// clip; returns the segment of the page frame through which the layer is seen.
inline uint16_t UseLayer(uint16_t pages) {
    uint16_t frame = 0, handle = 0;
    EXPECT_EQ(platform::EmsPageFrame(frame), platform::kEmsOk);
    EXPECT_EQ(platform::EmsAllocate(pages, handle), platform::kEmsOk);
    state.targetSegment = frame;
    state.targetHandle = handle;
    state.mappedBlock = kNone;
    return frame;
}

// Makes a fresh EMS layer the target as the layer module does: the current width and height,
// rows packed without padding, origin 0, clip = the whole layer, in as many 16 KB pages as the
// rows need. Returns the handle.
inline uint16_t UseLayerOfTargetSize() {
    const uint16_t width = state.targetWidth, height = state.targetHeight;
    const uint32_t bytes = uint32_t{width} * state.bytesPerPixel * height;
    uint16_t frame = 0, handle = 0;
    EXPECT_EQ(platform::EmsPageFrame(frame), platform::kEmsOk);
    EXPECT_EQ(platform::EmsAllocate(static_cast<uint16_t>((bytes + platform::kEmsPageSize - 1) /
                                                          platform::kEmsPageSize),
                                    handle),
              platform::kEmsOk);
    SetClip(0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height));
    EXPECT_TRUE(SetLayerTarget(frame, handle, width, height));
    return handle;
}

// At least `height` rows of `rowBytes` bytes, more where needed for the rows to reach into a third
// 64 KB block, so that a layer scene crosses block ends; at most 32767 rows.
inline uint16_t RowsReachingThirdBlock(uint32_t rowBytes, uint16_t height) {
    const uint32_t need = 2 * detail::kBlockBytes / rowBytes + 1;
    return static_cast<uint16_t>(std::min<uint32_t>(32767, std::max<uint32_t>(height, need)));
}

// The memory a seeded scene draws on, read and written around the library: all of video memory
// through the VESA window, or every page of an EMS layer through page 0 of the page frame. After
// a layer access the library maps its block afresh.
struct SceneMemory {
    bool layer = false;
    uint16_t handle = 0xFFFF;
    uint16_t pages = 0;

    // The target now in use: the screen, or the layer that is the target.
    static SceneMemory OfTarget() {
        SceneMemory m;
        if (state.targetSegment == platform::kVesaSegment) return m;
        m.layer = true;
        m.handle = state.targetHandle;
        const uint32_t bytes = uint32_t{state.targetBytesPerLine} * state.targetHeight;
        m.pages =
            static_cast<uint16_t>((bytes + platform::kEmsPageSize - 1) / platform::kEmsPageSize);
        return m;
    }

    size_t Size() const {
        return layer ? size_t{pages} * platform::kEmsPageSize : platform::VideoMemory().size();
    }

    // The first Size() bytes of `bytes` (all of them on the screen); it holds at least that many.
    void Write(const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> Read() const;
};

// Calls each(window of page, page) with logical page `page` of `handle` in physical page 0.
template <typename F>
void ForEachLayerPage(uint16_t handle, uint16_t pages, F each) {
    uint16_t frame = 0;
    ASSERT_EQ(platform::EmsPageFrame(frame), platform::kEmsOk);
    for (uint16_t page = 0; page < pages; ++page) {
        ASSERT_EQ(platform::EmsMapPage(0, page, handle), platform::kEmsOk) << "page " << page;
        each(platform::SegmentWindow(frame), page);
    }
    state.mappedBlock = kNone;
}

// A 256 x 256 table that makes an Indexed8 blend visible: entry new x 256 + old.
inline const uint8_t* TestBlendTable() {
    static const auto table = [] {
        std::array<uint8_t, 65536> t{};
        for (int i = 0; i < 65536; ++i) t[i] = static_cast<uint8_t>((i >> 8) * 3 + (i & 0xFF) + 1);
        return t;
    }();
    return table.data();
}

// Stores a packed pixel at (x, y) of the target, past the clip and the write rule.
inline void StoreAt(int x, int y, uint32_t pixel) {
    detail::StorePixel(detail::LinearAddress(static_cast<int16_t>(x), static_cast<int16_t>(y)),
                       pixel);
}

// Writes `bytes` from the start of video memory through the VESA window, 64 KB at a time.
inline void WriteVideoMemory(const std::vector<uint8_t>& bytes) {
    for (uint32_t block = 0; block * detail::kBlockBytes < bytes.size(); ++block) {
        MapVesaBank(static_cast<uint16_t>(block));
        const size_t at = block * size_t{detail::kBlockBytes};
        std::memcpy(platform::SegmentWindow(platform::kVesaSegment), bytes.data() + at,
                    std::min<size_t>(detail::kBlockBytes, bytes.size() - at));
    }
    MapVesaBank(0);
}

// ---------------------------------------------------------------------------------------------
// Seeded random scenes

inline void SceneMemory::Write(const std::vector<uint8_t>& bytes) const {
    if (!layer) {
        WriteVideoMemory(bytes);
        return;
    }
    ForEachLayerPage(handle, pages, [&](uint8_t* window, uint16_t page) {
        std::memcpy(window, bytes.data() + size_t{page} * platform::kEmsPageSize,
                    platform::kEmsPageSize);
    });
}

inline std::vector<uint8_t> SceneMemory::Read() const {
    if (!layer) return VramCopy();
    std::vector<uint8_t> bytes(Size());
    ForEachLayerPage(handle, pages, [&](const uint8_t* window, uint16_t page) {
        std::memcpy(bytes.data() + size_t{page} * platform::kEmsPageSize, window,
                    platform::kEmsPageSize);
    });
    return bytes;
}

// The seeded generator of the scene tests (splitmix64), the same sequence on every machine.
struct Rng {
    uint64_t s;
    uint64_t Next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Range(int lo, int hi) {
        return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1));
    }
};

// Every third seed of a scene draws into an EMS layer instead of the screen: there the 64 KB
// window is four pages of the page frame and the next block's bytes lie elsewhere, so a run of
// rows carried past a block end shows, which the contiguous screen memory would hide.
inline bool LayerSeed(uint64_t seed) {
    return seed % 3 == 0;
}

// The seeds a scene test plays: first..last, or only the one in the environment variable
// VORANTH_SEED when it is set, so that a failing seed the test printed can be rerun alone.
inline std::vector<uint64_t> SceneSeeds(uint64_t first, uint64_t last) {
    if (const char* one = std::getenv("VORANTH_SEED"); one != nullptr && *one != 0) {
        return {std::strtoull(one, nullptr, 10)};
    }
    std::vector<uint64_t> seeds;
    for (uint64_t s = first; s <= last; ++s) seeds.push_back(s);
    return seeds;
}

// The target a seeded scene draws on, as SetUpSceneTarget chose it.
struct SceneTarget {
    PixelFormat format;
    int bytesPerPixel;
    uint16_t width, height;  // height grown for a layer, see RowsReachingThirdBlock
    uint16_t pitch;          // of the screen; a layer packs its rows
    int pages;               // screen pages that fit in memoryKB, at most mostPages
    bool layer;
    SceneMemory memory;
};

// Picks a random format, size and padded pitch from `widths` and `heights`, makes a screen of it
// with a random page selected and, in Indexed8, sometimes the test blend table; on a layer seed a
// layer of that width, tall enough to cross block ends however narrow, is the target instead.
inline SceneTarget SetUpSceneTarget(Rng& rng, uint64_t seed, std::span<const uint16_t> widths,
                                    std::span<const uint16_t> heights, int mostPages,
                                    uint32_t memoryKB) {
    SceneTarget t{};
    t.format =
        kPixelFormats[static_cast<size_t>(rng.Range(0, static_cast<int>(kPixelFormats.size()) - 1))]
            .format;
    t.bytesPerPixel = Describe(t.format).bytesPerPixel;
    const int size = t.bytesPerPixel;
    t.width = widths[rng.Range(0, static_cast<int>(widths.size()) - 1)];
    t.height = heights[rng.Range(0, static_cast<int>(heights.size()) - 1)];
    // Lines may be longer than the pixels: by whole pixels, or by any bytes in Rgb24.
    const int padding = size == 3 ? rng.Range(0, 7) : size * rng.Range(0, 3) * rng.Range(0, 1);
    t.pitch = static_cast<uint16_t>(t.width * size + padding);
    t.pages = std::min<int>(mostPages, static_cast<int>(memoryKB * 1024u / (t.pitch * t.height)));
    UseScreen(t.format, t.width, t.height, static_cast<uint16_t>(t.pages - 1));
    state.targetBytesPerLine = state.modeBytesPerLine = t.pitch;
    SelectPage(static_cast<int16_t>(rng.Range(0, t.pages - 1)));
    if (t.format == PixelFormat::Indexed8 && rng.Range(0, 1) == 1)
        state.blendTable = TestBlendTable();
    t.layer = LayerSeed(seed);
    if (t.layer) {
        t.height =
            RowsReachingThirdBlock(uint32_t{t.width} * static_cast<uint32_t>(size), t.height);
        state.targetHeight = t.height;
        UseLayerOfTargetSize();
    }
    t.memory = SceneMemory::OfTarget();
    return t;
}

// Plays a scene twice from the same memory and state, by the library (play(true)) and by the
// reference (play(false)), and returns what each left.
struct SceneResults {
    std::vector<uint8_t> library, reference;
};

template <typename Play>
SceneResults PlayBothWays(const SceneMemory& memory, const std::vector<uint8_t>& initial,
                          Play play) {
    SceneResults r;
    memory.Write(initial);
    const GraphicsState start = state;
    play(true);
    r.library = memory.Read();

    memory.Write(initial);
    state = start;
    play(false);
    r.reference = memory.Read();
    return r;
}

// The first byte at which two results of the same size differ, or their size where none does.
inline size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return at;
}

// The kernels of a scene seed: seeds in turn draw with no vector unit (the per-pixel kernels
// alone), SSE2, AVX2 and AVX-512, each as far as the processor has it. A failing message names
// the seed, which names the unit.
inline void UseVectorUnitOfSeed(uint64_t seed) {
    detail::UseVectorUnit(static_cast<detail::VectorUnit>(seed % 4));
}

// Puts the kernels back on the widest vectors when a scene test ends, however it ends.
struct WidestVectorsAfter {
    WidestVectorsAfter() = default;
    WidestVectorsAfter(const WidestVectorsAfter&) = delete;
    WidestVectorsAfter& operator=(const WidestVectorsAfter&) = delete;
    ~WidestVectorsAfter() { detail::UseVectorUnit(detail::WidestVectorUnit()); }
};

}  // namespace gfx::test
