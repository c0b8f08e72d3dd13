#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "ReceiveProgress.h"

// How far the transfers running now have come, the window's own send and the receives
// together: their bytes against their announced sizes, from 0 to 1; nothing when none runs.
// What both windows show in their progress strip and on their taskbar entry.
inline std::optional<double> TransferShare(
    const std::optional<std::pair<std::int64_t, std::int64_t>>& send,  // sent, total
    const ReceiveTotals& receives) {
    const bool receiving = receives.running > 0;
    if (!send && !receiving) return std::nullopt;
    std::int64_t done = receiving ? receives.stored : 0;
    std::int64_t whole = receiving ? receives.announced : 0;
    if (send) {
        done += send->first;
        whole += send->second;
    }
    return whole > 0 ? static_cast<double>(done) / static_cast<double>(whole) : 0.0;
}
