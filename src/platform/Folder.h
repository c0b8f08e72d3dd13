#pragma once

#include <string>

// Whether the path names an existing folder (also through a symbolic link).
bool IsExistingFolder(const std::string& path);
