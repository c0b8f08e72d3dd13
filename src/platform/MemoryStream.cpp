/*
 * Reads and writes one in-memory buffer at a single shared position, so a read after a write
 * starts behind the bytes just written.
 */
#include "Stream.h"

#include <algorithm>
#include <cstring>

std::size_t MemoryStream::Read(char* buffer, std::size_t count) {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    if (count == 0 || position_ >= size) return 0;
    const auto n = std::min<std::size_t>(count, static_cast<std::size_t>(size - position_));
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += static_cast<std::int64_t>(n);
    return n;
}

std::size_t MemoryStream::Write(const char* buffer, std::size_t count) {
    if (count == 0) return 0;
    const auto end = static_cast<std::size_t>(position_) + count;
    // Grows only when the write passes the end: 4 bytes at position 8 of 10 make it 12.
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, buffer, count);
    position_ += static_cast<std::int64_t>(count);
    return count;
}

void MemoryStream::SetSize(std::int64_t size) {
    bytes_.resize(static_cast<std::size_t>(size));
    // A cut below the position pulls it back to the new end; growing leaves it alone.
    position_ = std::min(position_, size);
}
