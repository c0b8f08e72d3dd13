#pragma once

#include <string>

// What every network component shares: the network layer's version.
class TIdComponent {
  public:
    virtual ~TIdComponent() = default;
    static std::string VersionText() { return "8.0.25"; }
};
