/*
 * Holds a whole file in a memfd and passes it to a socket. Bytes arrive through AppendFrom, inside
 * the kernel, or through Append, from a buffer, and SendTo writes them out. Both appends write at
 * size_ and advance it by what was really taken, so size_ is at once the end of the data and the
 * amount to send.
 */
#include "MemoryFile.h"

#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "Exception.h"
#include "NoPipeSignal.h"
#include "SocketErrorText.h"

namespace {

bool IsMemoryShortage(int error) { return error == ENOMEM || error == ENOSPC || error == EFBIG; }

}  // namespace

std::unique_ptr<MemoryFile> MemoryFile::Create() {
    FileDescriptor fd(::memfd_create("lanfile-gathered", MFD_CLOEXEC));
    if (!fd.IsOpen()) return nullptr;
    return std::unique_ptr<MemoryFile>(new MemoryFile(std::move(fd)));
}

void MemoryFile::ReleaseInBackground(std::unique_ptr<MemoryFile> file) {
    if (!file) return;
    try {
        std::thread([owned = std::move(file)]() mutable { owned.reset(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the failed start has dropped the file here and now.
    }
}

MemoryFile::~MemoryFile() = default;

MemoryFile::Fill MemoryFile::AppendFrom(int fd, std::int64_t offset, std::size_t count,
                                        std::size_t& copied) {
    // sendfile writes at the descriptor's own position, which the pwrite in Append leaves alone.
    // After an Append of 10 bytes to a new file the position is still 0, and without this seek the
    // copy would overwrite them.
    if (::lseek(fd_.Get(), static_cast<off_t>(size_), SEEK_SET) < 0) return Fill::kUnsupported;
    off_t from = offset;
    for (;;) {
        // One successful copy ends the call, even if shorter than count, so the caller must
        // advance its offset by the bytes copied.
        const ssize_t n = ::sendfile(fd_.Get(), fd, &from, count);
        if (n > 0) {
            size_ += static_cast<std::size_t>(n);
            copied += static_cast<std::size_t>(n);
            return Fill::kCopied;
        }
        if (n == 0) return Fill::kEnd;
        if (errno == EINTR) continue;
        if (IsMemoryShortage(errno)) throw OutOfMemory();
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return Fill::kUnsupported;
        return Fill::kEnd;  // a read error counts as no bytes
    }
}

void MemoryFile::Append(const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::pwrite(fd_.Get(), bytes, count, static_cast<off_t>(size_));
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since retrying without progress could loop forever. Bytes
        // written before the throw stay counted in size_.
        if (n <= 0) throw OutOfMemory();
        size_ += static_cast<std::size_t>(n);
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

bool MemoryFile::SendTo(int socketFd) const {
    const NoPipeSignal noPipeSignal;
    off_t offset = 0;
    while (static_cast<std::size_t>(offset) < size_) {
        // sendfile moves offset itself: with 100 bytes held and 60 taken, the next call asks for
        // 40 from offset 60. The file's own position is not used.
        const ssize_t n =
            ::sendfile(socketFd, fd_.Get(), &offset, size_ - static_cast<std::size_t>(offset));
        if (n > 0) continue;
        if (n == 0) return false;
        if (errno != EINTR) RaiseLastSocketError();
    }
    return true;
}
