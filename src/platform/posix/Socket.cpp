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
#include <cstring>
#include <utility>

#include "Exception.h"
#include "NoPipeSignal.h"
#include "SocketErrorText.h"
#include "Stream.h"

void CloseSocket(SocketHandle socket) noexcept { ::close(socket); }

namespace {

// Input that has arrived and is not read yet.
bool HasUnreadInput(SocketHandle fd) {
    int unread = 0;
    return ::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0;
}

}  // namespace

void SharedSocket::Close() {
    std::lock_guard lock(mutex_);
    if (!socket_.IsOpen() || closePending_) return;
    // With input unread no FIN goes out: the close is then a reset, and a FIN before it would
    // reach the peer as an orderly end, which a sender that waits for our close would take
    // for a transfer kept. The same when the close is to be a reset anyway. Shutting the
    // receiving direction down still wakes the waits.
    const bool noFin = resetOnClose_ || HasUnreadInput(socket_.Get());
    if (leases_ > 0) {
        ::shutdown(socket_.Get(), noFin ? SHUT_RD : SHUT_RDWR);
        closePending_ = true;
        return;
    }
    if (!noFin) ::shutdown(socket_.Get(), SHUT_WR);
    socket_.Reset();
}

void SharedSocket::Abort() {
    std::lock_guard lock(mutex_);
    if (!socket_.IsOpen() || closePending_) return;
    // A reset, and what is still unsent dropped.
    socket_io::ResetOnClose(socket_.Get(), true);
    resetOnClose_ = true;
    if (leases_ > 0) {
        ::shutdown(socket_.Get(), SHUT_RDWR);
        closePending_ = true;
        return;
    }
    socket_.Reset();
}

namespace socket_io {

bool WaitReadable(SocketHandle fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&entry, 1, timeoutMs);
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) RaiseLastSocketError();
    }
}

std::size_t ReceiveSome(SocketHandle fd, char* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, count, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) RaiseLastSocketError();
    }
}

bool ReceiveAvailable(SocketHandle fd, char* buffer, std::size_t count, std::size_t& received) {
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

bool WaitWritable(SocketHandle fd, int timeoutMs) {
    pollfd entry{fd, POLLOUT, 0};
    for (;;) {
        const int n = ::poll(&entry, 1, timeoutMs);
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) RaiseLastSocketError();
    }
}

void ResetOnClose(SocketHandle fd, bool on) {
    // On: a zero linger, whose close sends a reset. Off: the system's default close.
    const linger value{on ? 1 : 0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

bool SetNonBlocking(SocketHandle fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    const int wanted = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

FileSend SendFileSome(SocketHandle fd, const FileStream& file, std::int64_t offset,
                      std::size_t count, std::size_t& sent) {
    const NoPipeSignal noPipeSignal;
    off_t from = offset;
    for (;;) {
        const ssize_t n = ::sendfile(fd, file.Handle(), &from, count);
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

std::size_t SendSome(SocketHandle fd, const char* buffer, std::size_t count, bool more) {
    for (;;) {
        const ssize_t n = ::send(fd, buffer, count, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) RaiseLastSocketError();
    }
}

void ShutdownSending(SocketHandle socket) { ::shutdown(socket, SHUT_WR); }

bool DropAvailable(SocketHandle socket) {
    char scrap[16384];
    for (;;) {
        const ssize_t n = ::recv(socket, scrap, sizeof scrap, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) RaiseLastSocketError();
        return false;
    }
}

void RaisePendingError(SocketHandle socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) {
        throw SocketError(WinsockErrorFromErrno(error), std::strerror(error));
    }
}

std::int64_t UnacknowledgedBytes(SocketHandle socket) {
    int unacknowledged = 0;
    if (::ioctl(socket, SIOCOUTQ, &unacknowledged) != 0) RaiseLastSocketError();
    return unacknowledged;
}

void BoundStalls(SocketHandle fd, int stallMs) {
    if (stallMs <= 0) return;
    const unsigned timeout = static_cast<unsigned>(stallMs);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
    // With a user time-out set, the system gives up on a peer that answers no probe once the
    // time-out has passed, whatever the count of probes.
    const int probeSeconds = std::max(1, stallMs / 4000);
    EnableKeepAlive(fd, probeSeconds, probeSeconds, 4);
}

void EnableKeepAlive(SocketHandle fd, int idleSeconds, int intervalSeconds, int probes) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

}  // namespace socket_io
