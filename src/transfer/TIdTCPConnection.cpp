/*
 * Moves text lines, a 4-byte size field and whole stream bodies over one blocking TCP socket.
 * Outgoing bytes are sent at once or, after StartGathering, collected in gather_ until
 * SendGathered sends them as one run. Incoming bytes for lines and sizes go through input_, which
 * may hold more than was asked for, so ReceiveToEnd empties it before reading the socket. Sends
 * and receives use the socket under a lease, as another thread may close the connection meanwhile.
 * A close met on the way is recorded in closed_ and closes the socket here too.
 */
#include "TIdTCPConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Exception.h"
#include "TIdAntiFreeze.h"

namespace {

// Both places that add to gather_ check this limit first, so subtracting the gathered size from it
// cannot wrap below zero.
constexpr std::size_t kMaxGathered = 2147483647;
// The largest count that ReceiveSize, which returns a signed 32-bit number, can give back as
// positive.
constexpr std::int64_t kMaxStreamSize = 2147483647;
constexpr std::size_t kBodyAlignment = 4096;

}  // namespace

TIdTCPConnection::~TIdTCPConnection() { socket_.Close(); }

void TIdTCPConnection::AttachSocket(int fd) {
    // Nothing of an earlier connection may leak into this one: leftover input, the line search
    // offset and the close marks are all reset before the new socket goes in.
    input_.Release();
    lineScanned_ = 0;
    closedLocally_ = false;
    closed_ = false;
    socket_.Attach(fd);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        peer.sin_family == AF_INET) {
        // The address stays in network byte order, as inet_ntop expects it; the port is converted
        // to host order.
        peerAddress_ = peer.sin_addr.s_addr;
        peerPort_ = ntohs(peer.sin_port);
    }
}

std::string TIdTCPConnection::PeerAddressText() const {
    char text[INET_ADDRSTRLEN] = {};
    const in_addr address{peerAddress_};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// The peer's close shows here only once a send or receive has met it.
bool TIdTCPConnection::Connected() const { return !ClosedMark() && socket_.IsOpen(); }

void TIdTCPConnection::NoticeClose() {
    // Unlike CloseConnection, this leaves closedLocally_ alone: the close was found, not asked for
    // here.
    closed_ = true;
    socket_.Close();
}

// --- Sending -------------------------------------------------------------------------------

void TIdTCPConnection::WriteRun(const char* bytes, std::size_t count) {
    // An empty run returns before the connection check, so it succeeds even on a closed
    // connection.
    if (count == 0) return;
    if (!Connected()) {
        NoticeClose();
        throw EIdConnClosedGracefully();
    }
    if (gathering_) {
        if (count > kMaxGathered - gather_.Size()) throw EWriteError();
        gather_.Append(bytes, count);
        return;
    }
    SendRun(bytes, count);
    // Events may run nested in this call; SendRun has released its lease by now.
    TIdAntiFreeze::DoProcess();
}

void TIdTCPConnection::SendRun(const char* bytes, std::size_t count) {
    bool peerClosed = false;
    {
        // The lease ends with this block, and the flag carries the outcome out, so NoticeClose
        // closes the socket only after the lease is gone.
        SharedSocket::Lease lease(socket_);
        if (lease.Fd() < 0) {
            peerClosed = true;
        } else {
            // One send may take only part of the run, so the loop advances by what was taken until
            // nothing is left.
            while (count > 0) {
                const std::size_t sent = socket_io::SendSome(lease.Fd(), bytes, count);
                if (sent == 0) {
                    peerClosed = true;
                    break;
                }
                bytes += sent;
                count -= sent;
            }
        }
    }
    if (peerClosed) {
        NoticeClose();
        throw EIdConnClosedGracefully();
    }
}

void TIdTCPConnection::SendLine(std::string_view text) {
    std::string line;
    // Text and line end share one buffer, so an ungathered line goes out as one run instead of
    // two.
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    WriteRun(line.data(), line.size());
}

void TIdTCPConnection::StartGathering() {
    // Anything gathered earlier and not sent is dropped.
    gather_.Release();
    gathering_ = true;
}

void TIdTCPConnection::SendStreamWithSize(TStream& stream) {
    // The whole stream is sent, wherever its position stood.
    stream.SetPosition(0);
    const std::int64_t count = stream.Size() - stream.Position();
    if (count > kMaxStreamSize) throw EIdStreamTooLarge();

    // Highest byte first: a count of 100000 is 0x000186A0 and goes out as 00 01 86 A0.
    const auto value = static_cast<std::uint32_t>(count);
    const char sizeField[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                               static_cast<char>(value >> 8), static_cast<char>(value)};
    // The count is known before the body: one allocation holds all that is gathered, with
    // the body, read straight into it, on a page boundary after the size field: reading
    // into a place 4 bytes off a boundary takes more than twice as long.
    if (gathering_) {
        gather_.ReserveAligned(sizeof sizeField + static_cast<std::size_t>(count), sizeof sizeField,
                               kBodyAlignment);
    }
    WriteRun(sizeField, sizeof sizeField);

    std::unique_ptr<char[]> piece;
    for (;;) {
        // Measured anew for each piece, so a short read is made up by later ones. With 100000
        // bytes and a SendBufferSize of 32768, full reads give three pieces of 32768 and one of
        // 1696.
        const std::int64_t left = stream.Size() - stream.Position();
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, SendBufferSize));
        if (left <= 0 || n == 0) return;
        if (gathering_) {
            // Read straight into the gather buffer: the same runs, one copy fewer.
            if (!Connected()) {
                NoticeClose();
                throw EIdConnClosedGracefully();
            }
            // This path bypasses WriteRun and so repeats its checks. With 2147483000 bytes
            // gathered, a piece of 647 still fits and one of 648 fails.
            if (n > kMaxGathered - gather_.Size()) throw EWriteError();
            gather_.Reserve(n);
            const std::size_t got = stream.Read(gather_.Tail(), n);
            if (got == 0) throw EIdNoDataToRead();
            gather_.Commit(got);
            continue;
        }
        if (!piece) piece = std::make_unique<char[]>(static_cast<std::size_t>(SendBufferSize));
        const std::size_t got = stream.Read(piece.get(), n);
        // The size field has already promised these bytes, so a stream that runs dry early is a
        // failure, not an end.
        if (got == 0) throw EIdNoDataToRead();
        WriteRun(piece.get(), got);
    }
}

