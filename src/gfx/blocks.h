#pragma once
/// @file
/// The walk over blocks: a run of bytes or pixels at a linear address is cut into the pieces that
/// lie inside one block each (a 64 KB block of the target seen through the bank view, or a 16 KB
/// EMS page). This is the one place that knows how a pixel whose bytes lie across a block end is
/// told apart; every writer and reader that works block by block goes through it.

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace gfx {

/// Bytes in one 64 KB block of a target: the span of the bank view.
constexpr uint32_t kBlockBytes = 0x10000;

/// The number of no block. A walk that remembers the block it mapped last starts from it, and
/// goes back to it whenever something else may have mapped another block since.
constexpr uint32_t kNoBlock = UINT32_MAX;

/// The block of `blockBytes` bytes (a power of two) that linear address `linear` lies in.
constexpr uint32_t BlockOf(uint64_t linear, uint32_t blockBytes = kBlockBytes) {
    return static_cast<uint32_t>(linear / blockBytes);
}

/// The offset of linear address `linear` inside its block of `blockBytes` bytes.
constexpr uint32_t OffsetInBlock(uint64_t linear, uint32_t blockBytes = kBlockBytes) {
    return static_cast<uint32_t>(linear & (blockBytes - 1));
}

namespace detail {

// Runs a walker's callback; one that returns bool stops the walk with false.
template <typename F, typename... Args>
bool Continue(F& f, Args... args) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, Args...>>) {
        f(args...);
        return true;
    } else {
        return static_cast<bool>(f(args...));
    }
}

}  // namespace detail

/// Whether a pixel (or a row) of `size` bytes at linear address `linear` lies across the end of
/// its block of `blockBytes` bytes (a power of two): its last bytes are in the next block.
constexpr bool StraddlesBlock(uint64_t linear, uint32_t size, uint32_t blockBytes = kBlockBytes) {
    return (linear & (blockBytes - 1)) + size > blockBytes;
}

/// Cuts `bytes` bytes from linear address `linear` into pieces that each lie inside one block of
/// `blockBytes` bytes (a power of two), first to last, and calls piece(linear, done, n) for each:
/// its own linear address, the bytes before it and its length. A piece callback may return bool;
/// false ends the walk, and the walk returns false. Nothing is called for 0 bytes.
template <typename F>
bool ForEachPiece(uint64_t linear, uint64_t bytes, uint32_t blockBytes, F piece) {
    for (uint64_t done = 0; done < bytes;) {
        const uint64_t at = linear + done;
        const uint64_t n = std::min<uint64_t>(bytes - done, blockBytes - (at & (blockBytes - 1)));
        if (!detail::Continue(piece, at, done, n)) return false;
        done += n;
    }
    return true;
}

/// Cuts a row of `count` pixels of `size` bytes from linear address `linear` into runs of whole
/// pixels inside one block of `blockBytes` bytes: run(linear, first, n) for n pixels from pixel
/// `first` on, and straddle(linear, index) for a pixel whose bytes lie across a block end (at
/// block sizes that are multiples of 4, only a 3-byte pixel can). Either callback may return
/// bool; false ends the walk, and the walk returns false.
template <typename Run, typename Straddle>
bool ForEachPixelRun(uint64_t linear, uint32_t count, uint32_t size, uint32_t blockBytes, Run run,
                     Straddle straddle) {
    for (uint32_t i = 0; i < count;) {
        const uint64_t room = blockBytes - (linear & (blockBytes - 1));
        const auto whole = static_cast<uint32_t>(std::min<uint64_t>(count - i, room / size));
        if (whole > 0) {
            if (!detail::Continue(run, linear, i, whole)) return false;
            linear += uint64_t{whole} * size;
            i += whole;
            continue;
        }
        if (!detail::Continue(straddle, linear, i)) return false;
        linear += size;
        ++i;
    }
    return true;
}

/// How many rows of `rowBytes` bytes, `pitch` bytes apart, lie whole inside the block when the
/// first starts `offset` bytes into it: 0 when the first row already crosses the block end, else
/// between 1 and `rows`. A pitch of 0 keeps every row in place.
constexpr uint32_t RowsInBlock(uint32_t offset, uint32_t rowBytes, uint32_t pitch, uint32_t rows,
                               uint32_t blockBytes = kBlockBytes) {
    if (rows == 0 || uint64_t{offset} + rowBytes > blockBytes) return 0;
    if (pitch == 0) return rows;
    return std::min<uint32_t>(rows, (blockBytes - rowBytes - offset) / pitch + 1);
}

/// Cuts `rows` rows of `rowBytes` bytes, `pitch` bytes apart, from linear address `linear` into
/// bands of rows that lie whole inside one block of `blockBytes` bytes: band(linear, index, n)
/// for the n rows from row `index` on, and crossing(linear, index) for a row whose bytes lie
/// across a block end. Either callback may return bool; false ends the walk, and the walk
/// returns false.
template <typename Band, typename Crossing>
bool ForEachRowBand(uint64_t linear, uint32_t rowBytes, uint32_t pitch, uint32_t rows,
                    uint32_t blockBytes, Band band, Crossing crossing) {
    for (uint32_t r = 0; r < rows;) {
        const uint32_t n =
            RowsInBlock(OffsetInBlock(linear, blockBytes), rowBytes, pitch, rows - r, blockBytes);
        if (n == 0) {
            if (!detail::Continue(crossing, linear, r)) return false;
            ++r;
            linear += pitch;
            continue;
        }
        if (!detail::Continue(band, linear, r, n)) return false;
        r += n;
        linear += uint64_t{n} * pitch;
    }
    return true;
}

/// Where a walk's blocks show, mapped one at a time: the block mapped last and the address of
/// its first byte. At(linear, map) returns the address of the byte at `linear`, calling
/// map(block) (which maps the block and returns where its first byte shows) only when the block
/// is another than the last. Forget() makes the next At map again, for when something else may
/// have mapped another block in between.
template <typename Byte = uint8_t>
struct BlockWindow {
    uint32_t block = kNoBlock;  ///< the block mapped last; kNoBlock: none yet
    Byte* view = nullptr;       ///< where that block's first byte shows

    /// The address of the byte at `linear`, mapping its block through map(block) when needed.
    template <typename Map>
    Byte* At(uint64_t linear, Map map, uint32_t blockBytes = kBlockBytes) {
        const uint32_t wanted = BlockOf(linear, blockBytes);
        if (wanted != block) {
            view = map(wanted);
            block = wanted;
        }
        return view + OffsetInBlock(linear, blockBytes);
    }

    /// The next At maps its block again.
    void Forget() { block = kNoBlock; }
};

}  // namespace gfx
