#pragma once

#include <string>

// A send's HOST argument, which may carry the port: "HOST:PORT" or "[ADDRESS]:PORT" with an
// IPv4 address inside the brackets. A HOST without a port is left as it is, port 0. Returns
// false, with the reason in *why, for a port that is missing, not a number or out of range,
// an empty host, or brackets around anything but an IPv4 address.
bool SplitHostPort(const std::string& text, std::string* host, int* port, std::string* why);
