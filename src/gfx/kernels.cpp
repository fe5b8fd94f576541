// The row kernels. Each has a plain loop that does one pixel at a time, used for the pixels left
// over at the end of a row and wherever no vector unit is there, and a body that does 16 or 32
// bytes at a time with the same arithmetic.

#include "gfx/kernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#define VORANTH_SSE2 1
#else
#define VORANTH_SSE2 0
#endif

namespace gfx::detail {

namespace {

static_assert(std::endian::native == std::endian::little, "pixels are little-endian words");

// The layouts the 16-bit and 32-bit kernels are instantiated for.
constexpr const FormatInfo& k555 = Describe(PixelFormat::Rgb15);
constexpr const FormatInfo& k565 = Describe(PixelFormat::Rgb16);

template <typename T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

uint32_t Load24(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
}

void Store24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}

// d + floor((s - d) x level / 256), in the equal form (d x (256 - level) + s x level) >> 8,
// whose terms are never negative.
constexpr uint32_t Mix(uint32_t s, uint32_t d, uint32_t level) {
    return (d * (256 - level) + s * level) >> 8;
}

// ---------------------------------------------------------------------------------------------
// Opaque fills

// Stores the 16-byte pattern from `row` to `row + bytes`, where the pattern's period (2 or 4
// bytes) divides 16 and `bytes` is a multiple of the period and at least 16.
#if VORANTH_SSE2
void StorePatternSse2(uint8_t* row, uint32_t bytes, __m128i pattern) {
    uint8_t* const end = row + bytes;
    uint8_t* p = row;
    for (; p + 64 <= end; p += 64) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), pattern);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), pattern);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), pattern);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), pattern);
    }
    for (; p + 16 <= end; p += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), pattern);
    // The last bytes end on a whole period, so the pattern fits them unrotated.
    if (p < end) _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 16), pattern);
}

__attribute__((target("avx2"))) void StorePatternAvx2(uint8_t* row, uint32_t bytes,
                                                      __m128i narrow) {
    const __m256i pattern = _mm256_broadcastsi128_si256(narrow);
    uint8_t* const end = row + bytes;
    uint8_t* p = row;
    if (bytes >= 64) {
        // One unaligned store, then aligned ones with the pattern turned to the aligned start;
        // the period divides 32, so moving by whole periods keeps the pattern.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), pattern);
        const auto skip = static_cast<uint32_t>(32 - (reinterpret_cast<uintptr_t>(p) & 31));
        const uint32_t period = static_cast<uint32_t>(
            _mm_cvtsi128_si32(narrow) == _mm_cvtsi128_si32(_mm_srli_si128(narrow, 2)) ? 2 : 4);
        const uint32_t whole = skip - skip % period;
        p += whole;
        if (whole != skip) {
            // Not aligned to the period: keep the unaligned stores.
            for (; p + 128 <= end; p += 128) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), pattern);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), pattern);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64), pattern);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 96), pattern);
            }
        } else {
            for (; p + 128 <= end; p += 128) {
                _mm256_store_si256(reinterpret_cast<__m256i*>(p), pattern);
                _mm256_store_si256(reinterpret_cast<__m256i*>(p + 32), pattern);
                _mm256_store_si256(reinterpret_cast<__m256i*>(p + 64), pattern);
                _mm256_store_si256(reinterpret_cast<__m256i*>(p + 96), pattern);
            }
        }
    }
    for (; p + 32 <= end; p += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), pattern);
    if (p + 16 <= end) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), narrow);
        p += 16;
    }
    if (p < end) _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 16), narrow);
}

bool avx2Allowed = true;

// The processor is asked once, at the first use.
__attribute__((always_inline)) inline bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();  // also right when the first fill runs before the constructors
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has && avx2Allowed;
}
#endif

// The repeating bytes blue, green, red, copied from a prebuilt pattern whose length is a whole
// number of pixels, so that every copy starts with blue.
void Fill24(uint8_t* row, uint32_t count, uint32_t value) {
    constexpr uint32_t kPatternBytes = 3 * 256;
    uint8_t pattern[kPatternBytes];
    const uint32_t bytes = count * 3;
    const uint32_t built = std::min(bytes, kPatternBytes);
    pattern[0] = static_cast<uint8_t>(value);
    pattern[1] = static_cast<uint8_t>(value >> 8);
    pattern[2] = static_cast<uint8_t>(value >> 16);
    for (uint32_t have = 3; have < built; have *= 2) {
        std::memcpy(pattern + have, pattern, std::min(have, built - have));
    }
    for (uint32_t done = 0; done < bytes; done += kPatternBytes) {
        std::memcpy(row + done, pattern, std::min(kPatternBytes, bytes - done));
    }
}

}  // namespace

void AllowAvx2(bool allow) {
#if VORANTH_SSE2
    avx2Allowed = allow;
#else
    (void)allow;
#endif
}

void FillPixels(uint8_t* row, uint32_t count, uint32_t pixel, uint32_t bytes) {
    if (bytes == 1) {
        std::memset(row, static_cast<uint8_t>(pixel), count);
        return;
    }
    if (bytes == 3) {
        Fill24(row, count, pixel);
        return;
    }
    // A pixel whose bytes are all equal is a memset.
    const uint32_t low = pixel & 0xFF;
    const uint32_t repeated = bytes == 2 ? low * 0x0101u : low * 0x01010101u;
    if ((bytes == 2 ? pixel & 0xFFFF : pixel) == repeated) {
        std::memset(row, static_cast<int>(low), static_cast<size_t>(count) * bytes);
        return;
    }
    const uint32_t total = count * bytes;
    const uint32_t word = bytes == 2 ? (pixel & 0xFFFF) * 0x00010001u : pixel;
#if VORANTH_SSE2
    if (total >= 16) {
        const __m128i pattern = _mm_set1_epi32(static_cast<int>(word));
#if defined(__x86_64__)
        if (total >= 2048) {
            // Long runs as the processor's string store of 8-byte words, which is how memset
            // stores long runs too; the period (2 or 4 bytes) divides 8, so every word starts
            // the pattern afresh, and the last 16 bytes end on a whole period.
            uint64_t words = total / 8;
            uint8_t* at = row;
            const uint64_t value = uint64_t{word} * 0x0000000100000001ull;
            asm volatile("rep stosq" : "+D"(at), "+c"(words) : "a"(value) : "memory");
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + total - 16), pattern);
            return;
        }
#endif
        HasAvx2() ? StorePatternAvx2(row, total, pattern) : StorePatternSse2(row, total, pattern);
        return;
    }
