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

// One listening address: empty IP means all local IPv4 addresses.
struct SocketBinding {
    std::string IP;
    int Port = 0;
};

// Listens, accepts, and serves each connection on a thread of its own by calling OnExecute.
// Set the handlers, ports and ThreadMgr before making it active: connection threads call
// the handlers as they stood at the start. Threads: Active is set on the controlling thread
// only; handlers run on connection threads.
//
// A connection thread still running when a stop has given up waiting for it holds shared
// references to all it uses (the handlers' copy, the live connection list, the thread
// manager), never to the server itself, so the server may be destroyed under it.
class TcpServer : public NetworkComponent {
  public:
    static constexpr int kAcceptWaitMs = 1000;
    static constexpr int kTerminateCheckMs = 250;

    TcpServer();
    // Stops when active, then closes the live connections and waits once more.
    ~TcpServer() override;
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    bool Active() const { return active_; }
    void SetActive(bool active);  // Start or Stop; raises the start failures

    std::vector<SocketBinding> Bindings;
    int DefaultPort = kTransferPort;
    int TerminateWaitTime = 5000;
    static constexpr int kDefaultLineTimeoutMs = 30000;
    static constexpr int kDefaultIdleTimeoutMs = 120000;

    // The most connections served at once; 0: derived at each start from the system's
    // limits (DerivedConnectionCap). When they are all there, a new one takes the place of
    // the oldest that has not sent its name line, or of a body too slow (MinBodyRate); with
    // none such, it is closed at once, unread.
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
    // When every place is taken and no connection awaits its name line, a newcomer takes
    // the place of the slowest body that has brought less than this many bytes a second on
    // average since its size field came (far below any real sender, which sends its size
    // field and the start of its body together); it fails as a quiet one does. 0: never.
    static constexpr double kDefaultMinBodyRate = 16384;
    double MinBodyRate = kDefaultMinBodyRate;
    KeepAliveSettings KeepAlive;
    // Told of every connection turned away or closed before its name line, on the listener
    // thread; it must return soon. Not set: nothing is told.
    TurnedAwayEvent OnTurnedAway;
    ServerThreadEvent OnExecute;
    ServerThreadEvent OnConnect;
    ServerThreadEvent OnDisconnect;
    // Not set: the server makes a DefaultThreadManager at each start and lets it go at stop.
    std::shared_ptr<ThreadManager> ThreadMgr;

    // The port the first binding listens on (useful with DefaultPort 0 in tests); 0 while
    // inactive.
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
    bool ownsThreadMgr_ = false;
    std::size_t connectionCap_ = 0;
    std::size_t addressShare_ = 0;
    std::vector<int> boundPorts_;
    std::shared_ptr<LiveConnectionList> live_;
    std::unique_ptr<ListenerThread> listener_;
};
