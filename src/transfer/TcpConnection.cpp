#include "TcpConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <utility>

#include "Exception.h"

TcpConnection::~TcpConnection() { socket_.Close(); }

void TcpConnection::AttachSocket(FileDescriptor fd) {
    input_.Release();
    lineScanned_ = 0;
    closedLocally_ = false;
    firstLine_ = FirstLine::kAwaited;
    closed_ = false;
    confirmed_ = false;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd.Get(), reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        peer.sin_family == AF_INET) {
        peerAddress_ = peer.sin_addr.s_addr;
        peerPort_ = ntohs(peer.sin_port);
    }
    socket_.Attach(std::move(fd));
}

std::string TcpConnection::PeerAddressText() const {
    char text[INET_ADDRSTRLEN] = {};
    const in_addr address{peerAddress_};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

bool TcpConnection::Connected() const { return !ClosedMark() && socket_.IsOpen(); }

void TcpConnection::NoticeClose() {
    closed_ = true;
    socket_.Close();
}

void TcpConnection::FailClosed() {
    NoticeClose();
    throw ConnectionClosedGracefully();
}

void TcpConnection::CloseConnection() {
    if (!socket_.IsOpen()) return;
    closedLocally_ = true;
    closed_ = true;
    if (!closeWaitsForPeer_) {
        socket_.Close();
        return;
    }
    struct CloseAtEnd {
        SharedSocket& socket;
        ~CloseAtEnd() { socket.Close(); }
    } closeAtEnd{socket_};
    // Under a lease, so that a close from another thread meanwhile only wakes the wait.
    SharedSocket::Lease lease(socket_);
    if (lease.Fd() < 0) return;
    ::shutdown(lease.Fd(), SHUT_WR);
    confirmed_ =
        socket_io::AwaitPeerClose(lease.Fd(), confirmTimeoutMs_, stallTimeoutMs_, whileWaiting_);
}

void TcpConnection::CloseWithoutWaiting() {
    if (!socket_.IsOpen()) return;
    closedLocally_ = true;
    closed_ = true;
    socket_.Close();
}

bool TcpConnection::ExpireBeforeFirstLine() {
    FirstLine awaited = FirstLine::kAwaited;
    if (!firstLine_.compare_exchange_strong(awaited, FirstLine::kExpired)) return false;
    // As a close from another thread: a receive waiting on the socket ends at once.
    closed_ = true;
    socket_.Close();
    return true;
}

void TcpConnection::AbortConnection() {
    if (!socket_.IsOpen()) return;
    closedLocally_ = true;
    closed_ = true;
    socket_.Abort();
}