#endif
    for (uint32_t done = 0; done < total; done += bytes) std::memcpy(row + done, &word, bytes);
}

// ---------------------------------------------------------------------------------------------
// Colour blends over a row

void BlendColorRow8(uint8_t* row, uint32_t count, ColorValue color, int /*level*/,
                    const uint8_t* table) {
    const uint8_t* entries = table + (color & 0xFF) * 256;
    for (uint32_t i = 0; i < count; ++i) row[i] = entries[row[i]];
}

namespace {

// Rgb15 and Rgb16 over 16-bit lanes: three fields per pixel, each old x keep + new x level in
// 16 bits (63 x 256 at most). Rgb15 reads red with bit 15, as the unpacking rule does, and keeps
// what the shift leaves of it.
#if VORANTH_SSE2
// Sixteen pixels at a time, count >= 16: the whole row. The last sixteen pixels are blended from
// what they hold before the loop and stored after it, so the pixels they share with the loop's
// last vector get the same value twice and no pixel is blended twice.
template <int kRedShift, uint32_t kRedMask, uint32_t kGreenMask>
__attribute__((target("avx2"))) void BlendColorRow16Avx2(uint8_t* row, uint32_t count,
                                                         uint32_t keep, uint32_t nr, uint32_t ng,
                                                         uint32_t nb) {
    const __m256i vkeep = _mm256_set1_epi16(static_cast<int16_t>(keep));
    const __m256i vr = _mm256_set1_epi16(static_cast<int16_t>(nr));
    const __m256i vg = _mm256_set1_epi16(static_cast<int16_t>(ng));
    const __m256i vb = _mm256_set1_epi16(static_cast<int16_t>(nb));
    const __m256i redMask = _mm256_set1_epi16(static_cast<int16_t>(kRedMask));
    const __m256i greenMask = _mm256_set1_epi16(static_cast<int16_t>(kGreenMask));
    const __m256i blueMask = _mm256_set1_epi16(0x1F);
    const auto blend = [&](__m256i old) __attribute__((target("avx2"))) {
        const __m256i r = _mm256_and_si256(_mm256_srli_epi16(old, kRedShift), redMask);
        const __m256i g = _mm256_and_si256(_mm256_srli_epi16(old, 5), greenMask);
        const __m256i b = _mm256_and_si256(old, blueMask);
        const __m256i r2 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(r, vkeep), vr), 8);
        const __m256i g2 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(g, vkeep), vg), 8);
        const __m256i b2 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(b, vkeep), vb), 8);
        return _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi16(r2, kRedShift), _mm256_slli_epi16(g2, 5)), b2);
    };
    auto* const lastAt = reinterpret_cast<__m256i*>(row + 2 * (count - 16));
    const __m256i last = blend(_mm256_loadu_si256(lastAt));
    for (uint32_t i = 0; i + 16 <= count; i += 16) {
        auto* at = reinterpret_cast<__m256i*>(row + 2 * i);
        _mm256_storeu_si256(at, blend(_mm256_loadu_si256(at)));
    }
    _mm256_storeu_si256(lastAt, last);
}

// Eight pixels at a time; returns how many pixels it did.
__attribute__((target("avx2"))) uint32_t BlendColorRow8888Avx2(uint8_t* row, uint32_t count,
                                                               ColorValue color, uint32_t keep,
                                                               uint32_t weight) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i vkeep = _mm256_set1_epi16(static_cast<int16_t>(keep));
    const __m256i fresh = _mm256_mullo_epi16(
        _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(color & 0x00FFFFFF)), zero),
        _mm256_set1_epi16(static_cast<int16_t>(weight)));
    const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        auto* at = reinterpret_cast<__m256i*>(row + 4 * i);
        const __m256i old = _mm256_loadu_si256(at);
        // Unpacking and packing work within each 128-bit half, so the order comes back.
        const __m256i lo = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(old, zero), vkeep), fresh), 8);
        const __m256i hi = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(old, zero), vkeep), fresh), 8);
        _mm256_storeu_si256(at, _mm256_and_si256(_mm256_packus_epi16(lo, hi), rgb));
    }
    return i;
}
#endif

template <int kRedShift, uint32_t kRedMask, uint32_t kGreenMask>
void BlendColorRow16(uint8_t* row, uint32_t count, ColorValue color, int level) {
    const auto keep = static_cast<uint32_t>(256 - level), weight = static_cast<uint32_t>(level);
    const uint32_t nr = ((color >> 16) & 0x1F) * weight;
    const uint32_t ng = ((color >> 8) & kGreenMask) * weight;
    const uint32_t nb = (color & 0x1F) * weight;
#if VORANTH_SSE2
    if (count >= 16 && HasAvx2()) {
        BlendColorRow16Avx2<kRedShift, kRedMask, kGreenMask>(row, count, keep, nr, ng, nb);
        return;
    }
    if (count >= 8) {
        const __m128i vkeep = _mm_set1_epi16(static_cast<int16_t>(keep));
        const __m128i vr = _mm_set1_epi16(static_cast<int16_t>(nr));
        const __m128i vg = _mm_set1_epi16(static_cast<int16_t>(ng));
        const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(nb));
        const __m128i redMask = _mm_set1_epi16(static_cast<int16_t>(kRedMask));
        const __m128i greenMask = _mm_set1_epi16(static_cast<int16_t>(kGreenMask));
        const __m128i blueMask = _mm_set1_epi16(0x1F);
        const auto blend = [&](__m128i old) {
            const __m128i r = _mm_and_si128(_mm_srli_epi16(old, kRedShift), redMask);
            const __m128i g = _mm_and_si128(_mm_srli_epi16(old, 5), greenMask);
            const __m128i b = _mm_and_si128(old, blueMask);
            const __m128i r2 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(r, vkeep), vr), 8);
            const __m128i g2 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(g, vkeep), vg), 8);
            const __m128i b2 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(b, vkeep), vb), 8);
            return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r2, kRedShift), _mm_slli_epi16(g2, 5)),
                                b2);
        };
        // As in the AVX2 body: the last eight pixels blended first, stored last.
        auto* const lastAt = reinterpret_cast<__m128i*>(row + 2 * (count - 8));
        const __m128i last = blend(_mm_loadu_si128(lastAt));
        for (uint32_t i = 0; i + 8 <= count; i += 8) {
            auto* at = reinterpret_cast<__m128i*>(row + 2 * i);
            _mm_storeu_si128(at, blend(_mm_loadu_si128(at)));
        }
        _mm_storeu_si128(lastAt, last);
        return;
    }
