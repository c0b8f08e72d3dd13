#pragma once

#include <cstddef>

// TCP keepalive of an accepted connection: a probe after idleSeconds without traffic, then
// every intervalSeconds; after `probes` unanswered ones the connection fails. A peer that
// vanished without a close (cable pulled, host off) is noticed so; a live one answers,
// however slow it is.
struct KeepAliveSettings {
    int idleSeconds = 60;
    int intervalSeconds = 10;
    int probes = 6;
};

// The least share of the cap that one peer address may hold by default.
inline constexpr std::size_t kLeastAddressShare = 8;

// What the receiving server bears: how many connections at once, how many of one peer
// address, and how long a connection may keep it waiting.
struct ServerLimits {
    static constexpr int kDefaultLineTimeoutMs = 30000;
    static constexpr int kDefaultIdleTimeoutMs = 120000;

    // The most connections served at once; 0: derived at the start from the system's limits
    // (DerivedConnectionCap). When they are all there, a new one takes the place of the
    // oldest that has not sent its name line, or of a body too slow (minBodyRate); with none
    // such, it is closed at once, unread.
    std::size_t maxConnections = 0;
    // The most connections one peer address holds at once; 0: AddressShareFor the cap. Its
    // connections over it are closed at once, unread, while other peers are still served.
    std::size_t maxPerAddress = 0;
    // A connection whose name line has not come this long after its accept is closed; 0:
    // no bound. Only the first name line: the wait for the size field has none, since a
    // sender may read its whole file before it sends the size.
    int lineTimeoutMs = kDefaultLineTimeoutMs;
    // A body that brings no byte for this long fails as cut off; 0: no bound.
    int idleTimeoutMs = kDefaultIdleTimeoutMs;
    // When every place is taken and no connection awaits its name line, a newcomer takes
    // the place of the slowest body that has brought less than this many bytes a second on
    // average since its size field came (far below any real sender, which sends its size
    // field and the start of its body together); it fails as a quiet one does. 0: never.
    static constexpr double kDefaultMinBodyRate = 16384;
    double minBodyRate = kDefaultMinBodyRate;
    KeepAliveSettings keepAlive;
};

// The share of a cap that one peer address may hold by default: a quarter, at least
// kLeastAddressShare, never more than the cap itself.
std::size_t AddressShareFor(std::size_t cap);

// The limits with both caps made definite: a cap of 0 derived from the system's limits as
// they are now, a share of 0 from the cap.
ServerLimits ResolvedLimits(const ServerLimits& limits);
