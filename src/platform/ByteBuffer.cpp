#include "ByteBuffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Exception.h"

namespace {

constexpr std::size_t kMapThreshold = std::size_t{2} << 20;

}  // namespace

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
    char* data = nullptr;
    bool mapped = false;
    if (capacity >= kMapThreshold) {
        void* p =
            ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw OutOfMemory();
        ::madvise(p, capacity, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
        // Fault the part about to be filled in one call: fresh pages cost the least taken
        // together, up front, rather than one by one in the middle of the reads that fill
        // them (1 GiB: about 1.3 s instead of 1.6 to 2 s here). Where it fails, the pages
        // are faulted as they are filled, as without it.
        ::madvise(p, live + extra, MADV_POPULATE_WRITE);
#endif
        data = static_cast<char*>(p);
        mapped = true;
    } else {
        data = static_cast<char*>(std::malloc(capacity));
        if (data == nullptr) throw OutOfMemory();
    }
    if (live > 0) std::memcpy(data, data_ + head_, live);
    Release();
    data_ = data;
    capacity_ = capacity;
    mapped_ = mapped;
    tail_ = live;
}

void ByteBuffer::ReserveAligned(std::size_t extra, std::size_t offset, std::size_t alignment) {
    if (!Empty()) {
        Reserve(extra);
        return;
    }
    head_ = tail_ = 0;
    if (extra > ~std::size_t{0} - alignment) throw OutOfMemory();
    Reserve(alignment + extra);
    const auto address = reinterpret_cast<std::uintptr_t>(data_) + offset;
    head_ = tail_ = (alignment - (address & (alignment - 1))) & (alignment - 1);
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
    if (mapped_) {
        ::munmap(data_, capacity_);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    head_ = tail_ = capacity_ = 0;
    mapped_ = false;
}