#endif
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t old = Load<uint16_t>(row + 2 * i);
        const uint32_t r = (((old >> kRedShift) & kRedMask) * keep + nr) >> 8;
        const uint32_t g = (((old >> 5) & kGreenMask) * keep + ng) >> 8;
        const uint32_t b = ((old & 0x1F) * keep + nb) >> 8;
        Store(row + 2 * i, static_cast<uint16_t>((r << kRedShift) | (g << 5) | b));
    }
}

}  // namespace

void BlendColorRow555(uint8_t* row, uint32_t count, ColorValue color, int level,
                      const uint8_t* /*table*/) {
    BlendColorRow16<k555.red.shift, k555.red.readMask, k555.green.readMask>(row, count, color,
                                                                            level);
}

void BlendColorRow565(uint8_t* row, uint32_t count, ColorValue color, int level,
                      const uint8_t* /*table*/) {
    BlendColorRow16<k565.red.shift, k565.red.readMask, k565.green.readMask>(row, count, color,
                                                                            level);
}

// Four bytes a pixel widened to 16-bit lanes: old x keep + new x level stays below 65,536.
void BlendColorRow8888(uint8_t* row, uint32_t count, ColorValue color, int level,
                       const uint8_t* /*table*/) {
    const auto keep = static_cast<uint32_t>(256 - level), weight = static_cast<uint32_t>(level);
    uint32_t i = 0;
#if VORANTH_SSE2
    if (count >= 8 && HasAvx2()) i = BlendColorRow8888Avx2(row, count, color, keep, weight);
    const __m128i zero = _mm_setzero_si128();
    const __m128i vkeep = _mm_set1_epi16(static_cast<int16_t>(keep));
    // The colour's three components times the level, the fourth lane 0.
    const __m128i fresh = _mm_mullo_epi16(
        _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(color & 0x00FFFFFF)), zero),
        _mm_set1_epi16(static_cast<int16_t>(weight)));
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 4 <= count; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(row + 4 * i);
        const __m128i old = _mm_loadu_si128(at);
        const __m128i lo = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(old, zero), vkeep), fresh), 8);
        const __m128i hi = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(old, zero), vkeep), fresh), 8);
        _mm_storeu_si128(at, _mm_and_si128(_mm_packus_epi16(lo, hi), rgb));
    }
#endif
    const uint32_t nrb = (color & 0x00FF00FF) * weight, ng = ((color >> 8) & 0xFF) * weight;
    for (; i < count; ++i) {
        const uint32_t old = Load<uint32_t>(row + 4 * i);
        const uint32_t rb = (((old & 0x00FF00FF) * keep + nrb) >> 8) & 0x00FF00FF;
        const uint32_t g = (((old >> 8) & 0xFF) * keep + ng) & 0xFF00;
        Store(row + 4 * i, rb | g);
    }
}

// ---------------------------------------------------------------------------------------------
// Columns

namespace {

template <typename Pixel>
void FillColumnOf(uint8_t* at, uint32_t pitch, uint32_t rows, uint32_t value) {
    for (uint32_t r = 0; r < rows; ++r, at += pitch) Store(at, static_cast<Pixel>(value));
}

// One pixel a row by the same arithmetic as the row kernels, the colour's terms worked out once;
// eight rows at a time gathered into one vector, blended there and scattered back.
template <int kRedShift, uint32_t kRedMask, uint32_t kGreenMask>
void BlendColumn16(uint8_t* at, uint32_t pitch, uint32_t rows, ColorValue color, int level) {
    const auto keep = static_cast<uint32_t>(256 - level), weight = static_cast<uint32_t>(level);
    const uint32_t nr = ((color >> 16) & 0x1F) * weight;
    const uint32_t ng = ((color >> 8) & kGreenMask) * weight;
    const uint32_t nb = (color & 0x1F) * weight;
    uint32_t r = 0;
#if VORANTH_SSE2
    const __m128i vkeep = _mm_set1_epi16(static_cast<int16_t>(keep));
    const __m128i vr = _mm_set1_epi16(static_cast<int16_t>(nr));
    const __m128i vg = _mm_set1_epi16(static_cast<int16_t>(ng));
    const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(nb));
    const __m128i redMask = _mm_set1_epi16(static_cast<int16_t>(kRedMask));
    const __m128i greenMask = _mm_set1_epi16(static_cast<int16_t>(kGreenMask));
    const __m128i blueMask = _mm_set1_epi16(0x1F);
    const size_t step = pitch;
    // Pitches under a pixel would make the gathered pixels overlap.
    for (; step >= 2 && r + 8 <= rows; r += 8, at += 8 * step) {
        __m128i old = _mm_cvtsi32_si128(Load<uint16_t>(at));
        old = _mm_insert_epi16(old, Load<uint16_t>(at + step), 1);
        old = _mm_insert_epi16(old, Load<uint16_t>(at + 2 * step), 2);
        old = _mm_insert_epi16(old, Load<uint16_t>(at + 3 * step), 3);
        old = _mm_insert_epi16(old, Load<uint16_t>(at + 4 * step), 4);
        old = _mm_insert_epi16(old, Load<uint16_t>(at + 5 * step), 5);
        old = _mm_insert_epi16(old, Load<uint16_t>(at + 6 * step), 6);
        old = _mm_insert_epi16(old, Load<uint16_t>(at + 7 * step), 7);
        const __m128i red = _mm_and_si128(_mm_srli_epi16(old, kRedShift), redMask);
        const __m128i green = _mm_and_si128(_mm_srli_epi16(old, 5), greenMask);
        const __m128i blue = _mm_and_si128(old, blueMask);
        const __m128i r2 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(red, vkeep), vr), 8);
        const __m128i g2 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(green, vkeep), vg), 8);
        const __m128i b2 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(blue, vkeep), vb), 8);
        const __m128i out =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r2, kRedShift), _mm_slli_epi16(g2, 5)), b2);
        Store(at, static_cast<uint16_t>(_mm_extract_epi16(out, 0)));
        Store(at + step, static_cast<uint16_t>(_mm_extract_epi16(out, 1)));
        Store(at + 2 * step, static_cast<uint16_t>(_mm_extract_epi16(out, 2)));
        Store(at + 3 * step, static_cast<uint16_t>(_mm_extract_epi16(out, 3)));
        Store(at + 4 * step, static_cast<uint16_t>(_mm_extract_epi16(out, 4)));
        Store(at + 5 * step, static_cast<uint16_t>(_mm_extract_epi16(out, 5)));
        Store(at + 6 * step, static_cast<uint16_t>(_mm_extract_epi16(out, 6)));
        Store(at + 7 * step, static_cast<uint16_t>(_mm_extract_epi16(out, 7)));
    }