void TIdTCPConnection::SendGathered() {
    // Ends gathering on every way out, exceptions included, so that later writes go straight to
    // the socket again.
    struct Discard {
        TIdTCPConnection& self;
        ~Discard() { self.DiscardGathered(); }
    } discard{*this};
    if (gather_.Empty()) return;
    if (!Connected()) {
        NoticeClose();
        throw EIdConnClosedGracefully();
    }
    SendRun(gather_.Data(), gather_.Size());
    TIdAntiFreeze::DoProcess();
}

void TIdTCPConnection::DiscardGathered() {
    gathering_ = false;
    gather_.Release();
}

void TIdTCPConnection::CloseConnection() {
    if (!socket_.IsOpen()) return;
    // The marks are set before the socket closes, because closing it can wake a receive on another
    // thread, which then checks them.
    closedLocally_ = true;
    closed_ = true;
    socket_.Close();
}

void TIdTCPConnection::AbortConnection() {
    if (!socket_.IsOpen()) return;
    closedLocally_ = true;
    closed_ = true;
    socket_.Abort();
}

// --- Receiving -----------------------------------------------------------------------------

// One receive. A blocking recv() waits for data or the peer's close; a CloseConnection on
// another thread shuts the socket down, which ends that recv() at once with 0.
std::size_t TIdTCPConnection::Receive(bool closeIsFailure, char* into, std::size_t count) {
    std::size_t n = 0;
    if (!ClosedMark()) {
        SharedSocket::Lease lease(socket_);
        if (lease.Fd() >= 0) {
            n = socket_io::ReceiveSome(lease.Fd(), into, count);
            if (n == 0) closed_ = true;
        } else {
            closed_ = true;
        }
    }
    // Also reached when another thread closed the connection during the receive; bytes that did
    // arrive are still returned.
    if (ClosedMark()) {
        socket_.Close();
        // Unread bytes in input_ hold the failure back: the caller gets 0 and may look at them
        // first.
        if (n == 0 && input_.Empty() && closeIsFailure) throw EIdConnClosedGracefully();
    }
    return n;
}

std::size_t TIdTCPConnection::ReceiveIntoInput(bool closeIsFailure) {
    const auto chunk = static_cast<std::size_t>(RecvBufferSize);
    // Room is reserved before Tail is taken, and only the bytes that arrived are committed.
    input_.Reserve(chunk);
    const std::size_t n = Receive(closeIsFailure, input_.Tail(), chunk);
    input_.Commit(n);
    return n;
}

