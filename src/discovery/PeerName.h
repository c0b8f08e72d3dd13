#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest peer name kept, in characters; a DNS-SD instance name holds at most 63 bytes.
inline constexpr std::size_t kMaxPeerNameChars = 63;

// Turns an instance name from the network into a name fit to show as plain text: every
// control character (C0, DEL, C1), every character that turns the direction of text, and
// every byte that is not part of valid UTF-8 becomes U+FFFD; the result is cut to
// kMaxPeerNameChars characters. An empty name becomes "?".
std::string PlainPeerName(std::string_view raw);

// The type every copy of lanfile announces itself under.
inline constexpr const char* kServiceType = "_lanfile._tcp";