#endif
    for (; r < rows; ++r, at += pitch) {
        const uint32_t old = Load<uint16_t>(at);
        const uint32_t red = (((old >> kRedShift) & kRedMask) * keep + nr) >> 8;
        const uint32_t green = (((old >> 5) & kGreenMask) * keep + ng) >> 8;
        const uint32_t blue = ((old & 0x1F) * keep + nb) >> 8;
        Store(at, static_cast<uint16_t>((red << kRedShift) | (green << 5) | blue));
    }
}

void BlendColumn8888(uint8_t* at, uint32_t pitch, uint32_t rows, ColorValue color, int level) {
    const auto keep = static_cast<uint32_t>(256 - level), weight = static_cast<uint32_t>(level);
    const uint32_t nrb = (color & 0x00FF00FF) * weight, ng = ((color >> 8) & 0xFF) * weight;
    for (uint32_t r = 0; r < rows; ++r, at += pitch) {
        const uint32_t old = Load<uint32_t>(at);
        const uint32_t rb = (((old & 0x00FF00FF) * keep + nrb) >> 8) & 0x00FF00FF;
        const uint32_t g = (((old >> 8) & 0xFF) * keep + ng) & 0xFF00;
        Store(at, rb | g);
    }
}

}  // namespace

void FillColumn(uint8_t* at, uint32_t pitch, uint32_t rows, uint32_t value, uint32_t bytes) {
    switch (bytes) {
        case 1:
            FillColumnOf<uint8_t>(at, pitch, rows, value);
            return;
        case 2:
            FillColumnOf<uint16_t>(at, pitch, rows, value);
            return;
        case 3:
            for (uint32_t r = 0; r < rows; ++r, at += pitch) Store24(at, value);
            return;
        default:
            FillColumnOf<uint32_t>(at, pitch, rows, value);
            return;
    }
}

void BlendColorColumn(PixelFormat format, uint8_t* at, uint32_t pitch, uint32_t rows,
                      ColorValue value, int level, const uint8_t* table) {
    switch (format) {
        case PixelFormat::Indexed8: {
            const uint8_t* entries = table + (value & 0xFF) * 256;
            for (uint32_t r = 0; r < rows; ++r, at += pitch) *at = entries[*at];
            return;
        }
        case PixelFormat::Rgb15:
            BlendColumn16<k555.red.shift, k555.red.readMask, k555.green.readMask>(at, pitch, rows,
                                                                                  value, level);
            return;
        case PixelFormat::Rgb16:
            BlendColumn16<k565.red.shift, k565.red.readMask, k565.green.readMask>(at, pitch, rows,
                                                                                  value, level);
            return;
        case PixelFormat::Rgb32:
            BlendColumn8888(at, pitch, rows, value, level);
            return;
        case PixelFormat::Rgb24:
            return;  // never blended by the column writers
    }
}

// ---------------------------------------------------------------------------------------------
// Source rows

namespace {

// Keyed copies: the key test is a select, d where s is the key and s elsewhere.
void KeyRow8(uint8_t* dst, const uint8_t* src, uint32_t count, const SourceRule& rule) {
    const auto key = static_cast<uint8_t>(rule.key);
    uint32_t i = 0;
#if VORANTH_SSE2
    const __m128i vkey = _mm_set1_epi8(static_cast<char>(key));
    for (; i + 16 <= count; i += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i skip = _mm_cmpeq_epi8(s, vkey);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_or_si128(_mm_and_si128(skip, d), _mm_andnot_si128(skip, s)));
    }
#endif
    for (; i < count; ++i) dst[i] = src[i] == key ? dst[i] : src[i];
}

void KeyRow16(uint8_t* dst, const uint8_t* src, uint32_t count, const SourceRule& rule) {
    const auto key = static_cast<uint16_t>(rule.key);
    uint32_t i = 0;
#if VORANTH_SSE2
    const __m128i vkey = _mm_set1_epi16(static_cast<int16_t>(key));
    for (; i + 8 <= count; i += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 2 * i));
        const __m128i skip = _mm_cmpeq_epi16(s, vkey);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i),
                         _mm_or_si128(_mm_and_si128(skip, d), _mm_andnot_si128(skip, s)));
    }
#endif
    for (; i < count; ++i) {
        const auto s = Load<uint16_t>(src + 2 * i);
        if (s != key) Store(dst + 2 * i, s);
    }
}

void KeyRow24(uint8_t* dst, const uint8_t* src, uint32_t count, const SourceRule& rule) {
    for (uint32_t i = 0; i < count; ++i, dst += 3, src += 3) {
        const uint32_t s = Load24(src);
        if (s != rule.key) Store24(dst, s);
    }
}

// kLow24: the key is compared with the low 24 bits and those alone are written (the fourth
// byte becomes 0), as the row routines do.
template <bool kLow24>
void KeyRow32(uint8_t* dst, const uint8_t* src, uint32_t count, const SourceRule& rule) {
    uint32_t i = 0;
#if VORANTH_SSE2
    const __m128i vkey = _mm_set1_epi32(static_cast<int>(rule.key));
    const __m128i kept = _mm_set1_epi32(kLow24 ? 0x00FFFFFF : -1);
    for (; i + 4 <= count; i += 4) {
        const __m128i s =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i)), kept);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * i));
        const __m128i skip = _mm_cmpeq_epi32(s, vkey);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                         _mm_or_si128(_mm_and_si128(skip, d), _mm_andnot_si128(skip, s)));
    }
#endif
    for (; i < count; ++i) {
        auto s = Load<uint32_t>(src + 4 * i);
        if constexpr (kLow24) s &= 0x00FFFFFF;
        if (s != rule.key) Store(dst + 4 * i, s);
    }
}

// Indexed8 blends through the table; the key, where there is one, is a select.
template <bool kKeyed>
void BlendRowTable(uint8_t* dst, const uint8_t* src, uint32_t count, const SourceRule& rule) {
    const uint8_t* table = rule.table;
    const auto key = static_cast<uint8_t>(rule.key);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t blended = table[src[i] * 256 + dst[i]];
        dst[i] = kKeyed && src[i] == key ? dst[i] : blended;
    }
}

