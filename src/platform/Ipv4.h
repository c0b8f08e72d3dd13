#pragma once

#include <bit>
#include <cstdint>
#include <string>

// IPv4 addresses as the wire and the socket calls hold them: four bytes in network order,
// kept in one 32-bit number.

constexpr std::uint32_t Ipv4Address(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                    std::uint8_t d) {
    if constexpr (std::endian::native == std::endian::little) {
        return std::uint32_t{a} | std::uint32_t{b} << 8 | std::uint32_t{c} << 16 |
               std::uint32_t{d} << 24;
    } else {
        return std::uint32_t{a} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 |
               std::uint32_t{d};
    }
}

inline constexpr std::uint32_t kLoopbackAddress = Ipv4Address(127, 0, 0, 1);

// "192.168.0.1".
std::string Ipv4Text(std::uint32_t address);
