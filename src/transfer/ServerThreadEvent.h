#pragma once

#include <functional>

class PeerThread;

// A server event, called on the connection thread of thread.
using ServerThreadEvent = std::function<void(PeerThread& thread)>;

// The server's events as they stood when it became active: connection threads call this
// copy, which they share, so they never read the server's own members.
struct ServerEvents {
    ServerThreadEvent onExecute;
};