// Rgb15 (five bits of red, bit 15 written 0) and Rgb16: three fields of 16-bit lanes.
template <int kRedShift, uint32_t kGreenMask, bool kKeyed>
void BlendRow16(uint8_t* dst, const uint8_t* src, uint32_t count, const SourceRule& rule) {
    const auto level = static_cast<uint32_t>(rule.level);
    uint32_t i = 0;
#if VORANTH_SSE2
    const __m128i vkeep = _mm_set1_epi16(static_cast<int16_t>(256 - level));
    const __m128i vlevel = _mm_set1_epi16(static_cast<int16_t>(level));
    const __m128i vkey = _mm_set1_epi16(static_cast<int16_t>(rule.key));
    const __m128i five = _mm_set1_epi16(0x1F);
    const __m128i greenMask = _mm_set1_epi16(static_cast<int16_t>(kGreenMask));
    const auto mix = [&](__m128i s, __m128i d) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, vkeep), _mm_mullo_epi16(s, vlevel)),
                              8);
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 2 * i));
        const __m128i r = mix(_mm_and_si128(_mm_srli_epi16(s, kRedShift), five),
                              _mm_and_si128(_mm_srli_epi16(d, kRedShift), five));
        const __m128i g = mix(_mm_and_si128(_mm_srli_epi16(s, 5), greenMask),
                              _mm_and_si128(_mm_srli_epi16(d, 5), greenMask));
        const __m128i b = mix(_mm_and_si128(s, five), _mm_and_si128(d, five));
        __m128i out =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, kRedShift), _mm_slli_epi16(g, 5)), b);
        if constexpr (kKeyed) {
            const __m128i skip = _mm_cmpeq_epi16(s, vkey);
            out = _mm_or_si128(_mm_and_si128(skip, d), _mm_andnot_si128(skip, out));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), out);
    }
#endif
    for (; i < count; ++i) {
        const uint32_t s = Load<uint16_t>(src + 2 * i);
        const uint32_t d = Load<uint16_t>(dst + 2 * i);
        if (kKeyed && s == rule.key) continue;
        const uint32_t r = Mix((s >> kRedShift) & 0x1F, (d >> kRedShift) & 0x1F, level);
        const uint32_t g = Mix((s >> 5) & kGreenMask, (d >> 5) & kGreenMask, level);
        const uint32_t b = Mix(s & 0x1F, d & 0x1F, level);
        Store(dst + 2 * i, static_cast<uint16_t>((r << kRedShift) | (g << 5) | b));
    }
}

#if VORANTH_SSE2
// Rgb32 source rows eight pixels at a time, at any level or halved at level 128; return how many
// pixels they did. The same arithmetic as the SSE2 bodies below.
template <bool kKeyed, bool kLow24, bool kHalve>
__attribute__((target("avx2"))) uint32_t SourceRow8888Avx2(uint8_t* dst, const uint8_t* src,
                                                           uint32_t count, const SourceRule& rule) {
    const auto level = static_cast<uint32_t>(rule.level);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i vkeep = _mm256_set1_epi16(static_cast<int16_t>(256 - level));
    const __m256i vlevel = _mm256_set1_epi16(static_cast<int16_t>(level));
    const __m256i vkey = _mm256_set1_epi32(static_cast<int>(rule.key));
    const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i kept = _mm256_set1_epi32(kLow24 ? 0x00FFFFFF : -1);
    const __m256i ones = _mm256_set1_epi8(1);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i)), kept);
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 4 * i));
        __m256i out;
        if constexpr (kHalve) {
            out = _mm256_sub_epi8(_mm256_avg_epu8(s, d),
                                  _mm256_and_si256(_mm256_xor_si256(s, d), ones));
        } else {
            // Old times keep plus new times level, per 16-bit lane, without a helper: a lambda
            // would not take this function's target.
            const __m256i lo = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), vkeep),
                                 _mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), vlevel)),
                8);
            const __m256i hi = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), vkeep),
                                 _mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), vlevel)),
                8);
            out = _mm256_packus_epi16(lo, hi);
        }
        out = _mm256_and_si256(out, rgb);
        if constexpr (kKeyed) {
            const __m256i skip = _mm256_cmpeq_epi32(s, vkey);
            out = _mm256_blendv_epi8(out, d, skip);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), out);
    }
    return i;
}
#endif

template <bool kKeyed, bool kLow24 = false>
void BlendRow8888(uint8_t* dst, const uint8_t* src, uint32_t count, const SourceRule& rule) {
    const auto level = static_cast<uint32_t>(rule.level);
    uint32_t i = 0;
#if VORANTH_SSE2
    if (count >= 8 && HasAvx2())
        i = SourceRow8888Avx2<kKeyed, kLow24, false>(dst, src, count, rule);
    const __m128i zero = _mm_setzero_si128();
    const __m128i vkeep = _mm_set1_epi16(static_cast<int16_t>(256 - level));
    const __m128i vlevel = _mm_set1_epi16(static_cast<int16_t>(level));
    const __m128i vkey = _mm_set1_epi32(static_cast<int>(rule.key));
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    const __m128i kept = _mm_set1_epi32(kLow24 ? 0x00FFFFFF : -1);
    const auto mix = [&](__m128i s, __m128i d) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, vkeep), _mm_mullo_epi16(s, vlevel)),
                              8);
    };
    for (; i + 4 <= count; i += 4) {
        const __m128i s =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i)), kept);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * i));
        const __m128i lo = mix(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
        const __m128i hi = mix(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
        __m128i out = _mm_and_si128(_mm_packus_epi16(lo, hi), rgb);
        if constexpr (kKeyed) {
            const __m128i skip = _mm_cmpeq_epi32(s, vkey);
            out = _mm_or_si128(_mm_and_si128(skip, d), _mm_andnot_si128(skip, out));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), out);
    }
#endif
    for (; i < count; ++i) {
        auto s = Load<uint32_t>(src + 4 * i);
        if constexpr (kLow24) s &= 0x00FFFFFF;
        const auto d = Load<uint32_t>(dst + 4 * i);
        if (kKeyed && s == rule.key) continue;
        const uint32_t out = Mix(s & 0xFF, d & 0xFF, level) |
                             (Mix((s >> 8) & 0xFF, (d >> 8) & 0xFF, level) << 8) |
                             (Mix((s >> 16) & 0xFF, (d >> 16) & 0xFF, level) << 16);
        Store(dst + 4 * i, out);
    }
}

