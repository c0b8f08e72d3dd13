#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What a walk through folders asks of the system: what a path names, and what a folder holds.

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

// The entries of a folder in the system's order, without "." and "..". A folder that cannot
// be read, or stops being readable partway, has the system's words for it in `failure`,
// after the entries read before.
struct FolderListing {
    struct Entry {
        std::string path;  // the folder's path and the name, joined as this system joins them
        std::string name;
    };
    std::vector<Entry> entries;
    std::string failure;  // empty when the whole folder was read
};
FolderListing ListFolder(const std::string& folder);
