#include "TcpConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "Exception.h"
#include "PageMemory.h"
#include "SocketErrorText.h"
#include "WireFormat.h"

// The receiving side of a transfer connection: the name line, the size field, and the body
// to the connection's end. The peer's close marks the connection closed but leaves the socket
// open: its owner closes it once the file is stored, in order, or with a reset when storing
// failed, and so tells the sender which.

namespace {

// Inside a catch: writes what has arrived before the failure goes on; should that write fail
// too, the first failure is still the one reported.
template <typename WriteHeld>
[[noreturn]] void WriteHeldAndRethrow(WriteHeld& writeHeld) {
    try {
        writeHeld();
    } catch (...) {
    }
    throw;
}

// A receiving peer that sends nothing for this long has what it sent written and its
// buffers given back while it waits.
constexpr int kPauseMs = 20;
// Makes a socket's calls return at once instead of waiting, for as long as it lives.
class NonBlocking {
  public:
    explicit NonBlocking(SharedSocket& socket) : socket_(socket) { Set(true); }
    ~NonBlocking() { Set(false); }
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;

  private:
    void Set(bool on) {
        SharedSocket::Lease lease(socket_);
        if (lease.Socket() != kNoSocket) socket_io::SetNonBlocking(lease.Socket(), on);
    }
    SharedSocket& socket_;
};

}  // namespace

// One receive. A blocking recv() waits for data or the peer's close; a CloseConnection on
// another thread shuts the socket down, which ends that recv() at once with 0.
std::size_t TcpConnection::Receive(bool closeIsFailure, char* into, std::size_t count) {
    std::size_t n = 0;
    if (!ClosedMark()) {
        SharedSocket::Lease lease(socket_);
        if (lease.Socket() != kNoSocket) {
            n = ReceiveFromSocket(lease.Socket(), into, count);
            if (n == 0) closed_ = true;
        } else {
            closed_ = true;
        }
    }
    if (ClosedMark() && n == 0 && input_.Empty() && closeIsFailure) {
        throw ConnectionClosedGracefully();
    }
    return n;
}

std::size_t TcpConnection::ReceiveIntoInput(bool closeIsFailure) {
    const auto chunk = static_cast<std::size_t>(recvBufferSize_);
    input_.Reserve(chunk);
    const std::size_t n = Receive(closeIsFailure, input_.Tail(), chunk);
    input_.Commit(n);
    return n;
}

std::string TcpConnection::ReceiveLine() {
    for (;;) {
        const char* data = input_.Data();
        const std::size_t size = input_.Size();
        const void* lf = size > lineScanned_
                             ? std::memchr(data + lineScanned_, '\n', size - lineScanned_)
                             : nullptr;
        if (lf != nullptr) {
            const auto end = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
            if (maxLineLength_ != 0 && end > maxLineLength_) throw LineTooLong();
            // Whichever came first, the line or its expiry, decides.
            FirstLine awaited = FirstLine::kAwaited;
            if (!firstLine_.compare_exchange_strong(awaited, FirstLine::kReceived) &&
                awaited == FirstLine::kExpired) {
                throw ConnectionTimedOut();
            }
            const std::size_t length = end > 0 && data[end - 1] == '\r' ? end - 1 : end;
            std::string line(data, length);
            input_.Consume(end + 1);
            lineScanned_ = 0;
            return line;
        }
        lineScanned_ = size;
        if (maxLineLength_ != 0 && size > maxLineLength_) throw LineTooLong();
        if (ClosedMark()) FailLineClosed();
        std::size_t n = 0;
        try {
            n = ReceiveIntoInput(true);
        } catch (const ConnectionClosedGracefully&) {
            FailLineClosed();
        }
        if (n == 0) {
            if (Expired()) throw ConnectionTimedOut();
            return {};
        }
    }
}

// The connection ended before the line did: by the peer, or by the expiry of its wait.
void TcpConnection::FailLineClosed() {
    if (Expired()) throw ConnectionTimedOut();
    throw ConnectionClosedGracefully();
}

std::int32_t TcpConnection::ReceiveSize() {
    while (input_.Size() < 4) {
        if (ClosedMark()) throw ConnectionClosedGracefully();
        ReceiveIntoInput(true);
    }
    const std::int32_t size = DecodeSizeField(input_.Data());
    input_.Consume(4);
    lineScanned_ = 0;
    // The body's clock starts with what came together with the size field.
    bodyBytes_ = static_cast<std::int64_t>(input_.Size());
    bodySinceNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
    bodyState_ = Body::kReceiving;
    return size;
}

