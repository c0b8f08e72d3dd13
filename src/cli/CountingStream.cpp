/*
 * Forwards each call and then takes the position from the inner stream instead of adding up
 * counts, so the two agree even after a short read or write. Only reads report progress.
 */
#include "CountingStream.h"

std::size_t CountingStream::Read(char* buffer, std::size_t count) {
    const std::size_t n = inner_.Read(buffer, count);
    position_ = inner_.Position();
    if (progress_) progress_(position_);
    return n;
}

std::size_t CountingStream::Write(const char* buffer, std::size_t count) {
    const std::size_t n = inner_.Write(buffer, count);
    position_ = inner_.Position();
    return n;
}

void CountingStream::SetSize(std::int64_t size) {
    inner_.SetSize(size);
    position_ = inner_.Position();
}

void CountingStream::SetPosition(std::int64_t position) {
    inner_.SetPosition(position);
    position_ = inner_.Position();
}
