// The row kernels: the choice of vector unit, the kernel bodies of every unit (the family files
// kernels_fills.inc, kernels_blends.inc, kernels_copies.inc and kernels_glyphs.inc, compiled once
// per unit through kernels_units.inc), the per-pixel kernels, and the selector tables. A table
// row names the formats and the variant it draws and its kernel on each unit; the last row of
// every table draws everything pixel by pixel through the write rule and is the only row used
// when no vector unit is.

#include "gfx/kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "gfx/internal.h"
#include "gfx/kernels_simd.h"

namespace gfx::detail {

static_assert(std::endian::native == std::endian::little, "pixels are little-endian words");

// The colour bits of an Rgb32 pixel: what its blends and low-24-bit spans write.
constexpr uint32_t kChannels32 = Describe(PixelFormat::Rgb32).Channels();

#include "gfx/kernels_units.inc"

namespace {

// ---------------------------------------------------------------------------------------------
// The vector unit

// The widest unit that the processor has and that this build compiled (kernels_simd.h).
VectorUnit Widest() {
#if VORANTH_WIDE_UNITS
    __builtin_cpu_init();  // also right when the first fill runs before the constructors
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("bmi2")) {
        return VectorUnit::Avx512;
    }
    if (__builtin_cpu_supports("avx2")) return VectorUnit::Avx2;
    return VectorUnit::Sse2;
#elif VORANTH_SSE2_UNIT
    return VectorUnit::Sse2;
#else
    return VectorUnit::None;
#endif
}

// The first choice: VORANTH_VECTOR_UNIT, or the widest unit.
VectorUnit FirstChoice() {
    const char* name = std::getenv("VORANTH_VECTOR_UNIT");
    const VectorUnit widest = Widest();
    if (name == nullptr) return widest;
    constexpr std::pair<std::string_view, VectorUnit> kNames[] = {{"none", VectorUnit::None},
                                                                  {"sse2", VectorUnit::Sse2},
                                                                  {"avx2", VectorUnit::Avx2},
                                                                  {"avx512", VectorUnit::Avx512}};
    for (const auto& [text, unit] : kNames) {
        if (text == name) return std::min(unit, widest);
    }
    return widest;
}

VectorUnit& Active() {
    static VectorUnit unit = FirstChoice();
    return unit;
}

// ---------------------------------------------------------------------------------------------
// Per-pixel kernels: the last row of every table, and the plain copies and fills.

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

// A colour over `count` pixels by the write rule of the current format (spans' Rgb24 rule), or
// the packed pixel `color` stored at level 0.
void ColorRowPerPixel(uint8_t* row, uint32_t count, ColorValue color, int level,
                      const uint8_t* /*table*/) {
    const uint32_t bytes = state.bytesPerPixel;
    for (uint32_t i = 0; i < count; ++i, row += bytes) {
        const uint32_t old = level == 0 ? 0 : LoadBytes(row, bytes);
        StoreBytes(row, level == 0 ? color : BlendColor(color, old, level, Rgb24Rule::Overwrite),
                   bytes);
    }
}

template <uint32_t kBytes>
void FillColorRow(uint8_t* row, uint32_t count, ColorValue pixel, int /*level*/,
                  const uint8_t* /*table*/) {
    FillPixels(row, count, pixel, kBytes);
}

// Source pixels by the rule's variant, channel by channel from the format's description.
void SourceRowPerPixel(uint8_t* dst, const uint8_t* src, uint32_t count, const SourceRule& rule) {
    const FormatInfo& f = Describe(rule.format);
    const uint32_t bytes = f.bytesPerPixel;
    const auto level = static_cast<uint32_t>(rule.level);
    for (uint32_t i = 0; i < count; ++i, dst += bytes, src += bytes) {
        uint32_t s = LoadPixelBytes(src, bytes);
        if (rule.low24) s &= kChannels32;
        if (rule.keyed && s == rule.key) continue;
        if (!rule.blends) {
            StorePixelBytes(dst, s, bytes);
            continue;
        }
        const uint32_t d = LoadPixelBytes(dst, bytes);
        const uint32_t out = f.Indexed()
                                 ? rule.table[s * 256 + d]
                                 : BlendChannels(f, PixelChannels(f, s, ChannelRead::Own),
                                                 PixelChannels(f, d, ChannelRead::Own), level);
        StorePixelBytes(dst, out, bytes);
    }
}

template <uint32_t kBytes>
void CopyRow(uint8_t* dst, const uint8_t* src, uint32_t count, const SourceRule& /*rule*/) {
    std::memcpy(dst, src, size_t{count} * kBytes);
}

// A band of rows through one row kernel, known here, so that a plain one (a copy) inlines.
template <SourceRowKernel kRow>
void RowsOf(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, size_t srcPitch, uint32_t count,
            uint32_t rows, const SourceRule& rule) {
    for (uint32_t r = 0; r < rows; ++r, dst += dstPitch, src += srcPitch)
        kRow(dst, src, count, rule);
}

// A source row kernel with its band.
struct SourceKernels {
    SourceRowKernel row;
    SourceRowsKernel rows;
};

template <SourceRowKernel kRow>
constexpr SourceKernels WithRows() {
    return {kRow, RowsOf<kRow>};
}

constexpr bool Set(unsigned bits, int column) {
    return column < 8 && (bits & (0x80u >> column)) != 0;
}

// Any columns of glyph rows through the write rule of the current format (text's Rgb24 rule).
void GlyphRowsPerPixel(uint8_t* at, uint32_t pitch, const uint8_t* bits, uint32_t rows, int first,
                       int end, const GlyphColors& c) {
    const uint32_t bytes = state.bytesPerPixel;
    for (uint32_t r = 0; r < rows; ++r, at += pitch) {
        if (!c.drawClear && bits[r] == 0) continue;
        uint8_t* p = at;
        for (int column = first; column < end; ++column, p += bytes) {
            const bool set = Set(bits[r], column);
            if (set ? !c.drawSet : !c.drawClear) continue;
            const ColorValue color = set ? c.setColor : c.clearColor;
            StoreBytes(p, BlendColor(color, LoadBytes(p, bytes), c.level, Rgb24Rule::Average),
                       bytes);
        }
    }
}

// Opaque glyph rows of any columns: each drawn column gets its packed colour.
template <uint32_t kBytes, bool kSet, bool kClear>
void GlyphRowsOpaque(uint8_t* at, uint32_t pitch, const uint8_t* bits, uint32_t rows, int first,
                     int end, const GlyphColors& c) {
    for (uint32_t r = 0; r < rows; ++r, at += pitch) {
        if (!kClear && bits[r] == 0) continue;
        uint8_t* p = at;
        for (int column = first; column < end; ++column, p += kBytes) {
            const bool set = Set(bits[r], column);
            if (set ? kSet : kClear) StorePixelBytes(p, set ? c.set : c.clear, kBytes);
        }
    }
}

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

// ---------------------------------------------------------------------------------------------
// The tables

constexpr uint32_t Formats(std::initializer_list<PixelFormat> formats) {
    uint32_t bits = 0;
    for (const PixelFormat f : formats) bits |= 1u << static_cast<uint32_t>(f);
    return bits;
}

// One row: the formats it draws, the variant bits it needs (those of `mask`, equal to
// `variant`), and its kernel on SSE2, AVX2 and AVX-512.
template <typename Kernel>
struct KernelRow {
    uint32_t formats;
    uint32_t variant;
    uint32_t mask;
    std::array<Kernel, 3> units;
};

// The same kernel on every unit.
template <typename Kernel>
constexpr std::array<Kernel, 3> Everywhere(Kernel k) {
    return {k, k, k};
}

// A kernel on each unit; a unit this build lacks is never active and has no kernel.
#if VORANTH_WIDE_UNITS
#define VORANTH_SOURCE_UNITS(...)                                     \
    {                                                                 \
        WithRows<sse2::__VA_ARGS__>(), WithRows<avx2::__VA_ARGS__>(), \
            WithRows<avx512::__VA_ARGS__>()                           \
    }
#define VORANTH_UNITS(...) \
    { sse2::__VA_ARGS__, avx2::__VA_ARGS__, avx512::__VA_ARGS__ }
#define VORANTH_COPY_UNITS(bytes)                                                 \
    {                                                                             \
        SourceKernels{CopyRow<bytes>, sse2::CopyRows<bytes>},                     \
            SourceKernels{CopyRow<bytes>, avx2::CopyRows<bytes>}, SourceKernels { \
            CopyRow<bytes>, avx512::CopyRows<bytes>                               \
        }                                                                         \
    }
#elif VORANTH_SSE2_UNIT
#define VORANTH_SOURCE_UNITS(...)                                        \
    {                                                                    \
        WithRows<sse2::__VA_ARGS__>(), SourceKernels{}, SourceKernels {} \
    }
#define VORANTH_UNITS(...) \
    { sse2::__VA_ARGS__, nullptr, nullptr }
#define VORANTH_COPY_UNITS(bytes)                                                               \
    {                                                                                           \
        SourceKernels{CopyRow<bytes>, sse2::CopyRows<bytes>}, SourceKernels{}, SourceKernels {} \
    }
#else
#define VORANTH_SOURCE_UNITS(...)                          \
    {                                                      \
        SourceKernels{}, SourceKernels{}, SourceKernels {} \
    }
#define VORANTH_UNITS(...) \
    { nullptr, nullptr, nullptr }
#define VORANTH_COPY_UNITS(bytes)                          \
    {                                                      \
        SourceKernels{}, SourceKernels{}, SourceKernels {} \
    }
#endif

// The first row that draws `format` in `variant`; only the last one without a vector unit.
template <typename Kernel, size_t N>
Kernel Choose(const std::array<KernelRow<Kernel>, N>& rows, PixelFormat format, uint32_t variant) {
    static_assert(N > 0);
    const VectorUnit unit = Active();
    if (unit != VectorUnit::None) {
        for (size_t i = 0; i + 1 < N; ++i) {
            const KernelRow<Kernel>& row = rows[i];
            if ((row.formats >> static_cast<uint32_t>(format) & 1u) != 0 &&
                (variant & row.mask) == row.variant) {
                return row.units[static_cast<size_t>(unit) - 1];
            }
        }
    }
    return rows[N - 1].units[0];
}

template <typename Kernel, size_t N>
constexpr bool EndsInCatchAll(const std::array<KernelRow<Kernel>, N>& rows) {
    return rows[N - 1].formats == kAllPixelFormats && rows[N - 1].mask == 0;
}

// Colour rows. Variant: whether the row blends.
constexpr uint32_t kBlends = 1;

constexpr std::array<KernelRow<ColorRowKernel>, 8> kColorRows = {{
    {Formats({PixelFormat::Rgb15}), kBlends, kBlends,
     VORANTH_UNITS(BlendColorRow16<PixelFormat::Rgb15>)},
    {Formats({PixelFormat::Rgb16}), kBlends, kBlends,
     VORANTH_UNITS(BlendColorRow16<PixelFormat::Rgb16>)},
    {Formats({PixelFormat::Rgb32}), kBlends, kBlends, VORANTH_UNITS(BlendColorRowRgb32)},
    {Formats({PixelFormat::Indexed8}), 0, kBlends, Everywhere<ColorRowKernel>(FillColorRow<1>)},
    {Formats({PixelFormat::Rgb15, PixelFormat::Rgb16}), 0, kBlends,
     Everywhere<ColorRowKernel>(FillColorRow<2>)},
    {Formats({PixelFormat::Rgb32}), 0, kBlends, Everywhere<ColorRowKernel>(FillColorRow<4>)},
    {Formats({PixelFormat::Rgb24}), 0, 0, Everywhere<ColorRowKernel>(FillColorRow<3>)},
    {kAllPixelFormats, 0, 0, Everywhere<ColorRowKernel>(ColorRowPerPixel)},
}};
static_assert(EndsInCatchAll(kColorRows));

// Source rows. Variant: the operation, whether a key can match, and Rgb32 spans' low 24 bits.
constexpr uint32_t kCopy = 0, kKeyed = 1, kLow24 = 2, kBlend = 4, kHalve = 8, kSourceBits = 15;

constexpr uint32_t kPacked16 = Formats({PixelFormat::Rgb15, PixelFormat::Rgb16});
constexpr uint32_t kRgb15 = Formats({PixelFormat::Rgb15}), kRgb16 = Formats({PixelFormat::Rgb16});
constexpr uint32_t kRgb32 = Formats({PixelFormat::Rgb32});

constexpr std::array<KernelRow<SourceKernels>, 24> kSourceRows = {{
    // Copies and keys.
    {Formats({PixelFormat::Indexed8}), kCopy, kSourceBits, VORANTH_COPY_UNITS(1)},
    {kPacked16, kCopy, kSourceBits, VORANTH_COPY_UNITS(2)},
    {Formats({PixelFormat::Rgb24}), kCopy, kSourceBits, VORANTH_COPY_UNITS(3)},
    {kRgb32, kCopy, kSourceBits, VORANTH_COPY_UNITS(4)},
    {Formats({PixelFormat::Indexed8}), kKeyed, kSourceBits, VORANTH_SOURCE_UNITS(KeyRow<1, false>)},
    {kPacked16, kKeyed, kSourceBits, VORANTH_SOURCE_UNITS(KeyRow<2, false>)},
    {kRgb32, kKeyed, kSourceBits, VORANTH_SOURCE_UNITS(KeyRow<4, false>)},
    {kRgb32, kKeyed | kLow24, kSourceBits, VORANTH_SOURCE_UNITS(KeyRow<4, true>)},
    // Blends at any level.
    {kRgb15, kBlend, kSourceBits, VORANTH_SOURCE_UNITS(BlendRow16<PixelFormat::Rgb15, false>)},
    {kRgb15, kBlend | kKeyed, kSourceBits,
     VORANTH_SOURCE_UNITS(BlendRow16<PixelFormat::Rgb15, true>)},
    {kRgb16, kBlend, kSourceBits, VORANTH_SOURCE_UNITS(BlendRow16<PixelFormat::Rgb16, false>)},
    {kRgb16, kBlend | kKeyed, kSourceBits,
     VORANTH_SOURCE_UNITS(BlendRow16<PixelFormat::Rgb16, true>)},
    {kRgb32, kBlend, kBlend | kKeyed, VORANTH_SOURCE_UNITS(BlendRowRgb32<false, false, false>)},
    {kRgb32, kBlend | kKeyed, kSourceBits, VORANTH_SOURCE_UNITS(BlendRowRgb32<false, true, false>)},
    {kRgb32, kBlend | kKeyed | kLow24, kSourceBits,
     VORANTH_SOURCE_UNITS(BlendRowRgb32<false, true, true>)},
    // Level 128, halved.
    {kRgb15, kHalve, kSourceBits, VORANTH_SOURCE_UNITS(HalveRow16<PixelFormat::Rgb15, false>)},
    {kRgb15, kHalve | kKeyed, kSourceBits,
     VORANTH_SOURCE_UNITS(HalveRow16<PixelFormat::Rgb15, true>)},
    {kRgb16, kHalve, kSourceBits, VORANTH_SOURCE_UNITS(HalveRow16<PixelFormat::Rgb16, false>)},
    {kRgb16, kHalve | kKeyed, kSourceBits,
     VORANTH_SOURCE_UNITS(HalveRow16<PixelFormat::Rgb16, true>)},
    {kRgb32, kHalve, kHalve | kKeyed, VORANTH_SOURCE_UNITS(BlendRowRgb32<true, false, false>)},
    {kRgb32, kHalve | kKeyed, kSourceBits, VORANTH_SOURCE_UNITS(BlendRowRgb32<true, true, false>)},
    {kRgb32, kHalve | kKeyed | kLow24, kSourceBits,
     VORANTH_SOURCE_UNITS(BlendRowRgb32<true, true, true>)},
    // Rgb24 keys and Indexed8 blends through the table go pixel by pixel, like everything else
    // without a vector unit.
    {Formats({PixelFormat::Rgb24}), kKeyed, kSourceBits, Everywhere(WithRows<SourceRowPerPixel>())},
    {kAllPixelFormats, 0, 0, Everywhere(WithRows<SourceRowPerPixel>())},
}};
static_assert(EndsInCatchAll(kSourceRows));

// Glyph rows. Variant: blending, which colours are drawn, rows drawn whole.
constexpr uint32_t kGlyphBlends = 1, kGlyphSet = 2, kGlyphClear = 4, kWhole = 8, kGlyphBits = 15;
constexpr uint32_t kColours = kGlyphBlends | kGlyphSet | kGlyphClear;

// The three rows of a whole-row glyph kernel template: `kernel<args..., kSet, kClear>`.
#define VORANTH_GLYPH_ROWS(formats, blends, kernel, ...)                  \
    {formats, kWhole | (blends) | kGlyphSet | kGlyphClear, kGlyphBits,    \
     VORANTH_UNITS(kernel<__VA_ARGS__ __VA_OPT__(, ) true, true>)},       \
        {formats, kWhole | (blends) | kGlyphSet, kGlyphBits,              \
         VORANTH_UNITS(kernel<__VA_ARGS__ __VA_OPT__(, ) true, false>)},  \
    {                                                                     \
        formats, kWhole | (blends) | kGlyphClear, kGlyphBits,             \
            VORANTH_UNITS(kernel<__VA_ARGS__ __VA_OPT__(, ) false, true>) \
    }

#define VORANTH_OPAQUE_GLYPH_ROWS(formats, bytes)                            \
    {formats, kGlyphSet | kGlyphClear, kColours,                             \
     Everywhere<GlyphRowsKernel>(GlyphRowsOpaque<bytes, true, true>)},       \
        {formats, kGlyphSet, kColours,                                       \
         Everywhere<GlyphRowsKernel>(GlyphRowsOpaque<bytes, true, false>)},  \
    {                                                                        \
        formats, kGlyphClear, kColours,                                      \
            Everywhere<GlyphRowsKernel>(GlyphRowsOpaque<bytes, false, true>) \
    }

constexpr std::array<KernelRow<GlyphRowsKernel>, 28> kGlyphRows = {{
    // Whole rows on the vector units.
    VORANTH_GLYPH_ROWS(kPacked16, 0, GlyphRowsOpaque16),
    VORANTH_GLYPH_ROWS(kRgb32, 0, GlyphRowsOpaque32),
    VORANTH_GLYPH_ROWS(kRgb15, kGlyphBlends, GlyphRowsBlend16, PixelFormat::Rgb15),
    VORANTH_GLYPH_ROWS(kRgb16, kGlyphBlends, GlyphRowsBlend16, PixelFormat::Rgb16),
    VORANTH_GLYPH_ROWS(kRgb32, kGlyphBlends, GlyphRowsBlend32),
    // Opaque rows of any columns, column by column.
    VORANTH_OPAQUE_GLYPH_ROWS(Formats({PixelFormat::Indexed8}), 1),
    VORANTH_OPAQUE_GLYPH_ROWS(kPacked16, 2),
    VORANTH_OPAQUE_GLYPH_ROWS(Formats({PixelFormat::Rgb24}), 3),
    VORANTH_OPAQUE_GLYPH_ROWS(kRgb32, 4),
    {kAllPixelFormats, 0, 0, Everywhere<GlyphRowsKernel>(GlyphRowsPerPixel)},
}};
static_assert(EndsInCatchAll(kGlyphRows));

#undef VORANTH_GLYPH_ROWS
#undef VORANTH_OPAQUE_GLYPH_ROWS
#undef VORANTH_UNITS
#undef VORANTH_SOURCE_UNITS
#undef VORANTH_COPY_UNITS

// A key that can match a pixel of `bytes` bytes.
bool KeyMatches(int64_t key, uint32_t bytes) {
    const int64_t widest = bytes == 4 ? int64_t{0xFFFFFFFF} : (int64_t{1} << (8 * bytes)) - 1;
    return key >= 0 && key <= widest;
}

SourceKernel SourceKernelFor(PixelFormat format, uint32_t variant, uint32_t key, int level,
                             const uint8_t* table) {
    SourceRule rule{key,
                    level,
                    table,
                    format,
                    (variant & kKeyed) != 0,
                    (variant & (kBlend | kHalve)) != 0,
                    (variant & kLow24) != 0};
    const SourceKernels kernels = Choose(kSourceRows, format, variant);
    return SourceKernel{kernels.row, kernels.rows, rule};
}

}  // namespace

