#pragma once

#include <unistd.h>

#include "TIdTCPConnection.h"

// A connection wrapped around one end of a loopback pair, driven by a raw peer at the other.
class ScriptedConnection : public TIdTCPConnection {
  public:
    explicit ScriptedConnection(int fd) { AttachSocket(fd); }
};
