#include "ByteBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "Exception.h"

namespace {

constexpr std::size_t kMapThreshold = std::size_t{2} << 20;

// Fresh memory costs most at its first touch: the kernel clears every page, and a virtual
// machine's host may have to back it first. A large store that is about to be filled is
// touched by a few threads at once beforehand, which spreads that cost over several cores;
// where the system cannot do so, the pages are touched as they are filled, as before.
void Prefault(char* data, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t kParallelFrom = std::size_t{64} << 20;
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    constexpr std::size_t kThreads = 4;
    if (length < kParallelFrom) return;
    const std::size_t slice = (length / kThreads + kHugePage - 1) & ~(kHugePage - 1);
    std::vector<std::thread> workers;
    try {
        for (std::size_t from = 0; from < length; from += slice) {
            const std::size_t size = std::min(slice, length - from);
            workers.emplace_back(
                [data, from, size] { ::madvise(data + from, size, MADV_POPULATE_WRITE); });
        }
    } catch (const std::system_error&) {
        // No thread to spare: the rest is touched as it is filled.
    }
    for (std::thread& worker : workers) worker.join();
#else
    (void)data;
    (void)length;
#endif
}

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
    if (extra > ~std::size_t{0} - live) throw EOutOfMemory();
    std::size_t capacity = live + extra;
    if (capacity < 2 * capacity_) capacity = 2 * capacity_;
    char* data = nullptr;
    bool mapped = false;
    if (capacity >= kMapThreshold) {
        void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
        if (p == MAP_FAILED) throw EOutOfMemory();
        ::madvise(p, capacity, MADV_HUGEPAGE);
        data = static_cast<char*>(p);
        mapped = true;
        Prefault(data, live + extra);
    } else {
        data = static_cast<char*>(std::malloc(capacity));
        if (data == nullptr) throw EOutOfMemory();
    }
    if (live > 0) std::memcpy(data, data_ + head_, live);
    Release();
    data_ = data;
    capacity_ = capacity;
    mapped_ = mapped;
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
    if (mapped_) {
        ::munmap(data_, capacity_);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    head_ = tail_ = capacity_ = 0;
    mapped_ = false;
}
