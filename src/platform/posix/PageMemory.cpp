/*
 * Owns one anonymous, zero-filled mapping at a time.
 */
#include "PageMemory.h"

#include <sys/mman.h>

#include "Exception.h"

void PageMemory::Map(std::size_t size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw OutOfMemory();
    // Only once the new mapping exists, so a failed Map leaves the old one usable.
    Unmap();
    data_ = static_cast<char*>(p);
    size_ = size;
}

void PageMemory::Unmap() {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
}
