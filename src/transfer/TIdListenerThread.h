#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FileDescriptor.h"
#include "LiveConnectionList.h"
#include "TIdServerThreadEvent.h"
#include "TIdThreadMgr.h"

// Accepts connections on the server's listening sockets and starts a connection thread for
// each. Owns the listening sockets from its start and closes them when its loop ends.
//
// Threads: Start, RequestStop and WaitFor are called on the controlling thread; the loop
// runs on a thread of its own, which WaitFor joins.
class TIdListenerThread {
  public:
    TIdListenerThread(std::vector<FileDescriptor> listeningSockets, int acceptWaitMs,
                      std::shared_ptr<const TIdServerEvents> events,
                      std::shared_ptr<LiveConnectionList> live, std::shared_ptr<TIdThreadMgr> mgr);
    ~TIdListenerThread();
    TIdListenerThread(const TIdListenerThread&) = delete;
    TIdListenerThread& operator=(const TIdListenerThread&) = delete;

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
    const std::shared_ptr<const TIdServerEvents> events_;
    const std::shared_ptr<LiveConnectionList> live_;
    const std::shared_ptr<TIdThreadMgr> mgr_;
    std::thread thread_;
};
