#include "TcpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "Exception.h"
#include "FileDescriptor.h"
#include "SocketErrorText.h"

namespace {

void SetBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) RaiseLastSocketError();
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    if (::fcntl(fd, F_SETFL, wanted) < 0) RaiseLastSocketError();
}

// Connects without blocking and waits for the outcome in slices, so that the wait can be
// bounded and the caller's whileWaiting can run between slices. The first slice passes
// before whileWaiting runs at all: a peer on the LAN answers well within it. The socket
// is blocking again afterwards, as the sending operations expect.
void Connect(int fd, const sockaddr_in& peer, int timeoutMs,
             const std::function<void()>& whileWaiting) {
    SetBlocking(fd, false);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) RaiseLastSocketError();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int slice = socket_io::kWaitSliceMs;
            if (timeoutMs > 0) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0) throw ConnectionTimedOut();
                slice = static_cast<int>(std::min<long long>(left, slice));
            }
            pollfd entry{fd, POLLOUT, 0};
            const int ready = ::poll(&entry, 1, slice);
            if (ready > 0) break;
            if (ready < 0 && errno != EINTR) RaiseLastSocketError();
            if (whileWaiting) whileWaiting();
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            RaiseLastSocketError();
        }
        if (error != 0) throw SocketError(WinsockErrorFromErrno(error), std::strerror(error));
    }
    SetBlocking(fd, true);
}

}  // namespace

std::optional<unsigned> DottedQuadAddress(const std::string& text) {
    unsigned parts[4] = {};
    int part = 0;
    int digits = 0;
    for (const char c : text) {
        if (c == '.') {
            if (digits == 0 || ++part > 3) return std::nullopt;
            digits = 0;
            continue;
        }
        if (c < '0' || c > '9' || ++digits > 3) return std::nullopt;
        parts[part] = parts[part] * 10 + static_cast<unsigned>(c - '0');
        if (parts[part] > 255) return std::nullopt;
    }
    if (part != 3 || digits == 0) return std::nullopt;
    return htonl((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]);
}

unsigned ResolveHost(const std::string& host) {
    if (::strcasecmp(host.c_str(), "LOCALHOST") == 0 && host.size() == 9) {
        return htonl(INADDR_LOOPBACK);
    }
    if (const auto address = DottedQuadAddress(host)) return *address;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result != 0) {
        // Read before anything else can change errno (EAI_SYSTEM).
        std::string systemText = LookupSystemText(result);
        throw SocketError(WinsockErrorFromLookup(result), std::move(systemText));
    }
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            const unsigned address =
                reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
            ::freeaddrinfo(found);
            return address;
        }
    }
    ::freeaddrinfo(found);
    throw SocketError(WinsockErrorFromLookup(EAI_NODATA), LookupSystemText(EAI_NODATA));
}

void TcpClient::OpenConnection() {
    if (Connected()) throw AlreadyConnected();

    // Every failure after the socket's creation gives it back.
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.IsOpen()) throw InvalidSocket();

    // The port is chosen at the connect, where the system knows the peer: a port chosen at
    // the bind must be one that no connection of the last minute used, whoever its peer,
    // and a sender of many files a minute runs through them, each bind slower than the last.
    const int deferPort = 1;
    ::setsockopt(socket.Get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &deferPort, sizeof deferPort);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        if (errno == EADDRINUSE) throw CouldNotBindSocket();
        RaiseLastSocketError();
    }

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = ResolveHost(Host);
    peer.sin_port = htons(static_cast<std::uint16_t>(Port));
    Connect(socket.Get(), peer, ConnectTimeout, WhileWaiting());
    // A receiver that stops reading, or a route that goes dead, would otherwise hold the send
    // until the system gives up, after about a quarter of an hour.
    socket_io::BoundStalls(socket.Get(), StallTimeoutMs());

    AttachSocket(std::move(socket));
}
