#include "SendCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>

#include "AnnouncedStream.h"
#include "Exception.h"
#include "FailureText.h"
#include "FileDescriptor.h"
#include "InputSpool.h"
#include "JsonLine.h"
#include "PeerLookup.h"
#include "SendInterrupt.h"
#include "SendObserver.h"
#include "SendSources.h"
#include "Stream.h"
#include "TcpClient.h"
#include "TerminalText.h"
#include "WireFormat.h"

namespace {

using Clock = std::chrono::steady_clock;

// Closes the connection on every path: in order after a whole body, with a reset after a
// failure, so that the peer cannot take a part for the whole.
class ConnectionGuard {
  public:
    explicit ConnectionGuard(TcpClient& client) : client_(client) {
        send_interrupt::SetConnection(client_.Handle());
    }
    ~ConnectionGuard() {
        send_interrupt::SetConnection(-1);
        if (done_) {
            client_.CloseConnection();
        } else {
            client_.AbortConnection();
        }
    }
    void Done() { done_ = true; }
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  private:
    TcpClient& client_;
    bool done_ = false;
};

// The window names a file by the full path its dialog returns; a path typed on the command
// line is made full the same way. The receiver keeps only the last component.
std::string NameLinePath(const std::string& path) {
    std::error_code error;
    const auto full = std::filesystem::absolute(path, error);
    return (error ? std::filesystem::path(path) : full).lexically_normal().string();
}

std::string NameLineFor(const SendSource& source, const SendOptions& options) {
    if (source.kind == SendSource::Kind::StandardInput) return options.name;
    return NameLinePath(source.path);
}

// The bar begins and the clock starts once the name line has gone and the size is fixed.
class BarStart : public SendObserver {
  public:
    BarStart(ProgressDisplay& display, Clock::time_point& start)
        : display_(display), start_(start) {}
    void OnRead(std::int64_t bytes) override {
        display_.Begin(bytes);
        start_ = Clock::now();
    }

  private:
    ProgressDisplay& display_;
    Clock::time_point& start_;
};

struct Outcome {
    std::string nameLine;  // UTF-8, as given to the encoder
    std::int64_t bytes = 0;
    double seconds = 0;
    std::string failure;  // empty when sent
};

class Sender {
  public:
    Sender(const SendOptions& options, ProgressDisplay& display, const FileOpener& openFile)
        : options_(options), display_(display), openFile_(openFile) {}

    void Send(const SendSource& source, Outcome& outcome) {
        if (source.kind == SendSource::Kind::Failed) throw Exception(source.failure);
        std::unique_ptr<Stream> body;
        if (source.kind == SendSource::Kind::File) {
            // The file is opened before connecting, unlike in the window, whose dialog only
            // offers files that exist: a file that cannot be read costs the peer nothing.
            body = openFile_
                       ? openFile_(source.path)
                       : std::make_unique<FileStream>(source.path, kOpenRead | kShareExclusive);
        } else if (source.kind == SendSource::Kind::StandardInput) {
            body = SpoolToTemporaryFile(STDIN_FILENO, "standard input");
        } else {
            body = SpoolStream(source.path);
        }
        const std::int64_t announced = body->Size();
        if (announced > kMaxByteCount) throw StreamTooLarge();
        AnnouncedStream counted(*body, announced, [this, &outcome](std::int64_t done) {
            outcome.bytes = done;
            display_.Update(done);
        });

        TcpClient client;
        client.Host = options_.host;
        client.Port = options_.port;
        client.ConnectTimeout = options_.connectTimeoutMs;
        client.OpenConnection();
        ConnectionGuard connection(client);
        BarStart barStart(display_, start_);
        WriteTransfer(
            client, outcome.nameLine, [&counted]() -> Stream& { return counted; }, barStart);
        connection.Done();
    }

    double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
    void ResetClock() { start_ = Clock::now(); }

  private:
    static std::unique_ptr<Stream> SpoolStream(const std::string& path) {
        const FileDescriptor fifo(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fifo.IsOpen()) throw FileOpenError(path);
        return SpoolToTemporaryFile(fifo.Get(), path);
    }

    const SendOptions& options_;
    ProgressDisplay& display_;
    const FileOpener& openFile_;
    Clock::time_point start_ = Clock::now();
};

std::string Files(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

std::string JsonResult(const SendSource& source, const Outcome& outcome) {
    JsonLine line;
    line.Add("path", source.path)
        .Add("name", outcome.nameLine)
        .Add("bytes", outcome.bytes)
        .Add("seconds", outcome.seconds)
        .Add("ok", outcome.failure.empty());
    if (outcome.failure.empty()) {
        line.AddNull("error");
    } else {
        line.AddFailure("error", outcome.failure);
    }
    return line.Text() + "\n";
}

}  // namespace

int RunSend(const SendOptions& given, ProgressDisplay& display, std::FILE* jsonOut,
            const FileOpener& openFile) {
    // A name that is no address may be a peer's instance name.
    SendOptions options = given;
    SendTarget target;
    std::string why;
    if (!ResolvePeerName(given.host, given.port, given.portGiven, &target, &why)) {
        display.Note("lanfile-cli: " + why);
        return 1;
    }
    options.host = target.host;
    options.port = target.port;

    const std::vector<SendSource> sources = ExpandSendArguments(options.files, options.recursive);
    Sender sender(options, display, openFile);
    const auto start = Clock::now();
    std::size_t sent = 0;
    std::int64_t bytes = 0;
    const std::string clearBar = display.Terminal() ? "\r\033[K" : "";
    for (const SendSource& source : sources) {
        const std::string interrupted = options.quiet || sources.size() < 2
                                            ? std::string()
                                            : "interrupted: " + std::to_string(sent) + " of " +
                                                  Files(sources.size()) + " sent\n";
        Outcome outcome;
        outcome.nameLine = NameLineFor(source, options);
        Outcome cutOff = outcome;
        cutOff.failure = "interrupted";
        send_interrupt::Prepare(
            clearBar + "failed " + TerminalText(source.path) + ": interrupted\n" + interrupted,
            options.json ? JsonResult(source, cutOff) : "");
        display.NextFile(source.path);
        sender.ResetClock();
        try {
            sender.Send(source, outcome);
            outcome.seconds = sender.Seconds();
            display.Sent();
            ++sent;
            bytes += outcome.bytes;
        } catch (const std::exception& failure) {
            outcome.seconds = sender.Seconds();
            outcome.failure = FailureText(failure);
            display.Failed(outcome.failure);
        }
        if (options.json) {
            std::fputs(JsonResult(source, outcome).c_str(), jsonOut);
            std::fflush(jsonOut);
        }
    }
    send_interrupt::Prepare(clearBar, "");

    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!options.quiet) {
        std::string summary = sent == sources.size()
                                  ? Files(sent) + " sent"
                                  : std::to_string(sent) + " of " + Files(sources.size()) +
                                        " sent, " + std::to_string(sources.size() - sent) +
                                        " not sent";
        summary += ": " + std::to_string(bytes) + " bytes in " + FormatSeconds(seconds);
        display.Note(summary);
    }
    return sent == sources.size() ? 0 : 1;
}
