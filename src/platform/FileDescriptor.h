#pragma once

// Gives an open file of the system back. On Windows the number is the file's handle: only
// a handle's low 32 bits are significant.
void CloseDescriptor(int fd) noexcept;

// Owns one open descriptor and closes it when it goes, so that no path has to remember
// to. Moves, never copies. Threads: one thread at a time.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    // Takes ownership of fd; a negative number is no descriptor.
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const noexcept { return fd_; }
    bool IsOpen() const noexcept { return fd_ >= 0; }
    // Hands the descriptor on; this object owns nothing afterwards.
    int Release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes what it owns and takes fd instead.
    void Reset(int fd = -1) noexcept {
        if (fd_ >= 0 && fd_ != fd) CloseDescriptor(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};
