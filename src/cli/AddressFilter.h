#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The --allow list of the receiver: IPv4 networks, each an address with an optional prefix
// length ("192.0.2.7", "192.0.2.0/24"). An empty list allows every address.
class AddressFilter {
  public:
    // Adds a network; false, and nothing added, when the text is not one.
    bool Add(const std::string& text);
    // `address` in network byte order, as a socket gives it.
    bool Allows(std::uint32_t address) const;
    bool Empty() const { return networks_.empty(); }

  private:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> networks_;  // address, mask; host order
};
