#pragma once

#include <utility>

#include "TIdTCPConnection.h"

// The server side of one accepted transfer connection. Its own connection thread uses it;
// the server's stop may call CloseConnection on it from the controlling thread.
class TIdTCPServerConnection : public TIdTCPConnection {
  public:
    // Takes ownership of the accepted socket.
    explicit TIdTCPServerConnection(FileDescriptor fd) { AttachSocket(std::move(fd)); }
    explicit TIdTCPServerConnection(int fd) : TIdTCPServerConnection(FileDescriptor(fd)) {}
};