std::optional<double> TcpConnection::BodyRate(std::chrono::steady_clock::time_point now) const {
    const std::int64_t elapsedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() -
        bodySinceNs_.load();
    if (bodyState_.load() != Body::kReceiving) return std::nullopt;
    if (elapsedNs < std::int64_t{kBodyRateSpanMs} * 1000000) return std::nullopt;
    return static_cast<double>(bodyBytes_.load()) * 1e9 / static_cast<double>(elapsedNs);
}

bool TcpConnection::EvictBody() {
    Body receiving = Body::kReceiving;
    if (!bodyState_.compare_exchange_strong(receiving, Body::kEvicted)) return false;
    // As a close from another thread: a receive waiting on the socket ends at once.
    closed_ = true;
    socket_.Close();
    return true;
}

void TcpConnection::ReceiveToEnd(Stream& target, const StoredProgress& progress) {
    struct BodyEnds {
        std::atomic<Body>& body;
        ~BodyEnds() { body = Body::kNone; }
    } bodyEnds{bodyState_};
    const auto stored = [&] {
        if (progress) progress(target.Position());
    };
    std::int64_t allowance = kMaxByteCount;
    if (!input_.Empty()) {
        const std::size_t buffered = input_.Size();
        if (target.Write(input_.Data(), buffered) != buffered) throw StreamWriteError();
        input_.Consume(buffered);
        lineScanned_ = 0;
        allowance -= static_cast<std::int64_t>(buffered);
        stored();
    }
    // The first receive goes into the input buffer's room and straight into the target: a
    // body that has all arrived already ends here, without a batch or a pipe.
    if (Connected() && allowance >= 1) {
        const auto chunk =
            static_cast<std::size_t>(std::min<std::int64_t>(allowance, recvBufferSize_));
        input_.Reserve(chunk);
        std::size_t n = 0;
        if (!ReceiveAvailable(input_.Tail(), chunk, n)) {
            AwaitBodyBytes(0);
            n = Receive(false, input_.Tail(), chunk);
        }
        bodyBytes_ += static_cast<std::int64_t>(n);
        if (n > 0 && target.Write(input_.Tail(), n) != n) throw StreamWriteError();
        allowance -= static_cast<std::int64_t>(n);
        if (n > 0) stored();
    }
    // Only the body follows: the input buffer is not needed again for it.
    input_.Release();
    auto* file = receiveThroughPipe_ ? dynamic_cast<FileStream*>(&target) : nullptr;
    if (file == nullptr || !PipeToEnd(*file, allowance, progress)) {
        BatchToEnd(target, allowance, progress);
    }
    // Whichever came first, the body's end or its eviction, decides.
    Body receiving = Body::kReceiving;
    if (!bodyState_.compare_exchange_strong(receiving, Body::kNone) &&
        receiving == Body::kEvicted) {
        throw BodyWentQuiet();
    }
    if (target.Size() > target.Position()) target.SetSize(target.Position());
}

bool TcpConnection::AwaitFurtherTransfer() {
    if (!input_.Empty()) return true;
    if (!Connected() || !WaitReadable(idleTimeoutMs_ > 0 ? idleTimeoutMs_ : -1)) return false;
    return ReceiveIntoInput(false) > 0;
}

// The rest of the body through a pipe into the file, inside the kernel. Bytes are written
// as soon as the socket has no more for the moment, or the pipe is a quarter full; a failure
// first writes what the pipe holds, so the target ends with every received byte. A peer that
// pauses for longer than kPauseMs gets its pipe given back while it is waiting. False when
// this socket cannot be read so: the rest then goes through BatchToEnd.
bool TcpConnection::PipeToEnd(FileStream& file, std::int64_t& allowance,
                              const StoredProgress& progress) {
    constexpr std::size_t kPipeSize = std::size_t{1} << 20;
    std::unique_ptr<SplicePipe> pipe;
    std::int64_t offset = file.Position();
    auto writeHeld = [&] {
        if (!pipe || pipe->Held() == 0) return;
        const bool written = pipe->ToFile(file, offset);
        file.SetPosition(offset);
        if (!written) throw StreamWriteError();
        if (progress) progress(offset);
    };
    // A socket's splice waits for data unless the socket itself does not wait; it waits in
    // poll instead, so that what arrived is written when the peer pauses.
    const NonBlocking nonBlocking(socket_);
    try {
        while (Connected() && allowance >= 1) {
            if (!pipe) pipe = SplicePipe::Create(kPipeSize);
            if (!pipe) return false;
            const std::size_t before = pipe->Held();
            const auto count =
                static_cast<std::size_t>(std::min<std::int64_t>(allowance, kMaxByteCount));
            SplicePipe::In got = SplicePipe::In::kEnd;
            {
                SharedSocket::Lease lease(socket_);
                if (lease.Socket() != kNoSocket) got = pipe->FromSocket(lease.Socket(), count);
            }
            switch (got) {
                case SplicePipe::In::kMoved:
                    bodyBytes_ += static_cast<std::int64_t>(pipe->Held() - before);
                    allowance -= static_cast<std::int64_t>(pipe->Held() - before);
                    if (pipe->Held() >= kPipeSize / 4 || pipe->Room() == 0) writeHeld();
                    break;
                case SplicePipe::In::kEnd:
                    closed_ = true;
                    break;
                case SplicePipe::In::kUnsupported:
                    writeHeld();
                    return false;
                case SplicePipe::In::kNothingYet:
                    if (pipe->Held() > 0) {
                        writeHeld();
                    } else if (!WaitReadable(kPauseMs)) {
                        pipe.reset();
                        AwaitBodyBytes(kPauseMs);
                    }
                    break;
            }
        }
        writeHeld();
    } catch (...) {
        WriteHeldAndRethrow(writeHeld);
    }
    return true;
}

