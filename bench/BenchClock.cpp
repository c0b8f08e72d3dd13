/*
 * Formats the system's real-time clock as seconds, a dot and six zero-padded digits of
 * microseconds, cut off rather than rounded.
 */
#include "BenchClock.h"

#include <time.h>

#include <cstdio>

std::string EpochRealtime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06ld", static_cast<long long>(now.tv_sec),
                  now.tv_nsec / 1000);
    return text;
}
