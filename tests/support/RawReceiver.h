#pragma once

#include <future>
#include <string>

#include "TestSupport.h"

// How a raw receiver, not ours, treats the one connection it takes.
enum class Receiver {
    ReadsAllThenCloses,   // as every receiver of the format does once the file is stored
    ReadsAllThenResets,   // drops what it read
    ReadsAllNeverCloses,  // holds the connection open
    NeverReads,           // takes the connection and reads nothing, ever
    ClosesAtOnce,         // turns the connection away unread, as one over its limit does
    ClosesFirst,          // closes at once, before anything has arrived: its close comes
                          // first, then the reset that the sender's bytes meet
};

// One raw receiver on a loopback port, serving one connection as told. Receivers that hold
// the connection hold it until the object ends.
class RawReceiver {
  public:
    explicit RawReceiver(Receiver how);
    ~RawReceiver();
    RawReceiver(const RawReceiver&) = delete;
    RawReceiver& operator=(const RawReceiver&) = delete;
    int Port() const { return listener_.Port(); }
    // What it read, once it has let the connection go (not for receivers that hold it).
    std::string Bytes() { return done_.get(); }

  private:
    std::string Serve(Receiver how);

    RawListener listener_;
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    std::future<std::string> done_;
};
