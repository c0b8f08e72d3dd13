#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProgressDisplay.h"
#include "Stream.h"
#include "TcpClient.h"
#include "TransferPort.h"

struct SendOptions {
    static constexpr int kDefaultParallel = 4;
    static constexpr int kMaxParallel = 64;

    std::string host;
    int port = kTransferPort;
    bool portGiven = false;  // a peer found by name is otherwise sent to on its own port
    std::vector<std::string> files;
    std::string name = "stdin";  // the name line for standard input, or for every file
    bool nameGiven = false;
    bool recursive = false;
    bool followLinks = false;
    int connectTimeoutMs = TcpClient::kDefaultConnectTimeout;  // the window's bound
    int confirmTimeoutMs = TcpConnection::kDefaultConfirmTimeout;
    int stallTimeoutMs = TcpConnection::kDefaultStallTimeout;
    int parallel = kDefaultParallel;
    bool quiet = false;
    bool json = false;
};

// Opens a file to send; the tests put a file here that changes between reads. It may be
// called on several threads at once.
using FileOpener = std::function<std::unique_ptr<Stream>(const std::string& path)>;

// Sends each source (SendSources.h) over a transfer connection of its own, up to
// options.parallel at once, in the bytes the window sends, but read from disk piece by piece
// as the connection takes them, so that memory stays flat whatever the file's size. Exactly
// the count that the size field announces is sent: a file that has grown sends no more, one
// that has shrunk fails and its connection is reset. After the body each connection waits
// for the receiver's close, which tells whether it kept the file. A failed file does not
// stop the others; files whose names would arrive as one name stop everything before it
// starts.
//
// The display shows each file's bar and result line, in the files' order; with options.json
// each file's result is also one JSON object on `jsonOut`; a summary line ends the run.
// Returns the exit status: 0 when every file was sent, 1 otherwise.
//
// Threads: called on the main thread, which alone uses the display and `jsonOut`; the
// sending threads it starts keep the interrupt off and are joined before it returns.
int RunSend(const SendOptions& options, ProgressDisplay& display, std::FILE* jsonOut,
            const FileOpener& openFile = {});
