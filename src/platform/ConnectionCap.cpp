#include "SystemLimits.h"

#include <algorithm>

std::size_t ConnectionCapFor(std::optional<long> threadsLeft, std::optional<long> descriptorsLeft) {
    std::size_t cap = kMaxConnectionCap;
    if (threadsLeft) cap = std::min(cap, static_cast<std::size_t>(std::max(*threadsLeft, 0L) / 4));
    if (descriptorsLeft) {
        const long room = std::max(*descriptorsLeft - kDescriptorReserve, 0L);
        cap = std::min(cap, static_cast<std::size_t>(room / kDescriptorsPerConnection));
    }
    return std::max<std::size_t>(cap, 1);
}
