/*
 * Implements FileStream on POSIX calls. The constructor settles access, file type and lock before
 * the object takes the descriptor; from then on each read and write names its offset from
 * position_, leaving the descriptor's own offset unused.
 */
#include "Stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Exception.h"

FileStream::FileStream(const std::string& path, unsigned mode) {
    // Must come before the mask: kCreate & 0x3 is 3, which the switch would take for read-only.
    if (mode == kCreate) {
        fd_.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!fd_.IsOpen()) throw FileCreateError(path);
        return;
    }
    int flags = O_CLOEXEC;
    // The mask drops the sharing bits: kOpenReadWrite with kShareExclusive is 0x0012, which leaves
    // 2.
    switch (mode & 0x3) {
        case kOpenWrite:
            flags |= O_WRONLY;
            break;
        case kOpenReadWrite:
            flags |= O_RDWR;
            break;
        default:
            flags |= O_RDONLY;
            break;
    }
    // O_NONBLOCK keeps a FIFO from blocking the open. Only a regular file is kept, and on a
    // regular file the flag changes nothing, so it stays.
    FileDescriptor fd(::open(path.c_str(), flags | O_NONBLOCK));
    if (!fd.IsOpen()) throw FileOpenError(path);
    struct stat st {};
    const bool regular = ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode);
    const bool locked = (mode & kShareExclusive) == 0 || ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
    if (!regular || !locked) throw FileOpenError(path);
    // Reached only once both checks have passed, so fd_ stays unset when the constructor throws.
    fd_ = std::move(fd);
}

std::size_t FileStream::Read(char* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::pread(fd_.Get(), buffer, count, position_);
        if (n >= 0) {
            position_ += n;
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) return 0;  // a read error counts as no bytes
    }
}

std::size_t FileStream::Write(const char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd_.Get(), buffer + done, count - done, position_);
        // An interrupted call wrote nothing, so the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
        position_ += n;
    }
    return done;
}

std::int64_t FileStream::Size() const {
    struct stat st {};
    if (::fstat(fd_.Get(), &st) != 0) return 0;
    return st.st_size;
}

void FileStream::SetSize(std::int64_t size) {
    if (::ftruncate(fd_.Get(), size) != 0) throw StreamWriteError();
    // The position moves only after the file has its new size; a failed resize leaves it alone.
    position_ = std::min(position_, size);
}
