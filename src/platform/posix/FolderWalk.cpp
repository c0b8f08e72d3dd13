/*
 * Classifies single paths and lists the direct entries of a folder. Neither function throws for a
 * path the system refuses: ExaminePath returns its facts as first constructed, and ListFolder puts
 * the error text beside the entries.
 */
#include "FolderWalk.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

PathFacts ExaminePath(const std::string& path, bool throughLinks) {
    struct stat st {};
    // Only lstat reports a link itself, so kSymbolicLink arises only when throughLinks is false.
    const int examined = throughLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    PathFacts facts;
    if (examined != 0) return facts;
    if (S_ISREG(st.st_mode)) {
        facts.kind = PathFacts::Kind::kRegularFile;
    } else if (S_ISDIR(st.st_mode)) {
        facts.kind = PathFacts::Kind::kFolder;
        // Device and inode together identify a folder whatever path led to it.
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

FolderListing ListFolder(const std::string& folder) {
    FolderListing listing;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    const std::filesystem::directory_iterator end;
    // The error is tested first, and entries gathered before a failure stay in the listing.
    for (; !error && entries != end; entries.increment(error)) {
        const std::filesystem::path& path = entries->path();
        listing.entries.push_back({path.string(), path.filename().string()});
    }
    if (error) listing.failure = error.message();
    return listing;
}
