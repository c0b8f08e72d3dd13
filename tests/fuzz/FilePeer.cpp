#include "FilePeer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "LoopbackAddress.h"

namespace {

constexpr int kMostPieces = 64;

// libFuzzer's timers interrupt system calls: a connect interrupted goes on by itself.
bool Connected(int fd, int port) {
    const sockaddr_in address = LoopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    if (errno != EINTR && errno != EINPROGRESS) return false;
    pollfd entry{fd, POLLOUT, 0};
    while (::poll(&entry, 1, -1) < 0) {
        if (errno != EINTR) return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

FilePeer& FilePeer::Get() {
    // Leaked on purpose, with its thread: libFuzzer may end the process after any input.
    static auto* peer = new FilePeer;
    return *peer;
}

FilePeer::FilePeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress();
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Broken("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) Broken("cannot make an eventfd");
    thread_ = std::thread([this] { Run(); });
    thread_.detach();
}

int FilePeer::Connect() {
    far_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (far_ < 0 || !Connected(far_, port_)) Broken("cannot connect on loopback");
    int near = -1;
    do {
        near = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    } while (near < 0 && errno == EINTR);
    if (near < 0) Broken("cannot accept on loopback");
    // The peer never waits for the receiving side's reads, so that it always notices the end.
    ::fcntl(far_, F_SETFL, ::fcntl(far_, F_GETFL) | O_NONBLOCK);
    return near;
}

void FilePeer::Start(const FuzzScript& script, TcpConnection& connection) {
    std::lock_guard lock(mutex_);
    script_ = script;
    connection_ = &connection;
    finishing_ = false;
    started_ = true;
    changed_.notify_all();
}

void FilePeer::Finish() {
    std::unique_lock lock(mutex_);
    finishing_ = true;
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) != sizeof one) Broken("cannot wake the peer");
    changed_.notify_all();
    changed_.wait(lock, [this] { return !started_; });
}

void FilePeer::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return started_; });
        lock.unlock();
        Write();
        switch (script_.end) {
            case FuzzScript::End::Fin:
                ::shutdown(far_, SHUT_WR);
                break;
            case FuzzScript::End::Reset:
                ResetFar();
                break;
            case FuzzScript::End::LocalClose:
                connection_->CloseConnection();
                break;
        }
        lock.lock();
        changed_.wait(lock, [this] { return finishing_; });
        ResetFar();
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
        started_ = false;
        changed_.notify_all();
    }
}

void FilePeer::ResetFar() {
    if (far_ < 0) return;
    // A zero linger makes the close a reset: nothing waits out a close afterwards.
    const linger now{1, 0};
    ::setsockopt(far_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(far_);
    far_ = -1;
}

void FilePeer::Write() {
    std::string_view left = script_.bytes;
    std::uint32_t pieces = script_.operations;
    if (script_.trickle) {
        const int one = 1;
        ::setsockopt(far_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    int piecesLeft = script_.trickle ? kMostPieces : 0;
    while (!left.empty()) {
        std::size_t piece = left.size();
        if (piecesLeft > 0) {
            // Pieces of 1 to 16 bytes, from a small generator seeded by byte 1; the receiving
            // side gets a chance to read between them. Past kMostPieces the rest goes at once:
            // each piece is a packet of its own, and more of them find nothing new.
            --piecesLeft;
            pieces = pieces * 1103515245u + 12345u;
            piece = std::min<std::size_t>(piece, 1 + (pieces >> 16) % 16);
            ::sched_yield();
        }
        const ssize_t n = ::send(far_, left.data(), piece, MSG_NOSIGNAL);
        if (n > 0) {
            left.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) return;  // the receiving side is gone
        // Full: wait for room, or for the receiving side to be done (it reads no more).
        pollfd entries[2] = {{far_, POLLOUT, 0}, {wake_, POLLIN, 0}};
        while (::poll(entries, 2, -1) < 0) {
            if (errno != EINTR) return;
        }
        if ((entries[1].revents & POLLIN) != 0) return;
    }
}
