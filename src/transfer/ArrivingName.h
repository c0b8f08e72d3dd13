#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The name under which a receiver stores a file sent under `nameLine` (UTF-8, as a sender
// hands it to the encoder): the line as it travels, decoded as the receiver decodes it, and
// cut to its file-name part as the receiver cuts it.
std::string ArrivingName(const std::string& nameLine);

// Name lines that would arrive under one name.
struct SameArrival {
    std::string name;                // what they would arrive as
    std::vector<std::size_t> lines;  // their places in the list, in order; two or more
};
// Each such group among the name lines, in the order of the group's first line.
std::vector<SameArrival> FindSameArrivals(const std::vector<std::string>& nameLines);
