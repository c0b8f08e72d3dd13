#include "DottedQuad.h"

#include <array>
#include <cstring>

namespace {

using Octets = std::array<unsigned char, 4>;

Octets OctetsOf(std::uint32_t address) {
    Octets octets{};
    std::memcpy(octets.data(), &address, sizeof address);
    return octets;
}

}  // namespace

std::optional<std::uint32_t> ParseDottedQuad(std::string_view text) {
    Octets octets{};
    for (std::size_t part = 0; part < octets.size(); ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        unsigned value = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            if (++digits > 3) return std::nullopt;
            value = value * 10 + static_cast<unsigned>(text[digits - 1] - '0');
        }
        if (digits == 0 || value > 255 || (digits > 1 && text.front() == '0')) return std::nullopt;
        octets[part] = static_cast<unsigned char>(value);
        text.remove_prefix(digits);
    }
    if (!text.empty()) return std::nullopt;
    std::uint32_t address = 0;
    std::memcpy(&address, octets.data(), sizeof address);
    return address;
}

std::string DottedQuadText(std::uint32_t address) {
    const Octets octets = OctetsOf(address);
    std::string text;
    for (const unsigned char octet : octets) {
        if (!text.empty()) text += '.';
        text += std::to_string(octet);
    }
    return text;
}

std::uint32_t AddressNumber(std::uint32_t address) {
    const Octets o = OctetsOf(address);
    return std::uint32_t{o[0]} << 24 | std::uint32_t{o[1]} << 16 | std::uint32_t{o[2]} << 8 |
           std::uint32_t{o[3]};
}
