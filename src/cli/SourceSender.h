#pragma once

#include <chrono>

#include "SendCommand.h"
#include "SendTransfer.h"

// One transfer of a send from start to end: opens or spools its source, sends it over a
// connection of its own (SendOneFile) and keeps the result in the transfer, its failure text
// included. A file is opened before connecting, unlike in the window, whose dialog only
// offers files that exist: a file that cannot be read costs the peer nothing. Exactly the
// count that the size field announces is sent: a file that has grown sends no more, one that
// has shrunk fails and its connection is reset. The close after the body hears whether the
// receiver kept the file; a receiver that did not fails it as not kept.
//
// Threads: called on the pool's threads, several at once, each with its own slot for the
// interrupt's reset (SendInterrupt.h); the options and the opener are only read.
class SourceSender {
  public:
    SourceSender(const SendOptions& options, const FileOpener& openFile)
        : options_(options), openFile_(openFile) {}

    void operator()(SendTransfer& transfer, int slot) const;

  private:
    // `start` becomes the time the body starts to leave.
    void Send(SendTransfer& transfer, int slot, std::chrono::steady_clock::time_point& start) const;

    const SendOptions& options_;
    const FileOpener& openFile_;
};
