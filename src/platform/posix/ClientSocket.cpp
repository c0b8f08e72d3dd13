#include "ClientSocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "Exception.h"
#include "SocketErrorText.h"

OwnedSocket OpenClientSocket() {
    // Every failure after the socket's creation gives it back.
    OwnedSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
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
    return socket;
}

bool StartConnect(SocketHandle socket, std::uint32_t address, int port) {
    if (!socket_io::SetNonBlocking(socket, true)) RaiseLastSocketError();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = address;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return true;
    if (errno != EINPROGRESS && errno != EINTR) RaiseLastSocketError();
    return false;
}

void FinishConnect(SocketHandle socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) RaiseLastSocketError();
    if (error != 0) throw SocketError(WinsockErrorFromErrno(error), std::strerror(error));
    if (!socket_io::SetNonBlocking(socket, false)) RaiseLastSocketError();
}

std::uint32_t LookUpIpv4(const std::string& host) {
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
            const std::uint32_t address =
                reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
            ::freeaddrinfo(found);
            return address;
        }
    }
    ::freeaddrinfo(found);
    throw SocketError(WinsockErrorFromLookup(EAI_NODATA), LookupSystemText(EAI_NODATA));
}

bool PeerAddressOf(SocketHandle socket, std::uint32_t& address, int& port) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET) {
        return false;
    }
    address = peer.sin_addr.s_addr;
    port = ntohs(peer.sin_port);
    return true;
}
