#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class PeerThread;

// Makes a new connection thread for every accepted connection and lets it go when its
// connection has ended; their number is not limited. Which system thread runs each one is
// StartThread's choice (the default manager keeps them for the next connection). The list
// of the threads it made has a lock of its own.
class ThreadManager {
  public:
    virtual ~ThreadManager() = default;

    std::shared_ptr<PeerThread> GetThread();
    // Drops the manager's hold on a thread; the thread is freed once it has ended.
    void ReleaseThread(const std::shared_ptr<PeerThread>& thread);
    std::size_t ActiveThreadCount() const;

    // Runs body on a detached thread that runs nothing else meanwhile; throws
    // std::system_error when none can be had.
    virtual void StartThread(std::function<void()> body) = 0;

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<PeerThread>> threads_;
};
