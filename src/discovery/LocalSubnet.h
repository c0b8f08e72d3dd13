#pragma once

#include <cstdint>

// Whether an IPv4 address (network byte order) lies inside a subnet of the local interface
// with that index, the one an announcement came in on. An announcement that points
// anywhere else is not a peer on this network.
bool InLocalSubnet(std::uint32_t address, int interfaceIndex);

// Whether an IPv4 address (network byte order) is one of this host's own: a loopback
// address or the address of one of its interfaces. A service found there is this host's.
bool IsOwnAddress(std::uint32_t address);
