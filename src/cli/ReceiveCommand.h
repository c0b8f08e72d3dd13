#pragma once

#include <cstddef>
#include <string>

#include "TransferPort.h"

struct ReceiveOptions {
    std::string folder = ".";
    int port = kTransferPort;
    bool fsync = false;              // each file's data, then its folder, flushed to disk
    std::size_t maxConnections = 0;  // 0: derived from the system's limits
};

// Listens on the port on every local IPv4 address and stores each incoming file in the
// folder, with the window's rules; prints one line per received or failed file on standard
// output. Runs until SIGINT or SIGTERM, then stops the server (its stop wait included).
// Returns the exit status: 0 after a stop, 1 when the server cannot start.
int RunReceive(const ReceiveOptions& options);
