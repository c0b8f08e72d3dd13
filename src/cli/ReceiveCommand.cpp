#include "ReceiveCommand.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include "DisplayOperations.h"
#include "FileReceiver.h"
#include "ReceiveTarget.h"
#include "ServiceAnnouncement.h"
#include "TIdTCPServer.h"
#include "TerminalText.h"

namespace {

// Result lines from connection threads: each line is written whole under the lock. A
// connection thread may outlive the server's stop wait, so the handler shares the log rather
// than borrowing it, and a closed log prints nothing more.
class ReceiveLog {
  public:
    explicit ReceiveLog(std::FILE* out) : out_(out) {}

    void Line(const std::string& text) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;
        std::fprintf(out_, "%s\n", text.c_str());
        std::fflush(out_);
    }

    void Close() {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }

  private:
    std::mutex mutex_;
    std::FILE* out_;
    bool closed_ = false;
};

// One connection's display: keeps what the receiver reports for the result line. Only the
// connection's own thread uses it.
class ConnectionDisplay : public DisplayOperations {
  public:
    explicit ConnectionDisplay(std::string folder) : folder_(std::move(folder)) {}

    void SetStatusText(const std::string&) override {}
    void SetSizeText(const std::string& text) override { size_ = text; }
    void SetTargetPathText(const std::string& text) override { target_ = text; }
    std::string GetPeerAddress() override { return {}; }
    std::string GetReceiveFolder() override { return folder_; }

    const std::string& Size() const { return size_; }
    const std::string& Target() const { return target_; }

  private:
    const std::string folder_;
    std::string size_;
    std::string target_;
};

std::string ReceivedLine(const ConnectionDisplay& display) {
    return "received " + TerminalText(display.Target()) + ": " + TerminalText(display.Size()) +
           " bytes";
}

std::string FailedLine(const ConnectionDisplay& display, const char* text) {
    std::string line = "failed";
    if (!display.Target().empty()) line.append(" ").append(TerminalText(display.Target()));
    return line + ": " + TerminalText(text);
}

}  // namespace

int RunReceive(const ReceiveOptions& options) {
    // Blocked before any thread starts, so that every thread inherits the mask and the stop
    // signals wait for sigwait below instead of ending the process mid-file.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The receiver glues the folder text to the file name.
    std::string folder = options.folder.empty() ? "." : options.folder;
    if (folder.back() != '/') folder += '/';

    const auto log = std::make_shared<ReceiveLog>(stdout);
    TIdTCPServer server;
    server.DefaultPort = options.port;
    server.MaxConnections = options.maxConnections;
    server.OnExecute = [log, folder, flush = options.fsync](TIdPeerThread& thread) {
        ConnectionDisplay display(folder);
        try {
            ReceiveFile(*thread.Connection(), display, flush);
        } catch (const std::exception& failure) {
            log->Line(FailedLine(display, failure.what()));
            throw;  // the server ends the connection
        }
        log->Line(ReceivedLine(display));
    };

    try {
        server.SetActive(true);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "lanfile-cli: %s\n", TerminalText(failure.what()).c_str());
        return 1;
    }
    // What a crash or an older version left in the folder goes now.
    SweepStaleReceiveFiles(folder);
    std::fprintf(stderr, "receiving on port %d into %s\n", server.BoundPort(),
                 TerminalText(folder).c_str());
    std::fflush(stderr);
    // Announced while the server listens, withdrawn before it stops.
    auto announcement = std::make_unique<ServiceAnnouncement>(server.BoundPort());

    int signal = 0;
    sigwait(&stopSignals, &signal);  // fails only for an invalid set
    announcement.reset();
    server.SetActive(false);
    log->Close();
    return 0;
}
