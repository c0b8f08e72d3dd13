/*
 * Draws 64 random bits from the kernel without ever waiting for its pool.
 */
#include "Random.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

std::uint64_t RandomNumber() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value) {
        // The counter keeps fallback values within one second apart.
        value = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter ^
                static_cast<std::uint64_t>(::time(nullptr));
    }
    return value;
}
