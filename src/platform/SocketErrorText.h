#pragma once

#include <string>

// Socket failures are reported with Windows Sockets numbers and texts, the ones this
// program's users know from every other copy of it (see README, "Compatibility").

// The Windows Sockets number for a POSIX errno of a failed socket call (POSIX only: on
// Windows the failures come with their numbers).
int WinsockErrorFromErrno(int err);

// The Windows Sockets number for a failed getaddrinfo() (its EAI_* result; errno is read
// for EAI_SYSTEM). On Windows the result is that number already.
int WinsockErrorFromLookup(int gaiError);

// The fixed description of a Windows Sockets number; empty for numbers not in the table.
const char* SocketErrorDescription(int number);

// "Socket Error # <number>\r\n<description>".
std::string SocketErrorText(int number);

// The system's own words for a failed getaddrinfo() (errno is read for EAI_SYSTEM).
std::string LookupSystemText(int gaiError);

// Throws SocketError for the current errno (WSAGetLastError() on Windows).
[[noreturn]] void RaiseLastSocketError();
