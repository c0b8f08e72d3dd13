#include "SendCommand.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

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
#include "SocketErrorText.h"
#include "Stream.h"
#include "TcpClient.h"
#include "TerminalText.h"
#include "WireFormat.h"

namespace {

using Clock = std::chrono::steady_clock;

// The receiver's close said that it did not keep the file, or did not come in time.
class NotKept : public Exception {
  public:
    explicit NotKept(const std::string& why)
        : Exception("the receiver did not keep it (" + why + ")") {}
};

// The close after a whole body, which hears whether the receiver kept the file.
void CloseAndConfirm(TcpClient& client) {
    try {
        client.CloseConnection();
    } catch (const SocketError& failure) {
        const std::string description = SocketErrorDescription(failure.LastError());
        throw NotKept(description.empty() ? failure.SystemText() : description);
    } catch (const NoConfirmation& failure) {
        throw NotKept("no confirmation within " + NoConfirmation::SecondsText(failure.TimeoutMs()) +
                      " s");
    }
}

// Resets the connection on every path that does not close it after a whole body, so that
// the peer cannot take a part for the whole; Ctrl+C resets it meanwhile, the close's wait
// included.
class ConnectionGuard {
  public:
    ConnectionGuard(TcpClient& client, int slot) : client_(client), slot_(slot) {
        send_interrupt::SetConnection(slot_, client_.Handle());
    }
    ~ConnectionGuard() {
        send_interrupt::SetConnection(slot_, -1);
        client_.AbortConnection();
    }
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  private:
    TcpClient& client_;
    int slot_;
};

// The name the receiver gets: the file's own name, not where it lies here (a full path
// tells the receiver nothing it needs, and every receiver keeps the last part only), or its
// path below the folder it was found under.
std::string NameLineFor(const SendSource& source, const SendOptions& options) {
    if (options.nameGiven || source.kind == SendSource::Kind::kStandardInput) return options.name;
    if (!source.below.empty()) return source.below;
    return std::filesystem::path(source.path).filename().string();
}

// The clock starts once the name line has gone and the size is fixed, and the bar can begin.
class BodyStart : public SendObserver {
  public:
    BodyStart(std::atomic<std::int64_t>& announced, Clock::time_point& start)
        : announced_(announced), start_(start) {}
    void OnRead(std::int64_t bytes) override {
        start_ = Clock::now();
        announced_ = bytes;
    }

  private:
    std::atomic<std::int64_t>& announced_;
    Clock::time_point& start_;
};

bool Sendable(const SendSource& source) {
    return source.kind != SendSource::Kind::kFailed && source.kind != SendSource::Kind::kSkipped;
}

// One source on its way. The sending thread owns the results until it sets `finished` under
// the pool's lock; the main thread reads them afterwards, and the progress at any time.
struct Transfer {
    const SendSource* source = nullptr;
    std::string nameLine;  // UTF-8, as given to the encoder
    std::int64_t bytes = 0;
    double seconds = 0;
    std::string failure;  // empty when sent
    bool confirmed = false;
    bool finished = false;
    std::atomic<bool> started{false};
    std::atomic<std::int64_t> announced{-1};  // set when the body starts to leave
    std::atomic<std::int64_t> done{0};
};

// Sends the transfers in their order on up to `threads` threads, each over connections of
// its own; the main thread waits for them in the same order.
class Pool {
  public:
    using Work = std::function<void(Transfer&, int slot)>;

    Pool(std::vector<Transfer>& transfers, int threads, Work work)
        : transfers_(transfers), work_(std::move(work)) {
        // The threads inherit the mask: SIGINT is the main thread's alone.
        const send_interrupt::BlockedHere blocked;
        for (int slot = 0; slot < threads; ++slot)
            threads_.emplace_back([this, slot] { Run(slot); });
    }
    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            next_ = transfers_.size();
        }
        for (std::thread& thread : threads_) thread.join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Waits until the transfer has finished, another one has, or `wait` has passed; true
    // when it has finished.
    bool WaitFor(const Transfer& transfer, Clock::duration wait) {
        std::unique_lock lock(mutex_);
        if (!transfer.finished) changed_.wait_for(lock, wait);
        return transfer.finished;
    }
    // Calls look(finished) for each transfer from `from` on that has started, in their order,
    // while none can finish.
    template <typename Look>
    void Started(std::size_t from, const Look& look) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = from; i < transfers_.size() && transfers_[i].started; ++i) {
            look(transfers_[i], transfers_[i].finished);
        }
    }

  private:
    void Changed() { changed_.notify_all(); }

    void Run(int slot) {
        for (;;) {
            Transfer* transfer = nullptr;
            {
                std::lock_guard lock(mutex_);
                if (next_ >= transfers_.size()) return;
                transfer = &transfers_[next_++];
            }
            transfer->started = true;
            work_(*transfer, slot);
            {
                std::lock_guard lock(mutex_);
                transfer->finished = true;
            }
            Changed();
        }
    }

    std::vector<Transfer>& transfers_;
    Work work_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;
    std::vector<std::thread> threads_;
};