// Level 128: d + floor((s - d) x 128 / 256) is floor((s + d) / 2) in every field, which is each
// field halved with its low bit cleared, plus the carry of two odd low bits. kHigh clears the low
// bit of every field (and in Rgb15 bit 15), kLow keeps them.
template <uint16_t kHigh, uint16_t kLow, bool kKeyed>
void HalveRow16(uint8_t* dst, const uint8_t* src, uint32_t count, const SourceRule& rule) {
    uint32_t i = 0;
#if VORANTH_SSE2
    const __m128i high = _mm_set1_epi16(static_cast<int16_t>(kHigh));
    const __m128i low = _mm_set1_epi16(static_cast<int16_t>(kLow));
    const __m128i vkey = _mm_set1_epi16(static_cast<int16_t>(rule.key));
    for (; i + 8 <= count; i += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 2 * i));
        __m128i out = _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(_mm_and_si128(s, high), 1),
                                                  _mm_srli_epi16(_mm_and_si128(d, high), 1)),
                                    _mm_and_si128(_mm_and_si128(s, d), low));
        if constexpr (kKeyed) {
            const __m128i skip = _mm_cmpeq_epi16(s, vkey);
            out = _mm_or_si128(_mm_and_si128(skip, d), _mm_andnot_si128(skip, out));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), out);
    }
#endif
    for (; i < count; ++i) {
        const uint32_t s = Load<uint16_t>(src + 2 * i);
        const uint32_t d = Load<uint16_t>(dst + 2 * i);
        if (kKeyed && s == rule.key) continue;
        Store(dst + 2 * i,
              static_cast<uint16_t>(((s & kHigh) >> 1) + ((d & kHigh) >> 1) + (s & d & kLow)));
    }
}

// Rgb32 at level 128: floor((s + d) / 2) per byte, the fourth byte 0.
template <bool kKeyed, bool kLow24>
void HalveRow8888(uint8_t* dst, const uint8_t* src, uint32_t count, const SourceRule& rule) {
    uint32_t i = 0;
#if VORANTH_SSE2
    if (count >= 8 && HasAvx2()) i = SourceRow8888Avx2<kKeyed, kLow24, true>(dst, src, count, rule);
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    const __m128i kept = _mm_set1_epi32(kLow24 ? 0x00FFFFFF : -1);
    const __m128i vkey = _mm_set1_epi32(static_cast<int>(rule.key));
    for (; i + 4 <= count; i += 4) {
        const __m128i s =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i)), kept);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * i));
        // The rounded-up average less the bit it rounded up by.
        const __m128i floor =
            _mm_sub_epi8(_mm_avg_epu8(s, d), _mm_and_si128(_mm_xor_si128(s, d), ones));
        __m128i out = _mm_and_si128(floor, rgb);
        if constexpr (kKeyed) {
            const __m128i skip = _mm_cmpeq_epi32(s, vkey);
            out = _mm_or_si128(_mm_and_si128(skip, d), _mm_andnot_si128(skip, out));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), out);
    }
#endif
    for (; i < count; ++i) {
        auto s = Load<uint32_t>(src + 4 * i);
        if constexpr (kLow24) s &= 0x00FFFFFF;
        const auto d = Load<uint32_t>(dst + 4 * i);
        if (kKeyed && s == rule.key) continue;
        const uint32_t floor = (s & d) + (((s ^ d) & 0xFEFEFEFEu) >> 1);
        Store(dst + 4 * i, floor & 0x00FFFFFF);
    }
}

// Plain and keyed kernels by bytes per pixel, blending ones by format; [keyed].
constexpr SourceRowKernel kBlendKernels[4][2] = {
    {BlendRowTable<false>, BlendRowTable<true>},  // Indexed8
    {BlendRow16<k555.red.shift, k555.green.readMask, false>,
     BlendRow16<k555.red.shift, k555.green.readMask, true>},  // Rgb15
    {BlendRow16<k565.red.shift, k565.green.readMask, false>,
     BlendRow16<k565.red.shift, k565.green.readMask, true>},  // Rgb16
    {BlendRow8888<false>, BlendRow8888<true>},                // Rgb32
};

}  // namespace

SourceRowKernel SelectSourceKernel(PixelFormat format, int64_t key, bool blends, int level) {
    const uint32_t bytes = Describe(format).bytesPerPixel;
    // A key wider than the pixel matches none of them.
    const int64_t widest = bytes == 4 ? int64_t{0xFFFFFFFF} : (int64_t{1} << (8 * bytes)) - 1;
    const bool keyed = key >= 0 && key <= widest;
    if (blends && level == 128) {
        switch (format) {
            case PixelFormat::Rgb15:
                return keyed ? HalveRow16<k555.halfMask, k555.lowBits, true>
                             : HalveRow16<k555.halfMask, k555.lowBits, false>;
            case PixelFormat::Rgb16:
                return keyed ? HalveRow16<k565.halfMask, k565.lowBits, true>
                             : HalveRow16<k565.halfMask, k565.lowBits, false>;
            case PixelFormat::Rgb32:
                return keyed ? HalveRow8888<true, false> : HalveRow8888<false, false>;
            default:
                break;
        }
    }
    if (blends && format != PixelFormat::Rgb24) {
        return kBlendKernels[static_cast<int>(format)][keyed ? 1 : 0];
    }
    if (!keyed) return nullptr;
    switch (bytes) {
        case 1:
            return KeyRow8;
        case 2:
            return KeyRow16;
        case 3:
            return KeyRow24;
        default:
            return KeyRow32<false>;
    }
}

