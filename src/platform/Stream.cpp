/*
 * Carries a seekable byte stream over two stores, an open file and a byte vector in memory. In
 * both, Read and Write start at position_ and advance it by the bytes actually moved, and SetSize
 * pulls it back when the stream ends before it. The file version passes that offset to the system
 * with each call, so the descriptor's own offset plays no part. Failing to open or resize a file
 * throws, while a failed read or write shows only as a short count.
 */
#include "Stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Exception.h"

TFileStream::TFileStream(const std::string& path, unsigned mode) {
    // Compared whole, before the switch below reduces the mode to its two access bits.
    if (mode == fmCreate) {
        fd_.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!fd_.IsOpen()) throw EFCreateError(path);
        return;
    }
    int flags = O_CLOEXEC;
    switch (mode & 0x3) {
        case fmOpenWrite:
            flags |= O_WRONLY;
            break;
        case fmOpenReadWrite:
            flags |= O_RDWR;
            break;
        default:
            flags |= O_RDONLY;
            break;
    }
    // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared once we know what we have.
    FileDescriptor fd(::open(path.c_str(), flags | O_NONBLOCK));
    if (!fd.IsOpen()) throw EFOpenError(path);
    struct stat st {};
    // Examines the open descriptor and not the path, so the file checked is the very file that is
    // kept.
    const bool regular = ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode);
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting; without the sharing
    // bits no lock is tried.
    const bool locked = (mode & fmShareExclusive) == 0 || ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
    if (!regular || !locked) throw EFOpenError(path);
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    fd_ = std::move(fd);
}

std::size_t TFileStream::Read(char* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::pread(fd_.Get(), buffer, count, position_);
        if (n >= 0) {
            position_ += n;
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) return 0;  // a read error counts as no bytes
    }
}

std::size_t TFileStream::Write(const char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd_.Get(), buffer + done, count - done, position_);
        if (n < 0 && errno == EINTR) continue;
        // Ends with the bytes written so far, and position_ already stands just after them.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
        position_ += n;
    }
    return done;
}

std::int64_t TFileStream::Size() const {
    struct stat st {};
    if (::fstat(fd_.Get(), &st) != 0) return 0;
    return st.st_size;
}

void TFileStream::SetSize(std::int64_t size) {
    if (::ftruncate(fd_.Get(), size) != 0) throw EWriteError();
    position_ = std::min(position_, size);
}

std::size_t TMemoryStream::Read(char* buffer, std::size_t count) {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    if (count == 0 || position_ >= size) return 0;
    // With 10 bytes held, position 7 and a count of 8, this takes min(8, 3) = 3 bytes.
    const auto n = std::min<std::size_t>(count, static_cast<std::size_t>(size - position_));
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += static_cast<std::int64_t>(n);
    return n;
}

std::size_t TMemoryStream::Write(const char* buffer, std::size_t count) {
    if (count == 0) return 0;
    const auto end = static_cast<std::size_t>(position_) + count;
    // Writing past the end grows the vector, and resize fills a gap with zeros: 4 bytes held,
    // position 6 and count 3 give a size of 9, with bytes 4 and 5 zero.
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, buffer, count);
    position_ += static_cast<std::int64_t>(count);
    return count;
}

void TMemoryStream::SetSize(std::int64_t size) {
    bytes_.resize(static_cast<std::size_t>(size));
    position_ = std::min(position_, size);
}
