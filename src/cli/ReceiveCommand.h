#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "FileReceiver.h"
#include "ServerLimits.h"
#include "TransferPort.h"

struct ReceiveOptions {
    std::string folder = ".";
    int port = kTransferPort;
    int count = 0;                   // transfers to take before exiting; 0: until a signal
    std::vector<std::string> allow;  // ADDRESS[/PREFIX]; empty: every peer
    ExistingFile existing = ExistingFile::kReplace;
    bool quiet = false;
    bool json = false;
    bool terminal = false;  // standard error is a terminal: bars there
    int columns = 80;
    bool fsync = false;  // each file's data, then its folder, flushed to disk
    ServerLimits limits;
};

// Listens on the port on every local IPv4 address and stores each incoming file in the
// folder, with the window's rules. Reports one line per transfer (received, failed,
// stopped, refused) on standard output, or with --json one JSON object per transfer there
// and the lines on standard error; -q keeps only the lines of transfers that did not land.
// A transfer counts for --count once its name line has come. Connections that the server
// turns away, or closes before their name line, are told on standard error, one line per
// address per minute.
//
// Runs until SIGINT, SIGTERM or SIGHUP or until `count` transfers are done, then stops the
// server
// (its stop wait included); transfers that the stop cuts off are reported as stopped.
// Returns the exit status: without a count 0 after a stop; with one, 0 when every counted
// transfer was stored, 1 when one failed, 128 + N when signal N came first; kPortInUseStatus
// when another program listens on the port, 1 when the server cannot start otherwise.
int RunReceive(const ReceiveOptions& options);

// The port is another program's (the window's, say): a service manager that restarts the
// receiver on failure is told not to, since a restart would only fail again.
inline constexpr int kPortInUseStatus = 3;
