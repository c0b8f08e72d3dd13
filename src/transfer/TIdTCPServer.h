#pragma once

// CONTRACT DRAFT: the receiving server's interface as the window and the command-line
// program use it. The implementation may add to it; keep what is here.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TIdComponent.h"
#include "TIdTCPConnection.h"

class TIdTCPServer;

// The server side of one accepted transfer connection.
class TIdTCPServerConnection : public TIdTCPConnection {
public:
    explicit TIdTCPServerConnection(int fd);
};

// The thread that serves one connection; handed to the execute handler.
class TIdPeerThread {
public:
    TIdTCPServerConnection* Connection() const;
    // ...
};

using TIdServerThreadEvent = std::function<void(TIdPeerThread& AThread)>;

// One listening address: empty IP means all local IPv4 addresses.
struct TIdSocketHandle {
    std::string IP;
    int Port = 0;
};

// Listens, accepts, and serves each connection on a thread of its own by calling OnExecute.
// Set the handlers and ports before making it active. Threads: Active is set on the
// controlling thread only; handlers run on connection threads.
class TIdTCPServer : public TIdComponent {
public:
    TIdTCPServer();
    ~TIdTCPServer() override;  // stops when active

    bool Active() const;
    void SetActive(bool active);  // Start or Stop; raises the start failures

    std::vector<TIdSocketHandle> Bindings;
    int DefaultPort = 5002;
    int TerminateWaitTime = 5000;
    TIdServerThreadEvent OnExecute;
    TIdServerThreadEvent OnConnect;
    TIdServerThreadEvent OnDisconnect;

    // The port the first binding listens on (useful with DefaultPort 0 in tests).
    int BoundPort() const;
};
