#pragma once
/// @file
/// The five pixel formats and the one description of each: size, channel layout, the halving
/// mask and the family of row kernels that draws it. Every module that needs a per-format fact
/// reads it here; adding a format means a row in kPixelFormats and its kernels.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gfx {

/// The pixel layouts the library draws. The numbers are those SetPixelFormat takes.
enum class PixelFormat : uint8_t {
    Indexed8 = 0,  ///< one byte, a palette index
    Rgb15 = 1,     ///< x-5-5-5 in a 16-bit word
    Rgb16 = 2,     ///< 5-6-5 in a 16-bit word
    Rgb32 = 3,     ///< blue, green, red, unused byte
    Rgb24 = 4,     ///< blue, green, red
};

/// Which set of row kernels draws a format.
enum class KernelFamily : uint8_t {
    Indexed,   ///< one byte a pixel; blends go through a 256 x 256 table
    Packed16,  ///< three channels in a 16-bit word
    Bytes24,   ///< three bytes a pixel; the row kernels never blend it
    Bytes32,   ///< four bytes a pixel; blends write the fourth byte as 0
};

/// One colour channel of a packed pixel. Indexed8 has none: all three are zero.
struct Channel {
    uint8_t shift = 0;     ///< bit position of the channel's lowest bit
    uint8_t bits = 0;      ///< precision of the channel
    uint8_t readMask = 0;  ///< the bits read when a pixel is unpacked, after the shift
                           ///< (Rgb15's red reads bit 15 as well: 3Fh)

    /// The largest value of the channel, 2^bits - 1.
    constexpr uint32_t Max() const { return (1u << bits) - 1u; }
    /// The channel's own bits in place, (2^bits - 1) << shift.
    constexpr uint32_t Mask() const { return Max() << shift; }
    /// A channel value (masked to its bits) put in place.
    constexpr uint32_t Place(uint32_t value) const {
        return (value & ((1u << bits) - 1u)) << shift;
    }
    /// An 8-bit component cut to the channel's precision, put in place.
    constexpr uint32_t PlaceComponent(uint32_t component) const {
        return ((component & 0xFF) >> (8 - bits)) << shift;
    }
    /// The channel read from a packed pixel by the unpacking rule (readMask, not bits).
    constexpr uint32_t Read(uint32_t pixel) const { return (pixel >> shift) & readMask; }
};

/// Everything the library knows about one pixel format.
struct FormatInfo {
    PixelFormat format = PixelFormat::Indexed8;  ///< the format this row describes
    const char* name = "";                       ///< its name, e.g. "Rgb16"
    uint8_t bitsPerPixel = 0;                    ///< depth of the modes that draw in it
    uint8_t bytesPerPixel = 0;                   ///< bytes a pixel takes in memory
    uint8_t pixelShift = 0;   ///< column bytes are x << pixelShift, plus x for 3-byte pixels
    uint32_t pixelMask = 0;   ///< the bits a packed pixel of the format holds
    Channel red{};            ///< the red channel
    Channel green{};          ///< the green channel
    Channel blue{};           ///< the blue channel
    uint32_t halfMask = 0;    ///< (p & halfMask) >> 1 halves every channel of p; 0: not halved
    uint32_t lowBits = 0;     ///< the lowest bit of every channel
    bool spansBlend = false;  ///< the row routines (PutSpan) blend it at levels above 0
    KernelFamily family = KernelFamily::Indexed;  ///< the row kernels that draw it

    /// The bits the colour channels take (0 for Indexed8, which has none).
    constexpr uint32_t Channels() const { return red.Mask() | green.Mask() | blue.Mask(); }
    /// Whether pixels are palette indices rather than colour channels.
    constexpr bool Indexed() const { return family == KernelFamily::Indexed; }

    /// 8-bit red, green and blue cut to the channels' precision and packed (not Indexed8).
    constexpr uint32_t PackComponents(uint32_t r, uint32_t g, uint32_t b) const {
        return red.PlaceComponent(r) + green.PlaceComponent(g) + blue.PlaceComponent(b);
    }
};