std::string TIdTCPConnection::ReceiveLine() {
    for (;;) {
        const char* data = input_.Data();
        const std::size_t size = input_.Size();
        const void* lf = size > lineScanned_
                             ? std::memchr(data + lineScanned_, '\n', size - lineScanned_)
                             : nullptr;
        if (lf != nullptr) {
            const auto end = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
            // The length includes a carriage return: with a limit of 10, ten characters ended by
            // CR LF give end = 11 and fail.
            if (MaxLineLength != 0 && end > MaxLineLength) throw EIdLineTooLong();
            const std::size_t length = end > 0 && data[end - 1] == '\r' ? end - 1 : end;
            std::string line(data, length);
            input_.Consume(end + 1);
            lineScanned_ = 0;
            return line;
        }
        // The next pass searches only the new bytes. This is an offset into input_, so it returns
        // to 0 whenever bytes are consumed.
        lineScanned_ = size;
        // Without this check a peer that never ends its line could grow input_ without bound.
        if (MaxLineLength != 0 && size > MaxLineLength) throw EIdLineTooLong();
        if (ClosedMark()) throw EIdConnClosedGracefully();
        // Zero without an exception means the connection closed with an unfinished line buffered.
        // That gives an empty string now and an exception on the next call.
        if (ReceiveIntoInput(true) == 0) return {};
    }
}

std::int32_t TIdTCPConnection::ReceiveSize() {
    // A close after one to three bytes does not throw in ReceiveIntoInput; the next pass finds the
    // mark and throws.
    while (input_.Size() < 4) {
        if (ClosedMark()) throw EIdConnClosedGracefully();
        ReceiveIntoInput(true);
    }
    const auto* b = reinterpret_cast<const unsigned char*>(input_.Data());
    const std::uint32_t value = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    input_.Consume(4);
    lineScanned_ = 0;
    // The top bit becomes the sign, so callers can get a negative size: FF FF FF FF gives -1.
    return static_cast<std::int32_t>(value);
}

void TIdTCPConnection::ReceiveToEnd(TStream& target) {
    std::int64_t allowance = 2147483647;
    // Body bytes that arrived together with the preceding line or size are already in input_ and
    // must come first.
    if (!input_.Empty()) {
        const std::size_t buffered = input_.Size();
        if (target.Write(input_.Data(), buffered) != buffered) throw EWriteError();
        input_.Consume(buffered);
        lineScanned_ = 0;
        allowance -= static_cast<std::int64_t>(buffered);
    }
    // Each receive takes at most RecvBufferSize bytes; the chunks are written in batches of
    // up to kWriteBatch, as one large write costs the file system far less than many small
    // ones. The batch is fixed, so memory stays the same whatever the body's size, and a
    // failure first writes what has arrived: the target ends with every received byte, as
    // chunk-by-chunk writing would leave it.
    constexpr std::size_t kWriteBatch = std::size_t{256} << 10;
    const auto recvSize = static_cast<std::size_t>(RecvBufferSize);
    // At least one full chunk, so that an emptied batch has room for the next receive.
    const std::size_t batchSize = std::max(kWriteBatch, recvSize);
    std::unique_ptr<char[]> work;
    std::size_t held = 0;
    auto writeHeld = [&] {
        const std::size_t count = held;
        // Cleared before the write, so that after a failed write the handler below finds nothing
        // held and does not write the same bytes twice.
        held = 0;
        if (count > 0 && target.Write(work.get(), count) != count) throw EWriteError();
    };
    try {
        while (Connected() && allowance >= 1) {
            const auto chunk =
                static_cast<std::size_t>(std::min<std::int64_t>(allowance, RecvBufferSize));
            if (!work) work = std::make_unique<char[]>(batchSize);
            // With a batch of 262144, 240000 bytes held leave 22144, too few for a chunk of 32768,
            // so the batch is written first.
            if (batchSize - held < chunk) writeHeld();
            // The peer's close is the normal end of the body: it comes back as 0 without an
            // exception and ends the loop through Connected.
            const std::size_t n = Receive(false, work.get() + held, chunk);
            held += n;
            allowance -= static_cast<std::int64_t>(n);
        }
        writeHeld();
    } catch (...) {
        try {
            writeHeld();
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
    // Cuts off what an older, longer target still has behind the body: 600 bytes written from the
    // start over 1000 leave 600.
    if (target.Size() > target.Position()) target.SetSize(target.Position());
}
