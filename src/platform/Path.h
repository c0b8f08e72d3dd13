#pragma once

// The separator this system writes between a folder and a name in a path.
extern const char kPathSeparator;

// Whether a character separates the parts of a path on this system.
bool IsPathSeparator(char c);