// The rest of the body through memory: each receive takes at most the receive buffer size; the
// chunks are written in batches of up to kWriteBatch, as one large write costs the file
// system far less than many small ones. The batch is fixed, so memory stays the same whatever
// the body's size, and a failure first writes what has arrived: the target ends with every
// received byte, as chunk-by-chunk writing would leave it. A peer that pauses for longer
// than kPauseMs gets what it sent written and the batch given back while it is waiting, so
// that a stalled peer costs little more than its thread.
void TcpConnection::BatchToEnd(Stream& target, std::int64_t& allowance,
                               const StoredProgress& progress) {
    constexpr std::size_t kWriteBatch = std::size_t{256} << 10;
    const auto recvSize = static_cast<std::size_t>(recvBufferSize_);
    const std::size_t batchSize = std::max(kWriteBatch, recvSize);
    PageMemory work;
    std::size_t held = 0;
    auto writeHeld = [&] {
        const std::size_t count = held;
        held = 0;
        if (count == 0) return;
        if (target.Write(work.Data(), count) != count) throw StreamWriteError();
        if (progress) progress(target.Position());
    };
    try {
        while (Connected() && allowance >= 1) {
            const auto chunk =
                static_cast<std::size_t>(std::min<std::int64_t>(allowance, recvBufferSize_));
            if (work.Data() == nullptr) work.Map(batchSize);
            if (batchSize - held < chunk) writeHeld();
            std::size_t n = 0;
            if (!ReceiveAvailable(work.Data() + held, chunk, n)) {
                if (WaitReadable(kPauseMs)) continue;
                writeHeld();
                work.Unmap();
                AwaitBodyBytes(kPauseMs);
                continue;
            }
            held += n;
            bodyBytes_ += static_cast<std::int64_t>(n);
            allowance -= static_cast<std::int64_t>(n);
        }
        writeHeld();
    } catch (...) {
        WriteHeldAndRethrow(writeHeld);
    }
}

// A receive that does not wait: false when no byte has arrived yet. The peer's close and a
// local close end it as they end Receive.
bool TcpConnection::ReceiveAvailable(char* into, std::size_t count, std::size_t& n) {
    n = 0;
    if (!ClosedMark()) {
        SharedSocket::Lease lease(socket_);
        if (lease.Socket() != kNoSocket) {
            if (!ReceiveAvailableFromSocket(lease.Socket(), into, count, n)) return false;
            if (n == 0) closed_ = true;
        } else {
            closed_ = true;
        }
    }
    return true;
}

// Waits until a receive would not wait, at most timeoutMs (< 0: without end); a
// CloseConnection from another thread ends the wait at once. False on time-out.
bool TcpConnection::WaitReadable(int timeoutMs) {
    SharedSocket::Lease lease(socket_);
    if (lease.Socket() == kNoSocket) return true;
    return WaitSocketReadable(lease.Socket(), timeoutMs);
}

std::size_t TcpConnection::ReceiveFromSocket(SocketHandle socket, char* into, std::size_t count) {
    return socket_io::ReceiveSome(socket, into, count);
}

bool TcpConnection::ReceiveAvailableFromSocket(SocketHandle socket, char* into, std::size_t count,
                                               std::size_t& received) {
    return socket_io::ReceiveAvailable(socket, into, count, received);
}

bool TcpConnection::WaitSocketReadable(SocketHandle socket, int timeoutMs) {
    return socket_io::WaitReadable(socket, timeoutMs);
}

// Waits for the next byte of a body after waitedMs without one, for what is left of the
// idle bound; a peer that brings none in that time fails the receive as cut off.
void TcpConnection::AwaitBodyBytes(int waitedMs) {
    const int bound = idleTimeoutMs_ > 0 ? std::max(idleTimeoutMs_ - waitedMs, 1) : -1;
    if (!WaitReadable(bound)) throw BodyWentQuiet();
}