VectorUnit WidestVectorUnit() {
    static const VectorUnit widest = Widest();
    return widest;
}

VectorUnit UseVectorUnit(VectorUnit unit) {
    Active() = std::min(unit, WidestVectorUnit());
    return Active();
}

VectorUnit ActiveVectorUnit() {
    return Active();
}

// ---------------------------------------------------------------------------------------------
// Fills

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
#if defined(__x86_64__)
    if (total >= 2048 && Active() != VectorUnit::None) {
        // Long runs as the processor's string store of 8-byte words, which is how memset stores
        // long runs too; the period (2 or 4 bytes) divides 8, so every word starts the pattern
        // afresh, and the last 8 bytes end on a whole period.
        uint64_t words = total / 8;
        uint8_t* at = row;
        const uint64_t value = uint64_t{word} * 0x0000000100000001ull;
        asm volatile("rep stosq" : "+D"(at), "+c"(words) : "a"(value) : "memory");
        Store(row + total - 8, value);
        return;
    }
#endif
    const auto fill = [bytes](auto fill16, auto fill32, uint8_t* at, uint32_t n, uint32_t v) {
        bytes == 2 ? fill16(at, n, v) : fill32(at, n, v);
    };
    switch (Active()) {
#if VORANTH_WIDE_UNITS
        case VectorUnit::Avx512:
            fill(avx512::FillRow16, avx512::FillRow32, row, count, word);
            return;
        case VectorUnit::Avx2:
            fill(avx2::FillRow16, avx2::FillRow32, row, count, word);
            return;
#endif
#if VORANTH_SSE2_UNIT
        case VectorUnit::Sse2:
            fill(sse2::FillRow16, sse2::FillRow32, row, count, word);
            return;
#endif
        default:  // None, and units this build lacks (never active)
            break;
    }
    static_cast<void>(fill);
    for (uint32_t done = 0; done < total; done += bytes) std::memcpy(row + done, &word, bytes);
}

