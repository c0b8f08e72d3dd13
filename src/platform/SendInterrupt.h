#pragma once

#include <string>

#include "Socket.h"

// Ctrl+C during a send (on Windows also Ctrl+Break, the console's close, log-off and
// shutdown): what the sender leaves is made ready before each step, since the
// interrupt may come at any point and its handler may only write what is ready. On Ctrl+C
// the handler writes the prepared texts (the bar's line ended, the file at hand reported as
// not sent, its --json object), resets the connections set here so that no peer can take a
// part for the whole, and ends the process with exit status 130. It acts at once in every
// step: connecting, spooling standard input, sending.
//
// Threads: the main thread installs the handler and prepares the texts, and the handler
// never runs on another thread of the sender while they change: every other thread keeps
// the interrupt off (BlockedHere; on Windows the handler runs on a thread of its own and
// waits for the texts instead). The sending threads set their connections.
namespace send_interrupt {

// With room for `connections` connections to reset at once, slots 0 to connections - 1:
// one per sending thread. Once; a second call changes nothing.
void Install(int connections);
// The texts for standard error and standard output should Ctrl+C come now.
void Prepare(std::string standardError, std::string standardOutput);
// The socket of the connection in `slot` to reset on Ctrl+C; kNoSocket for none,
// set once the connection has ended. Should Ctrl+C come between the socket's close and that,
// its number may be in other use already: the reset then fails on a file, or resets another
// of this process's connections, which ends with it anyway.
void SetConnection(int slot, SocketHandle socket);

// Keeps the interrupt off the calling thread while it lives; threads started meanwhile keep
// it off for good.
class BlockedHere {
  public:
    BlockedHere();
    ~BlockedHere();
    BlockedHere(const BlockedHere&) = delete;
    BlockedHere& operator=(const BlockedHere&) = delete;

  private:
    bool blockedBefore_ = false;
};

}  // namespace send_interrupt
