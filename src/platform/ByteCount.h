#pragma once

#include <cstdint>
#include <limits>

// A byte count on the wire is a signed 32-bit number: 2^31 - 1 is the longest stream the
// size field describes, and the most a receive takes in.
inline constexpr std::int64_t kMaxByteCount = std::numeric_limits<std::int32_t>::max();
