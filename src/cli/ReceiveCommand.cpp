#include "ReceiveCommand.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include "AddressFilter.h"
#include "DisplayOperations.h"
#include "Exception.h"
#include "FailureText.h"
#include "FileReceiver.h"
#include "JsonLine.h"
#include "ReceiveScreen.h"
#include "ReceiveTarget.h"
#include "ServiceAnnouncement.h"
#include "TcpServer.h"
#include "TerminalText.h"
#include "TurnedAwayReport.h"

namespace {

// The transfers that --count counts, and whether they landed. Any connection thread.
class Quota {
  public:
    explicit Quota(int count) : count_(count) {}

    // Counts a finished transfer; the one that fills the quota wakes the main thread.
    void Finished(bool stored) {
        const std::lock_guard lock(mutex_);
        if (count_ == 0 || done_ == count_) return;
        ++done_;
        if (!stored) ++failed_;
        if (done_ == count_) ::kill(::getpid(), SIGUSR1);
    }
    bool Reached() {
        const std::lock_guard lock(mutex_);
        return count_ > 0 && done_ == count_;
    }
    bool AllStored() {
        const std::lock_guard lock(mutex_);
        return failed_ == 0;
    }

  private:
    std::mutex mutex_;
    const int count_;
    int done_ = 0;
    int failed_ = 0;
};

// What the handlers of all connections share; they may outlive the server's stop wait.
struct Shared {
    Shared(const ReceiveOptions& options, std::string receiveFolder)
        : folder(std::move(receiveFolder)),
          quiet(options.quiet),
          json(options.json),
          flush(options.fsync),
          existing(options.existing),
          quota(options.count),
          screen(stderr, options.terminal && !options.quiet, options.columns) {
        for (const std::string& network : options.allow) filter.Add(network);
    }

    const std::string folder;
    const bool quiet;
    const bool json;
    const bool flush;
    const ExistingFile existing;
    AddressFilter filter;
    Quota quota;
    ReceiveScreen screen;
};

// One transfer as it is reported.
struct Report {
    std::string peer;
    std::string name;  // the name line's file name; empty before the name line
    std::string path;  // where it is stored, or would have been
    std::int64_t announced = -1;
    std::int64_t stored = 0;
    enum class Result { Received, Failed, Stopped, Refused, Kept } result = Result::Received;
    std::string failure;
};

void Publish(Shared& shared, const Report& report) {
    const bool landed = report.result == Report::Result::Received;
    if (!shared.quiet || !landed) {
        // Appended piece by piece: GCC 12 at -O3 misreads "literal" + string as an
        // overlapping copy.
        std::string path;
        if (!report.path.empty()) path.append(" ").append(TerminalText(report.path));
        std::string line;
        switch (report.result) {
            case Report::Result::Received:
                line.append("received").append(path).append(": ");
                line.append(std::to_string(report.stored)).append(" bytes");
                break;
            case Report::Result::Failed:
                line.append("failed").append(path).append(": ").append(
                    TerminalText(report.failure));
                break;
            case Report::Result::Stopped:
                line.append("stopped").append(path);
                break;
            case Report::Result::Refused:
                line.append("refused ").append(report.peer).append(": not allowed");
                break;
            case Report::Result::Kept:
                line.append("refused").append(path).append(
                    ": a file of that name is there (--existing keep)");
                break;
        }
        shared.screen.Line(shared.json ? stderr : stdout, line);
    }
    if (!shared.json) return;
    JsonLine json;
    json.Add("peer", report.peer);
    if (report.path.empty()) {
        json.AddNull("name").AddNull("path");
    } else {
        json.Add("name", report.name).Add("path", report.path);
    }
    if (report.announced < 0) {
        json.AddNull("size");
    } else {
        json.Add("size", report.announced);
    }
    json.Add("bytes", report.stored).Add("ok", landed);
    if (landed) {
        json.AddNull("error");
    } else {
        json.AddFailure("error", report.failure);
    }
    shared.screen.Line(stdout, json.Text());
}

// One connection's display: keeps what the receiver reports for the result line and
// shows the transfer's bar. Only the connection's own thread uses it.
class ConnectionDisplay : public DisplayOperations {
  public:
    ConnectionDisplay(Shared& shared, Report& report) : shared_(shared), report_(report) {}
    ~ConnectionDisplay() override {
        if (bar_ >= 0) shared_.screen.End(bar_);
    }
    ConnectionDisplay(const ConnectionDisplay&) = delete;
    ConnectionDisplay& operator=(const ConnectionDisplay&) = delete;