ColorRowKernel SelectColorKernel(PixelFormat format, bool blends) {
    return Choose(kColorRows, format, blends ? kBlends : 0);
}

// ---------------------------------------------------------------------------------------------
// Columns

namespace {

// One pixel a row by the write rule's channel blend, the colour's channels read once; in the
// 16-bit formats eight rows at a time gathered into one vector, blended there by the colour row
// kernels' arithmetic and scattered back.
template <PixelFormat kFormat>
void BlendColumn(uint8_t* at, uint32_t pitch, uint32_t rows, ColorValue color, int level) {
    constexpr const FormatInfo& f = Describe(kFormat);
    const ChannelValues fresh = ColorChannels(f, color);
    uint32_t r = 0;
#if VORANTH_SSE2_UNIT
    if constexpr (f.family == KernelFamily::Packed16) {
        const auto over = sse2::ColorOver16<simd::Sse2, kFormat>::Make(color, level);
        const size_t step = pitch;
        // Pitches under a pixel would make the gathered pixels overlap.
        const bool gather = step >= 2 && Active() != VectorUnit::None;
        for (; gather && r + 8 <= rows; r += 8, at += 8 * step) {
            __m128i old = _mm_cvtsi32_si128(Load<uint16_t>(at));
            old = _mm_insert_epi16(old, Load<uint16_t>(at + step), 1);
            old = _mm_insert_epi16(old, Load<uint16_t>(at + 2 * step), 2);
            old = _mm_insert_epi16(old, Load<uint16_t>(at + 3 * step), 3);
            old = _mm_insert_epi16(old, Load<uint16_t>(at + 4 * step), 4);
            old = _mm_insert_epi16(old, Load<uint16_t>(at + 5 * step), 5);
            old = _mm_insert_epi16(old, Load<uint16_t>(at + 6 * step), 6);
            old = _mm_insert_epi16(old, Load<uint16_t>(at + 7 * step), 7);
            const __m128i out = over(old);
            Store(at, static_cast<uint16_t>(_mm_extract_epi16(out, 0)));
            Store(at + step, static_cast<uint16_t>(_mm_extract_epi16(out, 1)));
            Store(at + 2 * step, static_cast<uint16_t>(_mm_extract_epi16(out, 2)));
            Store(at + 3 * step, static_cast<uint16_t>(_mm_extract_epi16(out, 3)));
            Store(at + 4 * step, static_cast<uint16_t>(_mm_extract_epi16(out, 4)));
            Store(at + 5 * step, static_cast<uint16_t>(_mm_extract_epi16(out, 5)));
            Store(at + 6 * step, static_cast<uint16_t>(_mm_extract_epi16(out, 6)));
            Store(at + 7 * step, static_cast<uint16_t>(_mm_extract_epi16(out, 7)));
        }
    }
#endif
    for (; r < rows; ++r, at += pitch) {
        const uint32_t old = LoadPixelBytes(at, f.bytesPerPixel);
        StorePixelBytes(at,
                        BlendChannels(f, fresh, PixelChannels(f, old, ChannelRead::Unpacking),
                                      static_cast<uint32_t>(level)),
                        f.bytesPerPixel);
    }
}

}  // namespace

