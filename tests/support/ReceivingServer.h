#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FileReceiver.h"
#include "RecordingDisplay.h"
#include "TcpServer.h"
#include "TestSupport.h"

// One receive on the calling thread, as the window's receiving server runs each connection:
// into the receive folder field's text, reported by the window's status report. A failure
// leaves as an exception.
void ReceiveAsTheWindow(TcpConnection& connection, DisplayOperations& display,
                        const ReceivePolicy& policy = {});

// The receiving server with the file receiver as its handler, on a port the system picks,
// reporting to a recording display. The handler's failures are noted before they go on to
// the server. Destroying it stops the server, which closes every connection, also when an
// assertion failed; a connection thread that outlives the stop still reports to the shared
// display.
class ReceivingServer {
  public:
    // Stores into a fresh folder of its own, Folder().
    explicit ReceivingServer(int terminateWaitTime = 5000);
    // Stores into the receive folder text (a folder path ending in "/").
    explicit ReceivingServer(const std::string& receiveFolder, int terminateWaitTime = 5000);
    // Into a fresh folder, its connections on the threads of the given manager.
    explicit ReceivingServer(std::shared_ptr<ThreadManager> threads);
    ~ReceivingServer();
    ReceivingServer(const ReceivingServer&) = delete;
    ReceivingServer& operator=(const ReceivingServer&) = delete;

    TcpServer& Server() { return *server_; }
    int Port() const { return server_->BoundPort(); }
    RecordingDisplay& Display() { return *display_; }
    const TempDir& Folder() const { return folder_; }
    // The failure texts of the handler so far.
    std::vector<std::string> Failures() const;

  private:
    ReceivingServer(const std::string& receiveFolder, int terminateWaitTime,
                    std::shared_ptr<ThreadManager> threads);

    class FailureLog;
    class LoggedReport;

    TempDir folder_;
    std::shared_ptr<RecordingDisplay> display_;
    std::shared_ptr<FailureLog> failures_;
    std::unique_ptr<TcpServer> server_;
};
