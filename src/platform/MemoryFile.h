#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "FileDescriptor.h"

// A file that lives only in memory (memfd), to hold a whole file before it is sent: the
// kernel copies the file in and sends it out without passing it through our pages. Filling fresh
// anonymous memory costs far more here (its pages are cleared first, and that is dear on this kind
// of machine) than filling a memory file.
//
// Threads: one thread at a time uses an object.
class MemoryFile {
  public:
    // A new empty memory file, or nullptr where the system has none to give.
    static std::unique_ptr<MemoryFile> Create();
    // Gives a memory file back on a thread of its own (inline when none can be made):
    // freeing a file-sized one takes about 0.15 s per GiB here, which would hold up whatever
    // follows the send.
    static void ReleaseInBackground(std::unique_ptr<MemoryFile> file);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::size_t Size() const { return size_; }

    enum class Fill { kCopied, kEnd, kUnsupported };
    // Appends up to count bytes of the file fd from offset on, adding how many to copied.
    // kEnd: the file ended or could not be read before a byte was copied. kUnsupported: the
    // file cannot be copied in this way; nothing was copied. Throws OutOfMemory when the
    // memory file cannot grow.
    Fill AppendFrom(int fd, std::int64_t offset, std::size_t count, std::size_t& copied);
    // Appends bytes; throws OutOfMemory.
    void Append(const char* bytes, std::size_t count);
    // Hands every byte to the socket inside the kernel, more than one call only for what
    // it did not take. False when the socket took no byte at all; raises SocketError on
    // a failure. A peer that has gone raises no SIGPIPE.
    bool SendTo(int socketFd) const;

  private:
    explicit MemoryFile(FileDescriptor fd) : fd_(std::move(fd)) {}

    FileDescriptor fd_;
    std::size_t size_ = 0;
};
