#pragma once

#include <string_view>

// The network layer's version, which the client and the server alike report and the version
// display shows.
inline constexpr std::string_view kNetworkVersion = "8.0.25";