/// One row a format, in the order of PixelFormat's values.
inline constexpr std::array<FormatInfo, 5> kPixelFormats = {{
    {PixelFormat::Indexed8,
     "Indexed8",
     8,
     1,
     0,
     0xFF,
     {},
     {},
     {},
     0,
     0,
     false,
     KernelFamily::Indexed},
    {PixelFormat::Rgb15,
     "Rgb15",
     15,
     2,
     1,
     0xFFFF,
     {10, 5, 0x3F},
     {5, 5, 0x1F},
     {0, 5, 0x1F},
     0x7BDE,
     0x0421,
     true,
     KernelFamily::Packed16},
    {PixelFormat::Rgb16,
     "Rgb16",
     16,
     2,
     1,
     0xFFFF,
     {11, 5, 0x1F},
     {5, 6, 0x3F},
     {0, 5, 0x1F},
     0xF7DE,
     0x0821,
     true,
     KernelFamily::Packed16},
    {PixelFormat::Rgb32,
     "Rgb32",
     32,
     4,
     2,
     0xFFFFFFFF,
     {16, 8, 0xFF},
     {8, 8, 0xFF},
     {0, 8, 0xFF},
     0xFEFEFE,
     0x010101,
     true,
     KernelFamily::Bytes32},
    {PixelFormat::Rgb24,
     "Rgb24",
     24,
     3,
     1,
     0xFFFFFF,
     {16, 8, 0xFF},
     {8, 8, 0xFF},
     {0, 8, 0xFF},
     0xFEFEFE,
     0x010101,
     false,
     KernelFamily::Bytes24},
}};

namespace detail {
constexpr bool FormatsInOrder() {
    for (size_t i = 0; i < kPixelFormats.size(); ++i) {
        if (static_cast<size_t>(kPixelFormats[i].format) != i) return false;
    }
    return true;
}
static_assert(FormatsInOrder(), "kPixelFormats is indexed by PixelFormat");

// Each row agrees with itself: the channels lie apart inside the pixel, the halving mask is the
// channels less their low bits, and the column shift matches the size.
constexpr bool FormatsConsistent() {
    for (const FormatInfo& f : kPixelFormats) {
        const uint32_t r = f.red.Mask(), g = f.green.Mask(), b = f.blue.Mask();
        const uint32_t channels = f.Indexed() ? 0u : r | g | b;
        if ((r & g) != 0 || (r & b) != 0 || (g & b) != 0) return false;
        if ((channels & ~f.pixelMask) != 0) return false;
        if (f.halfMask != (channels & ~f.lowBits)) return false;
        const uint32_t columnBytes = (1u << f.pixelShift) + (f.bytesPerPixel == 3 ? 1u : 0u);
        if (columnBytes != f.bytesPerPixel || f.bitsPerPixel > 8u * f.bytesPerPixel) return false;
    }
    return true;
}
static_assert(FormatsConsistent(), "a row of kPixelFormats contradicts itself");
}  // namespace detail

/// Whether `value` names a pixel format (0 to 4).
constexpr bool IsPixelFormat(uint32_t value) {
    return value < kPixelFormats.size();
}

/// Every format as a set of bits, bit n for the format numbered n.
inline constexpr uint32_t kAllPixelFormats = (1u << kPixelFormats.size()) - 1u;

/// The description of `format`.
constexpr const FormatInfo& Describe(PixelFormat format) {
    return kPixelFormats[static_cast<size_t>(format)];
}

/// The format a mode of `bits` bits per pixel draws in: the row whose depth it is, Indexed8 for
/// any depth that has none (0 before a mode is set, 4-bit planar modes).
constexpr PixelFormat FormatOfDepth(uint32_t bits) {
    for (const FormatInfo& f : kPixelFormats) {
        if (f.bitsPerPixel == bits) return f.format;
    }
    return PixelFormat::Indexed8;
}

/// Whether some format draws modes of `bits` bits per pixel (8, 15, 16, 24, 32).
constexpr bool IsFormatDepth(int64_t bits) {
    for (const FormatInfo& f : kPixelFormats) {
        if (f.bitsPerPixel == bits) return true;
    }
    return false;
}

/// Whether pixels of `format` are palette indices.
constexpr bool IsIndexed(PixelFormat format) {
    return Describe(format).Indexed();
}

/// The format of the mode last set (that of GraphicsState::bitsPerPixel).
PixelFormat CurrentFormat();
/// The description of CurrentFormat().
const FormatInfo& CurrentFormatInfo();
/// Whether the mode last set draws palette indices: its depth is that of an indexed format (not
/// before a mode is set, nor in a planar mode).
bool CurrentFormatIsIndexed();

