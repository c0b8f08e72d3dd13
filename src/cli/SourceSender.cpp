#include "SourceSender.h"

#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#include "AnnouncedStream.h"
#include "Exception.h"
#include "FailureText.h"
#include "InputSpool.h"
#include "SendInterrupt.h"
#include "SendOneFile.h"
#include "SocketErrorText.h"
#include "Stream.h"
#include "TcpClient.h"
#include "WireFormat.h"

namespace {

using Clock = std::chrono::steady_clock;

// The receiver's close said that it did not keep the file.
class NotKept : public Exception {
  public:
    explicit NotKept(const std::string& why)
        : Exception("the receiver did not keep it (" + why + ")") {}
};

// The receiver's close did not come in time: whether it kept the file is not known.
class NotConfirmed : public Exception {
  public:
    explicit NotConfirmed(int timeoutMs)
        : Exception("the receiver did not confirm the file within " +
                    NoConfirmation::SecondsText(timeoutMs) + " s") {}
};

// What the send's steps tell the transfer: the connection for the interrupt to reset, the
// clock's start once the name line has gone and the size is fixed (the bar can begin
// then), and whether the body has gone, after which only the close can fail.
class TransferWatch : public SendObserver {
  public:
    TransferWatch(const TcpClient& client, int slot, SendTransfer& transfer,
                  Clock::time_point& start)
        : client_(client), slot_(slot), transfer_(transfer), start_(start) {}
    // The connection is nothing for the interrupt to reset once it has ended, on every path.
    ~TransferWatch() override { send_interrupt::SetConnection(slot_, kNoSocket); }
    TransferWatch(const TransferWatch&) = delete;
    TransferWatch& operator=(const TransferWatch&) = delete;

    void OnConnected() override { send_interrupt::SetConnection(slot_, client_.Handle()); }
    void OnRead(std::int64_t bytes) override {
        start_ = Clock::now();
        transfer_.announced = bytes;
    }
    void OnBodySent(std::int64_t /*bytes*/) override { bodySent = true; }

    bool bodySent = false;

  private:
    const TcpClient& client_;
    int slot_;
    SendTransfer& transfer_;
    Clock::time_point& start_;
};

// The close's failure as the receiver's word that it did not keep the file.
NotKept NotKeptBy(const SocketError& failure) {
    const std::string description = SocketErrorDescription(failure.LastError());
    return NotKept(description.empty() ? failure.SystemText() : description);
}

}  // namespace

void SourceSender::operator()(SendTransfer& transfer, int slot) const {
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

void SourceSender::Send(SendTransfer& transfer, int slot, Clock::time_point& start) const {
    const SendSource& source = *transfer.source;
    std::unique_ptr<Stream> body;
    if (source.kind == SendSource::Kind::kFile) {
        body = openFile_ ? openFile_(source.path)
                         : std::make_unique<FileStream>(source.path, kOpenRead | kShareExclusive);
    } else if (source.kind == SendSource::Kind::kStandardInput) {
        body = SpoolStandardInput(kMaxByteCount);
    } else {
        body = SpoolNamedPipe(source.path, kMaxByteCount);
    }
    // A spool that ran past the limit holds nothing to send.
    if (!body) throw StreamTooLarge();
    const std::int64_t announced = body->Size();
    if (announced > kMaxByteCount) throw StreamTooLarge();
    std::unique_ptr<Stream> counted = std::make_unique<AnnouncedStream>(
        std::move(body), announced, [&transfer](std::int64_t done) { transfer.done = done; });

    TcpClient client;
    client.Host = options_.host;
    client.Port = options_.port;
    client.ConnectTimeout = options_.connectTimeoutMs;
    client.SetConfirmTimeout(options_.confirmTimeoutMs);
    client.SetStallTimeout(options_.stallTimeoutMs);
    TransferWatch watch(client, slot, transfer, start);
    try {
        SendOneFile(
            client, transfer.nameLine, [&counted] { return std::move(counted); }, watch);
    } catch (const SocketError& failure) {
        if (watch.bodySent) throw NotKeptBy(failure);
        throw;
    } catch (const NoConfirmation& failure) {
        throw NotConfirmed(failure.TimeoutMs());
    }
    transfer.bytes = transfer.done;
    transfer.confirmed = client.Confirmed();
}
