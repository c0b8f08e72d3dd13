#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FileDescriptor.h"

// A seekable byte stream. Read and Write move the position and return how many bytes they
// moved; a short count is the only sign of trouble, as callers decide what it means.
class Stream {
  public:
    virtual ~Stream() = default;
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

// Open modes: an access mode or'ed with a sharing mode.
inline constexpr unsigned kOpenRead = 0x0000;
inline constexpr unsigned kOpenWrite = 0x0001;
inline constexpr unsigned kOpenReadWrite = 0x0002;
inline constexpr unsigned kShareExclusive = 0x0010;
inline constexpr unsigned kCreate = 0xFFFF;

// A file opened by path. kCreate creates or truncates it for reading and writing; the
// other modes open an existing regular file and fail with "Cannot open file <path>".
//
// kShareExclusive holds the file without waiting against every other opener that asks for
// the same, a second lanfile among them. (On Linux that is an exclusive flock(2), the
// strongest lock it offers to every program: one that does not ask can still open the file,
// as no mandatory locking exists there. On Windows it is a share mode of none: no other
// opener at all, whatever it asks for.)
class FileStream : public Stream {
  public:
    FileStream(const std::string& path, unsigned mode);
    // Adopts an open file of the system.
    explicit FileStream(FileDescriptor fd) : fd_(std::move(fd)) {}
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::size_t Read(char* buffer, std::size_t count) override;
    std::size_t Write(const char* buffer, std::size_t count) override;
    std::int64_t Size() const override;
    void SetSize(std::int64_t size) override;

    int Handle() const { return fd_.Get(); }

  private:
    FileDescriptor fd_;
};

// An in-memory stream, for tests and small targets.
class MemoryStream : public Stream {
  public:
    std::size_t Read(char* buffer, std::size_t count) override;
    std::size_t Write(const char* buffer, std::size_t count) override;
    std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    void SetSize(std::int64_t size) override;
    const std::vector<char>& Bytes() const { return bytes_; }

  private:
    std::vector<char> bytes_;
};
