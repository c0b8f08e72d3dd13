/*
 * Plays the sending side of a loopback TCP connection as a decoded fuzz input says. The
 * constructor connects far_ to a shared listener and accepts the other end as near_, which
 * TakeNearEnd hands over. Start runs Run on a thread of its own, which sends the bytes and then
 * ends the connection in the chosen way; Finish sets done_ and joins it. The connection given to
 * Start must outlive that join, because the thread may close it.
 */
#include "FuzzPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "LoopbackAddress.h"

namespace {

// Indexed by the top four bits of byte 0, so the 16 entries cover each value: 0x70 gives index 7,
// a chunk of 64.
constexpr int kRecvBufferSizes[16] = {1,    2,    3,    4,    5,     7,     13,    64,
                                      1000, 4095, 4096, 8191, 16384, 32767, 32768, 65536};

// Longest the peer waits for the receiving side to read what it sent, before it closes
// locally anyway; far beyond any normal run.
constexpr auto kReadWait = std::chrono::seconds(2);

// One loopback listener for the whole run: a pair per input costs a connect and an accept.
int Listener(int& port) {
    static int listenerPort = 0;
    static const int fd = [] {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = LoopbackAddress();
        socklen_t length = sizeof address;
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(s, 16) != 0 ||
            ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("fuzz peer: cannot listen on loopback");
            std::abort();
        }
        listenerPort = ntohs(address.sin_port);
        return s;
    }();
    port = listenerPort;
    return fd;
}

// libFuzzer's timers interrupt system calls: a connect interrupted goes on by itself.
bool Connect(int fd, int port) {
    const sockaddr_in address = LoopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    if (errno != EINTR && errno != EINPROGRESS) return false;
    // After a timeout poll returns 0 and revents stays 0. SO_ERROR can then still be 0, so the
    // result below needs POLLOUT too.
    pollfd entry{fd, POLLOUT, 0};
    while (::poll(&entry, 1, 10000) < 0) {
        if (errno != EINTR) return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 &&
           (entry.revents & POLLOUT) != 0;
}

}  // namespace

void Broken(const char* what) {
    std::fprintf(stderr, "receiving side: %s\n", what);
    std::abort();
}

FuzzScript FuzzScript::Decode(const std::uint8_t* data, std::size_t size) {
    FuzzScript script;
    // An empty input decodes as mode 0. As an example, bytes 0x8B 0x25 give Fin with trickle, the
    // file receiver, a line cap of 1 + 37 % 32 = 6 and a chunk of 1000.
    const std::uint8_t mode = size > 0 ? data[0] : 0;
    switch (mode & 3) {
        case 1:
            script.end = End::Reset;
            break;
        case 2:
            script.end = End::LocalClose;
            break;
        default:
            script.end = End::Fin;
            script.trickle = (mode & 3) == 3;
            break;
    }
    script.bareOperations = (mode & 4) != 0;
    // The added 1 keeps the cap within 1 to 32; 0 would mean the connection's default.
    if ((mode & 8) != 0) script.lineCap = 1 + (size > 1 ? data[1] % 32 : 0);
    script.recvBufferSize = kRecvBufferSizes[mode >> 4];
    script.operations = size > 1 ? data[1] : 0;
    // A view into the input, not a copy: data must stay valid until the peer's thread has been
    // joined.
    if (size > 2) script.bytes = {reinterpret_cast<const char*>(data + 2), size - 2};
    return script;
}

FuzzPeer::FuzzPeer(const FuzzScript& script) : script_(script) {
    int port = 0;
    const int listener = Listener(port);
    far_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (far_ < 0 || !Connect(far_, port)) {
        std::perror("fuzz peer: cannot connect");
        std::abort();
    }
    do {
        // The kernel completes the connect through the listen backlog, so one thread can connect
        // first and accept afterwards.
        near_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (near_ < 0 && errno == EINTR);
    if (near_ < 0) {
        std::perror("fuzz peer: cannot accept");
        std::abort();
    }
    // Shares the socket but has its own number, so it can still be queried after the connection
    // closes its descriptor.
    watch_ = ::fcntl(near_, F_DUPFD_CLOEXEC, 0);
    // The peer never blocks, so that it can always notice the receiving side is done.
    ::fcntl(far_, F_SETFL, ::fcntl(far_, F_GETFL) | O_NONBLOCK);
}

FuzzPeer::~FuzzPeer() {
    // The thread uses far_ and watch_, so it must end before they are closed; destroying a
    // joinable std::thread would also end the process.
    Finish();
    if (near_ >= 0) ::close(near_);
    if (watch_ >= 0) ::close(watch_);
    if (far_ >= 0) ::close(far_);
}

int FuzzPeer::TakeNearEnd() {
    // Ownership passes to the caller, and the destructor then skips near_. A second call returns
    // -1.
    const int fd = near_;
    near_ = -1;
    return fd;
}

void FuzzPeer::Start(TcpConnection& connection) {
    thread_ = std::thread([this, &connection] { Run(&connection); });
}

void FuzzPeer::Finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
}

// In the other order, bytes could arrive between the two checks, and both would read 0 with data
// still unread.
bool FuzzPeer::AllRead() const {
    // Unsent first: bytes that have left the far end sit in the near end's queue until read.
    int unsent = 0;
    int unread = 0;
    return ::ioctl(far_, SIOCOUTQ, &unsent) == 0 && unsent == 0 &&
           ::ioctl(watch_, SIOCINQ, &unread) == 0 && unread == 0;
}

void FuzzPeer::Run(TcpConnection* connection) {
    std::string_view left = script_.bytes;
    std::uint32_t pieces = script_.operations;
    if (script_.trickle) {
        // Without TCP_NODELAY the kernel may merge the small sends, and the splits would be lost.
        const int one = 1;
        ::setsockopt(far_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    while (!left.empty() && !done_) {
        std::size_t piece = left.size();
        if (script_.trickle) {
            // Piece sizes of 1 to 16 bytes, from a small generator seeded by byte 1.
            pieces = pieces * 1103515245u + 12345u;
            // The shift takes the generator's better-mixed upper bits. With operations 0 the first
            // state is 12345, whose upper half is 0, so the first piece is 1 byte.
            piece = std::min<std::size_t>(piece, 1 + (pieces >> 16) % 16);
            std::this_thread::yield();
        }
        const ssize_t n = ::send(far_, left.data(), piece, MSG_NOSIGNAL);
        if (n > 0) {
            left.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // At most 10 ms, so that done_ is looked at again soon even if the far end stays full.
            pollfd entry{far_, POLLOUT, 0};
            ::poll(&entry, 1, 10);
        } else {
            break;  // the receiving side is gone
        }
    }
    switch (script_.end) {
        case FuzzScript::End::Fin:
            ::shutdown(far_, SHUT_WR);
            break;
        case FuzzScript::End::Reset: {
            // Linger with zero seconds makes close send a reset instead of a FIN.
            linger option{1, 0};
            ::setsockopt(far_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
            ::close(far_);
            // Keeps the destructor from closing a number that the system may have given out again.
            far_ = -1;
            break;
        }
        case FuzzScript::End::LocalClose: {
            const auto deadline = std::chrono::steady_clock::now() + kReadWait;
            bool allRead = false;
            while (!done_ && !(allRead = AllRead()) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            // The queues say nothing of bytes never handed to send, so left must be empty too.
            allReadBeforeClose_ = allRead && left.empty();
            connection->CloseConnection();
            break;
        }
    }
}
