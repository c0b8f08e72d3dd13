#pragma once

#include <string>
#include <vector>

#include "ProgressDisplay.h"
#include "TransferPort.h"

struct SendOptions {
    std::string host;
    int port = kTransferPort;
    bool portGiven = false;  // a peer found by name is otherwise sent to on its own port
    std::vector<std::string> files;
};

// Sends each file over a transfer connection of its own, one after the other, in the bytes
// the window sends, but read from disk piece by piece as the connection takes them, so that
// memory stays flat whatever the file's size. A failed file does not stop the others.
// Returns the exit status: 0 when every file was sent, 1 otherwise.
int RunSend(const SendOptions& options, ProgressDisplay& display);
