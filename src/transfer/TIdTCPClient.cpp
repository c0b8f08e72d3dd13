/*
 * Opens an outgoing IPv4 TCP connection. OpenConnection creates and binds a socket, lets
 * ResolveHost turn Host into an address, connects, and only then hands the socket to the
 * connection base class. A step that fails throws before that point, so a half-opened socket is
 * never attached.
 */
#include "TIdTCPClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstring>
#include <utility>

#include "Exception.h"
#include "FileDescriptor.h"
#include "SocketError.h"

namespace {

// Four dot-separated decimal numbers, each 0..255; nothing else.
bool ParseDottedQuad(const std::string& text, unsigned& address) {
    unsigned parts[4] = {};
    int part = 0;
    int digits = 0;
    for (const char c : text) {
        if (c == '.') {
            // A dot needs a digit before it and may come three times: "1..2.3" fails at its second
            // dot, "1.2.3.4.5" at its fourth.
            if (digits == 0 || ++part > 3) return false;
            digits = 0;
            continue;
        }
        // Three digits at most, read as decimal even with leading zeros: "010" is 10, "0001"
        // fails.
        if (c < '0' || c > '9' || ++digits > 3) return false;
        parts[part] = parts[part] * 10 + static_cast<unsigned>(c - '0');
        if (parts[part] > 255) return false;
    }
    if (part != 3 || digits == 0) return false;
    address = htonl((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]);
    return true;
}

void Connect(int fd, const sockaddr_in& peer) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return;
    if (errno != EINTR) RaiseLastSocketError();
    // An interrupted connect goes on in the background: wait for its outcome.
    pollfd entry{fd, POLLOUT, 0};
    while (::poll(&entry, 1, -1) < 0) {
        if (errno != EINTR) RaiseLastSocketError();
    }
    // Writable only means that the attempt has ended; SO_ERROR tells how, with 0 for connected.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) RaiseLastSocketError();
    if (error != 0) throw EIdSocketError(WinsockErrorFromErrno(error));
}

}  // namespace

unsigned ResolveHost(const std::string& host) {
    // The length test rejects a string that continues after an embedded null byte, where
    // strcasecmp stops.
    if (::strcasecmp(host.c_str(), "LOCALHOST") == 0 && host.size() == 9) {
        return htonl(INADDR_LOOPBACK);
    }
    unsigned address = 0;
    if (ParseDottedQuad(host, address)) return address;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result != 0) throw EIdSocketError(WinsockErrorFromLookup(result));
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            // The first IPv4 entry wins; later ones are not tried if connecting to it fails.
            address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
            ::freeaddrinfo(found);
            return address;
        }
    }
    ::freeaddrinfo(found);
    throw EIdSocketError(WinsockErrorFromLookup(EAI_NODATA));
}

void TIdTCPClient::OpenConnection() {
    if (Connected()) throw EIdAlreadyConnected();

    // Every failure after the socket's creation gives it back.
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.IsOpen()) throw EIdInvalidSocket();

    // The port stays 0, so the system picks a free local one.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        if (errno == EADDRINUSE) throw EIdCouldNotBindSocket();
        RaiseLastSocketError();
    }

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = ResolveHost(Host);
    peer.sin_port = htons(static_cast<std::uint16_t>(Port));
    Connect(socket.Get(), peer);

    AttachSocket(std::move(socket));
}
