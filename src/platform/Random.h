#pragma once

#include <cstdint>

// 64 random bits from the system; where it has none to give at once, a number that is still
// unlikely to repeat (the process, the time and a count).
std::uint64_t RandomNumber();