void FillColumn(uint8_t* at, uint32_t pitch, uint32_t rows, uint32_t value, uint32_t bytes) {
    for (uint32_t r = 0; r < rows; ++r, at += pitch) StorePixelBytes(at, value, bytes);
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
            BlendColumn<PixelFormat::Rgb15>(at, pitch, rows, value, level);
            return;
        case PixelFormat::Rgb16:
            BlendColumn<PixelFormat::Rgb16>(at, pitch, rows, value, level);
            return;
        case PixelFormat::Rgb32:
            BlendColumn<PixelFormat::Rgb32>(at, pitch, rows, value, level);
            return;
        case PixelFormat::Rgb24:
            return;  // never blended by the column writers
    }
}

// ---------------------------------------------------------------------------------------------
// Source rows and glyph rows

SourceKernel SelectSourceKernel(PixelFormat format, int64_t key, bool blends, int level,
                                const uint8_t* table) {
    const bool keyed = KeyMatches(key, Describe(format).bytesPerPixel);
    uint32_t variant = keyed ? kKeyed : 0;
    if (blends && format != PixelFormat::Rgb24) variant |= level == 128 ? kHalve : kBlend;
    return SourceKernelFor(format, variant, static_cast<uint32_t>(key), level, table);
}

SourceKernel SelectSpanKernel(PixelFormat format, int32_t key, int level) {
    const FormatInfo& f = Describe(format);
    uint32_t variant = KeyMatches(key, f.bytesPerPixel) ? kKeyed : 0;
    // With a key, even one that matches nothing, Rgb32 writes the low 24 bits alone.
    if (format == PixelFormat::Rgb32 && key >= 0) variant |= kKeyed | kLow24;
    if (f.spansBlend && level != 0) variant |= level == 128 ? kHalve : kBlend;
    return SourceKernelFor(format, variant, static_cast<uint32_t>(key), level, nullptr);
}

GlyphRowsKernel SelectGlyphKernel(PixelFormat format, bool blends, bool set, bool clear) {
    const uint32_t variant =
        (blends ? kGlyphBlends : 0) | (set ? kGlyphSet : 0) | (clear ? kGlyphClear : 0);
    return Choose(kGlyphRows, format, variant);
}

GlyphRowsKernel SelectWholeGlyphKernel(PixelFormat format, bool blends, bool set, bool clear) {
    const uint32_t variant =
        kWhole | (blends ? kGlyphBlends : 0) | (set ? kGlyphSet : 0) | (clear ? kGlyphClear : 0);
    return Choose(kGlyphRows, format, variant);
}

}  // namespace gfx::detail
