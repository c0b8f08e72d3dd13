#include "FileDescriptor.h"

#include <windows.h>

#include <cstdint>

// Here the number is a file handle: only the low 32 bits of a handle are significant, and
// it widens back by sign extension, as handles do.
void CloseDescriptor(int fd) noexcept {
    ::CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)));
}
