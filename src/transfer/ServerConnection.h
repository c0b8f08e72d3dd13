#pragma once

#include <utility>

#include "TcpConnection.h"

// The server side of one accepted transfer connection. Its own connection thread uses it;
// the server's stop may call CloseConnection on it from the controlling thread.
class ServerConnection : public TcpConnection {
  public:
    // Takes ownership of the accepted socket.
    explicit ServerConnection(OwnedSocket socket) { AttachSocket(std::move(socket)); }
    explicit ServerConnection(SocketHandle socket) : ServerConnection(OwnedSocket(socket)) {}
};
