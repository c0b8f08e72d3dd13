/*
 * Manages the life of a connection, from adopting a connected socket to ending it. An atomic
 * closed mark is kept apart from the socket itself, so a receive can record the peer's close while
 * the socket stays open for its owner to finish. The ending paths set that mark before they touch
 * the socket.
 */
#include "TcpConnection.h"

#include <utility>

#include "ClientSocket.h"
#include "Exception.h"
#include "Ipv4.h"
#include "PeerClose.h"

TcpConnection::~TcpConnection() { socket_.Close(); }

void TcpConnection::AttachSocket(OwnedSocket socket) {
    input_.Release();
    lineScanned_ = 0;
    closedLocally_ = false;
    firstLine_ = FirstLine::kAwaited;
    closed_ = false;
    confirmed_ = false;
    std::uint32_t address = 0;
    int port = 0;
    // Asked before the move below, which empties the local owner.
    if (PeerAddressOf(socket.Get(), address, port)) {
        peerAddress_ = address;
        peerPort_ = port;
    }
    socket_.Attach(std::move(socket));
}

std::string TcpConnection::PeerAddressText() const { return Ipv4Text(peerAddress_); }

// Both are needed: after the peer's close the mark is set though the socket is still open.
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
    // Declared before the lease and so destroyed after it: the lease goes back first, then the
    // socket closes, even when the wait throws.
    struct CloseAtEnd {
        SharedSocket& socket;
        ~CloseAtEnd() { socket.Close(); }
    } closeAtEnd{socket_};
    // Under a lease, so that a close from another thread meanwhile only wakes the wait.
    SharedSocket::Lease lease(socket_);
    if (lease.Socket() == kNoSocket) return;
    socket_io::ShutdownSending(lease.Socket());
    confirmed_ = AwaitPeerClose(lease.Socket(), confirmTimeoutMs_, stallTimeoutMs_, whileWaiting_);
}

void TcpConnection::CloseWithoutWaiting() {
    if (!socket_.IsOpen()) return;
    closedLocally_ = true;
    closed_ = true;
    socket_.Close();
}

bool TcpConnection::ExpireBeforeFirstLine() {
    FirstLine awaited = FirstLine::kAwaited;
    // The state changes before the socket closes, so a woken ReceiveLine finds kExpired and
    // reports a time-out, not a graceful close.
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
