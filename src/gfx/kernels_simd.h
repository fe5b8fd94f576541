#pragma once
// Inside the row kernels: the vector units as three records of force-inlined operations with one
// shape (Sse2, Avx2, Avx512), so that one kernel body serves all three. Each record is defined
// under its unit's target, and a body that uses it must be compiled under the same target: the
// family files include their bodies once per unit through kernels_units.inc.
//
// Masks are whole lanes of ones or zeros in an ordinary vector, on every unit. Part loads and
// stores move the first `bytes` bytes of a vector (fewer than a whole one): AVX-512 masks them,
// the others go through a small buffer on the stack.
//
// Which records exist depends on the target: all three on x86-64 (SSE2 is part of it, the wider
// ones are chosen at run time), Sse2 alone over WebAssembly's 128-bit vectors where the compiler
// offers the SSE2 intrinsics on them (-msimd128 -msse2), none elsewhere, where every selector
// gives its per-pixel kernel. VORANTH_SSE2_UNIT and VORANTH_WIDE_UNITS say which.

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define VORANTH_SSE2_UNIT 1
#define VORANTH_WIDE_UNITS 1
#include <immintrin.h>
#elif defined(__wasm_simd128__) && defined(__SSE2__) && __has_include(<emmintrin.h>)
#define VORANTH_SSE2_UNIT 1
#define VORANTH_WIDE_UNITS 0
#include <emmintrin.h>
#else
#define VORANTH_SSE2_UNIT 0
#define VORANTH_WIDE_UNITS 0
#endif

#include <cstdint>
#include <cstring>

