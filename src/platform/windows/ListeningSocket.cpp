#include "ListeningSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <map>
#include <mutex>

#include "Exception.h"
#include "NativeSocket.h"
#include "NetworkStartup.h"
#include "SocketErrorText.h"
#include "SystemLimits.h"

namespace {

// A listening socket's two events: a connection waits, and a stop was asked for. Windows
// documents no wake of a select or WSAPoll by a shutdown of a listening socket, and a close
// under a wait could let another thread's socket take the handle: so the wait is on these.
struct ListenerEvents {
    WSAEVENT connection = WSA_INVALID_EVENT;
    WSAEVENT stop = WSA_INVALID_EVENT;
};

class Listeners {
  public:
    void Add(SocketHandle socket, ListenerEvents events) {
        std::lock_guard lock(mutex_);
        events_[socket] = events;
    }
    bool Find(SocketHandle socket, ListenerEvents& events) {
        std::lock_guard lock(mutex_);
        const auto found = events_.find(socket);
        if (found == events_.end()) return false;
        events = found->second;
        return true;
    }
    void Forget(SocketHandle socket) {
        ListenerEvents events;
        {
            std::lock_guard lock(mutex_);
            const auto found = events_.find(socket);
            if (found == events_.end()) return;
            events = found->second;
            events_.erase(found);
        }
        Close(events);
    }
    static void Close(const ListenerEvents& events) {
        if (events.connection != WSA_INVALID_EVENT) ::WSACloseEvent(events.connection);
        if (events.stop != WSA_INVALID_EVENT) ::WSACloseEvent(events.stop);
    }

  private:
    std::mutex mutex_;
    std::map<SocketHandle, ListenerEvents> events_;
};

// Leaked on purpose: a socket may be closed while the process exits, after static
// destructors have run.
Listeners& AllListeners() {
    static auto* listeners = new Listeners;
    return *listeners;
}

}  // namespace

void ForgetListeningSocket(SocketHandle socket) noexcept {
    try {
        AllListeners().Forget(socket);
    } catch (...) {
        // A lock that cannot be had: the events stay with the process.
    }
}

OwnedSocket ListenOn(int port) {
    StartNetworking();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = ::htonl(INADDR_ANY);
    // Not inherited by programs this one starts.
    OwnedSocket socket(
        ProgramSocket(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
    if (!socket.IsOpen()) throw InvalidSocket();
    const SOCKET native = NativeSocket(socket.Get());
    // On Windows SO_REUSEADDR would let another program bind the same port and take the
    // connections meant for this one; the exclusive use refuses it, and does not keep the
    // port from a restart (a connection of ours left in TIME_WAIT does not hold it).
    const BOOL one = TRUE;
    if (::setsockopt(native, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
                     sizeof one) != 0) {
        RaiseLastSocketError();
    }
    if (::bind(native, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = ::WSAGetLastError();
        // Windows refuses a port in exclusive use by another socket with 10013.
        if (error == WSAEADDRINUSE || error == WSAEACCES) throw CouldNotBindSocket();
        RaiseLastSocketError();
    }
    if (::listen(native, SystemListenBacklog()) != 0) RaiseLastSocketError();
    ListenerEvents events{::WSACreateEvent(), ::WSACreateEvent()};
    // The event selection also makes the socket non-blocking, so that a connection gone
    // between the wait and the accept cannot block the listener.
    if (events.connection == WSA_INVALID_EVENT || events.stop == WSA_INVALID_EVENT ||
        ::WSAEventSelect(native, events.connection, FD_ACCEPT) != 0) {
        const int error = ::WSAGetLastError();
        Listeners::Close(events);
        throw SocketError(error);
    }
    try {
        AllListeners().Add(socket.Get(), events);
    } catch (...) {
        Listeners::Close(events);
        throw;
    }
    return socket;
}

int LocalPort(SocketHandle socket) {
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(NativeSocket(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ::ntohs(address.sin_port);
}

int WaitForConnections(const std::vector<SocketHandle>& sockets, int timeoutMs,
                       std::vector<SocketHandle>& ready) {
    ready.clear();
    // Each socket's connection event, then each one's stop event: at most 64 in one wait.
    std::vector<ListenerEvents> found(sockets.size());
    std::vector<WSAEVENT> events;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        if (!AllListeners().Find(sockets[i], found[i])) return -1;
        events.push_back(found[i].connection);
    }
    for (const ListenerEvents& each : found) events.push_back(each.stop);
    if (events.empty() || events.size() > WSA_MAXIMUM_WAIT_EVENTS) return -1;
    const DWORD result = ::WSAWaitForMultipleEvents(
        static_cast<DWORD>(events.size()), events.data(), FALSE,
        timeoutMs < 0 ? WSA_INFINITE : static_cast<DWORD>(timeoutMs), FALSE);
    if (result == WSA_WAIT_TIMEOUT) return 0;
    if (result == WSA_WAIT_FAILED) return -1;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        // A stopped listener takes nothing more, and wakes every wait from now on.
        if (::WSAWaitForMultipleEvents(1, &found[i].stop, FALSE, 0, FALSE) == WSA_WAIT_EVENT_0) {
            continue;
        }
        WSANETWORKEVENTS happened{};
        // Reads and resets the connection event; the next accept sets it again while more
        // connections wait.
        if (::WSAEnumNetworkEvents(NativeSocket(sockets[i]), found[i].connection, &happened) == 0 &&
            (happened.lNetworkEvents & FD_ACCEPT) != 0) {
            ready.push_back(sockets[i]);
        }
    }
    return static_cast<int>(ready.size());
}

Accepted AcceptConnection(SocketHandle listening, OwnedSocket& connection,
                          std::uint32_t* peerAddress) {
    sockaddr_in peer{};
    int length = sizeof peer;
    connection.Reset(ProgramSocket(
        ::accept(NativeSocket(listening), reinterpret_cast<sockaddr*>(&peer), &length)));
    if (connection.IsOpen()) {
        // The accepted socket inherits the listener's event selection, and with it the
        // listener's non-blocking mode: the connection's calls wait, as on every system.
        const SOCKET native = NativeSocket(connection.Get());
        u_long blocking = 0;
        if (::WSAEventSelect(native, nullptr, 0) != 0 ||
            ::ioctlsocket(native, kNonBlockingRequest, &blocking) != 0) {
            connection.Reset();
            return Accepted::kGone;
        }
        ::SetHandleInformation(reinterpret_cast<HANDLE>(native), HANDLE_FLAG_INHERIT, 0);
        if (peerAddress) *peerAddress = peer.sin_addr.s_addr;
        return Accepted::kConnection;
    }
    switch (::WSAGetLastError()) {
        case WSAEWOULDBLOCK:
        case WSAEINTR:
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAENETDOWN:
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH:
        case WSAEOPNOTSUPP:
            return Accepted::kGone;  // this connection is gone; the next one may be fine
        case WSAEMFILE:
            return Accepted::kNoHandleLeft;
        default:
            return Accepted::kOutOfResources;
    }
}

void StopListening(SocketHandle listening) {
    ListenerEvents events;
    if (AllListeners().Find(listening, events)) ::WSASetEvent(events.stop);
}

// Windows sets no limit on a process's handles short of its memory: the reserve is always
// held, and nothing needs to be given up to take a connection.
bool HandleReserve::Take() {
    held_ = 0;
    return true;
}

void HandleReserve::Release() { held_ = kNotHeld; }
