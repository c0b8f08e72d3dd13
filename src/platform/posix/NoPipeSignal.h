#pragma once

#include <csignal>

// While it lives, a write to a socket whose peer has gone raises no SIGPIPE on this thread.
// For the calls that have no MSG_NOSIGNAL (sendfile): the signal of a socket write goes to
// the writing thread, so it is blocked there and one that the call raised is taken back,
// which keeps it from the rest of the program.
class NoPipeSignal {
  public:
    NoPipeSignal();
    ~NoPipeSignal();
    NoPipeSignal(const NoPipeSignal&) = delete;
    NoPipeSignal& operator=(const NoPipeSignal&) = delete;

  private:
    sigset_t pipe_{};
    sigset_t old_{};
    bool wasPending_ = false;
};
