#pragma once

#include "TcpConnection.h"

// A connection wrapped around one end of a loopback pair, driven by a raw peer at the other.
class ScriptedConnection : public TcpConnection {
  public:
    explicit ScriptedConnection(int fd) { AttachSocket(fd); }
};
