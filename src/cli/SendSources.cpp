#include "SendSources.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

using FolderId = std::pair<dev_t, ino_t>;

struct Walk {
    bool followLinks;
    std::set<FolderId> walked;
    std::vector<SendSource> found;

    // Every regular file under the folder, and a failure for each folder that cannot be read.
    void Folder(const fs::path& folder, const std::string& below) {
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        const fs::directory_iterator end;
        for (; !error && entries != end; entries.increment(error)) {
            const fs::path& path = entries->path();
            const std::string name =
                below.empty() ? path.filename().string() : below + "/" + path.filename().string();
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) continue;
            if (S_ISLNK(st.st_mode)) {
                // As the usual copying tools do: a link is not what it points at unless asked.
                if (!followLinks) {
                    found.push_back({SendSource::Kind::kSkipped, path.string(), name,
                                     "a symbolic link; -L sends what it points at"});
                    continue;
                }
                // A link that points nowhere fails at its open, which names the failure.
                if (::stat(path.c_str(), &st) != 0) {
                    found.push_back({SendSource::Kind::kFile, path.string(), name, {}});
                    continue;
                }
            }
            if (S_ISDIR(st.st_mode)) {
                if (!walked.insert({st.st_dev, st.st_ino}).second) {
                    found.push_back({SendSource::Kind::kSkipped, path.string(), name,
                                     "a folder that is sent already (a loop of links)"});
                    continue;
                }
                Folder(path, name);
            } else if (S_ISREG(st.st_mode)) {
                found.push_back({SendSource::Kind::kFile, path.string(), name, {}});
            }
        }
        if (error) {
            found.push_back({SendSource::Kind::kFailed, folder.string(), below,
                             "cannot read folder: " + error.message()});
        }
    }
};

}  // namespace

std::vector<SendSource> ExpandSendArguments(const std::vector<std::string>& arguments,
                                            bool recursive, bool followLinks) {
    std::vector<SendSource> sources;
    for (const std::string& argument : arguments) {
        if (argument == "-" || argument == "/dev/stdin") {
            sources.push_back({SendSource::Kind::kStandardInput, argument, {}, {}});
            continue;
        }
        struct stat st {};
        // A path that cannot be examined is left to the open, which names the failure.
        if (::stat(argument.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
            sources.push_back({SendSource::Kind::kFile, argument, {}, {}});
        } else if (S_ISFIFO(st.st_mode)) {
            sources.push_back({SendSource::Kind::kStream, argument, {}, {}});
        } else if (!S_ISDIR(st.st_mode)) {
            sources.push_back({SendSource::Kind::kFile, argument, {}, {}});
        } else if (!recursive) {
            sources.push_back({SendSource::Kind::kFailed, argument, {}, "is a folder"});
        } else {
            Walk walk{followLinks, {{st.st_dev, st.st_ino}}, {}};
            walk.Folder(argument, {});
            std::stable_sort(
                walk.found.begin(), walk.found.end(),
                [](const SendSource& a, const SendSource& b) { return a.path < b.path; });
            sources.insert(sources.end(), walk.found.begin(), walk.found.end());
        }
    }
    return sources;
}
