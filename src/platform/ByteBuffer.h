#pragma once

#include <cstddef>

// A growable byte store that does not zero what it allocates: bytes are consumed from the
// front and appended at the back.
class ByteBuffer {
  public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    const char* Data() const { return data_ + head_; }
    std::size_t Size() const { return tail_ - head_; }
    bool Empty() const { return head_ == tail_; }

    // Makes room for `extra` more bytes after the last; throws OutOfMemory.
    void Reserve(std::size_t extra);
    // The writable room after the last byte, valid up to what Reserve made.
    char* Tail() { return data_ + tail_; }
    void Commit(std::size_t count) { tail_ += count; }
    void Append(const char* bytes, std::size_t count);
    // Drops `count` bytes from the front.
    void Consume(std::size_t count);
    // Drops every byte and gives the memory back.
    void Release();

  private:
    char* data_ = nullptr;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    std::size_t capacity_ = 0;
};
