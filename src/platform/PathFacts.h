#pragma once

#include <cstdint>
#include <string>
#include <utility>

// What a path names, as far as a sender sorts what it is given.
struct PathFacts {
    enum class Kind {
        kUnknown,  // the path cannot be examined
        kRegularFile,
        kFolder,
        kPipe,          // a FIFO: it has no size until it has ended
        kSymbolicLink,  // only when the link itself is examined
        kOther,         // a device, a socket, ...
    };
    Kind kind = Kind::kUnknown;
    // For a folder: the same for every path that reaches it (through links, a second
    // mount) and different from every other folder's, so that a walk can tell one it has
    // been in already.
    std::pair<std::uint64_t, std::uint64_t> folderId{};
};

// throughLinks: a symbolic link is examined as what it points at (Unknown when that is
// nowhere); otherwise as itself.
PathFacts ExaminePath(const std::string& path, bool throughLinks);