// ---------------------------------------------------------------------------------------------
// The translucent blend, one channel at a time.

/// One channel moved from `old` towards `fresh` at `level` (0..256): old + floor((fresh - old) x
/// level / 256), in the equal form (old x (256 - level) + fresh x level) / 256, whose terms are
/// never negative. The vector kernels compute the same per lane.
constexpr uint32_t BlendChannel(uint32_t fresh, uint32_t old, uint32_t level) {
    return (old * (256u - level) + fresh * level) >> 8;
}

/// The three channel values of one colour or pixel, each at its channel's precision (or wider,
/// where the unpacking rule reads more: Rgb15's red with bit 15).
struct ChannelValues {
    uint32_t red = 0;    ///< the red channel's value
    uint32_t green = 0;  ///< the green channel's value
    uint32_t blue = 0;   ///< the blue channel's value
};

/// A ColorValue holds red, green and blue from bits 16, 8 and 0 on, each at its channel's
/// precision.
constexpr uint32_t kColorValueRed = 16;
constexpr uint32_t kColorValueGreen = 8;  ///< where a ColorValue's green starts
constexpr uint32_t kColorValueBlue = 0;   ///< where a ColorValue's blue starts

/// The channel values of the ColorValue `color` of an RGB format.
constexpr ChannelValues ColorChannels(const FormatInfo& f, uint32_t color) {
    return {(color >> kColorValueRed) & f.red.Max(), (color >> kColorValueGreen) & f.green.Max(),
            (color >> kColorValueBlue) & f.blue.Max()};
}

/// How a pixel's channels are read: by the unpacking rule (readMask) or by their own bits.
enum class ChannelRead : uint8_t { Unpacking, Own };

/// The channel values of the packed pixel `pixel` of an RGB format.
constexpr ChannelValues PixelChannels(const FormatInfo& f, uint32_t pixel, ChannelRead read) {
    const auto one = [pixel, read](const Channel& c) {
        return read == ChannelRead::Unpacking ? c.Read(pixel) : (pixel >> c.shift) & c.Max();
    };
    return {one(f.red), one(f.green), one(f.blue)};
}

/// The packed pixel whose every channel is BlendChannel of `fresh`'s and `old`'s at `level`
/// (Rgb32's fourth byte 0).
constexpr uint32_t BlendChannels(const FormatInfo& f, ChannelValues fresh, ChannelValues old,
                                 uint32_t level) {
    return ((BlendChannel(fresh.red, old.red, level) << f.red.shift) +
            (BlendChannel(fresh.green, old.green, level) << f.green.shift) +
            (BlendChannel(fresh.blue, old.blue, level) << f.blue.shift)) &
           f.pixelMask;
}

/// One packed pixel of `bytes` bytes (1 to 4; others read as 4) at `at`, little-endian as pixels
/// lie in memory. Each size is a constant-size copy, so the compiler emits plain loads.
inline uint32_t LoadPixelBytes(const uint8_t* at, uint32_t bytes) {
    switch (bytes) {
        case 1:
            return at[0];
        case 2:
            return static_cast<uint32_t>(at[0] | (at[1] << 8));
        case 3:
            return static_cast<uint32_t>(at[0] | (at[1] << 8) | (at[2] << 16));
        default: {
            uint32_t v;
            std::memcpy(&v, at, 4);
            return v;
        }
    }
}

/// Stores the low `bytes` bytes (1 to 4; others store 4) of `pixel` at `at`, little-endian.
inline void StorePixelBytes(uint8_t* at, uint32_t pixel, uint32_t bytes) {
    switch (bytes) {
        case 1:
            at[0] = static_cast<uint8_t>(pixel);
            return;
        case 2:
            at[0] = static_cast<uint8_t>(pixel);
            at[1] = static_cast<uint8_t>(pixel >> 8);
            return;
        case 3:
            at[0] = static_cast<uint8_t>(pixel);
            at[1] = static_cast<uint8_t>(pixel >> 8);
            at[2] = static_cast<uint8_t>(pixel >> 16);
            return;
        default:
            std::memcpy(at, &pixel, 4);
            return;
    }
}

}  // namespace gfx
