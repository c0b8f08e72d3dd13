#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ListeningSocket.h"
#include "LiveConnectionList.h"
#include "ServerLimits.h"
#include "ServerThreadEvent.h"
#include "ThreadManager.h"
#include "TurnedAway.h"

// What the listener does with each accepted connection: it serves at most
// limits.maxConnections at once and at most limits.maxPerAddress of one peer address, and
// closes one over either at once, without reading a byte; a connection whose first name
// line has not come limits.lineTimeoutMs after its accept is closed (0: never). Each connection
// turned away or closed so is told to onTurnedAway, on the listener's thread. The limits are
// resolved.
struct AcceptPolicy {
    ServerLimits limits;
    TurnedAwayEvent onTurnedAway;
};

// Accepts connections on the server's listening sockets and starts a connection thread for
// each. Owns the listening sockets from its start and closes them when its loop ends.
//
// Threads: Start, RequestStop and WaitFor are called on the controlling thread; the loop
// runs on a thread of its own, which WaitFor joins.
class ListenerThread {
  public:
    ListenerThread(std::vector<OwnedSocket> listeningSockets, int acceptWaitMs, AcceptPolicy policy,
                   std::shared_ptr<const ServerEvents> events,
                   std::shared_ptr<LiveConnectionList> live, std::shared_ptr<ThreadManager> mgr);
    ~ListenerThread();
    ListenerThread(const ListenerThread&) = delete;
    ListenerThread& operator=(const ListenerThread&) = delete;

    // Throws std::system_error when the thread cannot be made; the sockets stay owned.
    void Start();
    // Asks the loop to end and wakes its wait at once.
    void RequestStop();
    void WaitFor();

  private:
    void Execute();
    int PollWaitMs() const;
    void ExpireLines();
    void AcceptOne(SocketHandle listening);
    void Serve(OwnedSocket socket);
    void ShedOne(SocketHandle listening);
    void Report(std::uint32_t address, TurnedAway why) const;
    void Backoff();
    bool StopRequested();

    std::mutex mutex_;  // guards stop_ and the sockets in listening_
    std::condition_variable stopped_;
    bool stop_ = false;
    std::vector<OwnedSocket> listening_;
    HandleReserve spare_;  // kept free for shedding connections when no handle is left
    const int acceptWaitMs_;
    const AcceptPolicy policy_;
    // When the oldest connection awaiting its name line runs out of time; the loop's own.
    std::optional<std::chrono::steady_clock::time_point> nextLineCheck_;
    const std::shared_ptr<const ServerEvents> events_;
    const std::shared_ptr<LiveConnectionList> live_;
    const std::shared_ptr<ThreadManager> mgr_;
    std::thread thread_;
};
