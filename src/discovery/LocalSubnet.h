#pragma once

#include <cstdint>

// Whether an IPv4 address (network byte order) lies inside a subnet of the local interface
// with that index, the one an announcement came in on. An announcement that points
// anywhere else is not a peer on this network.
bool InLocalSubnet(std::uint32_t address, int interfaceIndex);
