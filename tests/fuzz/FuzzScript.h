#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "TcpConnection.h"

// A connection around a socket that the harness made.
class FuzzConnection : public TcpConnection {
  public:
    explicit FuzzConnection(int fd) { AttachSocket(fd); }
};

// Reports a broken check as a finding: libFuzzer keeps the input that led here.
[[noreturn]] void Broken(const char* what);

// How an input of the receiving side's targets is read. Byte 0 chooses the run, byte 1 the
// bare operations, and the rest is what the peer sends:
//   byte 0, bits 0-1: how the peer's bytes end: 0 its close (FIN), 1 a reset, 2 the
//                     receiving side's own close, as the server's stop makes it, 3 the
//                     peer's close after the bytes went out in small pieces, each its own
//                     send (in the end-to-end target; the wire target takes them whole);
//           bit 2:    the bare receiving operations (1) or the receiver's steps (0);
//           bit 3:    a short line cap, to reach it with short inputs;
//           bits 4-7: the receive chunk size, from a table (at least a 64th of the bytes).
//   byte 1: four 2-bit operation codes, lowest first, for the bare operations; for the
//           receiver's steps, bit 0 sends the body into the file through memory rather
//           than through a pipe (end to end), and bit 1 gives the body an idle bound, which
//           a pause of the peer may reach. All of it seeds the generator of the pieces.
struct FuzzScript {
    enum class End { Fin, Reset, LocalClose };
    End end = End::Fin;
    bool trickle = false;
    bool bareOperations = false;
    std::size_t lineCap = 0;  // 0: the connection's default
    int recvBufferSize = 32768;
    std::uint8_t operations = 0;
    std::string_view bytes;

    static FuzzScript Decode(const std::uint8_t* data, std::size_t size);
    // The connection's receive chunk, line cap and idle bound as the script says.
    void Configure(TcpConnection& connection) const;
};
