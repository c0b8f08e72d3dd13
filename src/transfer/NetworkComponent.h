#pragma once

#include <string>

// What every network component shares: the network layer's version.
class NetworkComponent {
  public:
    virtual ~NetworkComponent() = default;
    static std::string VersionText() { return "8.0.25"; }
};
