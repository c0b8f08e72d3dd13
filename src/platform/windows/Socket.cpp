#include "Socket.h"

#include <winsock2.h>

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <set>
#include <utility>

#include "Exception.h"
#include "NativeSocket.h"
#include "SocketErrorText.h"
#include "Stream.h"

namespace {

// The TCP options of Windows 10 1709 and later, by their documented numbers: the headers of
// this build's compiler predate them. An older system (or Wine) refuses them with 10042.
constexpr int kTcpKeepIdle = 3;
constexpr int kTcpMaxRetransmitSeconds = 5;
constexpr int kTcpKeepCount = 16;
constexpr int kTcpKeepInterval = 17;

// SIO_TCP_INFO of Windows 10 1703 and later, by its documented code.
constexpr DWORD kTcpInfoRequest = _WSAIORW(IOC_VENDOR, 39);

// The documented TCP states of SIO_TCP_INFO (TCPSTATE).
enum : int {
    kStateClosed = 0,
    kStateFinWait1 = 6,
    kStateFinWait2 = 7,
    kStateClosing = 8,
    kStateLastAck = 9,
    kStateTimeWait = 10,
};

// The part of SIO_TCP_INFO's version 0 answer (Windows 10 1703 and later) read here, laid
// out as documented.
struct TcpInfo {
    int state;
    ULONG mss;
    ULONG64 connectionTimeMs;
    BOOLEAN timestampsEnabled;
    ULONG rttUs;
    ULONG minRttUs;
    ULONG bytesInFlight;
    ULONG cwnd;
    ULONG sndWnd;
    ULONG rcvWnd;
    ULONG rcvBuf;
    ULONG64 bytesOut;
    ULONG64 bytesIn;
    ULONG bytesReordered;
    ULONG bytesRetrans;
    ULONG fastRetrans;
    ULONG dupAcksIn;
    ULONG timeoutEpisodes;
    UCHAR synRetrans;
};

// Input that has arrived and is not read yet.
bool HasUnreadInput(SOCKET socket) {
    u_long unread = 0;
    return ::ioctlsocket(socket, FIONREAD, &unread) == 0 && unread > 0;
}

void SetOption(SOCKET socket, int level, int name, int value) {
    // A refused option is no failure: the socket keeps the system's own bound.
    ::setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

DWORD Milliseconds(int seconds) {
    return static_cast<DWORD>(std::clamp(seconds, 1, INT_MAX / 1000)) * 1000;
}

// The sockets that a close from outside has shut down while a thread may wait on them.
// Windows documents no wake of a waiting receive or select by a shutdown (and Wine gives
// none); cancelling the socket's pending calls wakes them, and a wait that starts after it
// finds the socket here and does not wait.
class ShutDownSockets {
  public:
    void Add(SocketHandle socket) {
        std::lock_guard lock(mutex_);
        sockets_.insert(socket);
    }
    bool Has(SocketHandle socket) {
        std::lock_guard lock(mutex_);
        return sockets_.count(socket) != 0;
    }
    void Remove(SocketHandle socket) {
        std::lock_guard lock(mutex_);
        sockets_.erase(socket);
    }

  private:
    std::mutex mutex_;
    std::set<SocketHandle> sockets_;
};

// Leaked on purpose: sockets may be closed while the process exits.
ShutDownSockets& ShutDown() {
    static auto* sockets = new ShutDownSockets;
    return *sockets;
}

// Shuts the socket down and wakes every call of another thread that waits on it: they end
// as after a close of the peer (receives and waits), or fail (sends).
void ShutDownAndWake(SOCKET socket, int how) {
    ShutDown().Add(ProgramSocket(socket));
    ::shutdown(socket, how);
    ::CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
}

// A call that our own close from outside ended (cancelled, or made after the shutdown).
bool EndedByOurClose(int error) { return error == WSA_OPERATION_ABORTED || error == WSAESHUTDOWN; }

}  // namespace

bool WaitForSocket(SocketHandle socket, bool writable, int timeoutMs) {
    if (ShutDown().Has(socket)) return true;
    fd_set wanted;
    FD_ZERO(&wanted);
    FD_SET(NativeSocket(socket), &wanted);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(NativeSocket(socket), &failed);
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // The first argument is ignored on Windows.
    const int n = ::select(0, writable ? nullptr : &wanted, writable ? &wanted : nullptr,
                           writable ? &failed : nullptr, timeoutMs < 0 ? nullptr : &timeout);
    if (n == SOCKET_ERROR) {
        if (EndedByOurClose(::WSAGetLastError())) return true;
        RaiseLastSocketError();
    }
    return n > 0;
}

void CloseSocket(SocketHandle socket) noexcept {
    ForgetListeningSocket(socket);
    try {
        ShutDown().Remove(socket);
    } catch (...) {
        // A lock that cannot be had: the entry stays, and waits on a reused handle return.
    }
    ::closesocket(NativeSocket(socket));
}

void SharedSocket::Close() {
    std::lock_guard lock(mutex_);
    if (!socket_.IsOpen() || closePending_) return;
    const SOCKET socket = NativeSocket(socket_.Get());
    // With input unread no FIN goes out: the close is then a reset, and a FIN before it would
    // reach the peer as an orderly end, which a sender that waits for our close would take
    // for a transfer kept. The same when the close is to be a reset anyway. Shutting the
    // receiving direction down still wakes the waits.
    const bool noFin = resetOnClose_ || HasUnreadInput(socket);
    if (leases_ > 0) {
        ShutDownAndWake(socket, noFin ? SD_RECEIVE : SD_BOTH);
        closePending_ = true;
        return;
    }
    if (noFin) {
        // Windows' close would still end in order with input unread: a zero linger makes
        // it the reset that the system gives on its own elsewhere.
        socket_io::ResetOnClose(socket_.Get(), true);
    } else {
        ::shutdown(socket, SD_SEND);
    }
    socket_.Reset();
}

void SharedSocket::Abort() {
    std::lock_guard lock(mutex_);
    if (!socket_.IsOpen() || closePending_) return;
    // A zero linger makes closesocket() send a reset and drop what is still unsent.
    socket_io::ResetOnClose(socket_.Get(), true);
    resetOnClose_ = true;
    if (leases_ > 0) {
        ShutDownAndWake(NativeSocket(socket_.Get()), SD_BOTH);
        closePending_ = true;
        return;
    }
    socket_.Reset();
}

namespace socket_io {

namespace {

// One receive of at most an int's worth, the most one call takes.
int Receive(SocketHandle socket, char* buffer, std::size_t count, int flags) {
    return ::recv(NativeSocket(socket), buffer,
                  static_cast<int>(std::min<std::size_t>(count, INT_MAX)), flags);
}

bool WouldBlock() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }

// A receive that found the end: a reset is a failure, never an end. (Windows' receive
// reports it as 10054; Wine's as an end, with the failure only in the socket's poll state.)
void RaiseIfReset(SocketHandle socket) {
    // Our own close from outside may have reset it: that is an end here, as elsewhere.
    if (ShutDown().Has(socket)) return;
    WSAPOLLFD entry{NativeSocket(socket), POLLRDNORM, 0};
    if (::WSAPoll(&entry, 1, 0) == 1 && (entry.revents & POLLERR) != 0) {
        int error = 0;
        int length = sizeof error;
        ::getsockopt(entry.fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
        throw SocketError(error != 0 ? error : WSAECONNRESET);
    }
}

}  // namespace

bool WaitReadable(SocketHandle socket, int timeoutMs) {
    return WaitForSocket(socket, false, timeoutMs);
}

std::size_t ReceiveSome(SocketHandle socket, char* buffer, std::size_t count) {
    const int n = Receive(socket, buffer, count, 0);
    if (n == SOCKET_ERROR) {
        if (EndedByOurClose(::WSAGetLastError())) return 0;
        RaiseLastSocketError();
    }
    if (n == 0) RaiseIfReset(socket);
    return static_cast<std::size_t>(n);
}

bool ReceiveAvailable(SocketHandle socket, char* buffer, std::size_t count, std::size_t& received) {
    // Windows' receive has no "do not wait" flag: one that finds the socket readable does not
    // wait, whether bytes, the end or a failure are there.
    if (!WaitForSocket(socket, false, 0)) return false;
    const int n = Receive(socket, buffer, count, 0);
    if (n == SOCKET_ERROR) {
        if (WouldBlock()) return false;
        if (EndedByOurClose(::WSAGetLastError())) {
            received = 0;
            return true;
        }
        RaiseLastSocketError();
    }
    if (n == 0) RaiseIfReset(socket);
    received = static_cast<std::size_t>(n);
    return true;
}

bool WaitWritable(SocketHandle socket, int timeoutMs) {
    return WaitForSocket(socket, true, timeoutMs);
}

void ResetOnClose(SocketHandle socket, bool on) {
    // On: a zero linger, whose close sends a reset. Off: the system's default close.
    const linger value{static_cast<u_short>(on ? 1 : 0), 0};
    ::setsockopt(NativeSocket(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&value),
                 sizeof value);
}

bool SetNonBlocking(SocketHandle socket, bool on) {
    u_long mode = on ? 1 : 0;
    return ::ioctlsocket(NativeSocket(socket), kNonBlockingRequest, &mode) == 0;
}

FileSend SendFileSome(SocketHandle, const FileStream&, std::int64_t, std::size_t, std::size_t&) {
    // TransmitFile waits for the whole count, or needs an overlapped wait whose cancellation
    // leaves the connection undefined: a piece could no longer end on time nor a stall be
    // bounded. The body goes through memory, with the send's own stall bound.
    return FileSend::kUnsupported;
}

std::size_t SendSome(SocketHandle socket, const char* buffer, std::size_t count, bool) {
    // Windows raises no signal for a peer that has gone, and holds no send back for more.
    const int n = ::send(NativeSocket(socket), buffer,
                         static_cast<int>(std::min<std::size_t>(count, INT_MAX)), 0);
    if (n == SOCKET_ERROR) {
        // A send that our own close from outside cancelled failed as one after it would.
        if (::WSAGetLastError() == WSA_OPERATION_ABORTED) throw SocketError(WSAESHUTDOWN);
        RaiseLastSocketError();
    }
    return static_cast<std::size_t>(n);
}

void ShutdownSending(SocketHandle socket) { ::shutdown(NativeSocket(socket), SD_SEND); }

bool DropAvailable(SocketHandle socket) {
    char scrap[16384];
    while (WaitForSocket(socket, false, 0)) {
        const int n = Receive(socket, scrap, sizeof scrap, 0);
        if (n > 0) continue;
        if (n == 0) {
            RaiseIfReset(socket);
            return true;
        }
        if (WouldBlock()) return false;
        if (EndedByOurClose(::WSAGetLastError())) return true;
        RaiseLastSocketError();
    }
    return false;
}

void RaisePendingError(SocketHandle socket) {
    // SO_ERROR holds the failure of the socket's last call on Windows, not what the
    // connection met since: a reset that follows the peer's close shows in its poll state.
    RaiseIfReset(socket);
}

std::int64_t UnacknowledgedBytes(SocketHandle socket) {
    DWORD version = 0;
    TcpInfo info{};
    DWORD length = 0;
    if (::WSAIoctl(NativeSocket(socket), kTcpInfoRequest, &version, sizeof version, &info,
                   sizeof info, &length, nullptr, nullptr) != 0 ||
        length < offsetof(TcpInfo, cwnd)) {
        // Before Windows 10 1703 nothing tells what the peer has acknowledged: the wait for
        // its close is then bounded by the confirm wait alone.
        return 0;
    }
    switch (info.state) {
        case kStateFinWait2:
        case kStateTimeWait:
        case kStateClosed:
            return 0;  // our end has been acknowledged, and every byte before it
        case kStateFinWait1:
        case kStateClosing:
        case kStateLastAck:
            // Bytes not sent yet are not told; a peer that takes none closes its window.
            return std::int64_t{info.bytesInFlight} + 1 + (info.sndWnd == 0 ? 1 : 0);
        default:
            return std::int64_t{info.bytesInFlight} + (info.sndWnd == 0 ? 1 : 0);
    }
}

void BoundStalls(SocketHandle socket, int stallMs) {
    if (stallMs <= 0) return;
    const SOCKET native = NativeSocket(socket);
    // Unacknowledged bytes: retransmission gives up after the bound where the system knows
    // the option.
    SetOption(native, IPPROTO_TCP, kTcpMaxRetransmitSeconds, std::max(1, (stallMs + 999) / 1000));
    // A peer that takes nothing: a send that waits this long for room fails with 10060. On
    // Windows a socket whose send timed out is to be closed, which the failure does.
    const DWORD timeout = static_cast<DWORD>(stallMs);
    ::setsockopt(native, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout),
                 sizeof timeout);
    const int probeSeconds = std::max(1, stallMs / 4000);
    EnableKeepAlive(socket, probeSeconds, probeSeconds, 4);
}

void EnableKeepAlive(SocketHandle socket, int idleSeconds, int intervalSeconds, int probes) {
    const SOCKET native = NativeSocket(socket);
    SetOption(native, SOL_SOCKET, SO_KEEPALIVE, 1);
    // Every Windows takes the times this way (its count of probes is its own, 10); the
    // options after it set the count too where the system has them.
    tcp_keepalive values{1, Milliseconds(idleSeconds), Milliseconds(intervalSeconds)};
    DWORD length = 0;
    ::WSAIoctl(native, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &length, nullptr,
               nullptr);
    SetOption(native, IPPROTO_TCP, kTcpKeepIdle, idleSeconds);
    SetOption(native, IPPROTO_TCP, kTcpKeepInterval, intervalSeconds);
    SetOption(native, IPPROTO_TCP, kTcpKeepCount, probes);
}

}  // namespace socket_io