SourceRowKernel SelectSpanKernel(PixelFormat format, int32_t key, int level) {
    const bool keyed = key >= 0;
    const bool blends = level != 0;
    const bool fits16 = keyed && key <= 0xFFFF;
    switch (format) {
        case PixelFormat::Indexed8:
            return keyed && key <= 0xFF ? KeyRow8 : nullptr;
        case PixelFormat::Rgb24:
            return keyed && key <= 0xFFFFFF ? KeyRow24 : nullptr;
        case PixelFormat::Rgb15:
            if (!blends) return fits16 ? KeyRow16 : nullptr;
            if (level == 128)
                return fits16 ? HalveRow16<k555.halfMask, k555.lowBits, true>
                              : HalveRow16<k555.halfMask, k555.lowBits, false>;
            return fits16 ? BlendRow16<k555.red.shift, k555.green.readMask, true>
                          : BlendRow16<k555.red.shift, k555.green.readMask, false>;
        case PixelFormat::Rgb16:
            if (!blends) return fits16 ? KeyRow16 : nullptr;
            if (level == 128)
                return fits16 ? HalveRow16<k565.halfMask, k565.lowBits, true>
                              : HalveRow16<k565.halfMask, k565.lowBits, false>;
            return fits16 ? BlendRow16<k565.red.shift, k565.green.readMask, true>
                          : BlendRow16<k565.red.shift, k565.green.readMask, false>;
        case PixelFormat::Rgb32:
            // With a key, even one that matches nothing, the fourth byte is written as 0.
            if (!blends) return keyed ? KeyRow32<true> : nullptr;
            if (level == 128) return keyed ? HalveRow8888<true, true> : HalveRow8888<false, true>;
            return keyed ? BlendRow8888<true, true> : BlendRow8888<false, true>;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Glyph rows

namespace {

constexpr bool Set(unsigned bits, int column) {
    return column < 8 && (bits & (0x80u >> column)) != 0;
}

#if VORANTH_SSE2
// Whole glyph rows of eight columns (first 0, end 8), each row one select of the drawn colours
// against what is there. kSet, kClear: which bits are drawn.

// Rgb15 and Rgb16: eight 16-bit lanes, lane n set where bit 7 - n is.
template <bool kSet, bool kClear>
void GlyphRows16Sse2(uint8_t* at, uint32_t pitch, const uint8_t* bits, uint32_t rows, int, int,
                     const GlyphColors& c) {
    const __m128i lanes = _mm_set_epi16(0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80);
    const __m128i fg = _mm_set1_epi16(static_cast<int16_t>(c.set));
    const __m128i bg = _mm_set1_epi16(static_cast<int16_t>(c.clear));
    for (uint32_t r = 0; r < rows; ++r, at += pitch) {
        auto* p = reinterpret_cast<__m128i*>(at);
        const __m128i set = _mm_cmpeq_epi16(
            _mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(bits[r])), lanes), lanes);
        const __m128i old = kSet && kClear ? fg : _mm_loadu_si128(p);
        const __m128i f = kSet ? fg : old, b = kClear ? bg : old;
        _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(set, f), _mm_andnot_si128(set, b)));
    }
}

// Rgb32: two 16-byte selects a row.
template <bool kSet, bool kClear>
void GlyphRows32Sse2(uint8_t* at, uint32_t pitch, const uint8_t* bits, uint32_t rows, int, int,
                     const GlyphColors& c) {
    const __m128i left = _mm_set_epi32(0x10, 0x20, 0x40, 0x80);
    const __m128i right = _mm_set_epi32(0x01, 0x02, 0x04, 0x08);
    const __m128i fg = _mm_set1_epi32(static_cast<int>(c.set));
    const __m128i bg = _mm_set1_epi32(static_cast<int>(c.clear));
    for (uint32_t r = 0; r < rows; ++r, at += pitch) {
        const __m128i spread = _mm_set1_epi32(bits[r]);
        auto* p0 = reinterpret_cast<__m128i*>(at);
        auto* p1 = reinterpret_cast<__m128i*>(at + 16);
        const __m128i set0 = _mm_cmpeq_epi32(_mm_and_si128(spread, left), left);
        const __m128i set1 = _mm_cmpeq_epi32(_mm_and_si128(spread, right), right);
        const __m128i old0 = kSet && kClear ? fg : _mm_loadu_si128(p0);
        const __m128i old1 = kSet && kClear ? fg : _mm_loadu_si128(p1);
        _mm_storeu_si128(p0, _mm_or_si128(_mm_and_si128(set0, kSet ? fg : old0),
                                          _mm_andnot_si128(set0, kClear ? bg : old0)));
        _mm_storeu_si128(p1, _mm_or_si128(_mm_and_si128(set1, kSet ? fg : old1),
                                          _mm_andnot_si128(set1, kClear ? bg : old1)));
    }
}

// Rgb32: one 32-byte select a row.
template <bool kSet, bool kClear>
__attribute__((target("avx2"))) void GlyphRows32Avx2(uint8_t* at, uint32_t pitch,
                                                     const uint8_t* bits, uint32_t rows, int, int,
                                                     const GlyphColors& c) {
    const __m256i lanes = _mm256_set_epi32(0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80);
    const __m256i fg = _mm256_set1_epi32(static_cast<int>(c.set));
    const __m256i bg = _mm256_set1_epi32(static_cast<int>(c.clear));
    for (uint32_t r = 0; r < rows; ++r, at += pitch) {
        auto* p = reinterpret_cast<__m256i*>(at);
        const __m256i set =
            _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(bits[r]), lanes), lanes);
        const __m256i old = kSet && kClear ? fg : _mm256_loadu_si256(p);
        _mm256_storeu_si256(p, _mm256_blendv_epi8(kClear ? bg : old, kSet ? fg : old, set));
    }
}
#endif

// Opaque rows: each drawn column gets its packed colour. kSet, kClear: which bits are drawn.
template <typename Pixel, bool kSet, bool kClear>
void GlyphRowsOpaque(uint8_t* at, uint32_t pitch, const uint8_t* bits, uint32_t rows, int first,
                     int end, const GlyphColors& c) {
#if VORANTH_SSE2
    if (first == 0 && end == 8) {
        if constexpr (sizeof(Pixel) == 2) {
            GlyphRows16Sse2<kSet, kClear>(at, pitch, bits, rows, first, end, c);
            return;
        } else if constexpr (sizeof(Pixel) == 4) {
            if (HasAvx2()) {
                GlyphRows32Avx2<kSet, kClear>(at, pitch, bits, rows, first, end, c);
            } else {
                GlyphRows32Sse2<kSet, kClear>(at, pitch, bits, rows, first, end, c);
            }
            return;
        }
    }
#endif
    const auto fore = static_cast<Pixel>(c.set), back = static_cast<Pixel>(c.clear);
    for (uint32_t r = 0; r < rows; ++r, at += pitch) {
        uint8_t* p = at;
        for (int column = first; column < end; ++column, p += sizeof(Pixel)) {
            const bool set = Set(bits[r], column);
            if (set ? kSet : kClear) Store(p, set ? fore : back);
        }
    }
}

template <bool kSet, bool kClear>
void GlyphRowsOpaque24(uint8_t* at, uint32_t pitch, const uint8_t* bits, uint32_t rows, int first,
                       int end, const GlyphColors& c) {
    for (uint32_t r = 0; r < rows; ++r, at += pitch) {
        uint8_t* p = at;
        for (int column = first; column < end; ++column, p += 3) {
            const bool set = Set(bits[r], column);
            if (set ? kSet : kClear) Store24(p, set ? c.set : c.clear);
        }
    }
}

