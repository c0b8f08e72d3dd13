#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ByteBuffer.h"
#include "Exception.h"
#include "NetworkVersion.h"
#include "Socket.h"
#include "SplicePipe.h"
#include "Stream.h"

// A body that brought no byte within the idle bound: "Connection timed out.", told apart
// from other failures so that a receive can end it as a cut-off one.
class BodyWentQuiet : public ConnectionTimedOut {};

// One transfer connection: the name line, the 4-byte size field (signed, most significant
// byte first), the body, and the sender's close. The sending operations are used on the
// sending side only, the receiving operations on the receiving side only.
//
// Threads: one thread at a time uses a connection. CloseConnection alone may also be called
// from any other thread (the server's stop does so); it wakes a receiving operation that
// waits on the connection at once. SharedSocket says why that is free of descriptor races.
class TcpConnection {
  public:
    static constexpr int kDefaultBufferSize = 32768;
    static constexpr std::size_t kDefaultMaxLineLength = 65536;
    static std::string VersionText() { return std::string(kNetworkVersion); }

    TcpConnection() = default;
    virtual ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // The most bytes asked from the socket in one receive.
    void SetRecvBufferSize(int bytes) { recvBufferSize_ = bytes; }
    // Longest name line (its CR included, its LF not) that a receiver holds in memory; 0: no
    // bound.
    void SetMaxLineLength(std::size_t length) { maxLineLength_ = length; }
    std::size_t MaxLineLength() const { return maxLineLength_; }
    // Whether a body received into a file moves from the socket into the file through a
    // pipe inside the kernel (where the system can) rather than through our own memory;
    // the file ends the same. On by default.
    void SetReceiveThroughPipe(bool on) { receiveThroughPipe_ = on; }
    // Receiving side: the longest wait for the next byte of a body, in milliseconds; past it
    // ReceiveToEnd fails with "Connection timed out." (10060), as when keepalive finds the
    // peer gone. 0 (the default): no bound. The waits for the name line and the size field
    // are not bounded here.
    void SetIdleTimeout(int ms) { idleTimeoutMs_ = ms; }
    static constexpr int kDefaultConfirmTimeout = 60000;
    // How long after the peer's system has acknowledged our last byte the peer may take to
    // close, when the close waits for the peer (a slow disk or a flush at the receiver takes
    // time); 0: the close stops at the acknowledgement and confirms nothing.
    void SetConfirmTimeout(int ms) { confirmTimeoutMs_ = ms; }
    static constexpr int kDefaultStallTimeout = 120000;
    // How long our bytes may stay unacknowledged, in a send or in the close's wait, before
    // the connection fails with 10060; 0: the system's bounds alone.
    void SetStallTimeout(int ms) { stallTimeoutMs_ = ms; }
    int StallTimeoutMs() const { return stallTimeoutMs_; }
    // Called over and over on the waiting thread while a connect or a close waits for the
    // peer; the window keeps painting with it. It must not use this connection.
    void SetWhileWaiting(std::function<void()> whileWaiting) {
        whileWaiting_ = std::move(whileWaiting);
    }

    // Sending side.
    void SendLine(std::string_view text);
    // Closes the connection; when it waits for the peer (SetCloseWaitsForPeer) it first waits
    // as told there and raises SocketError (a reset: the receiver did not keep the transfer)
    // or NoConfirmation. The socket is closed on every path.
    void CloseConnection();
    // Closes in order at once, whatever the close would wait for, and never raises: the
    // give-back after a step that failed.
    void CloseWithoutWaiting();
    // Called after each piece of a streamed body has gone and the window has had its yield,
    // with the body's bytes sent so far; it may raise to end the send there.
    using SentProgress = std::function<void(std::int64_t sent)>;
    // Streams a body: the size field for `count`, then exactly `count` bytes of the stream
    // from its start, never more, however the stream grows meanwhile; a stream that ends
    // before fails with "No data to read.". A file goes from the file to the
    // socket inside the kernel (where the system can), in pieces of at most kStreamPieceBytes
    // that take at most about kStreamPieceMs each, so that the anti-freeze yields often
    // whatever the link's speed; any other stream goes in reads of kDefaultBufferSize.
    static constexpr std::int64_t kStreamPieceBytes = std::int64_t{4} << 20;
    static constexpr int kStreamPieceMs = 25;
    void SendStreamedWithSize(Stream& stream, std::int64_t count,
                              const SentProgress& progress = {});

    // Receiving side.
    std::string ReceiveLine();
    std::int32_t ReceiveSize();
    // Called after each write of the body into the target, with the bytes it holds.
    using StoredProgress = std::function<void(std::int64_t stored)>;
    void ReceiveToEnd(Stream& target, const StoredProgress& progress = {});

    // Receiving side, after a transfer whose body filled the size field's whole count: waits
    // for the first byte of a further one, at most the idle bound. True once one has come (it
    // stays for ReceiveLine); false when the peer closed, the connection was closed here, or
    // the wait ran out.
    bool AwaitFurtherTransfer();

    // Ends the connection with a reset: for a sender that gives up mid-body, so that the
    // peer sees a broken transfer, not a finished one.
    void AbortConnection();
    // While on, the connection's every end is a reset, its close's and the process's death
    // alike (SharedSocket::ResetOnClose): a receiver keeps it on until the file has its
    // name, so that a sender never takes a receiver that failed or died for one that kept it.
    void ResetOnClose(bool on) { socket_.ResetOnClose(on); }

