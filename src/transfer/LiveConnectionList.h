#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class PeerThread;

// The connection threads that are running, under a lock of its own: the listener adds each
// new one, each removes itself when it finishes, and the server's stop closes them all.
//
// Shared by the server and its threads, so a thread that outlives its server can still
// remove itself.
class LiveConnectionList {
  public:
    // Adds a thread; false once CloseAll has run, so that a connection accepted during a
    // stop is not left open after it.
    bool Add(std::shared_ptr<PeerThread> thread);
    void Remove(const PeerThread& thread);
    // Accepts threads again (a new start).
    void Reopen();
    // Refuses new threads and closes the connection of every thread in the list; a receive
    // waiting on one of them ends at once.
    void CloseAll();
    // Waits for the list to become empty, at most `steps` times `step`; true when it is.
    bool WaitEmpty(int steps, std::chrono::milliseconds step);
    std::size_t Count() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable emptied_;
    std::vector<std::shared_ptr<PeerThread>> threads_;
    bool closing_ = false;
};
