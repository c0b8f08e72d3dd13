#pragma once

#include <memory>

#include "ServerConnection.h"
#include "ServerThreadEvent.h"

class LiveConnectionList;
class ThreadManager;

// The thread that serves one connection; handed to the execute handler.
//
// The thread runs detached and holds shared references to everything it uses (the events,
// the live connection list, the thread manager, itself), so it may outlive the server that
// started it without touching freed memory.
class PeerThread : public std::enable_shared_from_this<PeerThread> {
  public:
    PeerThread() = default;
    PeerThread(const PeerThread&) = delete;
    PeerThread& operator=(const PeerThread&) = delete;

    // The connection; valid for the handlers while they run.
    ServerConnection* Connection() const { return connection_.get(); }

    // Connection threads of this process that have not yet ended, stopped servers' included.
    static int RunningCount();

    // For the listener: gives the thread its connection before it starts.
    void SetConnection(std::unique_ptr<ServerConnection> connection) {
        connection_ = std::move(connection);
    }
    // For the listener: starts the thread through the thread manager; throws
    // std::system_error when no thread can be made, and then has not started.
    void Start(std::shared_ptr<const ServerEvents> events, std::shared_ptr<LiveConnectionList> live,
               std::shared_ptr<ThreadManager> mgr);

  private:
    void Run(const ServerEvents& events, LiveConnectionList& live, ThreadManager& mgr);

    std::unique_ptr<ServerConnection> connection_;
};
