// The readers' file access: a buffered forward reader over DOS function 3Fh.

#include <algorithm>
#include <cstring>

#include "import/internal.h"

namespace import::detail {

namespace {

// Serves sequential reads from a DOS handle out of one buffer, so single bytes, runs and words can
// be taken without a DOS call each. base is the file position of the buffer's first byte and at is
// the next unread index, so their sum is the caller's position. StartReader must run first; the
// take functions call Refill once at reaches length.
void Refill(FileReader& r) {
    r.base += r.length;
    r.at = 0;
    r.length = 0;
    if (r.ended) return;
    r.length =
        platform::DosRead(r.file, r.buffer.data(), static_cast<uint16_t>(r.buffer.size())).ax;
    // After an empty read, later refills leave length at 0 without calling DOS again.
    r.ended = r.length == 0;
}

}  // namespace

void StartReader(FileReader& r, uint16_t file, uint32_t position) {
    r.file = file;
    platform::SeekFile(file, position);
    r.base = position;
    r.length = 0;
    r.at = 0;
    r.ended = false;
}

uint32_t Position(const FileReader& r) {
    return r.base + r.at;
}

bool TakeByte(FileReader& r, uint8_t& value) {
    if (r.at == r.length) {
        Refill(r);
        if (r.length == 0) return false;
    }
    value = r.buffer[r.at++];
    return true;
}

uint8_t NextByte(FileReader& r) {
    uint8_t value = 0;
    return TakeByte(r, value) ? value : 0;
}

uint32_t TakeBytes(FileReader& r, uint8_t* destination, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        if (r.at == r.length) {
            Refill(r);
            if (r.length == 0) break;
        }
        const uint32_t n = std::min(count - done, r.length - r.at);
        std::memcpy(destination + done, r.buffer.data() + r.at, n);
        r.at += n;
        done += n;
    }
    return done;
}

bool TakeWord(FileReader& r, uint16_t& value) {
    uint8_t bytes[2];
    // A lone last byte is consumed here even though the word fails; value stays untouched.
    if (TakeBytes(r, bytes, 2) != 2) return false;
    value = LittleWord(bytes);
    return true;
}

}  // namespace import::detail
