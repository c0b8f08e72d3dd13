#pragma once

#include <cstdint>
#include <functional>

// Why the receiving server closed a connection without serving it, or before its name line
// came.
enum class TurnedAway {
    kOverShare,      // its address held its share of the cap already
    kFull,           // the cap was reached and no connection could make room
    kEvicted,        // it had not sent its name line and made room for a newer one
    kLineTimedOut,   // it had not sent its name line in time
    kNoDescriptors,  // the process was out of descriptors
};

// Told of each such connection, with its peer's IPv4 address in network byte order.
using TurnedAwayEvent = std::function<void(std::uint32_t address, TurnedAway why)>;
