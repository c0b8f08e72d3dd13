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
// sent at once, streamed in pieces, or gathered and sent in one request.

namespace {

constexpr auto kMaxGathered = static_cast<std::size_t>(kMaxByteCount);

constexpr std::size_t kBodyAlignment = 4096;
// Smaller bodies go into the gather buffer's own memory, which is at hand for them.
constexpr std::int64_t kMemoryFileThreshold = std::int64_t{2} << 20;
// A streamed body up to this size is read whole and sent with its size field at once.
constexpr std::int64_t kSmallBody = std::int64_t{64} << 10;

}  // namespace

void TcpConnection::WriteRun(const char* bytes, std::size_t count) {
    if (count == 0) return;
    if (!Connected()) FailClosed();
    if (gathering_) {
        if (count > kMaxGathered - GatheredSize()) throw StreamWriteError();
        if (body_) {
            body_->Append(bytes, count);
        } else {
            gather_.Append(bytes, count);
        }
        return;
    }
    SendRun(bytes, count);
    AntiFreeze::DoProcess();
}

void TcpConnection::SendRun(const char* bytes, std::size_t count, bool more) {
    bool peerClosed = false;
    {
        SharedSocket::Lease lease(socket_);
        if (lease.Fd() < 0) {
            peerClosed = true;
        } else {
            while (count > 0) {
                const std::size_t sent = socket_io::SendSome(lease.Fd(), bytes, count, more);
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

void TcpConnection::StartGathering() {
    gather_.Release();
    body_.reset();
    gathering_ = true;
}

void TcpConnection::SendStreamWithSize(Stream& stream) {
    stream.SetPosition(0);
    const std::int64_t count = stream.Size() - stream.Position();
    if (count > kMaxByteCount) throw StreamTooLarge();

    const SizeFieldBytes sizeField = EncodeSizeField(static_cast<std::int32_t>(count));
    // The count is known before the body: one allocation holds all that is gathered, with
    // the body, read straight into it, on a page boundary after the size field: reading
    // into a place 4 bytes off a boundary takes more than twice as long. A large file's body
    // goes into a memory file instead, after the size field.
    std::unique_ptr<MemoryFile> fileBody;
    if (gathering_ && !body_) {
        fileBody = MemoryFileFor(stream, count);
        if (!fileBody) {
            gather_.ReserveAligned(sizeof sizeField + static_cast<std::size_t>(count),
                                   sizeof sizeField, kBodyAlignment);
        }
    }
    WriteRun(sizeField.data(), sizeField.size());
    if (fileBody) body_ = std::move(fileBody);
    if (body_ && FillFileBody(stream)) return;

    std::unique_ptr<char[]> piece;
    for (;;) {
        const std::int64_t left = stream.Size() - stream.Position();
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, SendBufferSize));
        if (left <= 0 || n == 0) return;
        if (gathering_ && !body_) {
            // Read straight into the gather buffer: the same runs, one copy fewer.
            if (!Connected()) FailClosed();
            if (n > kMaxGathered - GatheredSize()) throw StreamWriteError();
            gather_.Reserve(n);
            const std::size_t got = stream.Read(gather_.Tail(), n);
            if (got == 0) throw NoDataToRead();
            gather_.Commit(got);
            continue;
        }
        if (!piece) piece = std::make_unique<char[]>(static_cast<std::size_t>(SendBufferSize));
        const std::size_t got = stream.Read(piece.get(), n);
        if (got == 0) throw NoDataToRead();
        WriteRun(piece.get(), got);
    }
}

// A memory file for the body of a file stream about to be gathered, where one is to be had.
std::unique_ptr<MemoryFile> TcpConnection::MemoryFileFor(Stream& stream, std::int64_t count) const {
    if (!GatherIntoMemoryFile || count < kMemoryFileThreshold ||
        dynamic_cast<FileStream*>(&stream) == nullptr) {
        return nullptr;
    }
    return MemoryFile::Create();
}

// Copies the rest of a file stream into the memory file, the stream's size asked anew before
// every piece. False when this file cannot be copied so (nothing was then copied): its
// pieces are read as for any other stream.
bool TcpConnection::FillFileBody(Stream& stream) {
    auto* file = dynamic_cast<FileStream*>(&stream);
    if (file == nullptr) return false;
    constexpr std::int64_t kPiece = std::int64_t{1} << 30;
    for (;;) {
        const std::int64_t left = stream.Size() - stream.Position();
        if (left <= 0) return true;
        if (!Connected()) FailClosed();
        const auto n = static_cast<std::size_t>(std::min(left, kPiece));
        if (n > kMaxGathered - GatheredSize()) throw StreamWriteError();
        std::size_t copied = 0;
        switch (body_->AppendFrom(file->Handle(), stream.Position(), n, copied)) {
            case MemoryFile::Fill::kCopied:
                stream.SetPosition(stream.Position() + static_cast<std::int64_t>(copied));
                break;
            case MemoryFile::Fill::kEnd:
                throw NoDataToRead();
            case MemoryFile::Fill::kUnsupported:
                if (body_->Size() == 0) body_.reset();
                return false;
        }
    }
}

void TcpConnection::SendGathered() {
    struct Discard {
        TcpConnection& self;
        ~Discard() { self.DiscardGathered(); }
    } discard{*this};
    if (GatheredSize() == 0) return;
    if (!Connected()) FailClosed();
    // One request's worth: the size field is held back until the body follows it.
    const bool body = body_ && body_->Size() > 0;
    if (!gather_.Empty()) SendRun(gather_.Data(), gather_.Size(), body);
    if (body) SendBody();
    AntiFreeze::DoProcess();
}

void TcpConnection::SendBody() {
    bool peerClosed = false;
    {
        SharedSocket::Lease lease(socket_);
        peerClosed = lease.Fd() < 0 || !body_->SendTo(lease.Fd());
    }
    if (peerClosed) FailClosed();
}

void TcpConnection::DiscardGathered() {
    gathering_ = false;
    gather_.Release();
    MemoryFile::ReleaseInBackground(std::move(body_));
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
        const int fd = lease.Fd();
        if (fd < 0) {
            peerClosed = true;
        } else if (!socket_io::SetNonBlocking(fd, true)) {
            inKernel = false;
        } else {
            // Only the piece's own sends may return early; every other send blocks.
            struct Blocking {
                int fd;
                ~Blocking() { socket_io::SetNonBlocking(fd, false); }
            } blocking{fd};
            while (done < budget) {
                std::size_t n = 0;
                const auto outcome = socket_io::SendFileSome(
                    fd, file.Handle(), offset + static_cast<std::int64_t>(done), budget - done, n);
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
                if (leftMs <= 0 || !socket_io::WaitWritable(fd, static_cast<int>(leftMs))) break;
            }
        }
    }
    if (peerClosed) FailClosed();
    return static_cast<std::int64_t>(done);
}

// One read of at most SendBufferSize bytes, sent at once.
std::int64_t TcpConnection::SendStreamPiece(Stream& stream, std::int64_t left,
                                            std::unique_ptr<char[]>& piece) {
    const auto size = static_cast<std::size_t>(std::max(SendBufferSize, 1));
    if (!piece) piece = std::make_unique<char[]>(size);
    const auto n =
        static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(size)));
    const std::size_t got = stream.Read(piece.get(), n);
    if (got == 0) throw NoDataToRead();
    SendRun(piece.get(), got);
    return static_cast<std::int64_t>(got);
}
