#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Four decimal numbers 0..255, dot-separated, each without a leading zero, and nothing
// else: no names, no shortened or other forms. The address, or nothing when the text is
// not one.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);

// The address as one number with its first part in the top byte, for network masks.
constexpr std::uint32_t Ipv4Number(std::uint32_t address) {
    if constexpr (std::endian::native == std::endian::little) {
        return (address & 0xFFu) << 24 | (address & 0xFF00u) << 8 | (address >> 8 & 0xFF00u) |
               address >> 24;
    } else {
        return address;
    }
}
