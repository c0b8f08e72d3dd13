#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "FileDescriptor.h"
#include "Socket.h"

class FileStream;

// A pipe through which received bytes move from a socket into a file inside the system,
// without a copy through our own memory: the socket's pages go into the pipe, and from
// there into the file. Where the system has no such path, Create gives none, and the bytes
// take the way through memory.
//
// Threads: one thread at a time uses an object.
class SplicePipe {
  public:
    // A pipe of about `capacity` bytes, or nullptr when none can be made.
    static std::unique_ptr<SplicePipe> Create(std::size_t capacity);

    // Bytes in the pipe, not yet in the file.
    std::size_t Held() const { return held_; }
    // Room for this many more.
    std::size_t Room() const { return capacity_ - held_; }

    enum class In { kMoved, kEnd, kNothingYet, kUnsupported };
    // Moves up to count bytes that have arrived on the socket into the pipe, without
    // waiting for more when the socket is non-blocking (a blocking one waits for a byte).
    // kEnd: the socket's reading side has ended. kNothingYet: no byte is there yet.
    // kUnsupported: this socket cannot be read so; nothing was moved. Raises SocketError
    // on a failed receive.
    In FromSocket(SocketHandle socket, std::size_t count);
    // Writes every byte held into the file at offset, which moves past them; false when
    // the file takes no more (what it took stays written, the rest is dropped).
    bool ToFile(FileStream& file, std::int64_t& offset);

  private:
    SplicePipe(FileDescriptor read, FileDescriptor write, std::size_t capacity)
        : read_(std::move(read)), write_(std::move(write)), capacity_(capacity) {}
    bool CopyToFile(int file, std::int64_t& offset);

    FileDescriptor read_;
    FileDescriptor write_;
    std::size_t capacity_;
    std::size_t held_ = 0;
};
