#include "Path.h"

const char kPathSeparator = '\\';

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const auto separator = path.find_last_of("\\/");
    // "C:name" is a name in the drive's current folder.
    const bool drive = path.size() >= 2 && path[1] == ':';
    if (separator == std::string::npos) {
        if (drive) return {path.substr(0, 2), path.substr(2)};
        return {".", path};
    }
    std::string folder = path.substr(0, separator);
    // A drive's root and the root of the current drive keep their separator.
    if (folder.empty() || (drive && separator == 2)) folder = path.substr(0, separator + 1);
    return {folder, path.substr(separator + 1)};
}
