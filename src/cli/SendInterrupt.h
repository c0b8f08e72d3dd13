#pragma once

#include <signal.h>

#include <string>

// Ctrl+C during a send: what the sender leaves is made ready before each step, since a
// signal handler may only write what is ready. On SIGINT the handler writes the prepared
// texts (the bar's line ended, the file at hand reported as not sent, its --json object),
// resets the connection so that the peer cannot take a part for the whole, and ends the
// process with exit status 130. It acts at once in every step: connecting, spooling
// standard input, sending.
//
// Threads: the main thread installs the handler and prepares the texts, and the handler
// runs on it alone: every other thread of the sender keeps SIGINT blocked (BlockedHere).
// The sending threads set their connections.
namespace send_interrupt {

void Install();
// The texts for standard error and standard output should SIGINT come now.
void Prepare(std::string standardError, std::string standardOutput);
// The descriptor of the connection in `slot` (one per sending thread: 0 to
// SendOptions::kMaxParallel - 1) to reset on SIGINT; -1 for none. Set to -1 before the descriptor
// is closed where that can be done; should the number be in other use by then, the handler's option
// fails on a file, or resets another of this process's connections, which ends with it anyway.
void SetConnection(int slot, int fd);

// Keeps SIGINT out of the calling thread while it lives; threads started meanwhile keep it
// out for good.
class BlockedHere {
  public:
    BlockedHere();
    ~BlockedHere();
    BlockedHere(const BlockedHere&) = delete;
    BlockedHere& operator=(const BlockedHere&) = delete;

  private:
    sigset_t old_;
};

}  // namespace send_interrupt
