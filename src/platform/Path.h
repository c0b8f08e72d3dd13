#pragma once

#include <string>
#include <utility>

// The separator this system writes between a folder and a name in a path.
extern const char kPathSeparator;

// Whether a character separates the parts of a path on this system.
bool IsPathSeparator(char c);

// The folder that a path's last part lives in, and that part: ".", and the whole path, for a
// path without a folder.
std::pair<std::string, std::string> SplitPath(const std::string& path);