    bool Connected() const;
    // The socket, kNoSocket when closed.
    SocketHandle Handle() const { return socket_.Handle(); }
    // The peer's IPv4 address (network byte order) and port, as they were at connecting.
    std::uint32_t PeerAddress() const { return peerAddress_; }
    int PeerPort() const { return peerPort_; }
    // The peer's address as a dotted quad.
    std::string PeerAddressText() const;
    // Whether CloseConnection ended the connection (rather than the peer).
    bool ClosedLocally() const { return closedLocally_.load(); }
    // Whether the last CloseConnection saw the peer's orderly close with every byte of ours
    // acknowledged.
    bool Confirmed() const { return confirmed_; }

    // Whether the first name line has come (a ReceiveLine has returned it).
    bool FirstLineReceived() const { return firstLine_.load() == FirstLine::kReceived; }
    // From any thread: ends a connection whose first name line has not come yet; a
    // ReceiveLine that waits on it, or comes later, fails with "Connection timed out.".
    // False, and nothing done, once that line has come or the connection expired already.
    bool ExpireBeforeFirstLine();
    // Whether ExpireBeforeFirstLine ended the connection.
    bool Expired() const { return firstLine_.load() == FirstLine::kExpired; }
    // From any thread: the bytes a second that the body has brought on average since its
    // size field came, once kBodyRateSpanMs have passed since then; none outside a body.
    static constexpr int kBodyRateSpanMs = 1000;
    std::optional<double> BodyRate(std::chrono::steady_clock::time_point now) const;
    // From any thread: ends the body as the idle bound ends a quiet one (ReceiveToEnd fails
    // with BodyWentQuiet). False, and nothing done, when the connection is not in a body.
    bool EvictBody();

  protected:
    // Whether CloseConnection on the connection's own thread, once it has shut the sending
    // direction down, waits for the peer: a sender learns so whether the receiver kept the
    // transfer, since every receiver reads to our close and closes its own end in order once
    // the file is stored, and one that drops a transfer closes with bytes unread, which
    // reaches us as a reset. It reads and drops what the peer sends meanwhile, so that input
    // left unread never turns our close into a reset that could destroy the end of the file
    // on its way. Off: the socket is closed at once.
    void SetCloseWaitsForPeer(bool on) { closeWaitsForPeer_ = on; }
    const std::function<void()>& WhileWaiting() const { return whileWaiting_; }

    // Takes ownership of a connected socket: empties the input buffer and clears the closed
    // mark.
    void AttachSocket(OwnedSocket socket);
    void AttachSocket(SocketHandle socket) { AttachSocket(OwnedSocket(socket)); }

    // The receiving operations' calls on their socket, as socket_io makes them: a seam for a
    // peer that a test plays from memory. Called under a lease of the socket.
    virtual std::size_t ReceiveFromSocket(SocketHandle socket, char* into, std::size_t count);
    virtual bool ReceiveAvailableFromSocket(SocketHandle socket, char* into, std::size_t count,
                                            std::size_t& received);
    virtual bool WaitSocketReadable(SocketHandle socket, int timeoutMs);

  private:
    void WriteRun(const char* bytes, std::size_t count);
    void SendRun(const char* bytes, std::size_t count, bool more = false);
    std::int64_t SendFilePiece(FileStream& file, std::int64_t offset, std::int64_t left,
                               bool& inKernel);
    std::int64_t SendStreamPiece(Stream& stream, std::int64_t left, std::unique_ptr<char[]>& piece);
    std::size_t Receive(bool closeIsFailure, char* into, std::size_t count);
    std::size_t ReceiveIntoInput(bool closeIsFailure);
    bool ReceiveAvailable(char* into, std::size_t count, std::size_t& n);
    bool PipeToEnd(FileStream& file, std::int64_t& allowance, const StoredProgress& progress);
    void BatchToEnd(Stream& target, std::int64_t& allowance, const StoredProgress& progress);
    bool WaitReadable(int timeoutMs);
    void AwaitBodyBytes(int waitedMs);
    [[noreturn]] void FailLineClosed();
    bool ClosedMark() const { return closed_.load(); }
    void NoticeClose();
    // The connection is found closed: marks it so and fails with the graceful close.
    [[noreturn]] void FailClosed();

    int recvBufferSize_ = kDefaultBufferSize;
    std::size_t maxLineLength_ = kDefaultMaxLineLength;
    bool receiveThroughPipe_ = true;
    int idleTimeoutMs_ = 0;
    bool closeWaitsForPeer_ = false;
    int confirmTimeoutMs_ = kDefaultConfirmTimeout;
    int stallTimeoutMs_ = kDefaultStallTimeout;
    std::function<void()> whileWaiting_;
    SharedSocket socket_;
    std::atomic<bool> closed_{true};
    std::atomic<bool> closedLocally_{false};
    // Whether the first name line has come, or the connection was expired before it: one
    // atomic step decides which came first.
    enum class FirstLine { kAwaited, kReceived, kExpired };
    std::atomic<FirstLine> firstLine_{FirstLine::kAwaited};
    // Between the size field and the body's end, or evicted meanwhile; one atomic step
    // decides whether the end or an eviction came first.
    enum class Body { kNone, kReceiving, kEvicted };
    std::atomic<Body> bodyState_{Body::kNone};
    std::atomic<std::int64_t> bodySinceNs_{0};  // when the size field came, steady clock
    std::atomic<std::int64_t> bodyBytes_{0};    // of the body, received since
    ByteBuffer input_;
    std::size_t lineScanned_ = 0;  // bytes of the input buffer known to hold no LF
    bool confirmed_ = false;
    std::uint32_t peerAddress_ = 0;
    int peerPort_ = 0;
};
