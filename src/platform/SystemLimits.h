#pragma once

#include <cstddef>
#include <optional>

// Limits of this system that the receiving server sizes itself by, read at its start.

// The most connections a receiving server serves at once: a quarter of the threads and
// process ids still left to this user (the system's thread and process id tables, the
// user's process limit, the control group's), so that a flood of connections can never
// take the last of them, and no more than the descriptors left to this process can hold
// (its own limit and the system's file table, less kDescriptorReserve, with
// kDescriptorsPerConnection each), so that every connection served can open its file; at
// least 1, at most kMaxConnectionCap. Windows limits neither threads nor handles by number:
// there the threads are those that the memory still free to commit holds.
std::size_t DerivedConnectionCap();
inline constexpr std::size_t kMaxConnectionCap = 4096;
// What one receive can hold open at once: its socket, the target's folder, the file, the
// lock on a file it replaces, and the two ends of the pipe its body passes through.
inline constexpr long kDescriptorsPerConnection = 6;
// Descriptors kept for the rest of the program: the listening sockets, the standard
// streams, the responder's connection, the window's own.
inline constexpr long kDescriptorReserve = 32;
// The cap for a number of threads and of descriptors left; nullopt where the limit could
// not be read or there is none.
std::size_t ConnectionCapFor(std::optional<long> threadsLeft,
                             std::optional<long> descriptorsLeft = std::nullopt);

// The longest listen queue the system grants (net.core.somaxconn); SOMAXCONN when it
// cannot be read.
int SystemListenBacklog();
