// The raw peers and temporary folders of TestSupport.h on POSIX sockets and files.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "LoopbackAddress.h"
#include "SystemFolder.h"
#include "TestSupport.h"

// Port 0 lets the system pick a free port, and getsockname then tells which. Connections can be
// made from here on, before Accept is called, as the backlog holds them.
RawListener::RawListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress();
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 128) != 0) {
        ADD_FAILURE() << "cannot listen on loopback: " << std::strerror(errno);
        return;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

RawListener::~RawListener() {
    if (fd_ >= 0) ::close(fd_);
}

// -1 when nobody connects in time. The caller owns the returned descriptor.
int RawListener::Accept(int timeoutMs) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

// The socket is bound but does not listen, so connecting to it is refused. Holding it until the
// destructor keeps others from being given the port meanwhile.
RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress();
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot bind on loopback: " << std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}

// The descriptor is returned even when connecting failed, so the caller closes it in either case;
// RawClose accepts -1.
int RawConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to port " << port << ": " << std::strerror(errno);
    }
    return fd;
}

void RawClose(int fd) {
    if (fd >= 0) ::close(fd);
}

// The peer reads the end of the stream, while this side can go on reading its answer.
void RawShutdownWrite(int fd) { ::shutdown(fd, SHUT_WR); }

// MSG_NOSIGNAL turns a peer that has gone into a false result, where SIGPIPE would end the test
// program.
bool RawWrite(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Returns what a single recv brings: with count 10 and 4 bytes waiting, those 4. An empty result
// means the end, an error or a silent peer, and just the last of these is also a test failure.
std::string RawReadSome(int fd, std::size_t count, int timeoutMs) {
    std::string out(count, '\0');
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0) {
            ADD_FAILURE() << "peer stayed silent for " << timeoutMs << " ms";
            return {};
        }
        const ssize_t n = ::recv(fd, out.data(), count, 0);
        if (n < 0 && errno == EINTR) continue;
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return out;
    }
}

// The timeout limits each silence, not the whole reading: with 100 ms, a peer that sends a byte
// every 50 ms is read on. An error ends the text just as an orderly close does; RawReadToEnd tells
// a reset apart.
std::string RawReadAll(int fd, int timeoutMs) {
    std::string out;
    std::vector<char> buffer(65536);
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0) {
            ADD_FAILURE() << "peer stayed silent for " << timeoutMs << " ms";
            return out;
        }
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

PeerReading RawReadToEnd(int fd, int timeoutMs) {
    PeerReading reading;
    std::vector<char> buffer(65536);
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0) {
            ADD_FAILURE() << "peer stayed silent for " << timeoutMs << " ms";
            return reading;
        }
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        // recv gives 0 for an orderly close and fails with ECONNRESET for a reset; other errors
        // leave the flag as it was.
        if (n < 0) reading.reset = errno == ECONNRESET;
        if (n <= 0) return reading;
        reading.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

void RawReset(int fd) {
    // Lingering switched on with a time of 0 makes close send a reset and drop unsent data, where
    // it would normally end the stream in order.
    linger option{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    ::close(fd);
}

// SIOCOUTQ counts the bytes the peer has not yet acknowledged. At 0 they have reached the peer's
// system, though its program may not have read them; an earlier reset could discard them.
void RawResetOnceDelivered(int fd) {
    int unsent = -1;
    WaitUntil([&] { return ::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent == 0; });
    RawReset(fd);
}

// Throws away whatever arrives until the stream ends; a reset counts as a close too. The deadline
// covers the whole call, so a peer that keeps sending cannot prolong it.
bool PeerSeesClose(int fd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd entry{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
    }
}

// POLLRDHUP reports the close without reading, so data that came before it stays in the socket.
bool WaitForPeerClose(int fd, int timeoutMs) {
    pollfd entry{fd, POLLRDHUP, 0};
    return ::poll(&entry, 1, timeoutMs) == 1;
}

std::string MakeTempFolder() {
    // mkdtemp writes the chosen letters over the six X, so the pattern itself becomes the result.
    std::string pattern = (std::filesystem::temp_directory_path() / "lanfile-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        return {};
    }
    return pattern;
}
