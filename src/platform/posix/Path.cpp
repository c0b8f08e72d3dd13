/*
 * Splits at the last slash: "a/b" gives "a" and "b", "/b" gives "/" and "b", "b" gives "." and
 * "b".
 */
#include "Path.h"

const char kPathSeparator = '/';

bool IsPathSeparator(char c) { return c == '/'; }

std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}
