/*
 * Turns each network text into a base address and mask in host order, so that a lookup is one AND
 * and one comparison per entry.
 */
#include "AddressFilter.h"

#include <algorithm>
#include <optional>

#include "Ipv4.h"

bool AddressFilter::Add(const std::string& text) {
    const auto slash = text.find('/');
    const std::string address = text.substr(0, slash);
    int prefix = 32;
    if (slash != std::string::npos) {
        const std::string digits = text.substr(slash + 1);
        if (digits.empty() || digits.size() > 2 ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        // At most two digits get here, so stoi cannot overflow; 33 to 99 are left for the range
        // check.
        prefix = std::stoi(digits);
        if (prefix > 32) return false;
    }
    // Four decimal numbers 0..255 and nothing else: no names, no shortened forms.
    const std::optional<std::uint32_t> parsed = ParseIpv4(address);
    if (!parsed) return false;
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    networks_.emplace_back(Ipv4Number(*parsed) & mask, mask);
    return true;
}

bool AddressFilter::Allows(std::uint32_t address) const {
    if (networks_.empty()) return true;
    const std::uint32_t host = Ipv4Number(address);
    return std::any_of(networks_.begin(), networks_.end(), [host](const auto& network) {
        return (host & network.second) == network.first;
    });
}
