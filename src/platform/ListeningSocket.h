#pragma once

#include <cstdint>
#include <vector>

#include "Socket.h"

// The receiving side's sockets: listening, waiting for connections and taking them.

// A TCP socket listening on `port` of every local IPv4 address (0: a port the system picks),
// with the longest queue of waiting connections the system grants, whose accept never
// waits. Raises CouldNotBindSocket when the port is taken, InvalidSocket or SocketError.
OwnedSocket ListenOn(int port);

// The local port a socket is bound to; 0 when it cannot be told.
int LocalPort(SocketHandle socket);

// Waits until a connection waits on one of the sockets, at most timeoutMs, and puts those
// sockets into `ready`. Returns how many there are: 0 on a time-out or an interrupted wait,
// -1 when the wait failed.
int WaitForConnections(const std::vector<SocketHandle>& sockets, int timeoutMs,
                       std::vector<SocketHandle>& ready);

enum class Accepted {
    kConnection,      // `connection` holds it
    kGone,            // none waits (any more), or it failed before it could be taken
    kNoHandleLeft,    // the process or the system has no handle left for it; it still waits
    kOutOfResources,  // no memory or buffers for it now
};
// Takes one waiting connection without waiting. peerAddress, when given, gets the peer's
// IPv4 address (network byte order).
Accepted AcceptConnection(SocketHandle listening, OwnedSocket& connection,
                          std::uint32_t* peerAddress = nullptr);

// Wakes every wait on a listening socket at once; it takes no connection any more. Its
// owner still closes it.
void StopListening(SocketHandle listening);

// One handle held in reserve, so that a connection can still be taken, and closed, when the
// process has no other left. Where the system sets no such limit it is always held.
// Threads: one thread at a time.
class HandleReserve {
  public:
    HandleReserve() = default;
    ~HandleReserve() { Release(); }
    HandleReserve(const HandleReserve&) = delete;
    HandleReserve& operator=(const HandleReserve&) = delete;

    // Takes the reserve when it is not held; whether it is held now.
    bool Take();
    bool Held() const { return held_ != kNotHeld; }
    // Gives the reserve up, so that its room can take a connection.
    void Release();

  private:
    static constexpr std::intptr_t kNotHeld = -1;
    std::intptr_t held_ = kNotHeld;
};
