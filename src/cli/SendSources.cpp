#include "SendSources.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Every regular file under the folder, and a failure for each folder that cannot be read.
void Walk(const fs::path& folder, std::vector<SendSource>& found) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    const fs::directory_iterator end;
    for (; !error && entries != end; entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        std::error_code ignored;
        if (entry.is_symlink(ignored)) {
            if (entry.is_regular_file(ignored))
                found.push_back({SendSource::Kind::File, entry.path().string(), {}});
            continue;
        }
        if (entry.is_directory(ignored)) {
            Walk(entry.path(), found);
        } else if (entry.is_regular_file(ignored)) {
            found.push_back({SendSource::Kind::File, entry.path().string(), {}});
        }
    }
    if (error) {
        found.push_back(
            {SendSource::Kind::Failed, folder.string(), "cannot read folder: " + error.message()});
    }
}

}  // namespace

std::vector<SendSource> ExpandSendArguments(const std::vector<std::string>& arguments,
                                            bool recursive) {
    std::vector<SendSource> sources;
    for (const std::string& argument : arguments) {
        if (argument == "-" || argument == "/dev/stdin") {
            sources.push_back({SendSource::Kind::StandardInput, argument, {}});
            continue;
        }
        struct stat st {};
        // A path that cannot be examined is left to the open, which names the failure.
        if (::stat(argument.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
            sources.push_back({SendSource::Kind::File, argument, {}});
        } else if (S_ISFIFO(st.st_mode)) {
            sources.push_back({SendSource::Kind::Stream, argument, {}});
        } else if (!S_ISDIR(st.st_mode)) {
            sources.push_back({SendSource::Kind::File, argument, {}});
        } else if (!recursive) {
            sources.push_back({SendSource::Kind::Failed, argument, "is a folder"});
        } else {
            std::vector<SendSource> found;
            Walk(argument, found);
            std::stable_sort(
                found.begin(), found.end(),
                [](const SendSource& a, const SendSource& b) { return a.path < b.path; });
            sources.insert(sources.end(), found.begin(), found.end());
        }
    }
    return sources;
}
