#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "TcpConnection.h"

// A connection around the near end of a FuzzPeer.
class FuzzConnection : public TcpConnection {
  public:
    explicit FuzzConnection(int fd) { AttachSocket(fd); }
};

// Reports a broken check as a finding: libFuzzer keeps the input that led here.
[[noreturn]] void Broken(const char* what);

// How a fuzz input is read. Byte 0 chooses the run, byte 1 the bare operations, and the rest
// is what the peer sends:
//   byte 0, bits 0-1: how the peer ends: 0 FIN, 1 RST, 2 stays open until every byte has
//                     been read, then the receiving side is closed locally (as the server's
//                     stop does), 3 FIN after the bytes went out in small pieces, each its
//                     own send, so that they arrive split wherever the pieces end;
//           bit 2:    the bare receiving operations (1) or the whole file receiver (0);
//           bit 3:    a short line cap, to reach it with short inputs;
//           bits 4-7: the receive chunk size, from a table.
//   byte 1: four 2-bit operation codes, lowest first, for the bare operations.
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
};

// The far end of one loopback TCP connection: a thread that writes the script's bytes and
// then ends as the script says. The near end is handed out once, to a connection.
class FuzzPeer {
  public:
    explicit FuzzPeer(const FuzzScript& script);
    ~FuzzPeer();
    FuzzPeer(const FuzzPeer&) = delete;
    FuzzPeer& operator=(const FuzzPeer&) = delete;

    // The accepted socket, for the connection to take; -1 when the pair could not be made.
    int TakeNearEnd();
    // Starts writing. For LocalClose the peer calls connection.CloseConnection() once every
    // byte has been read off the socket (or the receiving side is done).
    void Start(TcpConnection& connection);
    // Tells the peer that the receiving side is done, and waits for its thread. Bounded: the
    // peer's writes never block.
    void Finish();
    // Whether a LocalClose came only after every byte had been read.
    bool AllReadBeforeLocalClose() const { return allReadBeforeClose_.load(); }

  private:
    void Run(TcpConnection* connection);
    bool AllRead() const;

    FuzzScript script_;
    int far_ = -1;
    int near_ = -1;
    int watch_ = -1;  // a duplicate of the near end, to see how much is still unread
    std::atomic<bool> done_{false};
    std::atomic<bool> allReadBeforeClose_{false};
    std::thread thread_;
};
