/*
 * Runs a live receiving server for a test and keeps the failure texts its handler reports. The
 * public constructors delegate to the private one, which wires display, log and server together
 * before activating the server. Failures pass through LoggedReport into the shared FailureLog,
 * from which Failures() copies them.
 */
#include "ReceivingServer.h"

#include <memory>
#include <utility>

#include "WindowTransfers.h"

class ReceivingServer::FailureLog {
  public:
    // Connection threads may add while the test reads, so both methods take the mutex and
    // Entries() hands out a copy.
    void Add(const std::string& text) {
        std::lock_guard lock(mutex_);
        entries_.push_back(text);
    }
    std::vector<std::string> Entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// The window's report, with each failure noted before it goes on to the server.
class ReceivingServer::LoggedReport : public ReceiveStatusReport {
  public:
    LoggedReport(DisplayOperations& display, FailureLog& failures)
        : ReceiveStatusReport(display), failures_(failures) {}
    void OnFailed(const ReceiveFailure& failure) override {
        failures_.Add(failure.text);
        ReceiveStatusReport::OnFailed(failure);
    }

  private:
    FailureLog& failures_;
};

ReceivingServer::ReceivingServer(int terminateWaitTime)
    : ReceivingServer(std::string(), terminateWaitTime) {}

ReceivingServer::ReceivingServer(const std::string& receiveFolder, int terminateWaitTime)
    : ReceivingServer(receiveFolder, terminateWaitTime, nullptr) {}

ReceivingServer::ReceivingServer(std::shared_ptr<ThreadManager> threads)
    : ReceivingServer(std::string(), 5000, std::move(threads)) {}

ReceivingServer::ReceivingServer(const std::string& receiveFolder, int terminateWaitTime,
                                 std::shared_ptr<ThreadManager> threads)
    : display_(std::make_shared<RecordingDisplay>(receiveFolder.empty() ? folder_.Path() + "/"
                                                                        : receiveFolder)),
      failures_(std::make_shared<FailureLog>()),
      server_(std::make_unique<TcpServer>(std::move(threads))) {
    server_->SetTerminateWaitTime(terminateWaitTime);
    ReceivingServerSetup setup = WindowReceivingSetup(display_, 0);
    // The lambda owns shares of the display and the log, so they last as long as the callback even
    // after this object ends; the report itself holds only references.
    setup.observe = [display = display_, failures = failures_](ServerConnection&) {
        return std::make_unique<LoggedReport>(*display, *failures);
    };
    AssembleReceivingServer(*server_, std::move(setup));
    server_->SetActive(true);
}

// Stops the server first, while the folder it stores into still exists.
ReceivingServer::~ReceivingServer() { server_.reset(); }

std::vector<std::string> ReceivingServer::Failures() const { return failures_->Entries(); }

void ReceiveAsTheWindow(TcpConnection& connection, DisplayOperations& display,
                        const ReceivePolicy& policy) {
    // The folder text is fetched when ReceiveFile asks for it, not here.
    ReceiveStatusReport report(display);
    ReceiveFile(
        connection, [&display] { return ReceiveFolderText(display.GetReceiveFolder()); }, report,
        policy);
}