class Sender {
  public:
    Sender(const SendOptions& options, const FileOpener& openFile)
        : options_(options), openFile_(openFile) {}

    // On a sending thread: the transfer from start to end, its failure caught.
    void operator()(Transfer& transfer, int slot) const {
        auto start = Clock::now();
        try {
            if (Sendable(*transfer.source)) Send(transfer, slot, start);
            if (transfer.source->kind == SendSource::Kind::kFailed) {
                throw Exception(transfer.source->why);
            }
        } catch (const std::exception& failure) {
            transfer.failure = FailureText(failure);
        }
        transfer.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }

  private:
    void Send(Transfer& transfer, int slot, Clock::time_point& start) const {
        const SendSource& source = *transfer.source;
        std::unique_ptr<Stream> body;
        if (source.kind == SendSource::Kind::kFile) {
            // The file is opened before connecting, unlike in the window, whose dialog only
            // offers files that exist: a file that cannot be read costs the peer nothing.
            body = openFile_
                       ? openFile_(source.path)
                       : std::make_unique<FileStream>(source.path, kOpenRead | kShareExclusive);
        } else if (source.kind == SendSource::Kind::kStandardInput) {
            body = SpoolToTemporaryFile(STDIN_FILENO, "standard input");
        } else {
            body = SpoolStream(source.path);
        }
        const std::int64_t announced = body->Size();
        if (announced > kMaxByteCount) throw StreamTooLarge();
        AnnouncedStream counted(*body, announced,
                                [&transfer](std::int64_t done) { transfer.done = done; });

        TcpClient client;
        client.Host = options_.host;
        client.Port = options_.port;
        client.ConnectTimeout = options_.connectTimeoutMs;
        client.SetConfirmTimeout(options_.confirmTimeoutMs);
        client.SetStallTimeout(options_.stallTimeoutMs);
        client.OpenConnection();
        ConnectionGuard connection(client, slot);
        BodyStart bodyStart(transfer.announced, start);
        WriteTransfer(
            client, transfer.nameLine, [&counted]() -> Stream& { return counted; }, bodyStart);
        transfer.bytes = transfer.done;
        CloseAndConfirm(client);
        transfer.confirmed = client.Confirmed();
    }

    static std::unique_ptr<Stream> SpoolStream(const std::string& path) {
        const FileDescriptor fifo(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fifo.IsOpen()) throw FileOpenError(path);
        return SpoolToTemporaryFile(fifo.Get(), path);
    }

    const SendOptions& options_;
    const FileOpener& openFile_;
};

