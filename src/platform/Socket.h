#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

class FileStream;

// A socket as the system names it, held as an opaque number; kNoSocket is none. (Every
// system this program runs on gives socket handles whose values fit it.)
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;

// Gives a socket back to the system.
void CloseSocket(SocketHandle socket) noexcept;

// Owns one open socket and closes it when it goes. Moves, never copies. Threads: one thread
// at a time.
class OwnedSocket {
  public:
    OwnedSocket() = default;
    // Takes ownership of socket; kNoSocket is none.
    explicit OwnedSocket(SocketHandle socket) noexcept : socket_(socket) {}
    ~OwnedSocket() { Reset(); }
    OwnedSocket(OwnedSocket&& other) noexcept : socket_(other.Release()) {}
    OwnedSocket& operator=(OwnedSocket&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;

    SocketHandle Get() const noexcept { return socket_; }
    bool IsOpen() const noexcept { return socket_ != kNoSocket; }
    // Hands the socket on; this object owns nothing afterwards.
    SocketHandle Release() noexcept {
        const SocketHandle socket = socket_;
        socket_ = kNoSocket;
        return socket;
    }
    // Closes what it owns and takes socket instead.
    void Reset(SocketHandle socket = kNoSocket) noexcept {
        if (socket_ != kNoSocket && socket_ != socket) CloseSocket(socket_);
        socket_ = socket;
    }

  private:
    SocketHandle socket_ = kNoSocket;
};

// A socket that one thread works on and any thread may close.
//
// Closing a socket that another thread is blocked on is a race: the handle can be reused by
// an open elsewhere before the blocked call returns, which would then work on a stranger's
// file. So a close from outside only shuts the socket down, which wakes every wait and
// receive on it at once, and the socket itself is closed by the last user leaving. Users
// hold a Lease for the duration of each system call sequence.
class SharedSocket {
  public:
    SharedSocket() = default;
    SharedSocket(const SharedSocket&) = delete;
    SharedSocket& operator=(const SharedSocket&) = delete;

    // Takes an open socket; any previous one must be closed.
    void Attach(OwnedSocket socket);
    bool IsOpen() const;
    // The socket, kNoSocket when closed; for a signal handler that must reset the connection
    // as the process ends.
    SocketHandle Handle() const;
    // Shuts the sending direction down and closes the socket, or, while a lease is out,
    // shuts both directions down and leaves the close to the last lease. With input left
    // unread the sending direction stays as it is: the system makes the close a reset, and
    // no FIN goes before it. A send blocked meanwhile on another thread is then not woken
    // (nothing closes a sending connection from another thread), except on Windows, where
    // the waits are woken by cancelling the socket's calls, its sends among them.
    void Close();
    // Closes with a reset instead of an orderly end, so that the peer cannot take what it
    // got for a whole transfer. From the socket's own thread only, with no lease out.
    void Abort();
    // While on, every end of the socket is a reset, a close's and the process's death alike:
    // no FIN goes first, and a peer that waits for our close never takes it for an orderly
    // one. From the socket's own thread.
    void ResetOnClose(bool on);

    class Lease {
      public:
        explicit Lease(SharedSocket& socket);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        // kNoSocket when the socket was already closed.
        SocketHandle Socket() const { return socket_; }

      private:
        SharedSocket& shared_;
        SocketHandle socket_;
    };

  private:
    mutable std::mutex mutex_;
    OwnedSocket socket_;
    int leases_ = 0;
    bool closePending_ = false;
    bool resetOnClose_ = false;
};

// Blocking socket calls. Each retries an interrupted call and raises SocketError on failure.
namespace socket_io {
// Waits until the socket is readable or hung up; timeoutMs < 0 waits without end. Returns
// false on time-out.
bool WaitReadable(SocketHandle socket, int timeoutMs);
// One receive; 0 at the peer's close.
std::size_t ReceiveSome(SocketHandle socket, char* buffer, std::size_t count);
// One receive that does not wait: false when no byte is there yet, else received is set as
// ReceiveSome would return it.
bool ReceiveAvailable(SocketHandle socket, char* buffer, std::size_t count, std::size_t& received);
// Reads and drops what has arrived, without waiting: true once the peer's orderly close
// has been read.
bool DropAvailable(SocketHandle socket);
// Waits until the socket can take more bytes (or has failed or hung up); timeoutMs < 0
// waits without end. Returns false on time-out.
bool WaitWritable(SocketHandle socket, int timeoutMs);
// Makes the system end the connection with a reset when the socket is closed, by us or by
// the process's death (a zero linger), or, with on false, with an orderly FIN again.
// Failures are ignored: the socket then ends as before.
void ResetOnClose(SocketHandle socket, bool on);
// Makes the socket's calls return at once instead of waiting, or wait again; false when the
// system refuses.
bool SetNonBlocking(SocketHandle socket, bool on);
// What one SendFileSome did.
enum class FileSend {
    kSent,         // `sent` bytes went to the socket
    kWouldBlock,   // the socket takes nothing now
    kFileEnded,    // the file ended, or could not be read, before a byte went
    kUnsupported,  // this file cannot be sent inside the system; nothing went
};
// Hands up to count bytes of the file, from offset on, to the socket (which should not
// block) inside the system, without passing them through our memory. No SIGPIPE; raises
// SocketError on a socket failure.
FileSend SendFileSome(SocketHandle socket, const FileStream& file, std::int64_t offset,
                      std::size_t count, std::size_t& sent);
// One send without SIGPIPE; returns how many bytes the system took. more: further bytes
// follow at once, so the system may hold these back to fill whole packets.
std::size_t SendSome(SocketHandle socket, const char* buffer, std::size_t count, bool more = false);
// Ends the sending direction in order: the peer reads our end after our last byte.
void ShutdownSending(SocketHandle socket);
// Raises the failure the connection has met, if any: a reset that follows the peer's
// orderly close, which no receive reports any more.
void RaisePendingError(SocketHandle socket);
// How many of our bytes the peer's system has not acknowledged yet; once our sending
// direction is shut down, its end counts as one more.
std::int64_t UnacknowledgedBytes(SocketHandle socket);
// Bounds how long a connection may stall: bytes of ours left unacknowledged, or held back by
// a peer that reads nothing, for stallMs fail it with 10060; keepalive probes a quiet one, so
// that a peer that vanished while we wait for it is noticed within about the same time.
// Failures are ignored: the socket then has the system's bounds.
void BoundStalls(SocketHandle socket, int stallMs);
// Turns TCP keepalive on: a probe after idleSeconds without traffic, then every
// intervalSeconds, and the connection fails after `probes` unanswered ones. Failures are
// ignored: the socket then works as before.
void EnableKeepAlive(SocketHandle socket, int idleSeconds, int intervalSeconds, int probes);
}  // namespace socket_io
