#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A process of this user that listens on a TCP port: who keeps the window from starting.
struct PortHolder {
    std::int64_t pid = 0;
    std::string name;               // the program's name for a person: its file, no folder
    std::vector<std::string> argv;  // its command line, as the system has it
    bool inReceiveUnit = false;     // it runs in the user unit lanfile-receive.service
};

// The process of this user that listens on TCP `port` (IPv4 or IPv6). Nothing when the
// listener is another user's, or none is found. Reads only, each table within a bound; runs
// nothing. procRoot: where a process file system is read instead of the system's own (for
// tests); empty, the system's.
std::optional<PortHolder> FindOwnPortHolder(int port, const std::string& procRoot = {});

// Whether the holder is our own command-line receiver, "lanfile-cli receive ...".
bool IsCommandLineReceiver(const PortHolder& holder);