std::string Files(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

// A transfer's object: a finished one's result, or, for one still on its way, `failure` with
// what it has sent so far, which is all that another thread may read of it then.
std::string JsonResult(const Transfer& transfer, bool finished, const std::string& failure) {
    const bool sent = finished && failure.empty();
    JsonLine line;
    line.Add("path", transfer.source->path)
        .Add("name", transfer.nameLine)
        .Add("bytes", sent ? transfer.bytes : transfer.done.load())
        .Add("seconds", finished ? transfer.seconds : 0.0)
        .Add("ok", sent)
        .Add("confirmed", sent && transfer.confirmed);
    if (sent) {
        line.AddNull("error");
    } else {
        line.AddFailure("error", failure);
    }
    return line.Text() + "\n";
}

// Files that would arrive under one name, as the receiver keeps only the name line's last
// part: each such group as its refusal.
std::vector<std::string> NameCollisions(const std::vector<Transfer>& transfers) {
    std::map<std::string, std::vector<const Transfer*>> arriving;
    std::vector<std::string> order;
    for (const Transfer& transfer : transfers) {
        if (!Sendable(*transfer.source)) continue;
        // What travels, as the receiver cuts it: the encoding can make two names one.
        const std::string name = DecodeNameLine(FileNamePart(EncodeNameLine(transfer.nameLine)));
        auto& group = arriving[name];
        if (group.empty()) order.push_back(name);
        group.push_back(&transfer);
    }
    std::vector<std::string> refusals;
    for (const std::string& name : order) {
        const auto& group = arriving[name];
        if (group.size() < 2) continue;
        std::string paths;
        for (const Transfer* transfer : group) {
            paths += (paths.empty() ? "" : ", ") + transfer->source->path;
        }
        refusals.push_back(paths + (group.size() == 2 ? ": both arrive as " : ": all arrive as ") +
                           name + "; send them separately or rename one");
    }
    return refusals;
}

// A send to a name says where the name led before it connects: anyone can announce a name,
// and a host name may point elsewhere than its user thinks. The address found is used for
// every file; a name the lookup cannot find is left to each file's connect, which fails
// with the lookup's text.
void ResolveOnce(const std::string& name, SendOptions& options, ProgressDisplay& display) {
    in_addr address{};
    if (::inet_pton(AF_INET, name.c_str(), &address) == 1) return;
    if (::inet_pton(AF_INET, options.host.c_str(), &address) != 1) {
        try {
            address.s_addr = ResolveHost(options.host);
        } catch (const SocketError&) {
            return;
        }
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    options.host = text;
    if (!options.quiet) display.Note("sending to " + options.host + " (" + name + ")");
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

    const std::vector<SendSource> sources =
        ExpandSendArguments(options.files, options.recursive, options.followLinks);
    std::vector<Transfer> transfers(sources.size());
    std::size_t reported = 0;  // the sources that end in a result line: all but the skipped
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        transfers[i].source = &sources[i];
        transfers[i].nameLine = NameLineFor(sources[i], options);
        if (sources[i].kind == SendSource::Kind::kSkipped) {
            ++skipped;
        } else {
            ++reported;
        }
    }
    const std::vector<std::string> collisions = NameCollisions(transfers);
    if (!collisions.empty()) {
        for (const std::string& refusal : collisions) display.Note("lanfile-cli: " + refusal);
        return 1;
    }
    ResolveOnce(given.host, options, display);

    const auto start = Clock::now();
    std::size_t sent = 0;
    std::int64_t bytes = 0;
    bool allConfirmed = true;
    const std::string clearBar = display.Terminal() ? "\r\033[K" : "";
    const Sender sender(options, openFile);
    const auto threads = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(std::clamp(options.parallel, 1, SendOptions::kMaxParallel)),
        std::max<std::size_t>(reported, 1)));
    Pool pool(transfers, threads, std::cref(sender));

    // What Ctrl+C would leave now: the lines of every transfer begun and not yet shown,
    // those in flight as not sent.
    auto prepareInterrupt = [&](std::size_t from) {
        std::string err = clearBar;
        std::string out;
        std::size_t sentBy = sent;
        pool.Started(from, [&](const Transfer& transfer, bool finished) {
            if (transfer.source->kind == SendSource::Kind::kSkipped) return;
            const std::string failure = finished ? transfer.failure : "interrupted";
            if (!failure.empty()) {
                err += FailedLine(transfer.source->path, failure) + "\n";
            } else {
                ++sentBy;
                if (!options.quiet) {
                    err += SentLine(transfer.source->path, transfer.bytes, transfer.seconds,
                                    transfer.confirmed) +
                           "\n";
                }
            }
            if (options.json) out += JsonResult(transfer, finished, failure);
        });
        if (!options.quiet && reported >= 2) {
            err += "interrupted: " + std::to_string(sentBy) + " of " + Files(reported) + " sent\n";
        }
        send_interrupt::Prepare(err, out);
    };

    for (std::size_t i = 0; i < transfers.size(); ++i) {
        Transfer& transfer = transfers[i];
        const SendSource& source = *transfer.source;
        if (source.kind == SendSource::Kind::kSkipped) {
            if (!options.quiet) display.Note("skipped " + source.path + ": " + source.why);
            continue;
        }
        display.NextFile(source.path);
        bool begun = false;
        prepareInterrupt(i);
        for (;;) {
            const bool finished = pool.WaitFor(
                transfer, std::chrono::milliseconds(1000 / ProgressDisplay::kRedrawsPerSecond));
            // Before the screen shows more, the texts cover every transfer begun by now.
            prepareInterrupt(i);
            if (!begun && transfer.announced >= 0) {
                display.Begin(transfer.announced);
                begun = true;
            }
            if (begun) display.Update(transfer.done);
            if (finished) break;
        }
        if (transfer.failure.empty()) {
            display.Sent(transfer.bytes, transfer.seconds, transfer.confirmed);
            ++sent;
            bytes += transfer.bytes;
            allConfirmed = allConfirmed && transfer.confirmed;
        } else {
            display.Failed(transfer.failure);
        }
        if (options.json) {
            std::fputs(JsonResult(transfer, true, transfer.failure).c_str(), jsonOut);
            std::fflush(jsonOut);
        }
    }
    send_interrupt::Prepare(clearBar, "");

    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!options.quiet) {
        std::string summary = sent == reported
                                  ? Files(sent) + " sent"
                                  : std::to_string(sent) + " of " + Files(reported) + " sent, " +
                                        std::to_string(reported - sent) + " not sent";
        if (sent > 0 && !allConfirmed) summary += ", not confirmed";
        if (skipped > 0) summary += ", " + std::to_string(skipped) + " skipped";
        summary += ": " + std::to_string(bytes) + " bytes in " + FormatSeconds(seconds);
        display.Note(summary);
    }
    return sent == reported ? 0 : 1;
}
