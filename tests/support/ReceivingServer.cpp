#include "ReceivingServer.h"

#include <exception>

#include "FileReceiver.h"

class ReceivingServer::FailureLog {
  public:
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

ReceivingServer::ReceivingServer(int terminateWaitTime)
    : ReceivingServer(std::string(), terminateWaitTime) {}

ReceivingServer::ReceivingServer(const std::string& receiveFolder, int terminateWaitTime)
    : display_(std::make_shared<RecordingDisplay>(receiveFolder.empty() ? folder_.Path() + "/"
                                                                        : receiveFolder)),
      failures_(std::make_shared<FailureLog>()),
      server_(std::make_unique<TcpServer>()) {
    server_->DefaultPort = 0;
    server_->TerminateWaitTime = terminateWaitTime;
    server_->OnExecute = [display = display_, failures = failures_](PeerThread& thread) {
        try {
            ReceiveFile(*thread.Connection(), *display);
        } catch (const std::exception& e) {
            failures->Add(e.what());
            throw;
        }
    };
    server_->SetActive(true);
}

ReceivingServer::~ReceivingServer() { server_.reset(); }

std::vector<std::string> ReceivingServer::Failures() const { return failures_->Entries(); }
