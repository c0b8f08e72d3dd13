/*
 * Expands the FILE arguments into the flat list of sources to send. Each argument is examined once
 * and becomes one entry, except a folder in a recursive send, which a Walk of its own expands
 * depth first. What cannot or should not be sent stays in the list as a failed or skipped entry
 * with its reason, so that it can be reported in its place.
 */
#include "SendSources.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "FolderWalk.h"

namespace {

using Kind = PathFacts::Kind;

// The state of one folder argument's walk, shared by all levels of the recursion. `walked` holds
// the ids of the folders entered so far, which end loops that differing paths would hide.
struct Walk {
    bool followLinks;
    std::set<std::pair<std::uint64_t, std::uint64_t>> walked;
    std::vector<SendSource> found;

    // Every regular file under the folder, and a failure for each folder that cannot be read.
    void Folder(const std::string& folder, const std::string& below) {
        const FolderListing listing = ListFolder(folder);
        for (const FolderListing::Entry& entry : listing.entries) {
            const std::string& path = entry.path;
            // Builds the path below the argument: entry "c.txt" in a folder whose `below` is "a/b"
            // becomes "a/b/c.txt", while directly under the argument it stays "c.txt".
            const std::string name = below.empty() ? entry.name : below + "/" + entry.name;
            // Looks at the entry itself rather than through it, or a link could not be told from
            // its target.
            PathFacts facts = ExaminePath(path, false);
            if (facts.kind == Kind::kUnknown) continue;
            if (facts.kind == Kind::kSymbolicLink) {
                // As the usual copying tools do: a link is not what it points at unless asked.
                if (!followLinks) {
                    found.push_back({SendSource::Kind::kSkipped, path, name,
                                     "a symbolic link; -L sends what it points at"});
                    continue;
                }
                // A link that points nowhere fails at its open, which names the failure.
                facts = ExaminePath(path, true);
                if (facts.kind == Kind::kUnknown) {
                    found.push_back({SendSource::Kind::kFile, path, name, {}});
                    continue;
                }
            }
            if (facts.kind == Kind::kFolder) {
                // The id goes in before the descent, so a link back to a folder still being walked
                // is caught too.
                if (!walked.insert(facts.folderId).second) {
                    found.push_back({SendSource::Kind::kSkipped, path, name,
                                     "a folder that is sent already (a loop of links)"});
                    continue;
                }
                Folder(path, name);
            } else if (facts.kind == Kind::kRegularFile) {
                // Pipes, devices and other special entries match neither branch and leave no
                // entry.
                found.push_back({SendSource::Kind::kFile, path, name, {}});
            }
        }
        // Entries listed before the failure have been kept above, so a folder read in part gives
        // both its files and a failure.
        if (!listing.failure.empty()) {
            found.push_back({SendSource::Kind::kFailed, folder, below,
                             "cannot read folder: " + listing.failure});
        }
    }
};

}  // namespace

std::vector<SendSource> ExpandSendArguments(const std::vector<std::string>& arguments,
                                            bool recursive, bool followLinks) {
    std::vector<SendSource> sources;
    for (const std::string& argument : arguments) {
        // Standard input is recognised by its spelling, before the argument is examined as a path.
        if (argument == "-" || argument == "/dev/stdin") {
            sources.push_back({SendSource::Kind::kStandardInput, argument, {}, {}});
            continue;
        }
        const PathFacts facts = ExaminePath(argument, true);
        // A path that cannot be examined is left to the open, which names the failure.
        if (facts.kind == Kind::kUnknown || facts.kind == Kind::kRegularFile) {
            sources.push_back({SendSource::Kind::kFile, argument, {}, {}});
        } else if (facts.kind == Kind::kPipe) {
            sources.push_back({SendSource::Kind::kStream, argument, {}, {}});
        } else if (facts.kind != Kind::kFolder) {
            // Other kinds, such as devices, go on as files, and the outcome is left to their open.
            sources.push_back({SendSource::Kind::kFile, argument, {}, {}});
        } else if (!recursive) {
            sources.push_back({SendSource::Kind::kFailed, argument, {}, "is a folder"});
        } else {
            // The walk starts with the argument's own id, so a link inside that leads back to it
            // is skipped.
            Walk walk{followLinks, {facts.folderId}, {}};
            walk.Folder(argument, {});
            // Sorts this argument's entries only, so the arguments keep their order. Whole paths
            // are compared: "d/a.txt" comes before "d/a/x", since '.' is byte 0x2E and '/' is
            // 0x2F.
            std::stable_sort(
                walk.found.begin(), walk.found.end(),
                [](const SendSource& a, const SendSource& b) { return a.path < b.path; });
            sources.insert(sources.end(), walk.found.begin(), walk.found.end());
        }
    }
    return sources;
}
