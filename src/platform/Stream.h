#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FileDescriptor.h"

// A seekable byte stream. Read and Write move the position and return how many bytes they
// moved; a short count is the only sign of trouble, as callers decide what it means.
class TStream {
  public:
    virtual ~TStream() = default;
    virtual std::size_t Read(char* buffer, std::size_t count) = 0;
    virtual std::size_t Write(const char* buffer, std::size_t count) = 0;
    virtual std::int64_t Size() const = 0;
    // Cuts or extends the stream; the position stays where it was unless it lies beyond.
    virtual void SetSize(std::int64_t size) = 0;
    std::int64_t Position() const { return position_; }
    virtual void SetPosition(std::int64_t position) { position_ = position; }

  protected:
    std::int64_t position_ = 0;
};

// Open modes, after the original platform's: an access mode or'ed with a sharing mode.
enum : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010,
    fmCreate = 0xFFFF,
};

// A file opened by path. fmCreate creates or truncates it for reading and writing; the
// other modes open an existing file and fail with "Cannot open file <path>".
//
// fmShareExclusive takes an exclusive flock(2) without waiting: the strongest lock Linux
// offers to every program. It keeps out every opener that asks for the lock too (a second
// lanfile among them); a program that does not ask can still open the file, as no mandatory
// locking exists here.
class TFileStream : public TStream {
  public:
    TFileStream(const std::string& path, unsigned mode);
    // Adopts an open descriptor.
    explicit TFileStream(FileDescriptor fd) : fd_(std::move(fd)) {}
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::size_t Read(char* buffer, std::size_t count) override;
    std::size_t Write(const char* buffer, std::size_t count) override;
    std::int64_t Size() const override;
    void SetSize(std::int64_t size) override;

    int Handle() const { return fd_.Get(); }

  private:
    FileDescriptor fd_;
};

// An in-memory stream, for tests and small targets.
class TMemoryStream : public TStream {
  public:
    std::size_t Read(char* buffer, std::size_t count) override;
    std::size_t Write(const char* buffer, std::size_t count) override;
    std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    void SetSize(std::int64_t size) override;
    const std::vector<char>& Bytes() const { return bytes_; }

  private:
    std::vector<char> bytes_;
};
