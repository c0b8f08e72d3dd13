#pragma once

#include <string>
#include <vector>

// Each line of `lines` read by python3's JSON parser, as one line per object: the given
// keys as `key=<value as JSON>` and `key:<type>` for the typed ones, space-separated. Empty
// with a test failure when a line is not one JSON object. `skipped` is set when python3
// is missing.
std::string ParseJsonLines(const std::string& lines, const std::vector<std::string>& keys,
                           bool& skipped);
