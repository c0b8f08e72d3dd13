/*
 * Moves bytes from a socket to a file through a kernel pipe, with no copy through user memory
 * unless the file refuses splicing. FromSocket fills the pipe and ToFile drains it; held_ counts
 * the bytes in between.
 */
#include "SplicePipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "SocketErrorText.h"
#include "Stream.h"

std::unique_ptr<SplicePipe> SplicePipe::Create(std::size_t capacity) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    FileDescriptor read(ends[0]);
    FileDescriptor write(ends[1]);
    // A larger pipe where the system grants one; otherwise the size it has.
    int size = ::fcntl(write.Get(), F_SETPIPE_SZ, static_cast<int>(capacity));
    // Either call reports the pipe's real size, which can differ from the capacity asked for.
    if (size <= 0) size = ::fcntl(write.Get(), F_GETPIPE_SZ);
    if (size <= 0) return nullptr;
    return std::unique_ptr<SplicePipe>(
        new SplicePipe(std::move(read), std::move(write), static_cast<std::size_t>(size)));
}

SplicePipe::In SplicePipe::FromSocket(SocketHandle socket, std::size_t count) {
    if (count > Room()) count = Room();
    // A splice of zero bytes would return 0, which below means the peer's end.
    if (count == 0) return In::kNothingYet;
    for (;;) {
        const ssize_t n = ::splice(socket, nullptr, write_.Get(), nullptr, count,
                                   SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n > 0) {
            held_ += static_cast<std::size_t>(n);
            return In::kMoved;
        }
        if (n == 0) return In::kEnd;
        if (errno == EINTR) continue;
        // Either the socket has no data or the pipe has no free slot: small pieces can use up the
        // slots before the bytes reach its size.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return In::kNothingYet;
        if (errno == EINVAL || errno == ENOSYS) return In::kUnsupported;
        RaiseLastSocketError();
    }
}

bool SplicePipe::ToFile(FileStream& stream, std::int64_t& offset) {
    const int file = stream.Handle();
    while (held_ > 0) {
        loff_t at = offset;
        const ssize_t n = ::splice(read_.Get(), nullptr, file, &at, held_, SPLICE_F_MOVE);
        if (n > 0) {
            held_ -= static_cast<std::size_t>(n);
            // Advanced only by what was moved, so after a failure offset still marks the end of
            // the written bytes.
            offset = at;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A file that cannot be spliced into still takes written bytes.
        if (n < 0 && (errno == EINVAL || errno == ENOSYS)) return CopyToFile(file, offset);
        return false;
    }
    return true;
}

// Drains the rest of the pipe by read and write, continuing at the offset that ToFile reached.
bool SplicePipe::CopyToFile(int file, std::int64_t& offset) {
    constexpr std::size_t kPiece = 65536;
    const auto piece = std::make_unique<char[]>(kPiece);
    while (held_ > 0) {
        const ssize_t got = ::read(read_.Get(), piece.get(), std::min(held_, kPiece));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        // The bytes have left the pipe here, whether or not the writes below succeed.
        held_ -= static_cast<std::size_t>(got);
        for (ssize_t done = 0; done < got;) {
            // pwrite, like the splice with an offset, leaves the file's own position alone. A
            // short write goes on from done.
            const ssize_t n =
                ::pwrite(file, piece.get() + done, static_cast<std::size_t>(got - done),
                         static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += n;
            offset += n;
        }
    }
    return true;
}
