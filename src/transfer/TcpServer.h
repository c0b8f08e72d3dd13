#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ListenerThread.h"
#include "LiveConnectionList.h"
#include "NetworkComponent.h"
#include "PeerThread.h"
#include "ServerConnection.h"
#include "ServerThreadEvent.h"
#include "ThreadManager.h"
#include "TransferPort.h"
#include "TurnedAway.h"

// The share of a cap that one peer address may hold by default: a quarter, at least 8, never
// more than the cap itself.
std::size_t AddressShareFor(std::size_t cap);

// Listens on every local IPv4 address, accepts, and serves each connection on a thread of
// its own by calling OnExecute, again and again while the handler leaves its connection
// open. Set the handler and the port before making it active: connection threads call the
// handler as it stood at the start. Threads: Active is set on the controlling thread
// only; handlers run on connection threads.
//
// A connection thread still running when a stop has given up waiting for it holds shared
// references to all it uses (the handlers' copy, the live connection list, the thread
// manager), never to the server itself, so the server may be destroyed under it.
class TcpServer : public NetworkComponent {
  public:
    static constexpr int kAcceptWaitMs = 1000;
    static constexpr int kTerminateCheckMs = 250;

    // Without a thread manager, the server makes a DefaultThreadManager at each start and
    // lets it go at stop; one given stays its owner's and serves every start.
    explicit TcpServer(std::shared_ptr<ThreadManager> threads = nullptr);
    // Stops when active, then closes the live connections and waits once more.
    ~TcpServer() override;
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    bool Active() const { return active_; }
    void SetActive(bool active);  // Start or Stop; raises the start failures

    int DefaultPort = kTransferPort;
    int TerminateWaitTime = 5000;
    static constexpr int kDefaultLineTimeoutMs = 30000;
    static constexpr int kDefaultIdleTimeoutMs = 120000;

    // The most connections served at once; 0: derived at each start from the system's
    // limits (DerivedConnectionCap). When they are all there, a new one takes the place of
    // the oldest that has not sent its name line; with none such, it is closed at once,
    // unread.
    std::size_t MaxConnections = 0;
    // The most connections one peer address holds at once; 0: AddressShareFor the cap. Its
    // connections over it are closed at once, unread, while other peers are still served.
    std::size_t MaxPerAddress = 0;
    // A connection whose name line has not come this long after its accept is closed; 0:
    // no bound. Only the first name line: the wait for the size field has none, since a
    // sender may read its whole file before it sends the size.
    int LineTimeoutMs = kDefaultLineTimeoutMs;
    // A body that brings no byte for this long fails as cut off (TcpConnection's
    // IdleTimeoutMs); 0: no bound.
    int IdleTimeoutMs = kDefaultIdleTimeoutMs;
    KeepAliveSettings KeepAlive;
    // Told of every connection turned away or closed before its name line, on the listener
    // thread; it must return soon. Not set: nothing is told.
    TurnedAwayEvent OnTurnedAway;
    ServerThreadEvent OnExecute;

    // The port it listens on (useful with DefaultPort 0 in tests); 0 while inactive.
    int BoundPort() const;
    // The cap on connections served at once, as set at the start; 0 while inactive.
    std::size_t ConnectionCap() const { return active_ ? connectionCap_ : 0; }
    // The cap on one address's connections, as set at the start; 0 while inactive.
    std::size_t AddressShare() const { return active_ ? addressShare_ : 0; }
    // Connection threads running now, also those that outlived a stop's wait.
    std::size_t LiveConnectionCount() const { return live_->Count(); }

  private:
    void Start();
    void Stop();
    void CloseConnectionsAndWait();

    bool active_ = false;
    const std::shared_ptr<ThreadManager> givenThreads_;
    std::shared_ptr<ThreadManager> threads_;
    std::size_t connectionCap_ = 0;
    std::size_t addressShare_ = 0;
    int boundPort_ = 0;
    std::shared_ptr<LiveConnectionList> live_;
    std::unique_ptr<ListenerThread> listener_;
};
