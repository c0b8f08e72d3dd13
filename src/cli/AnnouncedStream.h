#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "Exception.h"
#include "Stream.h"

// A file that ended before the count its size field announced.
class ShorterThanAnnounced : public Exception {
  public:
    ShorterThanAnnounced(std::int64_t got, std::int64_t announced)
        : Exception("shorter than announced: " + std::to_string(got) + " of " +
                    std::to_string(announced) + " bytes") {}
};

// A file as the sender sends it, held to the count taken when it was opened, which is the
// one the size field announces: Size() stays that count, so that bytes the file has grown
// by since are not sent, and a read that finds the file ended early fails with
// ShorterThanAnnounced rather than leaving the peer a short body behind an orderly close.
// Reports the position after every read: the sender reads each piece just before it sends
// it, so that is what the progress display shows. It owns the file, which closes with it.
class AnnouncedStream : public Stream {
  public:
    using Progress = std::function<void(std::int64_t position)>;

    AnnouncedStream(std::unique_ptr<Stream> inner, std::int64_t announced, Progress progress = {})
        : inner_(std::move(inner)), announced_(announced), progress_(std::move(progress)) {}

    std::size_t Read(char* buffer, std::size_t count) override;
    std::size_t Write(const char*, std::size_t) override { return 0; }
    std::int64_t Size() const override { return announced_; }
    void SetSize(std::int64_t) override {}
    void SetPosition(std::int64_t position) override;

  private:
    std::unique_ptr<Stream> inner_;
    const std::int64_t announced_;
    Progress progress_;
};
