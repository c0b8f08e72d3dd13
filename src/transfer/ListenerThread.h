#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FileDescriptor.h"
#include "LiveConnectionList.h"
#include "ServerThreadEvent.h"
#include "ThreadManager.h"

// TCP keepalive of an accepted connection: a probe after IdleSeconds without traffic, then
// every IntervalSeconds; after Probes unanswered ones the connection fails. A peer that
// vanished without a close (cable pulled, host off) is noticed so; a live one answers,
// however slow it is.
struct KeepAliveSettings {
    int IdleSeconds = 60;
    int IntervalSeconds = 10;
    int Probes = 6;
};

// What the listener does with each accepted connection: it serves at most maxConnections
// at once, and closes one over the cap at once, without reading a byte.
struct AcceptPolicy {
    std::size_t maxConnections = 1;
    KeepAliveSettings keepAlive;
};

// Accepts connections on the server's listening sockets and starts a connection thread for
// each. Owns the listening sockets from its start and closes them when its loop ends.
//
// Threads: Start, RequestStop and WaitFor are called on the controlling thread; the loop
// runs on a thread of its own, which WaitFor joins.
class ListenerThread {
  public:
    ListenerThread(std::vector<FileDescriptor> listeningSockets, int acceptWaitMs,
                   AcceptPolicy policy, std::shared_ptr<const ServerEvents> events,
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
    void AcceptOne(int listening);
    void Serve(FileDescriptor fd);
    void ShedOne(int listening);
    void Backoff();
    bool StopRequested();

    std::mutex mutex_;  // guards stop_ and the descriptors in listening_
    std::condition_variable stopped_;
    bool stop_ = false;
    std::vector<FileDescriptor> listening_;
    FileDescriptor spare_;  // a descriptor kept free for shedding connections at EMFILE
    const int acceptWaitMs_;
    const AcceptPolicy policy_;
    const std::shared_ptr<const ServerEvents> events_;
    const std::shared_ptr<LiveConnectionList> live_;
    const std::shared_ptr<ThreadManager> mgr_;
    std::thread thread_;
};
