#pragma once

#include <cstddef>
#include <functional>

// Runs body on a thread of its own with a stack of stackBytes, which nobody joins. Throws
// std::system_error when no thread can be made; body has not run then.
void StartDetachedThread(std::size_t stackBytes, std::function<void()> body);
