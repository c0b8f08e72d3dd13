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
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "Exception.h"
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

namespace {

// Input that has arrived and is not read yet.
bool HasUnreadInput(int fd) {
    int unread = 0;
    return ::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0;
}

}  // namespace

void SharedSocket::Close() {
    std::lock_guard lock(mutex_);
    if (!fd_.IsOpen() || closePending_) return;
    // With input unread no FIN goes out: the close is then a reset, and a FIN before it would
    // reach the peer as an orderly end, which a sender that waits for our close would take
    // for a transfer kept. Shutting the receiving direction down still wakes the waits.
    const bool unread = HasUnreadInput(fd_.Get());
    if (leases_ > 0) {
        ::shutdown(fd_.Get(), unread ? SHUT_RD : SHUT_RDWR);
        closePending_ = true;
        return;
    }
    if (!unread) ::shutdown(fd_.Get(), SHUT_WR);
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

namespace {

[[noreturn]] void RaiseSocketError(int err) {
    throw SocketError(WinsockErrorFromErrno(err), std::strerror(err));
}

}  // namespace

bool AwaitPeerClose(int fd, int confirmMs, int stallMs, const std::function<void()>& whileWaiting) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    char scrap[16384];
    bool peerClosed = false;
    int lastUnacknowledged = -1;
    auto movedAt = Clock::now();  // when the acknowledgement last moved on
    auto servedAt = movedAt;      // when whileWaiting last ran
    std::optional<Clock::time_point> acknowledgedAt;
    // Acknowledgements wake no poll: look again after a pause that grows while none comes.
    int pauseMs = 1;
    for (;;) {
        // Input left unread would turn our close into a reset.
        while (!peerClosed) {
            const ssize_t n = ::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
            if (n > 0) continue;
            if (n == 0) {
                peerClosed = true;
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                RaiseLastSocketError();
            }
            break;
        }
        // Once the peer's FIN is in, a receive reports no failure any more: a reset that
        // follows it (our bytes reached a socket already closed) is read here.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) {
            RaiseSocketError(error);
        }
        int unacknowledged = 0;
        if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0) RaiseLastSocketError();
        const auto now = Clock::now();
        // Our FIN counts as one in the queue, and its acknowledgement may be delayed.
        if (unacknowledged <= 1) {
            if (peerClosed || confirmMs <= 0) return peerClosed;
            if (!acknowledgedAt) acknowledgedAt = now;
        } else if (unacknowledged != lastUnacknowledged) {
            lastUnacknowledged = unacknowledged;
            movedAt = now;
        }

        Clock::time_point deadline = Clock::time_point::max();
        if (acknowledgedAt) {
            deadline = *acknowledgedAt + milliseconds(confirmMs);
            if (now >= deadline) throw NoConfirmation(confirmMs);
        } else if (stallMs > 0) {
            deadline = movedAt + milliseconds(stallMs);
            if (now >= deadline) throw ConnectionTimedOut();
        }
        // Waiting for the close alone, the peer's FIN or reset wakes the poll; before that,
        // only the pauses look at the acknowledgement again.
        long long waitMs = acknowledgedAt ? std::numeric_limits<int>::max() : pauseMs;
        if (deadline != Clock::time_point::max()) {
            waitMs = std::min<long long>(waitMs,
                                         std::chrono::ceil<milliseconds>(deadline - now).count());
        }
        if (whileWaiting) waitMs = std::min<long long>(waitMs, kWaitSliceMs);
        pauseMs = std::min(pauseMs * 2, 50);
        // After the peer's FIN the socket is always readable and hung up: only sleep.
        pollfd entry{fd, POLLIN, 0};
        if (::poll(peerClosed ? nullptr : &entry, peerClosed ? 0 : 1, static_cast<int>(waitMs)) <
                0 &&
            errno != EINTR) {
            RaiseLastSocketError();
        }
        if (whileWaiting && Clock::now() - servedAt >= milliseconds(kWaitSliceMs)) {
            whileWaiting();
            servedAt = Clock::now();
        }
    }
}

void BoundStalls(int fd, int stallMs) {
    if (stallMs <= 0) return;
    const unsigned timeout = static_cast<unsigned>(stallMs);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
    // With a user time-out set, the system gives up on a peer that answers no probe once the
    // time-out has passed, whatever the count of probes.
    const int probeSeconds = std::max(1, stallMs / 4000);
    EnableKeepAlive(fd, probeSeconds, probeSeconds, 4);
}

void EnableKeepAlive(int fd, int idleSeconds, int intervalSeconds, int probes) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

}  // namespace socket_io
