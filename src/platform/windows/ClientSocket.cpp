#include "ClientSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <utility>

#include "Exception.h"
#include "NativeSocket.h"
#include "NetworkStartup.h"
#include "SocketErrorText.h"
#include "WideText.h"

OwnedSocket OpenClientSocket() {
    StartNetworking();
    // Every failure after the socket's creation gives it back. Not inherited by programs
    // this one starts.
    OwnedSocket socket(
        ProgramSocket(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
    if (!socket.IsOpen()) throw InvalidSocket();
    // Windows binds a connecting socket to every local address and picks its port at the
    // connect on its own: an explicit bind here would pick the port before the peer is
    // known, as POSIX needs an option to avoid.
    return socket;
}

bool StartConnect(SocketHandle socket, std::uint32_t address, int port) {
    if (!socket_io::SetNonBlocking(socket, true)) RaiseLastSocketError();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = address;
    peer.sin_port = ::htons(static_cast<u_short>(port));
    if (::connect(NativeSocket(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) ==
        0) {
        return true;
    }
    if (::WSAGetLastError() != WSAEWOULDBLOCK) RaiseLastSocketError();
    return false;
}

void FinishConnect(SocketHandle socket) {
    // A connect that failed is told by select among the exceptions, and its number by
    // SO_ERROR.
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(NativeSocket(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                     &length) != 0) {
        RaiseLastSocketError();
    }
    if (error != 0) throw SocketError(error);
    if (!socket_io::SetNonBlocking(socket, false)) RaiseLastSocketError();
}

std::uint32_t LookUpIpv4(const std::string& host) {
    StartNetworking();
    // The wide call: the narrow one reads the name in the machine's ANSI code page.
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const int result = ::GetAddrInfoW(WideText(host).c_str(), nullptr, &hints, &found);
    if (result != 0) throw SocketError(WinsockErrorFromLookup(result), LookupSystemText(result));
    for (const ADDRINFOW* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            const std::uint32_t address =
                reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
            ::FreeAddrInfoW(found);
            return address;
        }
    }
    ::FreeAddrInfoW(found);
    throw SocketError(WSANO_DATA, LookupSystemText(WSANO_DATA));
}

bool PeerAddressOf(SocketHandle socket, std::uint32_t& address, int& port) {
    sockaddr_in peer{};
    int length = sizeof peer;
    if (::getpeername(NativeSocket(socket), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET) {
        return false;
    }
    address = peer.sin_addr.s_addr;
    port = ::ntohs(peer.sin_port);
    return true;
}
