/*
 * Sorts what a path leads to into one kind with a single stat call, or lstat when a link itself is
 * wanted.
 */
#include "PathFacts.h"

#include <sys/stat.h>

PathFacts ExaminePath(const std::string& path, bool throughLinks) {
    struct stat st {};
    const int examined = throughLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    PathFacts facts;
    // Any failure, a missing path included, leaves the facts at their defaults.
    if (examined != 0) return facts;
    if (S_ISREG(st.st_mode)) {
        facts.kind = PathFacts::Kind::kRegularFile;
    } else if (S_ISDIR(st.st_mode)) {
        facts.kind = PathFacts::Kind::kFolder;
        // Device and inode together identify a folder, whichever path led to it.
        facts.folderId = {static_cast<std::uint64_t>(st.st_dev),
                          static_cast<std::uint64_t>(st.st_ino)};
    } else if (S_ISFIFO(st.st_mode)) {
        facts.kind = PathFacts::Kind::kPipe;
    } else if (S_ISLNK(st.st_mode)) {
        facts.kind = PathFacts::Kind::kSymbolicLink;
    } else {
        facts.kind = PathFacts::Kind::kOther;
    }
    return facts;
}
