/*
 * Both checks read the interface list anew on each call, so a changed address counts from the next
 * call on. When the list cannot be read they answer false, except that a loopback address is
 * recognised without it.
 */
#include "LocalSubnet.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

bool InLocalSubnet(std::uint32_t address, int interfaceIndex) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool inside = false;
    for (const ifaddrs* entry = list; entry != nullptr && !inside; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr) continue;
        if (entry->ifa_addr->sa_family != AF_INET) continue;
        // One interface can have several IPv4 entries, so a mismatch moves on to the next.
        if (static_cast<int>(::if_nametoindex(entry->ifa_name)) != interfaceIndex) continue;
        const auto own = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        const auto mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        inside = (address & mask) == (own & mask);
    }
    ::freeifaddrs(list);
    return inside;
}

bool IsOwnAddress(std::uint32_t address) {
    if ((ntohl(address) >> 24) == 127) return true;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool own = false;
    for (const ifaddrs* entry = list; entry != nullptr && !own; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        own = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == address;
    }
    ::freeifaddrs(list);
    return own;
}
