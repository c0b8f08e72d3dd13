#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ListenerThread.h"
#include "LiveConnectionList.h"
#include "NetworkVersion.h"
#include "PeerThread.h"
#include "ServerConnection.h"
#include "ServerLimits.h"
#include "ServerThreadEvent.h"
#include "ThreadManager.h"
#include "TransferPort.h"
#include "TurnedAway.h"

// Listens on every local IPv4 address, accepts, and serves each connection on a thread of
// its own by calling the execute handler, again and again while the handler leaves its
// connection open. Its settings take effect at the next start: connection threads call the
// handler as it stood then. Threads: the settings and Active are set on the controlling
// thread only; handlers run on connection threads.
//
// A connection thread still running when a stop has given up waiting for it holds shared
// references to all it uses (the handlers' copy, the live connection list, the thread
// manager), never to the server itself, so the server may be destroyed under it.
class TcpServer {
  public:
    static constexpr int kAcceptWaitMs = 1000;
    static constexpr int kTerminateCheckMs = 250;
    static constexpr int kDefaultTerminateWaitTime = 5000;
    static std::string VersionText() { return std::string(kNetworkVersion); }

    // Without a thread manager, the server makes a DefaultThreadManager at each start and
    // lets it go at stop; one given stays its owner's and serves every start.
    explicit TcpServer(std::shared_ptr<ThreadManager> threads = nullptr);
    // Stops when active, then closes the live connections and waits once more.
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    bool Active() const { return active_; }
    void SetActive(bool active);  // Start or Stop; raises the start failures

    // The port to listen on; 0: one the system picks.
    void SetDefaultPort(int port) { defaultPort_ = port; }
    // The longest wait, in milliseconds, for connection threads to end at a stop.
    void SetTerminateWaitTime(int ms) { terminateWaitTime_ = ms; }
    int TerminateWaitTime() const { return terminateWaitTime_; }
    void SetLimits(const ServerLimits& limits) { limits_ = limits; }
    void SetOnExecute(ServerThreadEvent onExecute) { onExecute_ = std::move(onExecute); }
    // Told of every connection turned away or closed before its name line, on the listener
    // thread; it must return soon. Not set: nothing is told.
    void SetOnTurnedAway(TurnedAwayEvent onTurnedAway) { onTurnedAway_ = std::move(onTurnedAway); }

    // The port it listens on (useful with port 0 in tests); 0 while inactive.
    int BoundPort() const;
    // The limits in force, as resolved at the start (ResolvedLimits); none while inactive.
    std::optional<ServerLimits> Limits() const;
    // Connection threads running now, also those that outlived a stop's wait.
    std::size_t LiveConnectionCount() const { return live_->Count(); }

  private:
    void Start();
    void Stop();
    void CloseConnectionsAndWait();

    int defaultPort_ = kTransferPort;
    int terminateWaitTime_ = kDefaultTerminateWaitTime;
    ServerLimits limits_;
    ServerThreadEvent onExecute_;
    TurnedAwayEvent onTurnedAway_;

    bool active_ = false;
    const std::shared_ptr<ThreadManager> givenThreads_;
    std::shared_ptr<ThreadManager> threads_;
    ServerLimits resolved_;
    int boundPort_ = 0;
    std::shared_ptr<LiveConnectionList> live_;
    std::unique_ptr<ListenerThread> listener_;
};