// Blending rows: each row blended with each drawn colour by the fill kernel into scratch, then
// each drawn column takes the result for its bit.
template <ColorRowKernel kBlend, uint32_t kBytes>
void GlyphRowsBlend(uint8_t* at, uint32_t pitch, const uint8_t* bits, uint32_t rows, int first,
                    int end, const GlyphColors& c) {
    constexpr int kChunk = 16;
    for (uint32_t r = 0; r < rows; ++r, at += pitch) {
        for (int from = first; from < end; from += kChunk) {
            const int to = std::min(end, from + kChunk);
            const auto n = static_cast<uint32_t>(to - from);
            uint8_t* p = at + kBytes * static_cast<uint32_t>(from - first);
            uint8_t fore[kChunk * kBytes], back[kChunk * kBytes];
            if (c.drawSet) {
                std::memcpy(fore, p, n * kBytes);
                kBlend(fore, n, c.setColor, c.level, c.table);
            }
            if (c.drawClear) {
                std::memcpy(back, p, n * kBytes);
                kBlend(back, n, c.clearColor, c.level, c.table);
            }
            for (int column = from; column < to; ++column) {
                const bool set = Set(bits[r], column);
                const auto k = static_cast<uint32_t>(column - from) * kBytes;
                if (set ? c.drawSet : c.drawClear) {
                    std::memcpy(p + k, (set ? fore : back) + k, kBytes);
                }
            }
        }
    }
}

// Rgb15 and Rgb16 rows of eight columns: the eight pixels blended with each drawn colour in
// 16-bit lanes, as BlendColorRow16 does, and selected by the bits; other rows as above.
template <ColorRowKernel kBlend, int kRedShift, uint32_t kRedMask, uint32_t kGreenMask>
void GlyphRowsBlend16(uint8_t* at, uint32_t pitch, const uint8_t* bits, uint32_t rows, int first,
                      int end, const GlyphColors& c) {
#if VORANTH_SSE2
    if (first == 0 && end == 8) {
        const auto keep = static_cast<int16_t>(256 - c.level);
        const auto weight = static_cast<uint32_t>(c.level);
        const __m128i vkeep = _mm_set1_epi16(keep);
        const auto terms = [weight](ColorValue color, uint32_t shift, uint32_t mask) {
            return _mm_set1_epi16(static_cast<int16_t>(((color >> shift) & mask) * weight));
        };
        const __m128i fr = terms(c.setColor, 16, 0x1F), fg = terms(c.setColor, 8, kGreenMask),
                      fb = terms(c.setColor, 0, 0x1F);
        const __m128i br = terms(c.clearColor, 16, 0x1F), bg = terms(c.clearColor, 8, kGreenMask),
                      bb = terms(c.clearColor, 0, 0x1F);
        const __m128i redMask = _mm_set1_epi16(static_cast<int16_t>(kRedMask));
        const __m128i greenMask = _mm_set1_epi16(static_cast<int16_t>(kGreenMask));
        const __m128i blueMask = _mm_set1_epi16(0x1F);
        const __m128i lanes = _mm_set_epi16(0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80);
        const auto mix = [&](__m128i field, __m128i fresh) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(field, vkeep), fresh), 8);
        };
        for (uint32_t r = 0; r < rows; ++r, at += pitch) {
            auto* p = reinterpret_cast<__m128i*>(at);
            const __m128i old = _mm_loadu_si128(p);
            const __m128i red = _mm_and_si128(_mm_srli_epi16(old, kRedShift), redMask);
            const __m128i green = _mm_and_si128(_mm_srli_epi16(old, 5), greenMask);
            const __m128i blue = _mm_and_si128(old, blueMask);
            const auto blend = [&](__m128i vr, __m128i vg, __m128i vb) {
                return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(mix(red, vr), kRedShift),
                                                 _mm_slli_epi16(mix(green, vg), 5)),
                                    mix(blue, vb));
            };
            const __m128i set = _mm_cmpeq_epi16(
                _mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(bits[r])), lanes), lanes);
            const __m128i fore = c.drawSet ? blend(fr, fg, fb) : old;
            const __m128i back = c.drawClear ? blend(br, bg, bb) : old;
            _mm_storeu_si128(p,
                             _mm_or_si128(_mm_and_si128(set, fore), _mm_andnot_si128(set, back)));
        }
        return;
    }
#endif
    GlyphRowsBlend<kBlend, 2>(at, pitch, bits, rows, first, end, c);
}

#if VORANTH_SSE2
// The whole-row bodies for one pair of drawn colours.
template <bool kSet, bool kClear>
GlyphRowsKernel WholeRowsFor(bool wide) {
    if (wide) return HasAvx2() ? GlyphRows32Avx2<kSet, kClear> : GlyphRows32Sse2<kSet, kClear>;
    return GlyphRows16Sse2<kSet, kClear>;
}
#endif

// [set drawn][clear drawn]; neither never reaches a kernel.
template <typename Pixel>
GlyphRowsKernel OpaqueFor(bool set, bool clear) {
    if (set && clear) return GlyphRowsOpaque<Pixel, true, true>;
    return set ? GlyphRowsOpaque<Pixel, true, false> : GlyphRowsOpaque<Pixel, false, true>;
}

}  // namespace

GlyphRowsKernel SelectGlyphKernel(PixelFormat format, bool blends, bool set, bool clear) {
    switch (format) {
        case PixelFormat::Indexed8:
            return blends ? nullptr : OpaqueFor<uint8_t>(set, clear);
        case PixelFormat::Rgb15:
            return blends ? GlyphRowsBlend16<BlendColorRow555, k555.red.shift, k555.red.readMask,
                                             k555.green.readMask>
                          : OpaqueFor<uint16_t>(set, clear);
        case PixelFormat::Rgb16:
            return blends ? GlyphRowsBlend16<BlendColorRow565, k565.red.shift, k565.red.readMask,
                                             k565.green.readMask>
                          : OpaqueFor<uint16_t>(set, clear);
        case PixelFormat::Rgb32:
            return blends ? GlyphRowsBlend<BlendColorRow8888, 4> : OpaqueFor<uint32_t>(set, clear);
        case PixelFormat::Rgb24:
            if (blends) return nullptr;
            if (set && clear) return GlyphRowsOpaque24<true, true>;
            return set ? GlyphRowsOpaque24<true, false> : GlyphRowsOpaque24<false, true>;
    }
    return nullptr;
}

GlyphRowsKernel SelectWholeGlyphKernel(PixelFormat format, bool blends, bool set, bool clear) {
#if VORANTH_SSE2
    const bool wide = format == PixelFormat::Rgb32;
    if (!blends && (wide || format == PixelFormat::Rgb15 || format == PixelFormat::Rgb16)) {
        if (set && clear) return WholeRowsFor<true, true>(wide);
        return set ? WholeRowsFor<true, false>(wide) : WholeRowsFor<false, true>(wide);
    }
#endif
    return SelectGlyphKernel(format, blends, set, clear);
}

}  // namespace gfx::detail
