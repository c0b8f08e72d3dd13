/*
 * Backs a buffer with whole zero-filled pages taken directly from the system.
 */
#include "PageMemory.h"

#include <windows.h>

#include "Exception.h"

void PageMemory::Map(std::size_t size) {
    void* p = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr) throw OutOfMemory();
    // Released only after the new allocation succeeded, so a throw leaves the old mapping intact.
    Unmap();
    data_ = static_cast<char*>(p);
    size_ = size;
}

void PageMemory::Unmap() {
    if (data_ != nullptr) ::VirtualFree(data_, 0, MEM_RELEASE);
    data_ = nullptr;
}
