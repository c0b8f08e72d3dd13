/*
 * Caps reads at the announced count and moves its own position together with the inner stream's.
 */
#include "AnnouncedStream.h"

#include <algorithm>

std::size_t AnnouncedStream::Read(char* buffer, std::size_t count) {
    const std::int64_t left = announced_ - position_;
    if (left <= 0 || count == 0) return 0;
    const auto wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(count)));
    const std::size_t got = inner_->Read(buffer, wanted);
    // A finished body and a zero count returned earlier, so no bytes here means the file ended
    // early.
    if (got == 0) throw ShorterThanAnnounced(position_, announced_);
    position_ += static_cast<std::int64_t>(got);
    if (progress_) progress_(position_);
    return got;
}

void AnnouncedStream::SetPosition(std::int64_t position) {
    inner_->SetPosition(position);
    position_ = position;
}
