#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// IPv4 addresses as text. An address travels as sockets hold it: a 32-bit value in network
// byte order, whose bytes in memory are the four numbers in their written order.

// Four decimal numbers 0..255, dot-separated, each without a leading zero, and nothing
// else: no names, no shortened or other forms. The address, or nothing when the text is
// not one.
std::optional<std::uint32_t> ParseDottedQuad(std::string_view text);
// "a.b.c.d".
std::string DottedQuadText(std::uint32_t address);
// The address as one number with its first part in the top byte, for network masks.
std::uint32_t AddressNumber(std::uint32_t address);
