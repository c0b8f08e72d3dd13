#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "FileDescriptor.h"

// A socket descriptor that one thread works on and any thread may close.
//
// Closing a descriptor that another thread is blocked on is a race: the number can be
// reused by an open() elsewhere before the blocked call returns, which would then work on
// a stranger's file. So a close from outside only shuts the socket down, which wakes every
// poll() and recv() on it at once, and the descriptor itself is closed by the last user
// leaving. Users hold a Lease for the duration of each system call sequence.
class SharedSocket {
  public:
    SharedSocket() = default;
    SharedSocket(const SharedSocket&) = delete;
    SharedSocket& operator=(const SharedSocket&) = delete;

    // Takes an open descriptor; any previous one must be closed.
    void Attach(FileDescriptor fd);
    bool IsOpen() const;
    // The descriptor, -1 when closed; for a signal handler that must reset the connection
    // as the process ends.
    int Handle() const;
    // Shuts the sending direction down and closes the descriptor, or, while a lease is out,
    // shuts both directions down and leaves the close to the last lease. With input left
    // unread the sending direction stays as it is: the system makes the close a reset, and
    // no FIN goes before it. A send blocked meanwhile on another thread is then not woken
    // (nothing closes a sending connection from another thread).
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
        // -1 when the socket was already closed.
        int Fd() const { return fd_; }

      private:
        SharedSocket& socket_;
        int fd_;
    };

  private:
    mutable std::mutex mutex_;
    FileDescriptor fd_;
    int leases_ = 0;
    bool closePending_ = false;
    bool resetOnClose_ = false;
};

// Blocking socket helpers. Each retries EINTR and raises SocketError on failure.
namespace socket_io {
// Waits until fd is readable or hung up; timeoutMs < 0 waits without end. Returns false on
// time-out.
bool WaitReadable(int fd, int timeoutMs);
// One recv(); 0 at the peer's close.
std::size_t ReceiveSome(int fd, char* buffer, std::size_t count);
// One recv() that does not wait: false when no byte is there yet, else received is set as
// ReceiveSome would return it.
bool ReceiveAvailable(int fd, char* buffer, std::size_t count, std::size_t& received);
// Waits until fd can take more bytes (or has failed or hung up); timeoutMs < 0 waits without
// end. Returns false on time-out.
bool WaitWritable(int fd, int timeoutMs);
// Makes the system end the connection with a reset when its descriptor is closed, by us or
// by the process's death (a zero linger), or, with on false, with an orderly FIN again.
// Failures are ignored: the socket then ends as before.
void ResetOnClose(int fd, bool on);
// Turns O_NONBLOCK on or off; false when the system refuses.
bool SetNonBlocking(int fd, bool on);
// What one SendFileSome did.
enum class FileSend {
    kSent,         // `sent` bytes went to the socket
    kWouldBlock,   // the socket takes nothing now
    kFileEnded,    // the file ended, or could not be read, before a byte went
    kUnsupported,  // this file cannot be sent inside the kernel; nothing went
};
// One sendfile() of up to count bytes of the file fileFd, from offset on, into the socket fd
// (which should not block), inside the kernel. No SIGPIPE; raises SocketError on a socket
// failure.
FileSend SendFileSome(int fd, int fileFd, std::int64_t offset, std::size_t count,
                      std::size_t& sent);
// One send() without SIGPIPE; returns how many bytes the system took. more: further bytes
// follow at once, so the system may hold these back to fill whole packets.
std::size_t SendSome(int fd, const char* buffer, std::size_t count, bool more = false);
// After our sending side is shut down: waits until the peer's system has acknowledged every
// byte of ours and then, when confirmMs > 0, until the peer closes its own end in order, at
// most confirmMs after that acknowledgement. What the peer sends meanwhile is read and
// dropped. Returns whether the peer's close was seen (with confirmMs 0 it returns at the
// acknowledgement without waiting for the close). Raises SocketError when the connection
// fails meanwhile (the peer's reset: 10054) or when the acknowledgement makes no progress for
// stallMs (10060; 0: only the system's bounds apply), and NoConfirmation when the close does
// not come in time. whileWaiting, when set, runs about every kWaitSliceMs of the wait.
bool AwaitPeerClose(int fd, int confirmMs, int stallMs, const std::function<void()>& whileWaiting);
inline constexpr int kWaitSliceMs = 40;
// Bounds how long a connection may stall: bytes of ours left unacknowledged, or held back by
// a peer that reads nothing, for stallMs fail it with 10060; keepalive probes a quiet one, so
// that a peer that vanished while we wait for it is noticed within about the same time.
// Failures are ignored: the socket then has the system's bounds.
void BoundStalls(int fd, int stallMs);
// Turns TCP keepalive on: a probe after idleSeconds without traffic, then every
// intervalSeconds, and the connection fails after `probes` unanswered ones. Failures are
// ignored: the socket then works as before.
void EnableKeepAlive(int fd, int idleSeconds, int intervalSeconds, int probes);
}  // namespace socket_io
