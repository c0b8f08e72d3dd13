#pragma once

#include <functional>

class TIdPeerThread;

// A server event, called on the connection thread of AThread.
using TIdServerThreadEvent = std::function<void(TIdPeerThread& AThread)>;

// The server's events as they stood when it became active: connection threads call this
// copy, which they share, so they never read the server's own members.
struct TIdServerEvents {
    TIdServerThreadEvent OnConnect;
    TIdServerThreadEvent OnExecute;
    TIdServerThreadEvent OnDisconnect;
};
