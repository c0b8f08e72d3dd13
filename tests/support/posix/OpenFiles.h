#pragma once

#include <cstdint>
#include <string>

// Waits until process pid holds a file of at least minSize bytes open inside folder (an
// unnamed one counts): for a receiver, that it has taken the name line and opened its
// target, or has written that much of the body. False after timeoutMs. Linux only: it reads
// the process's descriptors in /proc.
bool WaitForFileOpenIn(int pid, const std::string& folder, std::int64_t minSize = 0,
                       int timeoutMs = 20000);
