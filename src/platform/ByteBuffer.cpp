#include "ByteBuffer.h"

#include <cstdlib>
#include <cstring>

#include "Exception.h"

ByteBuffer::~ByteBuffer() { Release(); }

void ByteBuffer::Reserve(std::size_t extra) {
    if (capacity_ - tail_ >= extra) return;
    const std::size_t live = Size();
    if (head_ > 0 && capacity_ - live >= extra) {
        std::memmove(data_, data_ + head_, live);
        head_ = 0;
        tail_ = live;
        return;
    }
    if (extra > ~std::size_t{0} - live) throw OutOfMemory();
    std::size_t capacity = live + extra;
    if (capacity < 2 * capacity_) capacity = 2 * capacity_;
    auto* data = static_cast<char*>(std::malloc(capacity));
    if (data == nullptr) throw OutOfMemory();
    if (live > 0) std::memcpy(data, data_ + head_, live);
    Release();
    data_ = data;
    capacity_ = capacity;
    tail_ = live;
}

void ByteBuffer::Append(const char* bytes, std::size_t count) {
    if (count == 0) return;
    Reserve(count);
    std::memcpy(Tail(), bytes, count);
    Commit(count);
}

void ByteBuffer::Consume(std::size_t count) {
    head_ += count;
    if (head_ == tail_) head_ = tail_ = 0;
}

void ByteBuffer::Release() {
    std::free(data_);
    data_ = nullptr;
    head_ = tail_ = capacity_ = 0;
}
