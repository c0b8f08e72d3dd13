#pragma once

#include <string>

// What each system does its own way for TestSupport.cpp (posix/, windows/).

// Reads what has arrived, at most `count` bytes, waiting at most timeoutMs for the first;
// empty at the peer's end, on a failure or on time-out (a test failure then).
std::string RawReadSome(int fd, std::size_t count, int timeoutMs);

// A fresh, empty folder in the system's temporary folder, only the test's own to use: its
// UTF-8 path. Each system's own in posix/ and windows/.
std::string MakeTempFolder();
