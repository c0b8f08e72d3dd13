/*
 * Draws 64-bit numbers from the system's random generator, or mixes process id, counter and clocks
 * if that fails.
 */
#include "Random.h"

#include <windows.h>

#include <bcrypt.h>

#include <atomic>
#include <ctime>

std::uint64_t RandomNumber() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t value = 0;
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        // The counter gives calls within one clock tick different inputs.
        value = (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^ ++counter ^
                ::GetTickCount64() ^ static_cast<std::uint64_t>(std::time(nullptr));
    }
    return value;
}
