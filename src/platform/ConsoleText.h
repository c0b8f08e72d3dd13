#pragma once

#include <cstdio>
#include <string_view>

// Writes UTF-8 text to a standard stream (stdout, stderr) so that every character shows as
// it is: on a Windows console through the console's wide-character call, since the bytes
// would be read in the console's code page; into a pipe or a file, and on POSIX, as the
// UTF-8 bytes themselves, after what the stream holds already. False when not all of it
// could be written.
bool WriteConsoleText(std::FILE* stream, std::string_view utf8);
