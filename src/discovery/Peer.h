#pragma once

#include <string>

// A lanfile peer found on the local network: only a hint of where a file could go. The
// name has been made plain and bounded (PeerName.h); the address is a dotted IPv4 address
// inside a subnet of the interface it was found on.
struct Peer {
    std::string name;
    std::string address;
    int port = 0;

    bool operator==(const Peer&) const = default;
};
