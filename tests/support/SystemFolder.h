#pragma once

#include <string>

// A fresh, empty folder in the system's temporary folder, only the test's own to use: its
// UTF-8 path. Each system's own in posix/ and windows/.
std::string MakeTempFolder();