namespace gfx::detail::simd {

#define VORANTH_INLINE [[gnu::always_inline]] static inline

#if VORANTH_SSE2_UNIT

struct Sse2 {
    using R = __m128i;
    static constexpr uint32_t kBytes = 16;
    // The unaligned form, so p may be any address; a row can start at any pixel.
    VORANTH_INLINE R Load(const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    VORANTH_INLINE void Store(uint8_t* p, R v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    // Bytes past the part read as 0, because the buffer is cleared first. `bytes` must not exceed
    // 16, the size of the buffer; 0 gives an all-zero vector.
    VORANTH_INLINE R LoadPart(const uint8_t* p, uint32_t bytes) {
        alignas(16) uint8_t b[16] = {};
        std::memcpy(b, p, bytes);
        return _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    }
    // Only the first `bytes` bytes at p are written, so pixels beyond the end of a run keep their
    // values. The same limit of 16 holds here, or the copy would read past the buffer.
    VORANTH_INLINE void StorePart(uint8_t* p, R v, uint32_t bytes) {
        alignas(16) uint8_t b[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(b), v);
        std::memcpy(p, b, bytes);
    }
    VORANTH_INLINE R Zero() { return _mm_setzero_si128(); }
    VORANTH_INLINE R Set8(uint8_t v) { return _mm_set1_epi8(static_cast<char>(v)); }
    // Keeps the low 16 bits of v: 0x1F800 fills the lanes with 0xF800.
    VORANTH_INLINE R Set16(uint32_t v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
    VORANTH_INLINE R Set32(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
    VORANTH_INLINE R And(R a, R b) { return _mm_and_si128(a, b); }
    VORANTH_INLINE R Or(R a, R b) { return _mm_or_si128(a, b); }
    VORANTH_INLINE R Xor(R a, R b) { return _mm_xor_si128(a, b); }
    VORANTH_INLINE R Add16(R a, R b) { return _mm_add_epi16(a, b); }
    // Wraps modulo 256 in each byte, with no borrow into the next: 0x10 - 0x20 gives 0xF0.
    VORANTH_INLINE R Sub8(R a, R b) { return _mm_sub_epi8(a, b); }
    // Keeps the low 16 bits of the product, which are the same for signed and unsigned factors:
    // 0xFFF6 (-10) times 3 gives 0xFFE2 (-30).
    VORANTH_INLINE R Mul16(R a, R b) { return _mm_mullo_epi16(a, b); }
    // A logical shift: zeros come in at the top, so a negative lane does not keep its sign. 0x8000
    // shifted by 15 gives 1, not -1.
    VORANTH_INLINE R ShiftRight16(R a, int n) { return _mm_srli_epi16(a, n); }
    VORANTH_INLINE R ShiftLeft16(R a, int n) { return _mm_slli_epi16(a, n); }
    // Rounds halves up, (a + b + 1) >> 1 without overflow: 1 and 2 give 2. A rule that rounds down
    // needs a correction after it.
    VORANTH_INLINE R Average8(R a, R b) { return _mm_avg_epu8(a, b); }
    VORANTH_INLINE R Equal8(R a, R b) { return _mm_cmpeq_epi8(a, b); }
    VORANTH_INLINE R Equal16(R a, R b) { return _mm_cmpeq_epi16(a, b); }
    VORANTH_INLINE R Equal32(R a, R b) { return _mm_cmpeq_epi32(a, b); }
    // mask ? a : b, lane by lane.
    VORANTH_INLINE R Select(R mask, R a, R b) {
        // Works bit by bit, so a mask lane that is only partly ones would mix bits of a and b.
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    VORANTH_INLINE R WidenLow8(R a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
    VORANTH_INLINE R WidenHigh8(R a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
    // Packs with saturation and reads the lanes as signed: 256 to 32767 become 255, and 0x8000 and
    // above become 0. Lanes must hold 0 to 255 to come through unchanged.
    VORANTH_INLINE R Narrow16(R low, R high) { return _mm_packus_epi16(low, high); }
};
#endif  // VORANTH_SSE2_UNIT

#if VORANTH_WIDE_UNITS
#if defined(__clang__)  // clang takes a target for a region through an attribute
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

struct Avx2 {
    using R = __m256i;
    static constexpr uint32_t kBytes = 32;
    VORANTH_INLINE R Load(const uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    VORANTH_INLINE void Store(uint8_t* p, R v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    // `bytes` is at most 32 here; the aligned load relies on the buffer's alignas(32).
    VORANTH_INLINE R LoadPart(const uint8_t* p, uint32_t bytes) {
        alignas(32) uint8_t b[32] = {};
        std::memcpy(b, p, bytes);
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(b));
    }
    VORANTH_INLINE void StorePart(uint8_t* p, R v, uint32_t bytes) {
        alignas(32) uint8_t b[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(b), v);
        std::memcpy(p, b, bytes);
    }
    VORANTH_INLINE R Zero() { return _mm256_setzero_si256(); }
    VORANTH_INLINE R Set8(uint8_t v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    VORANTH_INLINE R Set16(uint32_t v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
    VORANTH_INLINE R Set32(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    VORANTH_INLINE R And(R a, R b) { return _mm256_and_si256(a, b); }
    VORANTH_INLINE R Or(R a, R b) { return _mm256_or_si256(a, b); }
    VORANTH_INLINE R Xor(R a, R b) { return _mm256_xor_si256(a, b); }
    VORANTH_INLINE R Add16(R a, R b) { return _mm256_add_epi16(a, b); }
    VORANTH_INLINE R Sub8(R a, R b) { return _mm256_sub_epi8(a, b); }
    VORANTH_INLINE R Mul16(R a, R b) { return _mm256_mullo_epi16(a, b); }
    VORANTH_INLINE R ShiftRight16(R a, int n) { return _mm256_srli_epi16(a, n); }
    VORANTH_INLINE R ShiftLeft16(R a, int n) { return _mm256_slli_epi16(a, n); }
    VORANTH_INLINE R Average8(R a, R b) { return _mm256_avg_epu8(a, b); }
    VORANTH_INLINE R Equal8(R a, R b) { return _mm256_cmpeq_epi8(a, b); }
    VORANTH_INLINE R Equal16(R a, R b) { return _mm256_cmpeq_epi16(a, b); }
    VORANTH_INLINE R Equal32(R a, R b) { return _mm256_cmpeq_epi32(a, b); }
    // Looks only at the top bit of each mask byte, unlike the bitwise selects of the other two
    // records. The three agree only for masks whose lanes are all ones or all zeros. The operands
    // are swapped because the instruction takes its second one where the bit is set.
    VORANTH_INLINE R Select(R mask, R a, R b) { return _mm256_blendv_epi8(b, a, mask); }
    // Unpacking and packing work within each 128-bit half, so the order comes back.
    VORANTH_INLINE R WidenLow8(R a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
    VORANTH_INLINE R WidenHigh8(R a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
    // Low holds bytes 0-7 and 16-23, high 8-15 and 24-31; packing per half yields 0-15, then
    // 16-31. Narrowing two vectors that were not widened this way would leave the middle quarters
    // exchanged.
    VORANTH_INLINE R Narrow16(R low, R high) { return _mm256_packus_epi16(low, high); }
};

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)  // clang takes a target for a region through an attribute
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,bmi2"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq,bmi2")
#endif

struct Avx512 {
    using R = __m512i;
    static constexpr uint32_t kBytes = 64;
    VORANTH_INLINE R Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
    VORANTH_INLINE void Store(uint8_t* p, R v) { _mm512_storeu_si512(p, v); }
    // One mask bit per byte, lowest first: 5 gives 0x1F, 0 gives an empty mask and 64 keeps all
    // the bits, where a plain shift by 64 would be undefined.
    VORANTH_INLINE __mmask64 Bytes(uint32_t bytes) { return _bzhi_u64(~0ull, bytes); }
    // Masked-off bytes become 0 and cannot fault, so the load may start near the end of readable
    // memory.
    VORANTH_INLINE R LoadPart(const uint8_t* p, uint32_t bytes) {
        return _mm512_maskz_loadu_epi8(Bytes(bytes), p);
    }
    VORANTH_INLINE void StorePart(uint8_t* p, R v, uint32_t bytes) {
        _mm512_mask_storeu_epi8(p, Bytes(bytes), v);
    }
    VORANTH_INLINE R Zero() { return _mm512_setzero_si512(); }
    VORANTH_INLINE R Set8(uint8_t v) { return _mm512_set1_epi8(static_cast<char>(v)); }
    VORANTH_INLINE R Set16(uint32_t v) { return _mm512_set1_epi16(static_cast<int16_t>(v)); }
    VORANTH_INLINE R Set32(uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }
    VORANTH_INLINE R And(R a, R b) { return _mm512_and_si512(a, b); }
    VORANTH_INLINE R Or(R a, R b) { return _mm512_or_si512(a, b); }
    VORANTH_INLINE R Xor(R a, R b) { return _mm512_xor_si512(a, b); }
    VORANTH_INLINE R Add16(R a, R b) { return _mm512_add_epi16(a, b); }
    VORANTH_INLINE R Sub8(R a, R b) { return _mm512_sub_epi8(a, b); }
    VORANTH_INLINE R Mul16(R a, R b) { return _mm512_mullo_epi16(a, b); }
    VORANTH_INLINE R ShiftRight16(R a, int n) {
        return _mm512_srli_epi16(a, static_cast<unsigned>(n));
    }
    VORANTH_INLINE R ShiftLeft16(R a, int n) {
        return _mm512_slli_epi16(a, static_cast<unsigned>(n));
    }
    VORANTH_INLINE R Average8(R a, R b) { return _mm512_avg_epu8(a, b); }
    // The compare yields a mask register; it is expanded to whole lanes so that And, Or and Select
    // take it as they do on the narrower units.
    VORANTH_INLINE R Equal8(R a, R b) { return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b)); }
    VORANTH_INLINE R Equal16(R a, R b) { return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a, b)); }
    VORANTH_INLINE R Equal32(R a, R b) { return _mm512_movm_epi32(_mm512_cmpeq_epi32_mask(a, b)); }
    // Bitwise mask ? a : b in one instruction.
    VORANTH_INLINE R Select(R mask, R a, R b) {
        // 0xCA is the truth table indexed by mask, a, b as a 3-bit number: bits 1 and 3 (mask 0, b
        // 1) and bits 6 and 7 (mask 1, a 1) are set. Being bitwise, it serves lanes of any width
        // despite the epi32 in its name.
        return _mm512_ternarylogic_epi32(mask, a, b, 0xCA);
    }
    VORANTH_INLINE R WidenLow8(R a) { return _mm512_unpacklo_epi8(a, _mm512_setzero_si512()); }
    VORANTH_INLINE R WidenHigh8(R a) { return _mm512_unpackhi_epi8(a, _mm512_setzero_si512()); }
    // Packs within each of the four 128-bit lanes, so it restores byte order only for a pair made
    // by WidenLow8 and WidenHigh8 from the same vector.
    VORANTH_INLINE R Narrow16(R low, R high) { return _mm512_packus_epi16(low, high); }
};

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif  // VORANTH_WIDE_UNITS

#undef VORANTH_INLINE

}  // namespace gfx::detail::simd
