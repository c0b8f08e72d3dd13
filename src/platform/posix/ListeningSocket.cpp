#include "ListeningSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "Exception.h"
#include "SocketErrorText.h"
#include "SystemLimits.h"

OwnedSocket ListenOn(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Non-blocking, so that a connection gone between the listener's poll and its accept
    // cannot block the listener.
    OwnedSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.IsOpen()) throw InvalidSocket();
    const int fd = socket.Get();
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        RaiseLastSocketError();
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EADDRINUSE) throw CouldNotBindSocket();
        RaiseLastSocketError();
    }
    // The longest queue the system grants: a queue of a handful runs over as soon as a
    // sender sends file after file faster than threads start, and each connect that finds
    // it full waits a second for the system's retry.
    if (::listen(fd, SystemListenBacklog()) != 0) RaiseLastSocketError();
    return socket;
}

int LocalPort(SocketHandle socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

int WaitForConnections(const std::vector<SocketHandle>& sockets, int timeoutMs,
                       std::vector<SocketHandle>& ready) {
    ready.clear();
    // A listener has one or two sockets: the entries live on the stack for those.
    constexpr std::size_t kOnStack = 4;
    pollfd onStack[kOnStack];
    std::vector<pollfd> onHeap;
    pollfd* entries = onStack;
    if (sockets.size() > kOnStack) {
        onHeap.resize(sockets.size());
        entries = onHeap.data();
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) entries[i] = pollfd{sockets[i], POLLIN, 0};
    const int n = ::poll(entries, sockets.size(), timeoutMs);
    if (n < 0) return errno == EINTR ? 0 : -1;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        if (entries[i].revents != 0) ready.push_back(sockets[i]);
    }
    return n;
}

Accepted AcceptConnection(SocketHandle listening, OwnedSocket& connection,
                          std::uint32_t* peerAddress) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    connection.Reset(::accept4(listening,
                               peerAddress ? reinterpret_cast<sockaddr*>(&peer) : nullptr,
                               peerAddress ? &length : nullptr, SOCK_CLOEXEC));
    if (connection.IsOpen()) {
        if (peerAddress) *peerAddress = peer.sin_addr.s_addr;
        return Accepted::kConnection;
    }
    switch (errno) {
        case EAGAIN:
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            return Accepted::kGone;  // this connection is gone; the next one may be fine
        case EMFILE:
        case ENFILE:
            return Accepted::kNoHandleLeft;
        default:
            return Accepted::kOutOfResources;
    }
}

void StopListening(SocketHandle listening) { ::shutdown(listening, SHUT_RDWR); }

bool HandleReserve::Take() {
    if (held_ == kNotHeld) held_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return Held();
}

void HandleReserve::Release() {
    if (held_ != kNotHeld) ::close(static_cast<int>(held_));
    held_ = kNotHeld;
}
