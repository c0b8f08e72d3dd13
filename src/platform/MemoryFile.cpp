#include "MemoryFile.h"

#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "Exception.h"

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

MemoryFile::~MemoryFile() {
    if (view_ != nullptr) ::munmap(view_, viewSize_);
}

MemoryFile::Fill MemoryFile::AppendFrom(int fd, std::int64_t offset, std::size_t count,
                                        std::size_t& copied) {
    if (::lseek(fd_.Get(), static_cast<off_t>(size_), SEEK_SET) < 0) return Fill::kUnsupported;
    off_t from = offset;
    for (;;) {
        const ssize_t n = ::sendfile(fd_.Get(), fd, &from, count);
        if (n > 0) {
            size_ += static_cast<std::size_t>(n);
            copied += static_cast<std::size_t>(n);
            return Fill::kCopied;
        }
        if (n == 0) return Fill::kEnd;
        if (errno == EINTR) continue;
        if (IsMemoryShortage(errno)) throw EOutOfMemory();
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return Fill::kUnsupported;
        return Fill::kEnd;  // a read error counts as no bytes
    }
}

void MemoryFile::Append(const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::pwrite(fd_.Get(), bytes, count, static_cast<off_t>(size_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EOutOfMemory();
        size_ += static_cast<std::size_t>(n);
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

const char* MemoryFile::Map() {
    if (size_ == 0) return nullptr;
    if (view_ == nullptr) {
        // Not populated up front: faulted in as the socket reads it, which costs least here.
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_.Get(), 0);
        if (p == MAP_FAILED) throw EOutOfMemory();
        view_ = p;
        viewSize_ = size_;
    }
    return static_cast<const char*>(view_);
}
