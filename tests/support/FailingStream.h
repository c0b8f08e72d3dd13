#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "Stream.h"

// A memory stream whose reads or writes fail once `limit` bytes have passed: a call that
// would cross the limit moves only the bytes up to it and every later call moves none, as a
// full disk or a failing device would answer. Shows what a failure mid-transfer leaves
// behind without root or resource limits.
class FailingStream : public MemoryStream {
  public:
    enum class Fails { Reads, Writes };

    FailingStream(Fails fails, std::size_t limit) : fails_(fails), left_(limit) {}

    std::size_t Read(char* buffer, std::size_t count) override {
        return MemoryStream::Read(buffer, Allow(Fails::Reads, count));
    }
    std::size_t Write(const char* buffer, std::size_t count) override {
        return MemoryStream::Write(buffer, Allow(Fails::Writes, count));
    }
    // The bytes the stream holds.
    std::string Text() const { return std::string(Bytes().begin(), Bytes().end()); }

  private:
    std::size_t Allow(Fails kind, std::size_t count) {
        if (kind != fails_) return count;
        const std::size_t allowed = std::min(count, left_);
        left_ -= allowed;
        return allowed;
    }

    const Fails fails_;
    std::size_t left_;
};
