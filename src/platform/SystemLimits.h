#pragma once

#include <cstddef>
#include <optional>

// Limits of this system that the receiving server sizes itself by, read at its start.

// The most connections a receiving server serves at once: a quarter of the threads and
// process ids still left to this user (the system's thread and process id tables, the
// user's process limit, the control group's), so that a flood of connections can never
// take the last of them; at least 1, at most kMaxConnectionCap.
std::size_t DerivedConnectionCap();
inline constexpr std::size_t kMaxConnectionCap = 4096;
// The cap for a number of threads left; nullopt when none of the limits could be read.
std::size_t ConnectionCapFor(std::optional<long> threadsLeft);

// The longest listen queue the system grants (net.core.somaxconn); SOMAXCONN when it
// cannot be read.
int SystemListenBacklog();
