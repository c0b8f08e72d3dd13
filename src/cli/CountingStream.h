#pragma once

#include <cstdint>
#include <functional>

#include "Stream.h"

// Reads through to another stream and reports the position after every read. The sender
// reads each piece just before it sends it and does not gather, so the position follows the
// bytes leaving on the connection closely: it is what the progress display shows.
class CountingStream : public TStream {
  public:
    using Progress = std::function<void(std::int64_t position)>;

    CountingStream(TStream& inner, Progress progress)
        : inner_(inner), progress_(std::move(progress)) {
        position_ = inner_.Position();
    }

    std::size_t Read(char* buffer, std::size_t count) override;
    std::size_t Write(const char* buffer, std::size_t count) override;
    std::int64_t Size() const override { return inner_.Size(); }
    void SetSize(std::int64_t size) override;
    void SetPosition(std::int64_t position) override;

  private:
    TStream& inner_;
    Progress progress_;
};
