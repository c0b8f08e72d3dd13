#include "Path.h"

const char kPathSeparator = '/';

bool IsPathSeparator(char c) { return c == '/'; }
