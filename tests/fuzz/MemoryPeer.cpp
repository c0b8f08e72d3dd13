#include "MemoryPeer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "SocketErrorText.h"

namespace {

constexpr int kMostPauses = 3;

}  // namespace

MemoryPeerConnection::MemoryPeerConnection(const FuzzScript& script)
    : bytes_(script.bytes), end_(script.end), generator_(script.operations) {
    static const int standIn = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int fd = ::fcntl(standIn, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) Broken("cannot stand a descriptor in for the socket");
    AttachSocket(fd);
    if (script.trickle) {
        NextPiece();
    } else {
        arrived_ = bytes_.size();
    }
}

void MemoryPeerConnection::NextPiece() {
    // Pieces of 1 to 16 bytes, from a small generator seeded by byte 1.
    generator_ = generator_ * 1103515245u + 12345u;
    arrived_ = std::min(bytes_.size(), arrived_ + 1 + (generator_ >> 16) % 16);
}

std::size_t MemoryPeerConnection::Take(char* into, std::size_t count) {
    const std::size_t n = std::min(count, arrived_ - offset_);
    std::memcpy(into, bytes_.data() + offset_, n);
    offset_ += n;
    return n;
}

std::size_t MemoryPeerConnection::PastTheEnd() {
    switch (end_) {
        case FuzzScript::End::Fin:
            break;
        case FuzzScript::End::Reset:
            errno = ECONNRESET;
            RaiseLastSocketError();
        case FuzzScript::End::LocalClose:
            CloseConnection();
            break;
    }
    return 0;
}

std::size_t MemoryPeerConnection::ReceiveFromSocket(int, char* into, std::size_t count) {
    if (Waiting()) NextPiece();
    return offset_ < arrived_ ? Take(into, count) : PastTheEnd();
}

bool MemoryPeerConnection::ReceiveAvailableFromSocket(int, char* into, std::size_t count,
                                                      std::size_t& received) {
    if (Waiting()) return false;
    received = offset_ < arrived_ ? Take(into, count) : PastTheEnd();
    return true;
}

bool MemoryPeerConnection::WaitSocketReadable(int, int timeoutMs) {
    if (!Waiting()) return true;
    // A pause now and then, as the generator says, and a few per input at most: each gives
    // memory back and takes it anew, which a real pause of the peer costs only rarely.
    if (timeoutMs >= 0 && pauses_ < kMostPauses && (generator_ & 0x7000000u) == 0) {
        ++pauses_;
        generator_ |= 0x1000000u;  // the next bounded wait sees the piece arrive
        return false;
    }
    NextPiece();
    return true;
}
