#include "Socket.h"

#include <utility>

// What a shared socket does the same on every system: its bookkeeping of leases and of the
// close left to the last of them. The closes themselves are each system's own.

void SharedSocket::Attach(OwnedSocket socket) {
    std::lock_guard lock(mutex_);
    socket_ = std::move(socket);
    closePending_ = false;
    resetOnClose_ = false;
}

bool SharedSocket::IsOpen() const {
    std::lock_guard lock(mutex_);
    return socket_.IsOpen() && !closePending_;
}

SocketHandle SharedSocket::Handle() const {
    std::lock_guard lock(mutex_);
    return closePending_ ? kNoSocket : socket_.Get();
}

void SharedSocket::ResetOnClose(bool on) {
    std::lock_guard lock(mutex_);
    if (!socket_.IsOpen() || closePending_ || resetOnClose_ == on) return;
    socket_io::ResetOnClose(socket_.Get(), on);
    resetOnClose_ = on;
}

SharedSocket::Lease::Lease(SharedSocket& shared) : shared_(shared) {
    std::lock_guard lock(shared_.mutex_);
    socket_ = shared_.closePending_ ? kNoSocket : shared_.socket_.Get();
    if (socket_ != kNoSocket) ++shared_.leases_;
}

SharedSocket::Lease::~Lease() {
    if (socket_ == kNoSocket) return;
    std::lock_guard lock(shared_.mutex_);
    if (--shared_.leases_ == 0 && shared_.closePending_) {
        shared_.socket_.Reset();
        shared_.closePending_ = false;
    }
}
