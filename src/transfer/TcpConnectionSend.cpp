#include "TcpConnection.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "AntiFreeze.h"
#include "Exception.h"
#include "WireFormat.h"

// The sending side of a transfer connection: the name line, the size field and the body,
// sent at once or streamed in pieces.

namespace {

// A streamed body up to this size is read whole and sent with its size field at once.
constexpr std::int64_t kSmallBody = std::int64_t{64} << 10;

}  // namespace

void TcpConnection::WriteRun(const char* bytes, std::size_t count) {
    if (count == 0) return;
    if (!Connected()) FailClosed();
    SendRun(bytes, count);
    AntiFreeze::DoProcess();
}

void TcpConnection::SendRun(const char* bytes, std::size_t count, bool more) {
    bool peerClosed = false;
    {
        SharedSocket::Lease lease(socket_);
        if (lease.Socket() == kNoSocket) {
            peerClosed = true;
        } else {
            while (count > 0) {
                const std::size_t sent = socket_io::SendSome(lease.Socket(), bytes, count, more);
                if (sent == 0) {
                    peerClosed = true;
                    break;
                }
                bytes += sent;
                count -= sent;
            }
        }
    }
    if (peerClosed) FailClosed();
}

void TcpConnection::SendLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    WriteRun(line.data(), line.size());
}

void TcpConnection::SendStreamedWithSize(Stream& stream, std::int64_t count,
                                         const SentProgress& progress) {
    if (count > kMaxByteCount) throw StreamTooLarge();
    if (!Connected()) FailClosed();
    const SizeFieldBytes sizeField = EncodeSizeField(static_cast<std::int32_t>(count));
    stream.SetPosition(0);
    if (count <= kSmallBody) {
        // A small body goes with its size field in one request: fewer system calls than
        // handing it over inside the kernel, which pays off only for more.
        std::string run(sizeField.data(), sizeField.size());
        run.resize(sizeField.size() + static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
        for (std::size_t at = sizeField.size(); at < run.size();) {
            const std::size_t got = stream.Read(run.data() + at, run.size() - at);
            if (got == 0) throw NoDataToRead();
            at += got;
        }
        SendRun(run.data(), run.size());
        AntiFreeze::DoProcess();
        if (count > 0 && progress) progress(count);
        return;
    }
    // Held back for the body's first piece, so that both fill one packet.
    SendRun(sizeField.data(), sizeField.size(), true);
    auto* file = dynamic_cast<FileStream*>(&stream);
    bool inKernel = file != nullptr;
    std::unique_ptr<char[]> piece;
    std::int64_t sent = 0;
    while (sent < count) {
        if (!Connected()) FailClosed();
        if (inKernel) {
            sent += SendFilePiece(*file, sent, count - sent, inKernel);
            // This file cannot go inside the kernel: the rest goes through our memory.
            if (!inKernel) stream.SetPosition(sent);
        } else {
            sent += SendStreamPiece(stream, count - sent, piece);
        }
        AntiFreeze::DoProcess();
        if (progress) progress(sent);
    }
}

// Hands the file's bytes from offset on to the socket until `left` or a piece's worth have
// gone or the piece's time is up, whichever comes first: so a slow link still yields every
// few tens of milliseconds. Returns how many went, maybe none. Clears inKernel when this
// file cannot be sent so.
std::int64_t TcpConnection::SendFilePiece(FileStream& file, std::int64_t offset, std::int64_t left,
                                          bool& inKernel) {
    using Clock = std::chrono::steady_clock;
    const auto budget = static_cast<std::size_t>(std::min(left, kStreamPieceBytes));
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStreamPieceMs);
    std::size_t done = 0;
    bool peerClosed = false;
    {
        SharedSocket::Lease lease(socket_);
        const SocketHandle socket = lease.Socket();
        if (socket == kNoSocket) {
            peerClosed = true;
        } else if (!socket_io::SetNonBlocking(socket, true)) {
            inKernel = false;
        } else {
            // Only the piece's own sends may return early; every other send blocks.
            struct Blocking {
                SocketHandle socket;
                ~Blocking() { socket_io::SetNonBlocking(socket, false); }
            } blocking{socket};
            while (done < budget) {
                std::size_t n = 0;
                const auto outcome = socket_io::SendFileSome(
                    socket, file, offset + static_cast<std::int64_t>(done), budget - done, n);
                if (outcome == socket_io::FileSend::kFileEnded) throw NoDataToRead();
                if (outcome == socket_io::FileSend::kUnsupported) {
                    inKernel = false;
                    break;
                }
                if (outcome == socket_io::FileSend::kSent) {
                    done += n;
                    if (Clock::now() >= deadline) break;
                    continue;
                }
                const auto leftMs =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                        .count();
                if (leftMs <= 0 || !socket_io::WaitWritable(socket, static_cast<int>(leftMs)))
                    break;
            }
        }
    }
    if (peerClosed) FailClosed();
    return static_cast<std::int64_t>(done);
}

// One read of at most kDefaultBufferSize bytes, sent at once.
std::int64_t TcpConnection::SendStreamPiece(Stream& stream, std::int64_t left,
                                            std::unique_ptr<char[]>& piece) {
    constexpr auto size = static_cast<std::size_t>(kDefaultBufferSize);
    if (!piece) piece = std::make_unique<char[]>(size);
    const auto n =
        static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(size)));
    const std::size_t got = stream.Read(piece.get(), n);
    if (got == 0) throw NoDataToRead();
    SendRun(piece.get(), got);
    return static_cast<std::int64_t>(got);
}
