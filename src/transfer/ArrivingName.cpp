/*
 * Predicts which files would collide at the receiver by passing each name line through the encoder
 * and decoder, then grouping equal results.
 */
#include "ArrivingName.h"

#include <map>

#include "WireFormat.h"

std::string ArrivingName(const std::string& nameLine) {
    return FileNamePart(DecodeNameLine(EncodeNameLine(nameLine)));
}

std::vector<SameArrival> FindSameArrivals(const std::vector<std::string>& nameLines) {
    std::vector<SameArrival> groups;
    std::map<std::string, std::size_t> groupOf;
    for (std::size_t line = 0; line < nameLines.size(); ++line) {
        std::string name = ArrivingName(nameLines[line]);
        // A repeated name keeps its first index: arrivals a, b, a give groups {0, 2} and {1}, and
        // the latter is erased below.
        const auto [where, fresh] = groupOf.emplace(name, groups.size());
        if (fresh) groups.push_back({std::move(name), {}});
        groups[where->second].lines.push_back(line);
    }
    std::erase_if(groups, [](const SameArrival& group) { return group.lines.size() < 2; });
    return groups;
}
