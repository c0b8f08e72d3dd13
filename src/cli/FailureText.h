#pragma once

#include <exception>
#include <string>

// The text the command shows for a failure, before TerminalText: the whole message (a NUL
// byte of a peer's name and what follows it included), and, for a socket error that the
// table of texts has no words for, the system's own words after it. The window keeps the
// table's texts alone.
std::string FailureText(const std::exception& failure);
