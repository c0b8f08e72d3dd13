#pragma once

#include <cstdint>
#include <string_view>

#include "FuzzScript.h"

// A connection whose peer is played from memory: the script's bytes arrive as the receiving
// operations ask for them and end as the script says, without a system call for any of it
// (a duplicate of /dev/null stands for the socket):
//   - with the script's pieces, bytes arrive 1 to 16 at a time: a receive that does not wait
//     finds nothing between two pieces, and a bounded wait there sees the next piece arrive
//     or, now and then as the generator says, ends as a pause, without waiting;
//   - the peer's close: a receive past the last byte gets the end;
//   - a reset: a receive past the last byte fails with ECONNRESET, as the system reports it;
//   - the receiving side's own close: CloseConnection is called when a receive waits past
//     the last byte, as the server's stop does, and the wait ends.
// Only for bodies that go into memory: a body into a file would be read from the socket
// itself, through a pipe.
class MemoryPeerConnection : public TcpConnection {
  public:
    explicit MemoryPeerConnection(const FuzzScript& script);

  protected:
    std::size_t ReceiveFromSocket(int fd, char* into, std::size_t count) override;
    bool ReceiveAvailableFromSocket(int fd, char* into, std::size_t count,
                                    std::size_t& received) override;
    bool WaitSocketReadable(int fd, int timeoutMs) override;

  private:
    bool Waiting() const { return offset_ == arrived_ && arrived_ < bytes_.size(); }
    void NextPiece();
    std::size_t Take(char* into, std::size_t count);
    std::size_t PastTheEnd();

    std::string_view bytes_;
    FuzzScript::End end_;
    std::size_t offset_ = 0;   // read by the receiving side so far
    std::size_t arrived_ = 0;  // arrived so far
    std::uint32_t generator_;
    int pauses_ = 0;
};
