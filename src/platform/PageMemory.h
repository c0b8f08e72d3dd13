#pragma once

#include <cstddef>

// Memory straight from the system, and given back to it when unmapped: freed heap memory
// would stay with the process. Threads: one thread at a time.
class PageMemory {
  public:
    PageMemory() = default;
    ~PageMemory() { Unmap(); }
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;

    char* Data() const { return data_; }
    // Maps size bytes in place of what it held; throws OutOfMemory.
    void Map(std::size_t size);
    void Unmap();

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};