    void SetStatusText(const std::string&) override {}
    void SetSizeText(const std::string& text) override {
        report_.announced = std::stoll(text);
        if (bar_ >= 0) shared_.screen.Announce(bar_, report_.announced);
    }
    void SetTargetPathText(const std::string& text) override {
        // Once with the target path; with --existing rename again with the stored one.
        report_.path = text;
        if (bar_ >= 0) return;
        report_.name = text.substr(shared_.folder.size());
        bar_ = shared_.screen.Begin(report_.name);
    }
    std::string GetPeerAddress() override { return {}; }
    std::string GetReceiveFolder() override { return shared_.folder; }

    void Stored(std::int64_t bytes) {
        report_.stored = bytes;
        if (bar_ >= 0) shared_.screen.Progress(bar_, bytes);
    }

  private:
    Shared& shared_;
    Report& report_;
    int bar_ = -1;
};

void Serve(Shared& shared, ServerConnection& connection) {
    Report report;
    report.peer = connection.PeerAddressText();
    if (!shared.filter.Allows(connection.PeerAddress())) {
        // Before a byte is read: nothing of the peer's reaches the folder or the screen.
        connection.CloseConnection();
        report.result = Report::Result::Refused;
        report.failure = "not allowed";
        Publish(shared, report);
        return;
    }
    try {
        ConnectionDisplay display(shared, report);
        ReceiveExtras extras;
        extras.flush = shared.flush;
        extras.existing = shared.existing;
        extras.progress = [&display](std::int64_t stored) { display.Stored(stored); };
        ReceiveFile(connection, display, extras);
    } catch (const std::exception& failure) {
        // Closed before its name line came: the server's report tells these, by address.
        if (connection.Expired()) throw;
        // A transfer cut off by our own stop is not the peer's doing.
        if (connection.ClosedLocally()) {
            report.result = Report::Result::Stopped;
            report.failure = "stopped";
        } else if (dynamic_cast<const FileExistsError*>(&failure) != nullptr) {
            report.result = Report::Result::Kept;
            report.failure = FailureText(failure);
        } else {
            report.result = Report::Result::Failed;
            report.failure = FailureText(failure);
        }
        Publish(shared, report);
        if (!report.path.empty()) shared.quota.Finished(false);
        throw;  // the server ends the connection
    }
    Publish(shared, report);
    shared.quota.Finished(true);
}

// The server's limits from the options, and its report of the connections it turns away,
// on standard error above the bars.
std::shared_ptr<TurnedAwayReport> StartTurnedAwayReport(TcpServer& server,
                                                        const ReceiveOptions& options,
                                                        const std::shared_ptr<Shared>& shared) {
    server.MaxPerAddress = options.maxPerAddress;
    server.LineTimeoutMs = options.lineTimeoutMs;
    server.IdleTimeoutMs = options.idleTimeoutMs;
    auto report = std::make_shared<TurnedAwayReport>(
        [shared](const std::string& line) { shared->screen.Line(stderr, line); });
    server.OnTurnedAway = [report](std::uint32_t address, TurnedAway why) {
        report->Note(address, why);
    };
    return report;
}

}  // namespace

int RunReceive(const ReceiveOptions& options) {
    // Blocked before any thread starts, so that every thread inherits the mask and the stop
    // signals wait for sigwait below instead of ending the process mid-file. SIGUSR1 is the
    // handlers' word that the count is reached.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);  // the terminal or the session is gone
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The receiver glues the folder text to the file name.
    std::string folder = options.folder.empty() ? "." : options.folder;
    if (folder.back() != '/') folder += '/';

    const auto shared = std::make_shared<Shared>(options, folder);
    TcpServer server;
    server.DefaultPort = options.port;
    server.MaxConnections = options.maxConnections;
    server.OnExecute = [shared](PeerThread& thread) { Serve(*shared, *thread.Connection()); };
    const auto turnedAway = StartTurnedAwayReport(server, options, shared);

    try {
        server.SetActive(true);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "lanfile-cli: %s\n", TerminalText(FailureText(failure)).c_str());
        return 1;
    }
    turnedAway->SetLimits({server.ConnectionCap(), server.AddressShare(), server.LineTimeoutMs});
    // What a crash or an older version left in the folder goes now.
    SweepStaleReceiveFiles(folder);
    if (!options.quiet) {
        std::fprintf(stderr, "receiving on port %d into %s\n", server.BoundPort(),
                     TerminalText(folder).c_str());
        std::fflush(stderr);
    }
    // Announced while the server listens, withdrawn before it stops.
    auto announcement = std::make_unique<ServiceAnnouncement>(server.BoundPort());

    int signal = 0;
    for (;;) {
        sigwait(&stopSignals, &signal);  // fails only for an invalid set
        if (signal != SIGUSR1 || shared->quota.Reached()) break;
    }
    announcement.reset();
    server.SetActive(false);
    turnedAway->Close();
    shared->screen.Close();
    if (options.count == 0) return 0;
    if (!shared->quota.Reached()) return 128 + signal;
    return shared->quota.AllStored() ? 0 : 1;
}
