#pragma once

#include <string>
#include <vector>

// The program's arguments in UTF-8, its own name first, for main's argc and argv. On
// Windows they are read as the system keeps them (UTF-16) and converted, since the narrow
// argv comes in the machine's ANSI code page, which loses every character outside it; on
// POSIX they are argv as given.
std::vector<std::string> CommandLineArguments(int argc, char** argv);
