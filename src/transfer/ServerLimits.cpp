/*
 * Fills in caps left at 0, keeping those already set.
 */
#include "ServerLimits.h"

#include <algorithm>

#include "SystemLimits.h"

std::size_t AddressShareFor(std::size_t cap) {
    // A cap of 100 gives 25, 20 gives 8, 5 gives 5.
    return std::min(cap, std::max(cap / 4, kLeastAddressShare));
}

ServerLimits ResolvedLimits(const ServerLimits& limits) {
    ServerLimits resolved = limits;
    if (resolved.maxConnections == 0) resolved.maxConnections = DerivedConnectionCap();
    // Needs the cap settled first: a cap of 0 would give a share of 0.
    if (resolved.maxPerAddress == 0)
        resolved.maxPerAddress = AddressShareFor(resolved.maxConnections);
    return resolved;
}
