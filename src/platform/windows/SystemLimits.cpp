#include "SystemLimits.h"

#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// What one connection's thread commits of memory, at most: its stack as it grows and its
// buffers. Windows sets no limit on a process's threads or handles: the memory that the
// system can still commit (its RAM and page file) is what runs out.
constexpr std::uint64_t kBytesPerThread = std::uint64_t{1} << 20;

}  // namespace

std::size_t DerivedConnectionCap() {
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (!::GlobalMemoryStatusEx(&memory)) return ConnectionCapFor(std::nullopt);
    // The commit left to the system, and this process's address space.
    const std::uint64_t left = std::min(memory.ullAvailPageFile, memory.ullAvailVirtual);
    const auto threads =
        static_cast<long>(std::min<std::uint64_t>(left / kBytesPerThread, LONG_MAX));
    return ConnectionCapFor(threads);
}

// Windows takes SOMAXCONN as "the longest queue it grants".
int SystemListenBacklog() { return SOMAXCONN; }
