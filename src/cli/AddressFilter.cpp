/*
 * Keeps each network as an already masked address with its mask, so that a check takes one AND and
 * one comparison per network.
 */
#include "AddressFilter.h"

#include <arpa/inet.h>

#include <algorithm>

bool AddressFilter::Add(const std::string& text) {
    const auto slash = text.find('/');
    const std::string address = text.substr(0, slash);
    int prefix = 32;
    if (slash != std::string::npos) {
        const std::string digits = text.substr(slash + 1);
        // At most two digits reach stoi, so it cannot overflow.
        if (digits.empty() || digits.size() > 2 ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        prefix = std::stoi(digits);
        if (prefix > 32) return false;
    }
    in_addr parsed{};
    // Four decimal numbers 0..255 and nothing else: no names, no shortened forms.
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    networks_.emplace_back(ntohl(parsed.s_addr) & mask, mask);
    return true;
}

bool AddressFilter::Allows(std::uint32_t address) const {
    if (networks_.empty()) return true;
    const std::uint32_t host = ntohl(address);
    return std::any_of(networks_.begin(), networks_.end(), [host](const auto& network) {
        return (host & network.second) == network.first;
    });
}
