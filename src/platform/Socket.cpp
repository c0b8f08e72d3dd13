#include "Socket.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "NoPipeSignal.h"
#include "SocketErrorText.h"

void SharedSocket::Attach(FileDescriptor fd) {
    std::lock_guard lock(mutex_);
    fd_ = std::move(fd);
    closePending_ = false;
}

bool SharedSocket::IsOpen() const {
    std::lock_guard lock(mutex_);
    return fd_.IsOpen() && !closePending_;
}

int SharedSocket::Handle() const {
    std::lock_guard lock(mutex_);
    return closePending_ ? -1 : fd_.Get();
}

void SharedSocket::Close() {
    std::lock_guard lock(mutex_);
    if (!fd_.IsOpen() || closePending_) return;
    if (leases_ > 0) {
        ::shutdown(fd_.Get(), SHUT_RDWR);
        closePending_ = true;
        return;
    }
    ::shutdown(fd_.Get(), SHUT_WR);
    fd_.Reset();
}

void SharedSocket::Abort() {
    std::lock_guard lock(mutex_);
    if (!fd_.IsOpen() || closePending_) return;
    // A zero linger makes close() send a reset and drop what is still unsent.
    const linger now{1, 0};
    ::setsockopt(fd_.Get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    if (leases_ > 0) {
        ::shutdown(fd_.Get(), SHUT_RDWR);
        closePending_ = true;
        return;
    }
    fd_.Reset();
}

SharedSocket::Lease::Lease(SharedSocket& socket) : socket_(socket) {
    std::lock_guard lock(socket_.mutex_);
    fd_ = socket_.closePending_ ? -1 : socket_.fd_.Get();
    if (fd_ >= 0) ++socket_.leases_;
}

SharedSocket::Lease::~Lease() {
    if (fd_ < 0) return;
    std::lock_guard lock(socket_.mutex_);
    if (--socket_.leases_ == 0 && socket_.closePending_) {
        socket_.fd_.Reset();
        socket_.closePending_ = false;
    }
}

namespace socket_io {

bool WaitReadable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&entry, 1, timeoutMs);
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) RaiseLastSocketError();
    }
}

std::size_t ReceiveSome(int fd, char* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, count, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) RaiseLastSocketError();
    }
}

bool ReceiveAvailable(int fd, char* buffer, std::size_t count, std::size_t& received) {
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, count, MSG_DONTWAIT);
        if (n >= 0) {
            received = static_cast<std::size_t>(n);
            return true;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        if (errno != EINTR) RaiseLastSocketError();
    }
}

bool WaitWritable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLOUT, 0};
    for (;;) {
        const int n = ::poll(&entry, 1, timeoutMs);
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) RaiseLastSocketError();
    }
}

bool SetNonBlocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    const int wanted = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

FileSend SendFileSome(int fd, int fileFd, std::int64_t offset, std::size_t count,
                      std::size_t& sent) {
    const NoPipeSignal noPipeSignal;
    off_t from = offset;
    for (;;) {
        const ssize_t n = ::sendfile(fd, fileFd, &from, count);
        if (n > 0) {
            sent = static_cast<std::size_t>(n);
            return FileSend::kSent;
        }
        if (n == 0) return FileSend::kFileEnded;
        switch (errno) {
            case EINTR:
                continue;
            case EAGAIN:
                return FileSend::kWouldBlock;
            case EINVAL:
            case ENOSYS:
            case EOPNOTSUPP:
            case ESPIPE:
                return FileSend::kUnsupported;
            case EIO:
                return FileSend::kFileEnded;  // a read error counts as no bytes
            default:
                RaiseLastSocketError();
        }
    }
}

std::size_t SendSome(int fd, const char* buffer, std::size_t count, bool more) {
    for (;;) {
        const ssize_t n = ::send(fd, buffer, count, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) RaiseLastSocketError();
    }
}

void DiscardUntilDelivered(int fd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char scrap[16384];
    // Acknowledgements wake no poll: look again after a pause that grows while none comes.
    int pauseMs = 1;
    for (;;) {
        for (;;) {
            const ssize_t n = ::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
            if (n == 0) return;
            if (n > 0) continue;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return;
        }
        // Once the peer's system holds all of ours and nothing of its own is unread, a close is
        // orderly; whatever the peer sends after it cannot take back what it already holds.
        // Our FIN counts as one in the queue, and its acknowledgement may be delayed.
        int unacknowledged = 0;
        if (::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged <= 1) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd entry{fd, POLLIN, 0};
        const int wait = static_cast<int>(std::min<long long>(left.count(), pauseMs));
        if (::poll(&entry, 1, wait) < 0 && errno != EINTR) return;
        pauseMs = std::min(pauseMs * 2, 50);
    }
}

void EnableKeepAlive(int fd, int idleSeconds, int intervalSeconds, int probes) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

}  // namespace socket_io
