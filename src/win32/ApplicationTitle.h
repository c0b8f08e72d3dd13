#pragma once

#include <string>

// The application title: the executable's file name cut before its first dot, every
// character after the first in lower case, the first as it is ("LANFILE.EXE" gives
// "Lanfile", "lanfile.exe" "lanfile"); at most 255 characters.
std::wstring ApplicationTitleFromPath(const std::wstring& executablePath);
