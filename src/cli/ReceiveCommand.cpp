#include "ReceiveCommand.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include "AddressFilter.h"
#include "ConsoleText.h"
#include "Exception.h"
#include "FailureText.h"
#include "JsonLine.h"
#include "Path.h"
#include "ReceiveScreen.h"
#include "ReceiveTarget.h"
#include "ReceivingServerSetup.h"
#include "ServiceAnnouncement.h"
#include "StopSignals.h"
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
        if (done_ == count_) stop_signals::Wake();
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
    explicit Shared(const ReceiveOptions& options)
        : quiet(options.quiet),
          json(options.json),
          quota(options.count),
          screen(stderr, options.terminal && !options.quiet, options.columns) {
        for (const std::string& network : options.allow) filter.Add(network);
    }

    const bool quiet;
    const bool json;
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
    enum class Result { kReceived, kFailed, kStopped, kRefused, kKept } result = Result::kReceived;
    std::string failure;
};

void Publish(Shared& shared, const Report& report) {
    const bool landed = report.result == Report::Result::kReceived;
    if (!shared.quiet || !landed) {
        // Appended piece by piece: GCC 12 at -O3 misreads "literal" + string as an
        // overlapping copy.
        std::string path;
        if (!report.path.empty()) path.append(" ").append(TerminalText(report.path));
        std::string line;
        switch (report.result) {
            case Report::Result::kReceived:
                line.append("received").append(path).append(": ");
                line.append(std::to_string(report.stored)).append(" bytes");
                break;
            case Report::Result::kFailed:
                line.append("failed").append(path).append(": ").append(
                    TerminalText(report.failure));
                break;
            case Report::Result::kStopped:
                line.append("stopped").append(path);
                break;
            case Report::Result::kRefused:
                line.append("refused ").append(report.peer).append(": not allowed");
                break;
            case Report::Result::kKept:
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

// One connection's report: keeps what the receiver tells for the result line, shows the
// transfer's bar, and publishes the result at the end. Only the connection's own thread
// uses it.
class ConnectionReport : public ReceiveObserver {
  public:
    ConnectionReport(Shared& shared, const ServerConnection& connection)
        : shared_(shared), connection_(connection) {
        report_.peer = connection.PeerAddressText();
    }
    ~ConnectionReport() override {
        if (bar_ >= 0) shared_.screen.End(bar_);
    }
    ConnectionReport(const ConnectionReport&) = delete;
    ConnectionReport& operator=(const ConnectionReport&) = delete;

    void OnNameLineRead(const std::string& fileName, const std::string& targetPath) override {
        report_.name = fileName;
        report_.path = targetPath;
        bar_ = shared_.screen.Begin(fileName);
    }
    void OnSizeRead(std::int32_t size) override {
        report_.announced = size;
        shared_.screen.Announce(bar_, size);
    }
    void OnBytesStored(std::int64_t bytes) override {
        report_.stored = bytes;
        shared_.screen.Progress(bar_, bytes);
    }
    void OnStored(const std::string& path, std::int64_t bytes) override {
        report_.path = path;  // with --existing rename, the numbered name
        report_.stored = bytes;
        EndBar();
        Publish(shared_, report_);
        shared_.quota.Finished(true);
    }
    void OnFailed(const ReceiveFailure& failure) override {
        // Closed before its name line came: the server's report tells these, by address.
        if (connection_.Expired()) return;
        // A transfer cut off by our own stop is not the peer's doing.
        if (connection_.ClosedLocally()) {
            report_.result = Report::Result::kStopped;
            report_.failure = "stopped";
        } else {
            try {
                std::rethrow_exception(failure.error);
            } catch (const FileExistsError& kept) {
                report_.result = Report::Result::kKept;
                report_.failure = FailureText(kept);
            } catch (const std::exception& other) {
                report_.result = Report::Result::kFailed;
                report_.failure = FailureText(other);
            } catch (...) {
                report_.result = Report::Result::kFailed;
                report_.failure = failure.text;
            }
        }
        EndBar();
        Publish(shared_, report_);
        // A connection that brought no name line does not count.
        if (!report_.path.empty()) shared_.quota.Finished(false);
    }

  private:
    void EndBar() {
        if (bar_ >= 0) shared_.screen.End(bar_);
        bar_ = -1;
    }

    Shared& shared_;
    const ServerConnection& connection_;
    Report report_;
    int bar_ = -1;
};

// Before a byte of the peer's is read: one outside --allow reaches neither the folder nor
// the screen, only its refusal line.
std::unique_ptr<ReceiveObserver> Admit(Shared& shared, ServerConnection& connection) {
    if (shared.filter.Allows(connection.PeerAddress())) {
        return std::make_unique<ConnectionReport>(shared, connection);
    }
    Report report;
    report.peer = connection.PeerAddressText();
    report.result = Report::Result::kRefused;
    report.failure = "not allowed";
    Publish(shared, report);
    return nullptr;
}

// The report of the connections the server turns away, on standard error above the bars.
std::shared_ptr<TurnedAwayReport> StartTurnedAwayReport(const std::shared_ptr<Shared>& shared) {
    return std::make_shared<TurnedAwayReport>(
        [shared](const std::string& line) { shared->screen.Line(stderr, line); });
}

}  // namespace

int RunReceive(const ReceiveOptions& options) {
    // Held before any thread starts, so that the stop signals wait for the loop below
    // instead of ending the process mid-file. A wake is the handlers' word that the count is
    // reached.
    stop_signals::Hold();

    // The receiver glues the folder text to the file name.
    std::string folder = options.folder.empty() ? "." : options.folder;
    if (!IsPathSeparator(folder.back())) folder += kPathSeparator;

    const auto shared = std::make_shared<Shared>(options);
    TcpServer server;
    ReceivingServerSetup setup;
    const auto turnedAway = StartTurnedAwayReport(shared);
    setup.port = options.port;
    setup.limits = options.limits;
    setup.onTurnedAway = [turnedAway](std::uint32_t address, TurnedAway why) {
        turnedAway->Note(address, why);
    };
    setup.folder = [folder] { return folder; };
    setup.observe = [shared](ServerConnection& connection) { return Admit(*shared, connection); };
    setup.policy = {options.fsync, options.existing};
    AssembleReceivingServer(server, std::move(setup));

    try {
        server.SetActive(true);
    } catch (const std::exception& failure) {
        WriteConsoleText(stderr, "lanfile-cli: " + TerminalText(FailureText(failure)) + "\n");
        return dynamic_cast<const CouldNotBindSocket*>(&failure) != nullptr ? kPortInUseStatus : 1;
    }
    turnedAway->SetLimits(*server.Limits());
    // What a crash or an older version left in the folder goes now.
    SweepStaleReceiveFiles(folder);
    if (!options.quiet) {
        WriteConsoleText(stderr, "receiving on port " + std::to_string(server.BoundPort()) +
                                     " into " + TerminalText(folder) + "\n");
        std::fflush(stderr);
    }
    // Announced while the server listens, withdrawn before it stops.
    auto announcement = std::make_unique<ServiceAnnouncement>(server.BoundPort());

    int signal = 0;
    for (;;) {
        signal = stop_signals::WaitForStop();
        if (signal != 0 || shared->quota.Reached()) break;
    }
    announcement.reset();
    server.SetActive(false);
    turnedAway->Close();
    shared->screen.Close();
    if (options.count == 0) return 0;
    if (!shared->quota.Reached()) return 128 + signal;
    return shared->quota.AllStored() ? 0 : 1;
}
